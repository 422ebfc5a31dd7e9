#pragma once
// Console output of the admin tool: text to a console is written as UTF-16 so that every
// character shows; redirected output is UTF-8. Failures are one line on standard error.
#include <string>

namespace Admin {

// Exit codes: 0 success, 1 the operation failed or found a fault, 2 bad arguments.
enum ExitCode : int { kOk = 0, kFailed = 1, kUsage = 2 };

// Text in the ANSI code page (what the component reads) to standard output.
void Out(const std::string& ansi);
// UTF-16 text to standard output.
void OutWide(const std::wstring& text);
// "halvern-admin: MESSAGE" on standard error; returns kFailed.
int Fail(const std::string& ansi);

std::wstring WidenAnsi(const std::string& ansi);
// Narrows to the ANSI code page; false when a character does not survive the way back.
bool NarrowAnsi(const std::wstring& wide, std::string& ansi);

}  // namespace Admin
