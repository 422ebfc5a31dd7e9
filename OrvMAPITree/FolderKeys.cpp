// Folder keys (CRC-32 of the two entry IDs) and folder types (by container class).
#include "OrvMAPITree/FolderKeys.h"

#include <cstring>

#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "OrvMAPITree/TreeHelpers.h"
#include "errors/Guards.h"
#include "errors/SafeRead.h"

namespace {

constexpr const char kSource[] = "FolderKeys.cpp";

ULONG Reflect(ULONG value, int bits) noexcept {
  ULONG result = 0;
  for (int i = 0; i < bits; ++i) {
    if (value & (1UL << i)) result |= 1UL << (bits - 1 - i);
  }
  return result;
}

// The lookup table, built once on first use from the normal polynomial with reflection of
// index and result (the same table as the reflected polynomial 0xEDB88320 gives).
struct CrcTable {
  ULONG entries[256];
  CrcTable() noexcept {
    constexpr ULONG kPolynomial = 0x04C11DB7;
    for (ULONG index = 0; index < 256; ++index) {
      ULONG crc = Reflect(index, 8) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000UL) ? (crc << 1) ^ kPolynomial : (crc << 1);
      entries[index] = Reflect(crc, 32);
    }
  }
};

const CrcTable& Crc32Table() noexcept {
  static const CrcTable table;
  return table;
}

ULONG Crc32Update(ULONG crc, const BYTE* bytes, ULONG count) noexcept {
  const ULONG* table = Crc32Table().entries;
  for (ULONG i = 0; i < count; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

}  // namespace

namespace OrvTree {

ULONG FolderKey(const SBinary& storeEntryId, const SBinary& folderEntryId) noexcept {
  ULONG crc = 0xFFFFFFFFUL;
  crc = Crc32Update(crc, storeEntryId.lpb, storeEntryId.cb);
  crc = Crc32Update(crc, folderEntryId.lpb, folderEntryId.cb);
  return ~crc;
}

bool SameBytes(const SBinary& a, const SBinary& b) noexcept {
  return a.cb == b.cb && (a.cb == 0 || std::memcmp(a.lpb, b.lpb, a.cb) == 0);
}

bool SameBytes(const std::vector<BYTE>& a, const SBinary& b) noexcept {
  return a.size() == b.cb && (b.cb == 0 || std::memcmp(a.data(), b.lpb, b.cb) == 0);
}

ULONG FolderTypeOfClass(const char* containerClass) noexcept {
  static constexpr struct {
    const char* prefix;
    ULONG type;
  } kPrefixes[] = {
      {"IPF.Note", ftMail},
      {"IPF.Task", ftTask},
      {"IPF.StickyNote", ftStickyNote},
      {"IPF.Appointment", ftAppointment},
      {"IPF.Contact", ftContact},
      {"IPF.Journal", ftJournal},
  };
  for (const auto& entry : kPrefixes) {
    if (std::strncmp(containerClass, entry.prefix, std::strlen(entry.prefix)) == 0) return entry.type;
  }
  return ftOther;
}

}  // namespace OrvTree

HRESULT COrvMAPITreeCtrl::CalcFolderCRC32(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* key) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (key == nullptr || !OrvTree::IsReadableEntryId(storeEntryId) || !OrvTree::IsReadableEntryId(folderEntryId)) {
      OrvTree::ThrowInvalid("COrvMAPITreeCtrl::CalcFolderCRC32");
    }
    *key = OrvTree::FolderKey(storeEntryId, folderEntryId);
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::CalcFolderType(const char* containerClass, ULONG* folderType) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (containerClass == nullptr || folderType == nullptr || !Errors::IsReadableRange(containerClass, 1)) {
      OrvTree::ThrowInvalid("COrvMAPITreeCtrl::CalcFolderType");
    }
    const std::string text = Errors::ReadableString(containerClass);
    *folderType = OrvTree::FolderTypeOfClass(text.c_str());
    return S_OK;
  });
}
