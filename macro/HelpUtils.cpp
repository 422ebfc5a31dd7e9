#include "macro/HelpUtils.h"

#include <objbase.h>

#include <cstdio>

#include "host/MacroExt.h"
#include "platform/Handles.h"
#include "platform/RegKey.h"
#include "res/resource.h"

namespace Utils {
namespace {

constexpr UINT kHelpContextCommand = 0x000F;  // HH_HELP_CONTEXT
constexpr ULONG kHostPathBytes = 270;

using HtmlHelpFn = HtmlHelpHandler;

HtmlHelpHandler g_htmlHelpHandler = nullptr;  // a test's stand-in for HtmlHelpA

// hhctrl.ocx from its registered location, else by file name; kept for the process.
HtmlHelpFn LoadHtmlHelp() noexcept {
  static HMODULE library = nullptr;
  static HtmlHelpFn function = nullptr;
  if (function) return function;
  if (!library) {
    try {
      const CStringA path = GetHtmlHelpControlPath();
      if (!path.IsEmpty()) library = LoadLibraryA(path);
    } catch (...) {
      // fall back to the file name
    }
    if (!library) library = LoadLibraryA("hhctrl.ocx");
  }
  if (library) function = reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(library, "HtmlHelpA")));
  return function;
}

}  // namespace

HtmlHelpHandler SetHtmlHelpHandler(HtmlHelpHandler handler) noexcept {
  HtmlHelpHandler previous = g_htmlHelpHandler;
  g_htmlHelpHandler = handler;
  return previous;
}

CStringA GetHtmlHelpControlPath() {
  CRegKey key;
  if (key.Open(HKEY_CLASSES_ROOT, "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", KEY_QUERY_VALUE) !=
      ERROR_SUCCESS)
    return CStringA();
  char stored[MAX_PATH + 1] = {};
  ULONG chars = sizeof(stored);
  if (key.QueryStringValue(nullptr, stored, &chars) != ERROR_SUCCESS || stored[0] == '\0') return CStringA();
  DWORD type = REG_SZ;
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS || type != REG_EXPAND_SZ)
    return CStringA(stored);
  // Windows registers it as "%SystemRoot%\System32\hhctrl.ocx", which LoadLibrary cannot use as it is.
  char expanded[MAX_PATH + 1] = {};
  const DWORD length = ExpandEnvironmentStringsA(stored, expanded, sizeof(expanded));
  if (length == 0 || length > sizeof(expanded)) return CStringA();
  return CStringA(expanded);
}


CStringA GetHelpFilePath() {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(CLSID_TessalyAddin, &text)) || !text) return CStringA();
  Platform::UniqueCoTaskMem textOwner(text);
  const CStringA clsidText = CStringA::FromWide(text, -1, CP_THREAD_ACP);

  char keyName[260] = {};
  snprintf(keyName, sizeof(keyName), "CLSID\\%s\\InprocServer32", clsidText.GetString());
  char dllPath[kHostPathBytes + 1] = {};
  CRegKey key;
  if (key.Open(HKEY_CLASSES_ROOT, keyName, KEY_QUERY_VALUE) == ERROR_SUCCESS)
    key.QueryRawValue(nullptr, dllPath, sizeof(dllPath));

  const CStringA hostDll(dllPath);
  const int slash = hostDll.ReverseFind('\\');
  if (slash < 0) return CStringA();
  CStringA fileName;
  fileName.LoadString(IDS_HELP_FILE);
  CStringA result = hostDll.Left(slash + 1) + fileName;
  if (!result.IsEmpty() && result[0] == '"') result = result.Mid(1);
  return result;
}

INT_PTR ShowHelpContext(HWND owner, DWORD context) noexcept {
  try {
    const CStringA path = GetHelpFilePath();
    if (path.IsEmpty()) return 0;
    HtmlHelpFn htmlHelp = g_htmlHelpHandler ? g_htmlHelpHandler : LoadHtmlHelp();
    if (!htmlHelp) return 0;
    return reinterpret_cast<INT_PTR>(htmlHelp(owner, path, kHelpContextCommand, context));
  } catch (...) {
    return 0;
  }
}

}  // namespace Utils
