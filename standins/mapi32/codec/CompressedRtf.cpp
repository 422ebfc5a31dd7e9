// The compressed-RTF codec: an LZ77 variant over a 4096-byte circular dictionary that
// starts with 207 bytes of common RTF. See CompressedRtf.h for what is accepted.
//
// Positions are tracked as absolute stream positions: the initial dictionary occupies
// [0, 207) and output byte i sits at 207 + i; a dictionary slot is the absolute
// position modulo 4096. A reference to slot `offset` made at absolute position `pos`
// names the most recent position with that slot, `pos - dist` with
// dist = (pos - offset) mod 4096. dist == 0 is the end marker; pos - dist < 0 is a
// slot never written.
#include "standins/mapi32/codec/CompressedRtf.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace CompressedRtf {
namespace {

constexpr char kInitialDictionaryText[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kDictSize = sizeof(kInitialDictionaryText) - 1;
static_assert(kDictSize == 207, "the initial dictionary is 207 bytes");

constexpr size_t kWindow = 4096;
constexpr size_t kSlotMask = kWindow - 1;
constexpr size_t kMinMatch = 2;
constexpr size_t kMaxMatch = 17;
// Candidates examined per position; bounds the compressor's time on repetitive input.
constexpr int kMaxChainDepth = 256;
constexpr int kHashBits = 12;

const uint8_t* InitialDictionary() { return reinterpret_cast<const uint8_t*>(kInitialDictionaryText); }

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

std::vector<uint8_t> MakeBody(uint32_t magic, uint32_t rawSize, const uint8_t* contents, size_t contentSize,
                              uint32_t crc) {
  std::vector<uint8_t> body(kHeaderSize + contentSize);
  WriteLe32(&body[0], uint32_t(contentSize + 12));
  WriteLe32(&body[4], rawSize);
  WriteLe32(&body[8], magic);
  WriteLe32(&body[12], crc);
  if (contentSize) std::memcpy(&body[kHeaderSize], contents, contentSize);
  return body;
}

// Copies one reference: len bytes from absolute position src to output position op.
// With room for 16 bytes past op, a copy from output at least 16 bytes back is one
// fixed-size move (bytes past len are scratch that later tokens overwrite).
inline void CopyReference(uint8_t* o, size_t op, size_t src, size_t dist, size_t len, bool room) {
  uint8_t* d = o + op;
  if (src >= kDictSize) {
    const uint8_t* s = o + (src - kDictSize);
    if (room && dist >= 16) {
      std::memcpy(d, s, 16);
      if (len == kMaxMatch) d[16] = s[16];  // s[16] may be d[0], just written
    } else {
      for (size_t k = 0; k < len; ++k) d[k] = s[k];  // may read back what it writes
    }
    return;
  }
  const uint8_t* dict = InitialDictionary();
  for (size_t k = 0; k < len; ++k) {
    const size_t a = src + k;
    d[k] = a < kDictSize ? dict[a] : o[a - kDictSize];
  }
}

// Decodes LZFu contents [ip, end) into out; out.size() is the write limit on entry.
Status DecodeRuns(const uint8_t* ip, const uint8_t* const end, size_t rawSize, std::vector<uint8_t>& out) {
  uint8_t* const o = out.data();
  const size_t limit = out.size();
  size_t op = 0;
  // A run is at most 17 bytes of contents and 8 * 17 bytes of output; while a whole run
  // fits in both (plus 16 bytes of copy scratch), its tokens need no bounds checks.
  constexpr size_t kRunIn = 1 + 8 * 2;
  constexpr size_t kRunOut = 8 * kMaxMatch + 16;
  for (;;) {
    const bool fast = size_t(end - ip) >= kRunIn && limit - op >= kRunOut;
    if (!fast && ip == end) return Status::Truncated;
    unsigned control = *ip++;
    for (int bit = 0; bit < 8; ++bit, control >>= 1) {
      if (!(control & 1)) {
        if (!fast) {
          if (ip == end) return Status::Truncated;
          if (op == limit) return Status::SizeMismatch;
        }
        o[op++] = *ip++;
        continue;
      }
      if (!fast && end - ip < 2) return Status::Truncated;
      const unsigned ref = unsigned(ip[0]) << 8 | ip[1];
      ip += 2;
      const size_t pos = kDictSize + op;
      const size_t dist = ((pos & kSlotMask) - (ref >> 4)) & kSlotMask;
      if (dist == 0) {  // end marker; the rest of the contents is padding
        if (op != rawSize) return Status::SizeMismatch;
        out.resize(op);
        return Status::Ok;
      }
      if (dist > pos) return Status::BadReference;
      const size_t len = (ref & 0xF) + kMinMatch;
      if (!fast && len > limit - op) return Status::SizeMismatch;
      CopyReference(o, op, pos - dist, dist, len, fast || limit - op >= 17);
      op += len;
    }
  }
}

}  // namespace

const char* StatusText(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::Truncated: return "truncated";
    case Status::BadMagic: return "bad magic";
    case Status::BadCrc: return "CRC mismatch";
    case Status::BadReference: return "reference to an unwritten dictionary slot";
    case Status::SizeMismatch: return "output size does not match RAWSIZE";
  }
  return "unknown status";
}

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

