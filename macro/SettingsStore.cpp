#include "macro/SettingsStore.h"

#include <objbase.h>

#include "errors/ComError.h"
#include "res/Halvern.h"

namespace Settings {

LONG OpenInstanceKey(CRegKey& key, const char* path) noexcept {
  return key.Create(HKEY_CURRENT_USER, path, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr, nullptr);
}

CStringA VersionIndependentProgId(const CStringA& progId) {
  for (int i = progId.GetLength() - 2; i >= 0; --i) {
    const char next = progId[i + 1];
    if (progId[i] == '.' && next >= '0' && next <= '9') return progId.Left(i);
  }
  return progId;
}

const CStringA& ClassKeyPath() {
  static CStringA path;  // built on first use, on the host's thread
  if (path.IsEmpty()) {
    LPOLESTR progId = nullptr;
    const HRESULT hr = ProgIDFromCLSID(CLSID_HalvernMacro, &progId);
    if (FAILED(hr)) ThrowComError(hr);
    const CStringA narrow = CStringA::FromWide(progId);
    CoTaskMemFree(progId);
    path = CStringA("Software\\Orvane Ltd\\Tessaly") + "\\Macro" + "\\" + VersionIndependentProgId(narrow);
  }
  return path;
}

LONG OpenClassKey(CRegKey& key) { return key.Open(HKEY_CURRENT_USER, ClassKeyPath(), kKeyAccess); }

bool ReadDword(const CRegKey& key, const char* name, DWORD& value) noexcept {
  value = 0;
  return key.QueryDWORDValue(name, value) == ERROR_SUCCESS;
}

bool ReadString(const CRegKey& key, const char* name, CStringA& value) {
  char buffer[kStringBufferBytes] = {};
  ULONG chars = kStringBufferBytes;
  if (key.QueryStringValue(name, buffer, &chars) != ERROR_SUCCESS) return false;
  value = CStringA(buffer, static_cast<int>(chars));
  return true;
}

DWORD ReadReplacementFormat(const CRegKey& key) noexcept {
  DWORD value = 0;
  if (!ReadDword(key, kReplFmtType, value) || value > kFormatRtf) return kFormatPlainText;
  return value;
}

bool ReadEntryId(const CRegKey& key, const char* countName, const char* bytesName, CEntryIdBuffer& id) noexcept {
  id.Clear();
  DWORD count = 0;
  if (!ReadDword(key, countName, count) || count == 0) return false;
  CEntryIdBuffer buffer(count);
  if (buffer.IsEmpty()) return false;
  ULONG read = buffer.Count();
  if (key.QueryBinaryValue(bytesName, buffer.Bytes(), &read) != ERROR_SUCCESS) return false;
  buffer.SetCount(read);
  if (buffer.Count() == 0) return false;
  id.Swap(buffer);
  return true;
}

}  // namespace Settings
