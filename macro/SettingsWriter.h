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

#include "mapi/EntryIdBuffer.h"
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

// Where a sequence of writes stopped: the value's name and its registry code.
struct WriteResult {
  LONG error = ERROR_SUCCESS;
  const char* name = nullptr;  // null when every write succeeded
  bool ok() const noexcept { return error == ERROR_SUCCESS; }
};

// A whole source in the settings dialog's order, stopping at the first failure: the source's
// values, then "ReplFmtType", then "Type", so that a failure before "Type" leaves the source
// it named, and that source's values, as they were. The other source's values stay.
WriteResult WriteFileSource(CRegKey& key, const char* path, DWORD format) noexcept;
// When "Type" names other identifiers now, "Type" is deleted first: a failure part-way then
// leaves no source, never the store of one message with the identifier of another.
// "Folder" is fitted with FitStringValue; it only labels the message.
WriteResult WriteMessageSource(CRegKey& key, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                               const CStringA& folder, DWORD format);

using RegistryWriteFault = LONG (*)(const char* valueName);
// Test-only; returns the previous fault function (null: none).
RegistryWriteFault SetRegistryWriteFault(RegistryWriteFault fault) noexcept;

}  // namespace Settings
