#include "OrvMAPITree/ReadableMemory.h"

#include "errors/SafeRead.h"

namespace OrvTree {

const char* CReadableMemory::RegionEnd(const char* p) noexcept {
  for (const Region& region : m_regions) {
    if (region.begin != nullptr && p >= region.begin && p < region.end) return region.end;
  }
  const Errors::ReadableRegion found = Errors::ReadableRegionAt(p);
  if (found.end == nullptr) return nullptr;
  m_regions[m_next] = {found.begin, found.end};
  m_next = (m_next + 1) % kRegions;
  return found.end;
}

bool CReadableMemory::IsReadableRange(const void* p, std::size_t size) noexcept {
  return Errors::IsReadableRange(p, size, [this](const char* at) { return RegionEnd(at); });
}

bool CReadableMemory::IsReadableEntryId(const SBinary& id) noexcept {
  return id.cb != 0 && id.lpb != nullptr && IsReadableRange(id.lpb, id.cb);
}

std::string CReadableMemory::String(const char* s) {
  if (s == nullptr) return std::string();
  return std::string(s, Errors::ReadableStringLength(s, [this](const char* at) { return RegionEnd(at); }));
}

}  // namespace OrvTree
