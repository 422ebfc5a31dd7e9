#pragma once
// The write side of the instance key: each write or delete answers its registry code, so
// the settings dialog can tell a save from a failed one.
//
//   CRegKey key;
//   if (Settings::WriteDword(key, Settings::kType, 0) != ERROR_SUCCESS) ...
//
// Tests reach the registry calls through SetRegistryWriteFault: while a fault function is
// set it is asked before every write and delete, with the value's name, and a code other
// than ERROR_SUCCESS fails that call with that code instead of touching the registry.
#include <windows.h>

#include "platform/RegKey.h"
#include "platform/String.h"

namespace Settings {

// A string value must fit the 520-byte read buffer with its NUL to be read back.
inline constexpr int kMaxStringChars = 519;

LONG WriteDword(CRegKey& key, const char* name, DWORD value) noexcept;
// REG_SZ; a text longer than kMaxStringChars is refused (ERROR_INVALID_DATA): it would
// never read back.
LONG WriteString(CRegKey& key, const char* name, const char* value) noexcept;
// REG_BINARY of exactly `bytes` bytes.
LONG WriteBinary(CRegKey& key, const char* name, const void* data, ULONG bytes) noexcept;
// A value that is not there counts as deleted.
LONG DeleteValue(CRegKey& key, const char* name) noexcept;

// The longest start of `text` that reads back as a string value (no split double-byte
// character at the cut).
CStringA FitStringValue(const CStringA& text);

using RegistryWriteFault = LONG (*)(const char* valueName);
// Test-only; returns the previous fault function (null: none).
RegistryWriteFault SetRegistryWriteFault(RegistryWriteFault fault) noexcept;

}  // namespace Settings
