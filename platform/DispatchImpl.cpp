#include "platform/DispatchImpl.h"

HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!m_info) {
    CComPtr<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(*m_libid, m_major, m_minor, lcid, &lib);
    if (FAILED(hr) && g_pAtlModule) {
      // Not registered: the library is also in the module itself.
      Platform::ModulePath path = {};
      hr = Platform::LoadModuleTypeLib(g_pAtlModule->m_hInstance, lib, path);
    }
    RETURN_IF_FAILED(hr);
    ITypeInfo* info = nullptr;
    RETURN_IF_FAILED(lib->GetTypeInfoOfGuid(*m_iid, &info));
    m_info = info;
    if (g_pAtlModule) g_pAtlModule->AddTermFunc(&CComTypeInfoHolder::Cleanup, reinterpret_cast<DWORD_PTR>(this));
  }
  m_info->AddRef();
  *out = m_info;
  return S_OK;
}

void CComTypeInfoHolder::Cleanup(DWORD_PTR holder) noexcept {
  auto* self = reinterpret_cast<CComTypeInfoHolder*>(holder);
  if (self->m_info) {
    self->m_info->Release();
    self->m_info = nullptr;
  }
}
