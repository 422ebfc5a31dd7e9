#pragma once
// Why an instance's text comes out empty. The sources record where they stop, this module
// adds what the instance's values say, and both GetText (one debug-output line) and the
// administrator's tool (halvern-admin show) describe the result with the same words.
#include <windows.h>

#include <string>

#include "errors/Finding.h"
#include "platform/RegKey.h"

struct SourceText;
class CEntryIdBuffer;

namespace Diagnosis {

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
