// Process-wide state of the provider: the lock, the counters, the current
// model, faults, delays, the call log and the report; the MAPI entry points
// MAPIInitialize, MAPILogonEx and MAPIUninitialize; the test exports.
#include <cstdio>
#include <cstring>
#include <deque>

#include "Provider.h"

namespace standin {
namespace {

CRITICAL_SECTION g_lock;
struct LockInit {
  LockInit() { InitializeCriticalSection(&g_lock); }
} g_lockInit;

Counters g_counts;
// The calling thread's count of successful MAPIInitialize calls, as a TLS value.
const DWORD g_threadInit = TlsAlloc();
std::shared_ptr<Model>* g_model;  // guarded by g_lock; leaked on purpose (outlives static destructors)
bool g_loaded = false;
bool g_environmentFixtureBroken = false;
std::string* g_loadError;
std::deque<std::string>* g_log;
// The newest lines only (about 250 bytes each): a long run keeps a few megabytes of log at
// most, and a test that needs none turns it off.
constexpr size_t kMaxLogLines = 20000;
bool g_logEnabled = true;

struct StateInit {
  StateInit() {
    g_model = new std::shared_ptr<Model>();
    g_loadError = new std::string();
    g_log = new std::deque<std::string>();
  }
} g_stateInit;

std::string EnvUtf8(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  if (n == 0 || n >= 4096) return {};
  return Narrow(std::wstring(buf, n));
}

HRESULT LoadFromEnvironmentLocked() {
  std::string path = EnvUtf8(L"STANDIN_MAPI_FIXTURE");
  std::string error;
  HRESULT hr = LoadFixture(path.empty() ? nullptr : path.c_str(), error);
  g_environmentFixtureBroken = FAILED(hr);
  if (FAILED(hr)) {
    std::fprintf(stderr, "standin mapi32: fixture %s: %s\n", path.c_str(), error.c_str());
    std::fflush(stderr);
    OutputDebugStringA(("standin mapi32: fixture error: " + error + "\n").c_str());
  }
  return hr;
}

int CopyOut(const std::string& s, char* buf, int cb) {
  int needed = static_cast<int>(s.size()) + 1;
  if (buf && cb > 0) {
    size_t n = std::min(static_cast<size_t>(cb - 1), s.size());
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
  }
  return needed;
}

bool ObjectMatches(const std::string& pattern, const std::string& object) {
  if (pattern.empty() || pattern == object) return true;
  // Tables and streams are named after their owner plus a suffix; the owner's name matches them too.
  for (const char* suffix : {":contents", ":hierarchy", ":raw", ":rtf"})
    if (object == pattern + suffix) return true;
  return false;
}

}  // namespace

Counters& Count() { return g_counts; }

namespace {
ULONG_PTR ThreadInitCount() {
  return g_threadInit == TLS_OUT_OF_INDEXES ? 1 : reinterpret_cast<ULONG_PTR>(TlsGetValue(g_threadInit));
}
}  // namespace

void NoteThreadInitialized() {
  if (g_threadInit != TLS_OUT_OF_INDEXES) TlsSetValue(g_threadInit, reinterpret_cast<void*>(ThreadInitCount() + 1));
}

void NoteThreadUninitialized() {
  const ULONG_PTR count = ThreadInitCount();
  if (g_threadInit != TLS_OUT_OF_INDEXES && count > 0) TlsSetValue(g_threadInit, reinterpret_cast<void*>(count - 1));
}

void NoteMapiCall(const char* call) {
  if (ThreadInitCount() > 0) return;
  InterlockedIncrement(&g_counts.uninitializedCalls);
  try {
    Log(std::string("NotInitialized ") + call + " thread=" + std::to_string(GetCurrentThreadId()));
  } catch (...) {
  }
}
CRITICAL_SECTION& Lock() { return g_lock; }

std::shared_ptr<Model> CurrentModel() {
  EnsureLoaded();
  Guard g;
  return *g_model;
}

void EnsureLoaded() {
  Guard g;
  if (g_loaded) return;
  g_loaded = true;
  const bool broken = FAILED(LoadFromEnvironmentLocked());
  if (!*g_model) {
    // The other calls still need a model; MAPIInitialize keeps failing for the broken fixture.
    const std::string why = *g_loadError;
    std::string ignored;
    LoadFixture(nullptr, ignored);
    g_environmentFixtureBroken = broken;
    *g_loadError = why;
  }
}

// Installs a model from a path, JSON text, or nothing (the empty profile).
HRESULT LoadFixture(const char* utf8PathOrJson, std::string& error) {
  std::string json;
  std::wstring baseDir;
  std::string source = utf8PathOrJson ? utf8PathOrJson : "";
  size_t first = source.find_first_not_of(" \t\r\n");
  if (source.empty() || first == std::string::npos) {
    json = R"({"stores":[{"name":"Personal Folders","default":true,"folders":[]}]})";
  } else if (source[first] == '{') {
    json = source;
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    baseDir.assign(cwd, n);
  } else {
    std::wstring path = Widen(source);
    if (!path.empty() && path[0] == L'/') {  // a path of this machine: reach it through drive Z:
      for (auto& c : path)
        if (c == L'/') c = L'\\';
      path = L"Z:" + path;
    }
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      error = "cannot open " + source;
      SetLastLoadError(error);
      return MAPI_E_NOT_FOUND;
    }
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) json.append(buf, got);
    CloseHandle(f);
    size_t slash = path.find_last_of(L"\\/");
    baseDir = slash == std::wstring::npos ? L"." : path.substr(0, slash);
  }
  auto model = BuildModel(json, baseDir, error);
  if (!model) {
    SetLastLoadError(error);
    return MAPI_E_CORRUPT_DATA;
  }
  Guard g;
  *g_model = std::move(model);
  g_loaded = true;
  g_environmentFixtureBroken = false;
  g_loadError->clear();
  g_log->clear();
  return S_OK;
}

