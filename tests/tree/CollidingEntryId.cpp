#include "CollidingEntryId.h"

#include <array>
#include <stdexcept>

namespace TreeTesting {

namespace {

const std::array<ULONG, 256>& Table() {
  static const std::array<ULONG, 256> table = [] {
    std::array<ULONG, 256> t{};
    for (ULONG i = 0; i < 256; ++i) {
      ULONG c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

ULONG Step(ULONG reg, const BYTE* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ Table()[(reg ^ bytes[i]) & 0xFF];
  return reg;
}

}  // namespace

ULONG Crc32Of(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  return ~Step(Step(0xFFFFFFFFUL, a.data(), a.size()), b.data(), b.size());
}

std::vector<BYTE> CollidingFolderId(const std::vector<BYTE>& store, const std::vector<BYTE>& folder, size_t changed) {
  if (folder.size() < 5 || changed + 4 >= folder.size()) throw std::invalid_argument("no room for the forged bytes");
  const ULONG target = ~Crc32Of(store, folder);  // the register before the final complement

  std::vector<BYTE> forged = folder;
  forged[changed] ^= 0x5A;
  const size_t tail = forged.size() - 4;
  const ULONG before = Step(Step(0xFFFFFFFFUL, store.data(), store.size()), forged.data(), tail);

  // Each table entry has its own top byte, so the register can be stepped back from the
  // target: four steps back give the register before the tail with the tail folded in.
  std::array<int, 256> byTopByte{};
  for (int i = 0; i < 256; ++i) byTopByte[Table()[i] >> 24] = i;
  ULONG reg = target;
  for (int k = 0; k < 4; ++k) {
    const int index = byTopByte[reg >> 24];
    reg = ((reg ^ Table()[index]) << 8) | static_cast<ULONG>(index);
  }
  const ULONG tailBytes = reg ^ before;
  for (int k = 0; k < 4; ++k) forged[tail + k] = static_cast<BYTE>(tailBytes >> (8 * k));

  if (Crc32Of(store, forged) != Crc32Of(store, folder) || forged == folder) {
    throw std::logic_error("the forged entry ID does not collide");
  }
  return forged;
}

}  // namespace TreeTesting
