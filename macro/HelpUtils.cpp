#include "macro/HelpUtils.h"

#include <objbase.h>

#include <cstdio>

#include "host/MacroExt.h"
#include "platform/Handles.h"
#include "platform/RegKey.h"
#include "res/resource.h"

namespace {

constexpr UINT kHelpContextCommand = 0x000F;  // HH_HELP_CONTEXT
constexpr ULONG kHostPathBytes = 270;

using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);

// hhctrl.ocx from its registered location, else by file name; kept for the process.
HtmlHelpFn LoadHtmlHelp() noexcept {
  static HMODULE library = nullptr;
  static HtmlHelpFn function = nullptr;
  if (function) return function;
  if (!library) {
    CRegKey key;
    char path[MAX_PATH + 1] = {};
    if (key.Open(HKEY_CLASSES_ROOT, "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32",
                 KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        key.QueryRawValue(nullptr, path, sizeof(path)) == ERROR_SUCCESS && path[0] != '\0') {
      library = LoadLibraryA(path);
    }
    if (!library) library = LoadLibraryA("hhctrl.ocx");
  }
  if (library) function = reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(library, "HtmlHelpA")));
  return function;
}

}  // namespace

namespace Utils {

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
    HtmlHelpFn htmlHelp = LoadHtmlHelp();
    if (!htmlHelp) return 0;
    return reinterpret_cast<INT_PTR>(htmlHelp(owner, path, kHelpContextCommand, context));
  } catch (...) {
    return 0;
  }
}

}  // namespace Utils
