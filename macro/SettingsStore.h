#pragma once
// The macro's settings in the current user's registry: the instance key at the path the
// host passes, and the per-class key with the optional keyword override.
#include <windows.h>

#include "mapi/EntryIdBuffer.h"
#include "platform/RegKey.h"
#include "platform/String.h"

namespace Settings {

// Value names of the instance key.
inline constexpr char kType[] = "Type";
inline constexpr char kReplFmtType[] = "ReplFmtType";
inline constexpr char kPath[] = "Path";
inline constexpr char kStoreIdCb[] = "StoreID.cb";
inline constexpr char kStoreIdLpb[] = "StoreID.lpb";
inline constexpr char kMsgIdCb[] = "MsgID.cb";
inline constexpr char kMsgIdLpb[] = "MsgID.lpb";
inline constexpr char kFolder[] = "Folder";
inline constexpr char kFirstTime[] = "FirstTime";
// Value name of the class key.
inline constexpr char kMacroName[] = "MacroName";

// Sources named by "Type".
enum SourceType : DWORD { kSourceFile = 0, kSourceMessage = 1 };
// Formats named by "ReplFmtType".
enum ReplacementFormat : DWORD { kFormatPlainText = 0, kFormatRtf = 1 };

// String values are offered a 520-byte buffer, so at most 519 characters.
inline constexpr ULONG kStringBufferBytes = 520;
inline constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;
// Nothing writes the class key: reading is all it needs (an administrator may lock it).
inline constexpr REGSAM kClassKeyAccess = KEY_READ;

// Creates or opens HKCU\path with read and write access. An empty path names no instance
// (it would be HKEY_CURRENT_USER itself): ERROR_BADKEY.
LONG OpenInstanceKey(CRegKey& key, const char* path) noexcept;

// The host's settings key path in the system ANSI code page. False, with path empty, when the
// path is null or empty, or when the conversion would lose anything (a character the code page
// lacks, an embedded NUL): the narrow form would name another key.
bool KeyPathFromHost(const wchar_t* wide, UINT length, CStringA& path);

// Cuts the version from a ProgID: at the last "." that a digit follows.
CStringA VersionIndependentProgId(const CStringA& progId);
// "Software\Orvane Ltd\Tessaly\Macro\<version-independent ProgID>", built once per process.
// Throws CComError with the HRESULT of the ProgID lookup.
const CStringA& ClassKeyPath();
// Opens (never creates) the class key.
LONG OpenClassKey(CRegKey& key);

// Value reads with their validation; a value that does not read counts as missing.
bool ReadDword(const CRegKey& key, const char* name, DWORD& value) noexcept;
bool ReadString(const CRegKey& key, const char* name, CStringA& value);
// "ReplFmtType": 1 for RTF, 0 for anything else or missing.
DWORD ReadReplacementFormat(const CRegKey& key) noexcept;
// An identifier in two steps: the ".cb" DWORD sizes the buffer, the ".lpb" binary fills it.
// The ".lpb" value must be REG_BINARY and no longer than the count; its stored length sizes
// the buffer.
bool ReadEntryId(const CRegKey& key, const char* countName, const char* bytesName, CEntryIdBuffer& id) noexcept;

// An instance's settings as one whole: every value as the readers validate it.
struct Configuration {
  bool hasType = false;  // "Type" read as 0 or 1
  DWORD type = 0;
  DWORD format = kFormatPlainText;
  CStringA path;                      // empty when "Path" does not read
  CEntryIdBuffer messageId, storeId;  // empty when not read
  CStringA folder;
};
// How often ReadConfiguration reads while another process keeps writing the key.
inline constexpr int kConfigurationReads = 20;
// Reads the instance's values and checks the key's last-write time around the reads; when the
// key was written meanwhile (another process saving a configuration) it reads again, at most
// kConfigurationReads times. False, with an empty configuration, when the key never held still:
// a mix of two configurations is never answered.
bool ReadConfiguration(const CRegKey& key, Configuration& configuration);
// True when the key holds values and was written less than `milliseconds` ago.
bool WrittenWithin(const CRegKey& key, DWORD milliseconds) noexcept;

}  // namespace Settings
