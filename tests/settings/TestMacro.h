#pragma once
// The macro object as the settings dialog sees it: only its settings key path. It lives
// on the test's stack, so its reference count is not used.
#include <windows.h>

#include <string>

#include "server/HalvernMacro.h"
#include "support/TestSupport.h"

class CTestMacro final : public CHalvernMacro {
 public:
  explicit CTestMacro(const std::string& path) {
    const std::wstring wide = TestSupport::Widen(path);
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    SetKeyPath(text);
    SysFreeString(text);
  }
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};
