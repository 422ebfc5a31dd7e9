#include "platform/DispatchImpl.h"

HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!m_info) {
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(*m_libid, m_major, m_minor, lcid, &lib);
    if (FAILED(hr) && g_pAtlModule) {
      // Not registered: the library is also in the module itself.
      wchar_t path[MAX_PATH + 1] = {};
      const DWORD length = GetModuleFileNameW(g_pAtlModule->m_hInstance, path, MAX_PATH);
      if (length > 0 && length < MAX_PATH) hr = LoadTypeLibEx(path, REGKIND_NONE, &lib);
    }
    if (FAILED(hr)) return hr;
    ITypeInfo* info = nullptr;
    hr = lib->GetTypeInfoOfGuid(*m_iid, &info);
    lib->Release();
    if (FAILED(hr)) return hr;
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