Status Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size < kHeaderSize) return Status::Truncated;
  const uint32_t compSize = ReadLe32(data);
  const uint32_t rawSize = ReadLe32(data + 4);
  const uint32_t magic = ReadLe32(data + 8);
  const uint32_t crc = ReadLe32(data + 12);
  if (magic != kMagicCompressed && magic != kMagicUncompressed) return Status::BadMagic;
  if (compSize < 12 || compSize > size - 4) return Status::Truncated;
  const uint8_t* contents = data + kHeaderSize;
  const size_t contentSize = compSize - 12;

  if (magic == kMagicUncompressed) {
    if (rawSize > contentSize) return Status::Truncated;
    out.assign(contents, contents + rawSize);
    return Status::Ok;
  }

  if (Crc32(contents, contentSize) != crc) return Status::BadCrc;
  // A run of 17 bytes yields at most 8 * 17 bytes, so output never exceeds 8 bytes per
  // byte of contents: a huge RAWSIZE does not make a huge allocation.
  const size_t bound = contentSize > SIZE_MAX / 8 ? SIZE_MAX : contentSize * 8;
  out.resize(rawSize < bound ? rawSize : bound);
  const Status status = DecodeRuns(contents, contents + contentSize, rawSize, out);
  if (status != Status::Ok) out.clear();
  return status;
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size) {
  // The search runs over the initial dictionary followed by the input, in absolute
  // positions; a candidate within 4095 bytes behind the cursor is a reachable slot.
  const size_t total = kDictSize + size;
  std::vector<uint8_t> buf(total);
  std::memcpy(buf.data(), InitialDictionary(), kDictSize);
  if (size) std::memcpy(buf.data() + kDictSize, data, size);

  // Hash chains over the first two bytes; colliding pairs are rejected by the compare.
  std::vector<int32_t> head(size_t(1) << kHashBits, -1);
  std::vector<int32_t> prev(kWindow, -1);
  auto hashAt = [&](size_t p) { return (uint32_t(buf[p] << 8 | buf[p + 1]) * 2654435761u) >> (32 - kHashBits); };
  auto insert = [&](size_t p) {
    if (p + 1 >= total) return;
    const uint32_t h = hashAt(p);
    prev[p & kSlotMask] = head[h];
    head[h] = int32_t(p);
  };
  for (size_t p = 0; p < kDictSize; ++p) insert(p);

  std::vector<uint8_t> runs;
  runs.reserve(size + size / 8 + 16);
  size_t controlAt = 0;
  unsigned controlBit = 0x100;  // forces a new run on the first token
  auto beginToken = [&](bool reference) {
    if (controlBit == 0x100) {
      controlAt = runs.size();
      runs.push_back(0);
      controlBit = 1;
    }
    if (reference) runs[controlAt] |= uint8_t(controlBit);
    controlBit <<= 1;
  };
  auto putReference = [&](size_t slot, size_t len) {
    beginToken(true);
    const unsigned ref = unsigned(slot) << 4 | unsigned(len - kMinMatch);
    runs.push_back(uint8_t(ref >> 8));
    runs.push_back(uint8_t(ref));
  };

  size_t pos = kDictSize;
  while (pos < total) {
    const size_t avail = total - pos < kMaxMatch ? total - pos : kMaxMatch;
    size_t bestLen = 0;
    size_t bestSlot = 0;
    if (avail >= kMinMatch) {
      int depth = 0;
      for (int32_t c = head[hashAt(pos)]; c >= 0 && pos - size_t(c) < kWindow && depth < kMaxChainDepth; ++depth) {
        const size_t cand = size_t(c);
        size_t len = 0;
        while (len < avail && buf[cand + len] == buf[pos + len]) ++len;
        const size_t slot = cand & kSlotMask;
        // A length below 2 is a hash collision.
        if (len >= kMinMatch && (len > bestLen || (len == bestLen && slot < bestSlot))) {
          bestLen = len;
          bestSlot = slot;
        }
        const int32_t next = prev[cand & kSlotMask];
        if (next >= c) break;
        c = next;
      }
    }
    if (bestLen >= kMinMatch) {
      putReference(bestSlot, bestLen);
    } else {
      beginToken(false);
      runs.push_back(buf[pos]);
      bestLen = 1;
    }
    for (size_t k = 0; k < bestLen; ++k) insert(pos + k);
    pos += bestLen;
  }
  // The end marker: a reference to the current write offset.
  putReference(total & kSlotMask, kMinMatch);

  return MakeBody(kMagicCompressed, uint32_t(size), runs.data(), runs.size(), Crc32(runs.data(), runs.size()));
}

std::vector<uint8_t> StoreUncompressed(const uint8_t* data, size_t size) {
  return MakeBody(kMagicUncompressed, uint32_t(size), data, size, 0);
}

}  // namespace CompressedRtf
