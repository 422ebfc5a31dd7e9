#pragma once
// The compressed-RTF body format of message stores: "LZFu" (compressed) and
// "MELA" (stored uncompressed) bodies with their 16-byte header and CRC-32.
// Windows-free: builds natively for fuzzing and benchmarks.
//
// Header (little-endian DWORDs): COMPSIZE (bytes after this field, so the body is
// COMPSIZE + 4 bytes), RAWSIZE, COMPTYPE ("LZFu" or "MELA"), CRC (LZFu: CRC-32 of the
// contents after the header; MELA: 0, not checked on reading).
//
// What Decompress accepts, precisely:
// - Bytes past COMPSIZE + 4 are ignored (a stream may be longer than its body).
// - MELA: the first RAWSIZE bytes of the contents are the output; contents shorter
//   than RAWSIZE are Truncated.
// - LZFu: the CRC is checked over all contents before decoding. Decoding stops at the
//   end marker (a reference to the current write offset); whatever follows it is
//   padding. Running out of contents before the end marker is Truncated, even when
//   RAWSIZE bytes were already produced: a body without its end marker is never
//   accepted. A token that would write past RAWSIZE, or an end marker before RAWSIZE
//   bytes, is SizeMismatch.
// - A reference may only name a dictionary slot that holds data: the 207 initial
//   bytes or output already written. A slot not yet written (possible only while less
//   than 4096 - 207 bytes have been produced) is BadReference. A reference that starts
//   at a written slot and runs over the write offset is valid: it copies byte by byte
//   and reads back what it has just written.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CompressedRtf {

enum class Status {
  Ok,
  Truncated,     // header shorter than 16 bytes, data shorter than COMPSIZE says,
                 // COMPSIZE below 12, or contents ending before the end marker
  BadMagic,      // neither "LZFu" nor "MELA"
  BadCrc,        // CRC-32 over the compressed data does not match
  BadReference,  // a dictionary reference names a slot not yet written
  SizeMismatch,  // output does not match RAWSIZE
};

// A short English name of the status for logs and test messages ("ok", "truncated"...).
const char* StatusText(Status status);

inline constexpr size_t kHeaderSize = 16;
inline constexpr uint32_t kMagicCompressed = 0x75465A4C;    // "LZFu"
inline constexpr uint32_t kMagicUncompressed = 0x414C454D;  // "MELA"

// Decompresses a whole body into out (replaced; empty unless Ok). Never reads outside
// [data, data+size) and never produces more than RAWSIZE bytes.
Status Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Compresses raw RTF bytes into an "LZFu" body: greedy longest match (2 to 17 bytes)
// over the 4096-byte dictionary; among equally long matches the lowest dictionary
// offset wins. The search looks at the 256 most recent candidates whose first two
// bytes hash alike, so very repetitive input may get a shorter match than an exhaustive
// search would find; the output is always valid.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size);

// Stores raw bytes as an uncompressed "MELA" body.
std::vector<uint8_t> StoreUncompressed(const uint8_t* data, size_t size);

// The CRC-32 of the format, as used over the compressed data: the reflected
// 0xEDB88320 table, starting from crc and without final inversion (the body CRC
// starts from 0). Chainable: Crc32(b, n, Crc32(a, m)) == CRC of a followed by b.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace CompressedRtf
