#include "OrvMAPITree/ReadableMemory.h"

#include <cstring>

namespace OrvTree {

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

const char* CReadableMemory::RegionEnd(const char* p) noexcept {
  for (const Region& region : m_regions) {
    if (region.begin != nullptr && p >= region.begin && p < region.end) return region.end;
  }
  MEMORY_BASIC_INFORMATION info;
  if (::VirtualQuery(p, &info, sizeof info) != sizeof info) return nullptr;
  if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 ||
      (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return nullptr;
  }
  const char* begin = static_cast<const char*>(info.BaseAddress);
  const char* end = begin + info.RegionSize;
  if (end <= p) return nullptr;
  m_regions[m_next] = {begin, end};
  m_next = (m_next + 1) % kRegions;
  return end;
}

bool CReadableMemory::IsReadableRange(const void* p, std::size_t size) noexcept {
  if (p == nullptr) return false;
  const char* cursor = static_cast<const char*>(p);
  const char* const last = cursor + size;
  if (last < cursor) return false;
  while (cursor < last) {
    const char* end = RegionEnd(cursor);
    if (end == nullptr) return false;
    cursor = end;
  }
  return true;
}

bool CReadableMemory::IsReadableEntryId(const SBinary& id) noexcept {
  return id.cb != 0 && id.lpb != nullptr && IsReadableRange(id.lpb, id.cb);
}

std::string CReadableMemory::String(const char* s) {
  if (s == nullptr) return std::string();
  std::size_t length = 0;
  const char* cursor = s;
  while (const char* end = RegionEnd(cursor)) {
    const std::size_t available = static_cast<std::size_t>(end - cursor);
    if (const void* nul = std::memchr(cursor, 0, available)) {
      length += static_cast<std::size_t>(static_cast<const char*>(nul) - cursor);
      return std::string(s, length);
    }
    length += available;
    cursor = end;
  }
  return std::string(s, length);
}

}  // namespace OrvTree
