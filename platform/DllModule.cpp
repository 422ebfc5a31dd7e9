#include "platform/DllModule.h"

#include <string>

#include "platform/Handles.h"

CAtlModule* g_pAtlModule = nullptr;

CAtlModule::CAtlModule() noexcept {
  InitializeCriticalSection(&m_cs);
  g_pAtlModule = this;
}

CAtlModule::~CAtlModule() {
  Term();
  if (g_pAtlModule == this) g_pAtlModule = nullptr;
}

void CAtlModule::Term() noexcept {
  if (m_termDone) return;
  m_termDone = true;
  for (auto it = m_termFuncs.rbegin(); it != m_termFuncs.rend(); ++it) it->func(it->data);
  m_termFuncs.clear();
  if (m_git) {
    m_git->Release();
    m_git = nullptr;
  }
  DeleteCriticalSection(&m_cs);
}

HRESULT CAtlModule::GetGITPtr(IGlobalInterfaceTable** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  EnterCriticalSection(&m_cs);
  HRESULT hr = S_OK;
  if (!m_git)
    hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                          reinterpret_cast<void**>(&m_git));
  if (SUCCEEDED(hr)) {
    *out = m_git;
    m_git->AddRef();
  }
  LeaveCriticalSection(&m_cs);
  return hr;
}

HRESULT CAtlModule::AddTermFunc(void (*func)(DWORD_PTR), DWORD_PTR data) noexcept {
  try {
    EnterCriticalSection(&m_cs);
    m_termFuncs.push_back({func, data});
    LeaveCriticalSection(&m_cs);
    return S_OK;
  } catch (...) {
    LeaveCriticalSection(&m_cs);
    return E_OUTOFMEMORY;
  }
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT id, BOOL doRegister) noexcept {
  try {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(m_hInstance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    // The scripts quote %MODULE% ('...'), so the registrar wants its quotes doubled;
    // %MODULE_RAW% is the path as it is.
    std::wstring quoted;
    for (const wchar_t* c = path; *c; ++c) {
      quoted += *c;
      if (*c == L'\'') quoted += L'\'';
    }
    Platform::RegistryReplacements replacements{{L"Module", quoted}, {L"Module_Raw", path}};
    HRESULT hr = AddCommonRGSReplacements(replacements);
    if (FAILED(hr)) return hr;
    return Platform::RunRegistryScript(m_hInstance, id, doRegister != FALSE, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

namespace Platform {
namespace {

// The registry view of the other bitness, or 0 where there is none (32-bit Windows).
REGSAM OtherRegistryView() noexcept {
#ifdef _WIN64
  return KEY_WOW64_32KEY;
#else
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return 0;
  return KEY_WOW64_64KEY;
#endif
}

}  // namespace

bool ClassRegisteredInOtherView(REFCLSID clsid) noexcept {
  const REGSAM otherView = OtherRegistryView();
  if (otherView == 0) return false;
  wchar_t guid[40] = {};
  if (StringFromGUID2(clsid, guid, 40) == 0) return false;
  const std::wstring path = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | otherView, &key) != ERROR_SUCCESS)
    return false;
  UniqueRegKey owner(key);
  return true;
}

HRESULT DeleteClassKeyOfOwnView(REFCLSID clsid) noexcept {
  wchar_t guid[40] = {};
  if (StringFromGUID2(clsid, guid, 40) == 0) return E_INVALIDARG;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS, &key);
  if (error == ERROR_FILE_NOT_FOUND) return S_OK;
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  UniqueRegKey owner(key);
  error = RegDeleteTreeW(key, guid);
  if (error == ERROR_SUCCESS) error = RegDeleteKeyW(key, guid);
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace Platform
