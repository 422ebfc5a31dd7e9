#pragma once
// Readability checks of provider memory for one short scope: the regions a memory query
// has found readable are remembered, so that the many small blocks of one answer (the
// rows of a table, the values of one GetProps) cost one query instead of one each (a
// memory query is a costly call under Wine). Only for blocks that stay allocated while
// the scope lasts; the answers are those of Errors::IsReadableRange and ReadableString.
#include <windows.h>
#include <mapidefs.h>

#include <cstddef>
#include <string>

namespace OrvTree {

class CReadableMemory {
 public:
  CReadableMemory() noexcept = default;
  CReadableMemory(const CReadableMemory&) = delete;
  CReadableMemory& operator=(const CReadableMemory&) = delete;

  // True when the whole range [p, p + size) is committed, readable memory.
  bool IsReadableRange(const void* p, std::size_t size) noexcept;
  // A present, readable entry ID of at least one byte.
  bool IsReadableEntryId(const SBinary& id) noexcept;
  // The readable part of s up to its NUL (empty for null or unreadable).
  std::string String(const char* s);

 private:
  // The end of the readable region that holds p, or null when p is not readable.
  const char* RegionEnd(const char* p) noexcept;

  struct Region {
    const char* begin = nullptr;
    const char* end = nullptr;
  };
  static constexpr int kRegions = 4;
  Region m_regions[kRegions];
  int m_next = 0;  // the slot the next region found takes
};

}  // namespace OrvTree
