#include "macro/SettingsStore.h"

#include <objbase.h>

#include <climits>
#include <string>
#include <utility>

#include "errors/ComError.h"
#include "platform/Handles.h"
#include "res/Halvern.h"

namespace Settings {

LONG OpenInstanceKey(CRegKey& key, const char* path) noexcept {
  if (!path || !*path) return ERROR_BADKEY;
  return key.Create(HKEY_CURRENT_USER, path, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr, nullptr);
}

bool KeyPathFromHost(const wchar_t* wide, UINT length, CStringA& path) {
  path.Empty();
  if (!wide || length > static_cast<UINT>(INT_MAX)) return false;
  // A length that counts the string's own terminator names the same key; a NUL followed by
  // more characters would cut the path to a look-alike.
  while (length > 0 && wide[length - 1] == L'\0') --length;
  if (length == 0) return false;
  for (UINT i = 0; i < length; ++i)
    if (wide[i] == L'\0') return false;
  const int count = static_cast<int>(length);
  // UTF-8 as the ANSI code page takes no default character; it loses only invalid UTF-16.
  const bool utf8 = GetACP() == CP_UTF8;
  const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* lossy = utf8 ? nullptr : &usedDefault;
  const int needed = WideCharToMultiByte(codePage, flags, wide, count, nullptr, 0, nullptr, lossy);
  if (needed <= 0 || usedDefault) return false;
  std::string narrow(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(codePage, flags, wide, count, narrow.data(), needed, nullptr, lossy) != needed || usedDefault)
    return false;
  path = CStringA(std::move(narrow));
  return true;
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
    const Platform::UniqueCoTaskMem progIdOwner(progId);
    const CStringA narrow = CStringA::FromWide(progId);
    path = CStringA("Software\\Orvane Ltd\\Tessaly") + "\\Macro" + "\\" + VersionIndependentProgId(narrow);
  }
  return path;
}

LONG OpenClassKey(CRegKey& key) { return key.Open(HKEY_CURRENT_USER, ClassKeyPath(), kClassKeyAccess); }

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
  // The buffer is sized by what is stored, not by the count alone: a huge count with a short
  // value would otherwise allocate and zero that many bytes on every read.
  DWORD type = REG_NONE, stored = 0;
  if (::RegQueryValueExA(key, bytesName, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS || type != REG_BINARY ||
      stored == 0 || stored > count)
    return false;
  CEntryIdBuffer buffer(stored);
  if (buffer.IsEmpty()) return false;
  ULONG read = buffer.Count();
  // ERROR_MORE_DATA: the value grew past the count meanwhile, so it no longer reads.
  if (key.QueryBinaryValue(bytesName, buffer.Bytes(), &read) != ERROR_SUCCESS) return false;
  buffer.SetCount(read);
  if (buffer.Count() == 0) return false;
  id.Swap(buffer);
  return true;
}

namespace {

bool LastWriteTime(const CRegKey& key, FILETIME& time) noexcept {
  return ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &time) == ERROR_SUCCESS;
}

void ReadOnce(const CRegKey& key, Configuration& configuration) {
  configuration = Configuration();
  DWORD type = 0;
  configuration.hasType = ReadDword(key, kType, type) && type <= kSourceMessage;
  configuration.type = configuration.hasType ? type : 0;
  configuration.format = ReadReplacementFormat(key);
  ReadString(key, kPath, configuration.path);
  ReadEntryId(key, kMsgIdCb, kMsgIdLpb, configuration.messageId);
  ReadEntryId(key, kStoreIdCb, kStoreIdLpb, configuration.storeId);
  ReadString(key, kFolder, configuration.folder);
}

}  // namespace

bool WrittenWithin(const CRegKey& key, DWORD milliseconds) noexcept {
  FILETIME written{}, now{};
  DWORD values = 0;
  // A key without values is no save under way: an instance just created, or never saved.
  if (::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, &written) != ERROR_SUCCESS ||
      values == 0)
    return false;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG a = (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  const ULONGLONG b = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return b < a + static_cast<ULONGLONG>(milliseconds) * 10000;  // FILETIME counts 100 ns
}

bool ReadConfiguration(const CRegKey& key, Configuration& configuration) {
  for (int attempt = 0; attempt < kConfigurationReads; ++attempt) {
    FILETIME before{}, after{};
    if (!LastWriteTime(key, before)) {  // no time to compare: one read is all there is
      ReadOnce(key, configuration);
      return true;
    }
    ReadOnce(key, configuration);
    if (LastWriteTime(key, after) && CompareFileTime(&before, &after) == 0) return true;
    ::Sleep(attempt < 2 ? 0 : 1);  // let the writer finish its sequence
  }
  configuration = Configuration();
  return false;
}

}  // namespace Settings
