// libFuzzer target for the compressed-RTF codec.
// 1. The input as a body, copied to the end of a heap buffer so that ASan catches any
//    read past it. When it is an LZFu body, it is decoded a second time with its CRC
//    field set right, so that mutations reach the decoder instead of stopping at the CRC.
// 2. The input as raw bytes: Compress, then Decompress must give the input back, and a
//    MELA body of it must as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "standins/mapi32/codec/CompressedRtf.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void DecodeAtEnd(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  uint8_t* at = copy.get();
  if (size) std::memcpy(at, data, size);
  std::vector<uint8_t> out;
  const CompressedRtf::Status status = CompressedRtf::Decompress(at, size, out);
  Check(status != CompressedRtf::Status::Ok || size >= CompressedRtf::kHeaderSize);
  Check(status == CompressedRtf::Status::Ok || out.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeAtEnd(data, size);

  if (size >= CompressedRtf::kHeaderSize && std::memcmp(data + 8, "LZFu", 4) == 0) {
    std::vector<uint8_t> fixed(data, data + size);
    uint32_t compSize;
    std::memcpy(&compSize, fixed.data(), 4);  // little-endian hosts only (x86 fuzzing)
    if (compSize >= 12 && compSize <= size - 4) {
      const uint32_t crc = CompressedRtf::Crc32(fixed.data() + 16, compSize - 12);
      std::memcpy(fixed.data() + 12, &crc, 4);
      DecodeAtEnd(fixed.data(), fixed.size());
    }
  }

  std::vector<uint8_t> out;
  const std::vector<uint8_t> packed = CompressedRtf::Compress(data, size);
  Check(CompressedRtf::Decompress(packed.data(), packed.size(), out) == CompressedRtf::Status::Ok);
  Check(out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0));

  const std::vector<uint8_t> stored = CompressedRtf::StoreUncompressed(data, size);
  Check(CompressedRtf::Decompress(stored.data(), stored.size(), out) == CompressedRtf::Status::Ok);
  Check(out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0));
  return 0;
}
