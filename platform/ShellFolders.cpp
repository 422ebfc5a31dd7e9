#include "platform/ShellFolders.h"

#include <shlobj.h>

namespace Platform {
namespace {
AppDataFolderHandler g_appDataHandler = nullptr;
}

AppDataFolderHandler SetAppDataFolderHandler(AppDataFolderHandler handler) noexcept {
  AppDataFolderHandler previous = g_appDataHandler;
  g_appDataHandler = handler;
  return previous;
}

HRESULT GetAppDataFolderPath(std::string& path) noexcept {
  try {
    path.clear();
    if (AppDataFolderHandler handler = g_appDataHandler) return handler(path);
    char buffer[MAX_PATH + 1] = {};
    const HRESULT hr = ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (FAILED(hr)) return hr;
    buffer[MAX_PATH] = '\0';
    path = buffer;
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace Platform
