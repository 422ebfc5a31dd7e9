#include "errors/SafeRead.h"

#include <windows.h>

#include <cstring>

namespace Errors {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// End of the readable region that holds p, or nullptr when p is not readable.
const char* ReadableRegionEnd(const char* p) noexcept {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(p, &info, sizeof info) != sizeof info) return nullptr;
  if (info.State != MEM_COMMIT || (info.Protect & kReadable) == 0 ||
      (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
    return nullptr;
  const char* end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  return end > p ? end : nullptr;
}

}  // namespace

bool IsReadableRange(const void* p, std::size_t size) noexcept {
  if (p == nullptr) return false;
  const char* cursor = static_cast<const char*>(p);
  const char* const last = cursor + size;
  if (last < cursor) return false;
  while (cursor < last) {
    const char* end = ReadableRegionEnd(cursor);
    if (end == nullptr) return false;
    cursor = end;
  }
  return true;
}

std::size_t ReadableStringLength(const char* s) noexcept {
  if (s == nullptr) return 0;
  std::size_t length = 0;
  const char* cursor = s;
  while (const char* end = ReadableRegionEnd(cursor)) {
    const std::size_t available = static_cast<std::size_t>(end - cursor);
    if (const void* nul = std::memchr(cursor, 0, available))
      return length + static_cast<std::size_t>(static_cast<const char*>(nul) - cursor);
    length += available;
    cursor = end;
  }
  return length;
}

std::string ReadableString(const char* s) {
  return std::string(s == nullptr ? "" : s, ReadableStringLength(s));
}

}  // namespace Errors
