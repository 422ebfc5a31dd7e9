#include "errors/Guards.h"

#include <cstdio>
#include <exception>
#include <string>

#include "errors/ComError.h"
#include "errors/Format.h"
#include "errors/OrvException.h"
#include "platform/MessageBox.h"

namespace Errors {
namespace {

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

void ShowBox(const char* text, const char* caption, UINT flags) noexcept {
  try {
    Platform::ShowMessageBox(nullptr, text, caption, flags);
  } catch (...) {
  }
}

// The box of the tree for an exception outside its family. The box text is the fixed
// short form; the debugger output also names the function and the exception's text.
void ShowUnexpected(const char* source, int line, const char* function, const char* what) noexcept {
  char text[520] = {};
  std::snprintf(text, sizeof text, "Unexpected error\r\nFile: %s;\r\nLine %i;", OrEmpty(source), line);
  text[sizeof text - 1] = '\0';
  ShowBox(text, "Orvane Add-in", MB_OK | MB_ICONERROR);
  try {
    std::string detail = std::string(text) + "\r\nFunction: " + OrEmpty(function);
    if (what != nullptr) detail += "\r\nwhat: " + std::string(what);
    detail += "\r\n";
    OutputDebugStringA(detail.c_str());
  } catch (...) {
  }
}

constexpr UINT kCatchSiteFlags = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
constexpr char kCatchSiteCaption[] = "Tessaly";

// "<source>, <line>, <function>\nwhat: \"<message>\"", shown whole; if it cannot be
// composed, the message alone.
void ShowCatchSite(const char* source, int line, const char* function, const char* message,
                   const std::string& tail) noexcept {
  try {
    const std::string text = std::string(OrEmpty(source)) + ", " + std::to_string(line) + ", " + OrEmpty(function) +
                             "\nwhat: \"" + OrEmpty(message) + "\"" + tail;
    ShowBox(text.c_str(), kCatchSiteCaption, kCatchSiteFlags);
  } catch (...) {
    ShowBox(OrEmpty(message), kCatchSiteCaption, kCatchSiteFlags);
  }
}

}  // namespace

HRESULT ReportTreeException(const char* source, int line, const char* function, TreeReport report) noexcept {
  try {
    throw;
  } catch (const COrvException& error) {
    if (report == TreeReport::Show) {
      try {
        error.Report();
      } catch (...) {
      }
    }
    try {
      return error.GetHResult();
    } catch (...) {
      return E_FAIL;
    }
  } catch (const std::exception& error) {
    ShowUnexpected(source, line, function, error.what());
  } catch (...) {
    ShowUnexpected(source, line, function, nullptr);
  }
  return E_FAIL;
}

void ReportCatchSiteException(const char* source, int line, const char* function) noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowCatchSite(source, line, function, error.what(), std::string());
  } catch (const CComError& error) {
    std::string message;
    std::string tail;
    try {
      message = error.ErrorMessage();
      tail = "\nhresult = " + HexCode(static_cast<std::uint32_t>(error.Error()));
    } catch (...) {
    }
    ShowCatchSite(source, line, function, message.c_str(), tail);
  } catch (const char* text) {
    ShowBox(OrEmpty(text), kCatchSiteCaption, kCatchSiteFlags);
  } catch (...) {
  }
}

}  // namespace Errors
