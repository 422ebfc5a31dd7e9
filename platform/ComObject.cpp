#include "platform/ComObject.h"

HRESULT ComInternalQueryInterface(void* object, const ComInterfaceEntry* entries, REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!entries || !entries[0].iid) return E_NOINTERFACE;
  const ComInterfaceEntry* match = nullptr;
  if (InlineIsEqualGUID(iid, IID_IUnknown)) {
    match = &entries[0];
  } else {
    for (const ComInterfaceEntry* e = entries; e->iid; ++e) {
      if (InlineIsEqualGUID(iid, *e->iid)) {
        match = e;
        break;
      }
    }
  }
  if (!match) return E_NOINTERFACE;
  IUnknown* part = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(object) + match->offset);
  part->AddRef();
  *out = part;
  return S_OK;
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!m_creator) return E_UNEXPECTED;
  return m_creator(nullptr, iid, out);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL lock) {
  if (lock)
    g_pAtlModule->Lock();
  else
    g_pAtlModule->Unlock();
  return S_OK;
}
