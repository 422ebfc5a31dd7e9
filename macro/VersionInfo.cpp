#include "macro/VersionInfo.h"

#include <objbase.h>

#include <cstdio>
#include <memory>

#include "platform/Handles.h"
#include "platform/RegKey.h"
#include "platform/String.h"

namespace {
constexpr DWORD kVersionInfoLimit = 10000;
}

bool GetMailClientPath(char* path) noexcept {
  if (!path) return false;
  path[0] = '\0';
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"Outlook.Application", &clsid))) return false;
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text)) || !text) return false;
  Platform::UniqueCoTaskMem textOwner(text);

  const CStringA clsidText = CStringA::FromWide(text, -1, CP_THREAD_ACP);
  char keyName[260] = {};
  snprintf(keyName, sizeof(keyName), "CLSID\\%s\\LocalServer32", clsidText.GetString());

  CRegKey key;
  if (key.Open(HKEY_CLASSES_ROOT, keyName, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    // Whatever the value's type, its bytes are taken, terminated inside the buffer.
    if (key.QueryRawValue(nullptr, path, kMailClientPathBytes + 1) != ERROR_SUCCESS) path[0] = '\0';
  }
  return path[0] != '\0';
}

DWORD GetFileVersionMS(const char* path, DWORD* leastSignificant) noexcept {
  if (!path) return 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0 || size > kVersionInfoLimit) return 0;
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[kVersionInfoLimit]());
  if (!data || !GetFileVersionInfoA(path, 0, kVersionInfoLimit, data.get())) return 0;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.get(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return 0;
  if (leastSignificant) *leastSignificant = info->dwFileVersionLS;
  return info->dwFileVersionMS;
}

WORD GetMailClientMajorVersion() noexcept {
  char path[kMailClientPathBytes + 1] = {};
  if (!GetMailClientPath(path)) return 0;
  return HIWORD(GetFileVersionMS(path));
}
