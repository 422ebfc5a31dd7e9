#include "platform/DllModule.h"

#include <string>

CAtlModule* g_pAtlModule = nullptr;

HRESULT Platform::GetModulePath(HINSTANCE module, ModulePath& path) noexcept {
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return E_FAIL;
  path[length] = L'\0';
  return S_OK;
}

HRESULT Platform::LoadModuleTypeLib(HINSTANCE module, CComPtr<ITypeLib>& lib, ModulePath& path) noexcept {
  RETURN_IF_FAILED(GetModulePath(module, path));
  return LoadTypeLibEx(path, REGKIND_NONE, &lib);
}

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
  DeleteCriticalSection(&m_cs);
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
    Platform::ModulePath path = {};
    RETURN_IF_FAILED(Platform::GetModulePath(m_hInstance, path));
    Platform::RegistryReplacements replacements{{L"Module", path}, {L"Module_Raw", path}};
    RETURN_IF_FAILED(AddCommonRGSReplacements(replacements));
    return Platform::RunRegistryScript(m_hInstance, id, doRegister != FALSE, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
