#pragma once
// IDispatchImpl: the IDispatch part of an interface, answered from a registered type library.
#include <windows.h>
#include <oaidl.h>

#include "platform/ComPtr.h"
#include "platform/DllModule.h"
#include "platform/HResult.h"

// Loads and caches the type information of one interface; released when the module ends.
class CComTypeInfoHolder {
 public:
  CComTypeInfoHolder(const GUID* iid, const GUID* libid, WORD major, WORD minor) noexcept
      : m_iid(iid), m_libid(libid), m_major(major), m_minor(minor) {}
  HRESULT GetTI(LCID lcid, ITypeInfo** out) noexcept;

 private:
  static void Cleanup(DWORD_PTR holder) noexcept;
  const GUID* m_iid;
  const GUID* m_libid;
  WORD m_major;
  WORD m_minor;
  ITypeInfo* m_info = nullptr;
};

template <class T, const IID* Iid, const GUID* LibId, WORD Major = 1, WORD Minor = 0>
class IDispatchImpl : public T {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return Holder().GetTI(lcid, out);
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(Holder().GetTI(lcid, &info));
    return info->GetIDsOfNames(names, count, ids);
  }
  STDMETHOD(Invoke)
  (DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
   UINT* argError) override {
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(Holder().GetTI(lcid, &info));
    return info->Invoke(static_cast<T*>(this), id, flags, params, result, excepInfo, argError);
  }

 private:
  static CComTypeInfoHolder& Holder() noexcept {
    static CComTypeInfoHolder holder(Iid, LibId, Major, Minor);
    return holder;
  }
};