const std::string& LastLoadError() { return *g_loadError; }
void SetLastLoadError(const std::string& e) {
  Guard g;
  *g_loadError = e;
}

HRESULT CheckFault(Model& m, const char* call, const std::string& object, std::string* text, std::string* component) {
  Guard g;
  for (auto& f : m.faults) {
    if (f.call != call || f.times == 0 || f.afterRows >= 0 || !ObjectMatches(f.object, object)) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    if (text) *text = f.text;
    if (component) *component = f.component;
    return f.hr;
  }
  return S_OK;
}

long RowsBeforeFault(Model& m, const std::string& object, ULONG delivered, HRESULT& hr) {
  Guard g;
  for (auto& f : m.faults) {
    if (f.call != "QueryRows" || f.times == 0 || f.afterRows < 0 || !ObjectMatches(f.object, object)) continue;
    long left = f.afterRows - static_cast<long>(delivered);
    if (left <= 0) {
      if (f.times > 0) --f.times;  // the fault fires now
      left = 0;
    }
    hr = f.hr;
    return left;
  }
  return -1;
}

void ApplyDelay(Model& m, const char* call, const std::string& object) {
  DWORD ms = 0;
  for (const auto& d : m.delays)
    if (d.call == call && ObjectMatches(d.object, object)) ms += d.ms;
  if (ms) Sleep(ms);
}

void Log(const std::string& line) {
  Guard g;
  if (!g_logEnabled) return;
  if (g_log->size() >= kMaxLogLines) g_log->pop_front();
  g_log->push_back(line);
}

std::string CallLogText() {
  Guard g;
  std::string s;
  for (const auto& l : *g_log) {
    s += l;
    s += '\n';
  }
  return s;
}

void ClearCallLog() {
  Guard g;
  g_log->clear();
}

std::string HexHr(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
  return b;
}

