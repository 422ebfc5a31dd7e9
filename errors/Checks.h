#pragma once
// Checks for the user-facing handlers: each returns true on failure and sets a detail
// text; the caller then raises a runtime error "<context>\r\n<detail>":
//
//   std::string detail;
//   if (CheckHResult(hr, detail)) ThrowCheckFailure("AddMsg2List::SetColumns, spTable->Restrict", detail);
#include <windows.h>

#include <string>

// Sets detail to "necessary condition was violated"; returns violated.
bool CheckCondition(bool violated, std::string& detail);

// Sets detail to "hresult = 0x%08X"; returns true when hr is a failure code.
bool CheckHResult(HRESULT hr, std::string& detail);

// Raises std::runtime_error with the text context, "\r\n" and detail.
[[noreturn]] void ThrowCheckFailure(const char* context, const std::string& detail);
