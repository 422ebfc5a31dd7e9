#pragma once
// CHalvernMacro: the object the host creates for the "%DISCLAIMER%" macro and calls
// through the IMacroExt2 method table.
#include <windows.h>

#include "host/MacroExt.h"
#include "macro/SettingsStore.h"
#include "platform/ComObject.h"
#include "platform/DispatchImpl.h"
#include "platform/String.h"
#include "res/Halvern.h"
#include "res/resource.h"

// What the calls leave behind in the object: the keyword cache and the settings key path.
template <class T>
class CMacroDataExtractor {
 public:
  const CStringA& GetKeyPath() const noexcept { return m_keyPath; }

 protected:
  // Stores the host's path; one that names no key of its own (null, empty, not convertible
  // without loss) is stored empty, so that it opens nothing, and gives false.
  bool SetKeyPath(BSTR path) { return Settings::KeyPathFromHost(path, path ? SysStringLen(path) : 0, m_keyPath); }
  // The keyword: the cache, else "MacroName" of the class key (a non-empty one is cached).
  HRESULT GetKeyword(CStringA& keyword);

 private:
  CStringA m_keyword;
  CStringA m_keyPath;
};

class CHalvernMacro : public CComObjectRootEx<CComSingleThreadModel>,
                      public CComCoClass<CHalvernMacro, &CLSID_HalvernMacro>,
                      public IDispatchImpl<IHalvernMacro, &IID_IHalvernMacro, &LIBID_HalvernLib, 1, 0>,
                      public IDispatchImpl<IMacroExt2, &IID_IMacroExt2, &LIBID_HalvernLib, 1, 0>,
                      public CMacroDataExtractor<CHalvernMacro> {
 public:
  explicit CHalvernMacro(void* = nullptr) noexcept {}

  DECLARE_REGISTRY_RESOURCEID(IDR_CLASS_SCRIPT)

  BEGIN_COM_MAP(CHalvernMacro)
  COM_INTERFACE_ENTRY(IHalvernMacro)
  COM_INTERFACE_ENTRY2(IDispatch, IMacroExt2)
  COM_INTERFACE_ENTRY(IMacroExt)
  COM_INTERFACE_ENTRY(IMacroExt2)
  END_COM_MAP()

  // IMacroExt
  STDMETHOD(GetName)(BSTR* name) override;
  STDMETHOD(GetDescription)(BSTR* description) override;
  STDMETHOD(Configure)(HWND parent, IDispatch* host, BSTR param1, BSTR param2, BSTR keyPath) override;
  STDMETHOD(GetText)(IDispatch* host, BSTR param1, BSTR param2, BSTR keyPath, BSTR* text) override;
  // IMacroExt2
  STDMETHOD(GetTextFormat)(BSTR keyPath, long* format) override;

 private:
  HRESULT GetTextImpl(BSTR* text);
};
