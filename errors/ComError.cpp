#include "errors/ComError.h"

#include <memory>

#include "errors/Format.h"

namespace Errors {

std::string WithoutTrailingLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

}  // namespace Errors

namespace {

struct LocalFreeDeleter {
  void operator()(char* p) const noexcept { LocalFree(p); }
};

// The system's message for hr, empty when it has none.
std::string SystemMessage(HRESULT hr) {
  char* raw = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                     reinterpret_cast<LPSTR>(&raw), 0, nullptr);
  const std::unique_ptr<char, LocalFreeDeleter> owned(raw);
  if (length == 0 || raw == nullptr) return std::string();
  return Errors::WithoutTrailingLineBreak(std::string(raw, length));
}

}  // namespace

std::string CComError::ErrorMessage() const {
  std::string text = SystemMessage(m_hr);
  if (!text.empty()) return text;
  const auto code = static_cast<std::uint32_t>(m_hr);
  if (code >= 0x80040201u && code <= 0x8004FFFFu) return "IDispatch error #" + std::to_string(code - 0x80040200u);
  return "Unknown error 0x" + Errors::HexDigits(code);
}
