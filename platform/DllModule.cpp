#include "platform/DllModule.h"

#include <string>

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
