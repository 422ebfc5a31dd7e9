#pragma once
// Reads of memory handed to us by MAPI providers, which may be damaged: a string
// is read up to its terminator or to the end of readable memory, whichever comes
// first, so that a bad provider block never crashes an error report.
#include <cstddef>
#include <cstring>
#include <string>

namespace Errors {

// A committed, readable region of memory: [begin, end).
struct ReadableRegion {
  const char* begin = nullptr;
  const char* end = nullptr;
};

// The readable region that holds p (one memory query); empty when p is not readable.
ReadableRegion ReadableRegionAt(const void* p) noexcept;

// The walks over readable memory, for any way of finding the end of the readable region
// that holds a pointer: `regionEnd(p)` gives it, or null when p is not readable (the one
// query above, or one that remembers the regions it has found).
template <class RegionEnd>
bool IsReadableRange(const void* p, std::size_t size, RegionEnd&& regionEnd) noexcept {
  if (p == nullptr) return false;
  const char* cursor = static_cast<const char*>(p);
  const char* const last = cursor + size;
  if (last < cursor) return false;
  while (cursor < last) {
    const char* end = regionEnd(cursor);
    if (end == nullptr) return false;
    cursor = end;
  }
  return true;
}

template <class RegionEnd>
std::size_t ReadableStringLength(const char* s, RegionEnd&& regionEnd) noexcept {
  if (s == nullptr) return 0;
  std::size_t length = 0;
  const char* cursor = s;
  while (const char* end = regionEnd(cursor)) {
    const std::size_t available = static_cast<std::size_t>(end - cursor);
    if (const void* nul = std::memchr(cursor, 0, available))
      return length + static_cast<std::size_t>(static_cast<const char*>(nul) - cursor);
    length += available;
    cursor = end;
  }
  return length;
}

// True when the whole range [p, p + size) is committed, readable memory.
bool IsReadableRange(const void* p, std::size_t size) noexcept;

// Number of characters readable from s before its NUL or before unreadable memory
// (0 for a null or unreadable pointer).
std::size_t ReadableStringLength(const char* s) noexcept;

// The readable part of s as a string (empty for null or unreadable).
std::string ReadableString(const char* s);

}  // namespace Errors
