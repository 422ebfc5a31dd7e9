#pragma once
// Why an instance's text comes out empty. The sources record where they stop, this module
// adds what the instance's values say, and both GetText (one debug-output line) and the
// administrator's tool (halvern-admin show) describe the result with the same words.
#include <windows.h>

#include <string>

#include "platform/RegKey.h"

struct SourceText;
class CEntryIdBuffer;

namespace Diagnosis {

enum class Reason {
  TextDelivered,       // not a failure: the source gave text
  KeyMissing,          // the instance key does not exist (GetText creates it empty)
  KeyNotOpenable,      // the instance key cannot be opened with read and write access
  MapiLogonFailed,     // MAPI initialisation or logon failed: GetText fails, whatever the source
  NoType,              // "Type" missing or not a REG_DWORD
  UnknownType,         // "Type" is 2 or more
  NoPath,              // "Path" missing, not a string, or not NUL-terminated
  PathTooLong,         // "Path" over 519 characters
  PathNotAnsi,         // "Path" holds characters the ANSI code page cannot show
  PathExpandLiteral,   // "Path" is REG_EXPAND_SZ with a %VARIABLE%, which is not expanded
  PathRelative,        // "Path" is not absolute: it names a file in the host's current folder
  PathIsFolder,        // "Path" names a folder, not a file
  FileMissing,         // the file (or its folder) does not exist
  FileLocked,          // the file exists but cannot be opened for reading
  FileUnreadable,      // its size cannot be found, or it is too large
  FileEmpty,           // the file has no bytes
  FileNotText,         // a non-RTF file that cannot be decoded as text
  IdsIncomplete,       // a value of the identifier group is missing or 0
  IdLengthsInconsistent,  // an ".lpb" longer than its ".cb" says
  StoreNotInProfile,   // the store identifier does not open a store of the profile
  MessageNotFound,     // the store opens, the message does not
  NoRtfBody,           // the message has no compressed RTF body
  BodyCorrupt,         // the body does not decompress or cannot be read
  BodyEmpty,           // the body decompresses to no bytes
  NoText,              // the source was read, but its text is empty (RTF the converter rejects,
                       // a NUL at the start, an empty decoded file)
  Unexpected,          // an exception inside GetText
};

struct Finding {
  Reason reason = Reason::TextDelivered;
  std::string detail;  // names, values and codes that explain the reason; may be empty
};

// A short stable name for the reason ("no-type", "file-missing", ...), for scripts.
const char* ReasonName(Reason reason) noexcept;
// One line: the reason in words, then the detail.
std::string Describe(const Finding& finding);

// Failures that happen before any source is asked.
Finding LogonFailure(HRESULT hr);
Finding KeyFailure(LONG error);
// Why "Type" gives no source; call only when it did not read as 0 or 1.
Finding ExplainType(const CRegKey& key);
// Why the source of type 0 or 1 gave no text, from its own record and the instance's values.
Finding ExplainSource(const CRegKey& key, DWORD type, const SourceText& source);

// True for "C:\..." (or "C:/...") and "\\server\share\...": a path that names the same file
// whatever the current folder of the process that opens it.
bool IsAbsolutePath(const std::string& path) noexcept;

// The length in UTF-16 units of the text GetText makes of a source.
size_t TextLength(const SourceText& source) noexcept;
// Whether that text is empty, without measuring it.
bool IsEmptyText(const SourceText& source) noexcept;

// Writes "Halvern: GetText "KEYPATH" gives no text: ..." to the debug output. Never throws.
void TraceNoText(const char* keyPath, const Finding& finding) noexcept;
// The same with the reason worked out here: the finding is built inside the guard, so that a
// failure to describe it never changes what GetText answers.
void TraceNoType(const char* keyPath, const CRegKey& key) noexcept;
void TraceNoSource(const char* keyPath, const CRegKey& key, DWORD type, const SourceText& source) noexcept;
// The same for the failures that GetText catches, safe to call from its handlers.
void TraceLogonFailure(const char* keyPath, HRESULT hr) noexcept;
void TraceUnexpected(const char* keyPath) noexcept;

// What GetText gives for the instance and why: the whole text request of the component,
// read-only (a missing key is reported, not created). The key path goes through the rules
// GetText applies to the host's path, so a path that names no instance is not openable here
// as it is not there. A relative "Path" is a finding of its own: the file GetText reads
// depends on the host's current folder, not on this process's.
struct InstanceDiagnosis {
  Finding finding;
  bool rtf = false;   // the text is RTF (not plain or decoded text)
  size_t length = 0;  // UTF-16 units of the text when it is delivered
};
InstanceDiagnosis DiagnoseInstance(const char* keyPath) noexcept;

}  // namespace Diagnosis
