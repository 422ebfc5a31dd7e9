#include "errors/SafeRead.h"

#include <windows.h>

namespace Errors {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

const char* QueriedRegionEnd(const char* p) noexcept { return ReadableRegionAt(p).end; }

}  // namespace

ReadableRegion ReadableRegionAt(const void* p) noexcept {
  MEMORY_BASIC_INFORMATION info;
  if (p == nullptr || VirtualQuery(p, &info, sizeof info) != sizeof info) return {};
  if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
    return {};
  const char* begin = static_cast<const char*>(info.BaseAddress);
  const char* end = begin + info.RegionSize;
  if (end <= static_cast<const char*>(p)) return {};
  return {begin, end};
}

bool IsReadableRange(const void* p, std::size_t size) noexcept { return IsReadableRange(p, size, QueriedRegionEnd); }

std::size_t ReadableStringLength(const char* s) noexcept { return ReadableStringLength(s, QueriedRegionEnd); }

std::string ReadableString(const char* s) { return std::string(s == nullptr ? "" : s, ReadableStringLength(s)); }

}  // namespace Errors
