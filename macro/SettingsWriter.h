#pragma once
// The write side of the instance key, shared by the settings dialog's OK and the admin tool's
// "set": a whole configuration is stored, or none of it.
//
//   CRegKey key;
//   const Settings::WriteResult written = Settings::WriteSettings(key, wanted);
//   if (!written.ok()) ...  // the key holds what it held before, unless written.restored is false
//
// Before its first write the writer takes a copy of every value it may change; when a write
// or delete is refused it puts each value it had touched back as it was (deleting the ones
// that were not there), and says in the result whether that succeeded too. When a value
// cannot be put back, the restore stops at "Type": a "Type" that the save had deleted first
// stays deleted (no source rather than one message's store with another's message), one
// already written keeps naming the new source, which is whole.
//
// What is written: the chosen source's values, then "ReplFmtType", then "Type", then the other
// source's values when the caller holds them whole ("Path" not empty; both identifiers, with
// "Folder" when it is not empty). The other source's values that the caller does not hold
// stay as they are stored: nothing is deleted, since "Type" alone decides which source is
// used. A value that already holds what would be written is left alone (so an expandable
// "Path" stays so).
//
// Tests reach the registry calls through SetRegistryWriteFault: while a fault function is
// set it is asked before every write and delete, the restoring ones included, with the
// value's name, and a code other than ERROR_SUCCESS fails that call with that code instead
// of touching the registry.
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

// What a caller asks to store. `type` chooses the source, which must be complete: a file
// source needs a path, a message source both identifiers.
struct NewSettings {
  DWORD type = 0;
  DWORD format = 0;
  CStringA path;
  CEntryIdBuffer storeId;
  CEntryIdBuffer messageId;
  CStringA folder;  // fitted with FitStringValue; it only labels the message
};

// Where a save stopped: the value whose write or delete was refused and its registry code,
// and whether the values already changed were put back.
struct WriteResult {
  LONG error = ERROR_SUCCESS;
  const char* name = nullptr;  // null when every write succeeded
  bool restored = true;        // false: a value could not be put back
  LONG restoreError = ERROR_SUCCESS;
  const char* restoreName = nullptr;  // the first value that could not be put back
  bool ok() const noexcept { return error == ERROR_SUCCESS; }
};

WriteResult WriteSettings(CRegKey& key, const NewSettings& settings) noexcept;
// One source alone, the other source's values as they are stored.
WriteResult WriteFileSource(CRegKey& key, const char* path, DWORD format) noexcept;
WriteResult WriteMessageSource(CRegKey& key, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                               const CStringA& folder, DWORD format) noexcept;

using RegistryWriteFault = LONG (*)(const char* valueName);
// Test-only; returns the previous fault function (null: none).
RegistryWriteFault SetRegistryWriteFault(RegistryWriteFault fault) noexcept;

}  // namespace Settings
