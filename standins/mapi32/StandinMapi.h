#pragma once
// Test interface of the stand-in mapi32.dll. In-process tests reach these
// exports through GetProcAddress on the loaded mapi32.dll; StandinMapiApi
// below resolves them. Nothing here is part of Extended MAPI.
#include <windows.h>
#include <string>

extern "C" {

// Accounting of the provider. The first three fields and uninitializedCalls are
// the ones every test asserts on; the others explain a failure. New fields are
// only ever appended.
struct StandinMapiCounts {
  LONG liveObjects;         // COM objects handed out and not yet released for the last time
  LONG liveBuffers;         // MAPIAllocateBuffer roots not yet freed (AllocateMore blocks go with their root)
  LONG initializeBalance;   // successful MAPIInitialize minus MAPIUninitialize
  LONG badFrees;            // MAPIFreeBuffer of a non-root, unknown or corrupted pointer; bad AllocateMore parents
  LONG extraUninitialize;   // MAPIUninitialize without a matching MAPIInitialize
  LONG liveSessions;        // sessions from MAPILogonEx not yet released
  LONG totalObjects;        // objects created since the last reset
  LONG totalBuffers;        // root buffers allocated since the last reset
  LONG uninitializedCalls;  // calls made on a thread that has not initialised MAPI (see README.md)
};

// Copies the counters.
void __stdcall StandinMapiGetCounts(StandinMapiCounts* counts);
// Reloads the fixture named by STANDIN_MAPI_FIXTURE (none: the empty default
// profile), rearms its faults, clears the call log and the error counters
// (badFrees, extraUninitialize, totals). Live counts are never reset.
HRESULT __stdcall StandinMapiReset();
// Loads a fixture: a UTF-8 path (body files resolve against its folder) or,
// when the text starts with '{', the JSON itself (body files resolve against
// the current folder). NULL or "" loads the empty default profile. Also clears
// the call log. On failure the previous data stays and the reason is kept.
HRESULT __stdcall StandinMapiLoadFixture(const char* utf8PathOrJson);
// The reason of the last failed load ("" when the last load worked).
// Returns the length needed including the NUL; copies at most cb bytes.
int __stdcall StandinMapiGetLastLoadError(char* buf, int cb);
// The call log: one line per provider call, "\n"-separated (format in README.md).
// Returns the length needed including the NUL; copies at most cb bytes.
int __stdcall StandinMapiGetCallLog(char* buf, int cb);
void __stdcall StandinMapiClearCallLog();
// Turns the call log on (the default) or off; off also empties it. It keeps the newest
// 20,000 lines.
void __stdcall StandinMapiEnableCallLog(BOOL enable);
// Writes the counters as JSON to the file (UTF-8 path). S_OK or E_FAIL.
HRESULT __stdcall StandinMapiWriteReport(const char* utf8Path);

}  // extern "C"

// Resolves the exports from the mapi32.dll that this process has loaded.
// ok() is false when the loaded mapi32.dll is not the stand-in.
class StandinMapiApi {
 public:
  StandinMapiApi() {
    HMODULE m = GetModuleHandleA("mapi32.dll");
    if (!m) m = LoadLibraryA("mapi32.dll");
    if (!m) return;
    Resolve(m, "StandinMapiGetCounts", GetCounts_);
    Resolve(m, "StandinMapiReset", Reset_);
    Resolve(m, "StandinMapiLoadFixture", Load_);
    Resolve(m, "StandinMapiGetLastLoadError", LoadError_);
    Resolve(m, "StandinMapiGetCallLog", Log_);
    Resolve(m, "StandinMapiClearCallLog", ClearLog_);
    Resolve(m, "StandinMapiEnableCallLog", EnableLog_);
    Resolve(m, "StandinMapiWriteReport", Report_);
  }
  template <class F>
  static void Resolve(HMODULE m, const char* name, F& fn) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  }
  bool ok() const { return GetCounts_ && Reset_ && Load_ && LoadError_ && Log_ && ClearLog_ && Report_; }

  StandinMapiCounts Counts() const {
    StandinMapiCounts c{};
    if (GetCounts_) GetCounts_(&c);
    return c;
  }
  HRESULT Reset() const { return Reset_ ? Reset_() : E_FAIL; }
  HRESULT LoadFixture(const std::string& utf8PathOrJson) const {
    return Load_ ? Load_(utf8PathOrJson.c_str()) : E_FAIL;
  }
  std::string LastLoadError() const { return Text(LoadError_); }
  std::string CallLog() const { return Text(Log_); }
  void ClearCallLog() const {
    if (ClearLog_) ClearLog_();
  }
  void EnableCallLog(bool enable) const {
    if (EnableLog_) EnableLog_(enable ? TRUE : FALSE);
  }
  HRESULT WriteReport(const std::string& utf8Path) const { return Report_ ? Report_(utf8Path.c_str()) : E_FAIL; }

 private:
  static std::string Text(int(__stdcall* fn)(char*, int)) {
    if (!fn) return {};
    int n = fn(nullptr, 0);
    if (n <= 1) return {};
    std::string s(static_cast<size_t>(n) + 256, '\0');  // room for lines logged meanwhile
    fn(&s[0], static_cast<int>(s.size()));
    s.resize(s.find('\0'));
    return s;
  }
  void(__stdcall* GetCounts_)(StandinMapiCounts*) = nullptr;
  HRESULT(__stdcall* Reset_)() = nullptr;
  HRESULT(__stdcall* Load_)(const char*) = nullptr;
  int(__stdcall* LoadError_)(char*, int) = nullptr;
  int(__stdcall* Log_)(char*, int) = nullptr;
  void(__stdcall* ClearLog_)() = nullptr;
  void(__stdcall* EnableLog_)(BOOL) = nullptr;
  HRESULT(__stdcall* Report_)(const char*) = nullptr;
};