std::string Hex(const void* p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

void WriteReportFile(const char* utf8Path) {
  // Only the interlocked counters: this also runs at process detach, when the
  // lock may belong to a thread that no longer exists.
  char json[512];
  int n = std::snprintf(json, sizeof json,
                        "{\"liveObjects\":%ld,\"liveBuffers\":%ld,\"initializeBalance\":%ld,\"badFrees\":%ld,"
                        "\"extraUninitialize\":%ld,\"liveSessions\":%ld,\"totalObjects\":%ld,\"totalBuffers\":%ld,"
                        "\"uninitializedCalls\":%ld}\n",
                        g_counts.liveObjects, g_counts.liveBuffers, g_counts.initializeBalance, g_counts.badFrees,
                        g_counts.extraUninitialize, g_counts.liveSessions, g_counts.totalObjects,
                        g_counts.totalBuffers, g_counts.uninitializedCalls);
  wchar_t wpath[MAX_PATH * 2];
  if (!MultiByteToWideChar(CP_UTF8, 0, utf8Path, -1, wpath, MAX_PATH * 2)) return;
  if (wpath[0] == L'/') {
    std::wstring p = L"Z:" + std::wstring(wpath);
    for (auto& c : p)
      if (c == L'/') c = L'\\';
    lstrcpynW(wpath, p.c_str(), MAX_PATH * 2);
  }
  HANDLE f = CreateFileW(wpath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, json, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(f);
}

void WriteReportFromEnvironment() {
  char path[4096];
  wchar_t wpath[2048];
  DWORD n = GetEnvironmentVariableW(L"STANDIN_MAPI_REPORT", wpath, 2048);
  if (n == 0 || n >= 2048) return;
  if (!WideCharToMultiByte(CP_UTF8, 0, wpath, -1, path, sizeof path, nullptr, nullptr)) return;
  WriteReportFile(path);
}

}  // namespace standin

using namespace standin;

extern "C" {

HRESULT WINAPI MAPIInitialize(LPVOID lpMapiInit) {
  return Guarded([&]() -> HRESULT {
    auto m = CurrentModel();
    ULONG version = 0, flags = 0;
    if (lpMapiInit) {
      version = static_cast<MAPIINIT_0*>(lpMapiInit)->ulVersion;
      flags = static_cast<MAPIINIT_0*>(lpMapiInit)->ulFlags;
    }
    char detail[64];
    std::snprintf(detail, sizeof detail, " flags=0x%08lX", flags);
    HRESULT hr = S_OK;
    std::string text, comp;
    bool broken;
    {
      Guard g;
      broken = g_environmentFixtureBroken;
    }
    ApplyDelay(*m, "MAPIInitialize", "");
    if (broken)
      hr = MAPI_E_CALL_FAILED;
    else if (version != MAPI_INIT_VERSION)
      hr = MAPI_E_VERSION;
    else if (flags & m->rejectInitFlags)
      hr = MAPI_E_UNKNOWN_FLAGS;
    else
      hr = CheckFault(*m, "MAPIInitialize", "", &text, &comp);
    if (SUCCEEDED(hr)) {
      InterlockedIncrement(&g_counts.initializeBalance);
      NoteThreadInitialized();
    }
    Log("MAPIInitialize -" + std::string(detail) + " -> " + HexHr(hr));
    return hr;
  });
}

void WINAPI MAPIUninitialize(void) {
  LONG left = InterlockedDecrement(&g_counts.initializeBalance);
  if (left < 0) {
    InterlockedIncrement(&g_counts.initializeBalance);
    InterlockedIncrement(&g_counts.extraUninitialize);
    try {
      Log("MAPIUninitialize - unbalanced");
    } catch (...) {
    }
    return;
  }
  NoteThreadUninitialized();
  try {
    Log("MAPIUninitialize - balance=" + std::to_string(left));
  } catch (...) {
  }
  if (left == 0) WriteReportFromEnvironment();
}

HRESULT WINAPI MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG ulFlags,
                           LPMAPISESSION* lppSession) {
  (void)ulUIParam;
  (void)lpszPassword;
  return Guarded([&]() -> HRESULT {
    NoteMapiCall("MAPILogonEx");
    if (!lppSession) return MAPI_E_INVALID_PARAMETER;
    *lppSession = nullptr;
    auto m = CurrentModel();
    char detail[96];
    std::snprintf(detail, sizeof detail, " flags=0x%08lX profile=%s", ulFlags,
                  lpszProfileName ? reinterpret_cast<const char*>(lpszProfileName) : "(none)");
    ApplyDelay(*m, "MAPILogonEx", "");
    HRESULT hr;
    if (g_counts.initializeBalance <= 0)
      hr = MAPI_E_NOT_INITIALIZED;
    else
      hr = CheckFault(*m, "MAPILogonEx", "");
    if (SUCCEEDED(hr)) hr = CreateSession(m, lppSession);
    Log("MAPILogonEx -" + std::string(detail) + " -> " + HexHr(hr));
    return hr;
  });
}

void __stdcall StandinMapiGetCounts(StandinMapiCounts* c) {
  if (!c) return;
  c->liveObjects = g_counts.liveObjects;
  c->liveBuffers = g_counts.liveBuffers;
  c->initializeBalance = g_counts.initializeBalance;
  c->badFrees = g_counts.badFrees;
  c->extraUninitialize = g_counts.extraUninitialize;
  c->liveSessions = g_counts.liveSessions;
  c->totalObjects = g_counts.totalObjects;
  c->totalBuffers = g_counts.totalBuffers;
  c->uninitializedCalls = g_counts.uninitializedCalls;
}

HRESULT __stdcall StandinMapiReset() {
  return Guarded([]() -> HRESULT {
    HRESULT hr;
    {
      Guard g;
      g_loaded = true;
      hr = LoadFromEnvironmentLocked();
      g_log->clear();
    }
    InterlockedExchange(&g_counts.badFrees, 0);
    InterlockedExchange(&g_counts.extraUninitialize, 0);
    InterlockedExchange(&g_counts.totalObjects, 0);
    InterlockedExchange(&g_counts.totalBuffers, 0);
    InterlockedExchange(&g_counts.uninitializedCalls, 0);
    return hr;
  });
}

HRESULT __stdcall StandinMapiLoadFixture(const char* utf8PathOrJson) {
  return Guarded([&]() -> HRESULT {
    std::string error;
    return LoadFixture(utf8PathOrJson, error);
  });
}

int __stdcall StandinMapiGetLastLoadError(char* buf, int cb) {
  try {
    std::string e;
    {
      Guard g;
      e = *g_loadError;
    }
    return CopyOut(e, buf, cb);
  } catch (...) {
    return 0;
  }
}

int __stdcall StandinMapiGetCallLog(char* buf, int cb) {
  try {
    return CopyOut(CallLogText(), buf, cb);
  } catch (...) {
    return 0;
  }
}

void __stdcall StandinMapiClearCallLog() { ClearCallLog(); }

void __stdcall StandinMapiEnableCallLog(BOOL enable) {
  Guard g;
  g_logEnabled = enable != FALSE;
  if (!g_logEnabled) g_log->clear();
}

HRESULT __stdcall StandinMapiWriteReport(const char* utf8Path) {
  if (!utf8Path || !*utf8Path) return E_INVALIDARG;
  WriteReportFile(utf8Path);
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) WriteReportFromEnvironment();
  return TRUE;
}

}  // extern "C"
