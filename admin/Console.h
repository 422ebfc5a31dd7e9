#pragma once
// Console output of the admin tool, one rule for every command: text to a console is written
// as UTF-16 so that every character shows; redirected output is UTF-8, except a registry
// file (export), which is UTF-16 wherever it goes. The tool's lines end with CR LF; the host's
// text keeps its own line ends. Failures are one line on standard error.
#include <windows.h>

#include <string>

namespace Admin {

// Exit codes: 0 success, 1 the operation failed or found a fault, 2 bad arguments.
enum ExitCode : int { kOk = 0, kFailed = 1, kUsage = 2 };

// Text in the ANSI code page (what the component reads) to standard output.
void Out(const std::string& ansi);
// UTF-16 text to standard output as it is, its line ends included (the host's text).
void OutWide(const std::wstring& text);
// "halvern-admin: MESSAGE" on standard error; returns kFailed.
int Fail(const std::string& ansi);
// "halvern-admin: warning: MESSAGE" on standard error.
void Warn(const std::string& ansi);
// The system's words for an error code, with the code: "Access is denied. (error 5)".
std::string SystemMessage(DWORD error);
// Writes bytes to a file, replacing it; on failure the system error code, else 0.
DWORD WriteWholeFile(const std::wstring& path, const void* data, size_t size);
// Bytes to standard output as they are (a console shows the UTF-16 text they hold instead).
void OutUtf16File(const std::wstring& text);

std::wstring WidenAnsi(const std::string& ansi);
// Narrows to the ANSI code page; false when a character does not survive the way back.
bool NarrowAnsi(const std::wstring& wide, std::string& ansi);

}  // namespace Admin
