#pragma once
// Reads of memory handed to us by MAPI providers, which may be damaged: a string
// is read up to its terminator or to the end of readable memory, whichever comes
// first, so that a bad provider block never crashes an error report.
#include <cstddef>
#include <string>

namespace Errors {

// True when the whole range [p, p + size) is committed, readable memory.
bool IsReadableRange(const void* p, std::size_t size) noexcept;

// Number of characters readable from s before its NUL or before unreadable memory
// (0 for a null or unreadable pointer).
std::size_t ReadableStringLength(const char* s) noexcept;

// The readable part of s as a string (empty for null or unreadable).
std::string ReadableString(const char* s);

}  // namespace Errors
