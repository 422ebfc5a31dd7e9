#pragma once
// The two guards that keep exceptions inside an operation. Nothing escapes either of
// them, not even a failure while a report is being composed or shown.
//
// ORV_TREE_GUARD: every HRESULT operation of the folder tree control.
//
//   HRESULT COrvMAPITreeCtrl::Initialize(IMAPISession* session) {
//     return ORV_TREE_GUARD("OrvMAPITreeCtrl.cpp", [&]() -> HRESULT {
//       if (!session) ThrowInvalidParams("COrvMAPITreeCtrl::Initialize", __FILE__, __LINE__);
//       ...
//       return S_OK;
//     });
//   }
//
//   The body returns the operation's HRESULT. A COrvException is reported with its
//   Report() and its GetHResult() becomes the result; any other exception shows
//   "Unexpected error\r\nFile: <source>;\r\nLine <line>;" (cut to 519 characters)
//   under "Orvane Add-in" and the result is E_FAIL. ORV_TREE_GUARD_NO_REPORT is the same
//   without Report() (ForceLoadFolder turns the family's errors into its result only).
//
// HALVERN_CATCH_SITE: the user-facing entry points (Configure, the settings dialog's
// handlers, the message list's column set-up).
//
//   STDMETHODIMP CHalvernMacro::Configure(...) {
//     HRESULT hr = E_FAIL;
//     HALVERN_CATCH_SITE("HalvernMacro", [&] {
//       ...
//       hr = S_OK;
//     });
//     return hr;   // as it stood when an exception was raised
//   }
//
//   Shows, under "Tessaly" with MB_OK | MB_ICONERROR | MB_SETFOREGROUND, no owner:
//     std::exception:      "<source>, <line>, <function>\nwhat: \"<what()>\""
//     CComError:           "<source>, <line>, <function>\nwhat: \"<ErrorMessage()>\"\nhresult = 0x%08X"
//     thrown const char*:  the text itself
//     anything else:       nothing.
//   Returns true when the body ran to its end.
//
// Both macros pass the line of the guard and the enclosing function's signature text
// (__PRETTY_FUNCTION__: return type, qualified name, parameter types; a leading
// "virtual " or "static " is dropped). The body may contain commas.
#include <windows.h>

#include <type_traits>
#include <utility>

namespace Errors {

// The pretty function name without a leading "virtual " or "static ".
constexpr const char* SignatureText(const char* pretty) noexcept {
  constexpr const char* kPrefixes[] = {"virtual ", "static "};
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const char* prefix : kPrefixes) {
      const char* p = pretty;
      const char* q = prefix;
      while (*q != '\0' && *p == *q) ++p, ++q;
      if (*q == '\0') {
        pretty = p;
        stripped = true;
      }
    }
  }
  return pretty;
}

enum class TreeReport { Show, Skip };

// Called from inside a catch (...) block: classifies and reports the current exception.
HRESULT ReportTreeException(const char* source, int line, const char* function, TreeReport report) noexcept;
void ReportCatchSiteException(const char* source, int line, const char* function) noexcept;

template <class Body>
HRESULT TreeGuard(const char* source, int line, const char* function, TreeReport report, Body&& body) noexcept {
  static_assert(std::is_convertible_v<std::invoke_result_t<Body&>, HRESULT>, "the body returns the HRESULT");
  try {
    return body();
  } catch (...) {
    return ReportTreeException(source, line, function, report);
  }
}

template <class Body>
bool CatchSiteReport(const char* source, int line, const char* function, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    ReportCatchSiteException(source, line, function);
    return false;
  }
}

}  // namespace Errors

#define ORV_TREE_GUARD(source, ...)                                                                                 \
  ::Errors::TreeGuard((source), __LINE__, ::Errors::SignatureText(__PRETTY_FUNCTION__), ::Errors::TreeReport::Show, \
                      __VA_ARGS__)
#define ORV_TREE_GUARD_NO_REPORT(source, ...)                                                                       \
  ::Errors::TreeGuard((source), __LINE__, ::Errors::SignatureText(__PRETTY_FUNCTION__), ::Errors::TreeReport::Skip, \
                      __VA_ARGS__)
#define HALVERN_CATCH_SITE(source, ...) \
  ::Errors::CatchSiteReport((source), __LINE__, ::Errors::SignatureText(__PRETTY_FUNCTION__), __VA_ARGS__)
