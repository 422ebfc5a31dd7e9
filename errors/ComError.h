#pragma once
// The COM error object: an exception that carries an HRESULT (raised by COM and MAPI
// set-up failures, caught by the catch-site report of the user-facing entry points).
#include <windows.h>

#include <string>

class CComError {
 public:
  explicit CComError(HRESULT hr) noexcept : m_hr(hr) {}
  HRESULT Error() const noexcept { return m_hr; }
  // The system's message for the code without its trailing line break; when the system
  // has none, "IDispatch error #<code - 0x80040200>" for 0x80040201..0x8004FFFF and
  // "Unknown error 0x<code, %lX>" otherwise.
  std::string ErrorMessage() const;

 private:
  HRESULT m_hr;
};

// Raises a CComError for hr.
[[noreturn]] inline void ThrowComError(HRESULT hr) { throw CComError(hr); }

namespace Errors {
// text without one trailing line break ("\n" or "\r\n").
std::string WithoutTrailingLineBreak(std::string text);
}  // namespace Errors
