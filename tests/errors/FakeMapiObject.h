#pragma once
// A MAPI object that only answers GetLastError, allocating its MAPIERROR the way a
// provider does (MAPIAllocateBuffer, strings with MAPIAllocateMore).
#include <windows.h>
#include <mapix.h>

#include <cstring>
#include <optional>
#include <string>

class FakeMapiObject : public IMAPIProp {
 public:
  // Strings of the MAPIERROR it hands out; nullopt leaves the field null.
  std::optional<std::string> errorText;
  std::optional<std::string> component;
  // When set, these raw pointers go into the fields instead (damaged providers).
  const char* rawErrorText = nullptr;
  const char* rawComponent = nullptr;
  // When set, GetLastError hands out this pointer instead of a block.
  MAPIERROR* rawBlock = nullptr;
  HRESULT getLastErrorResult = S_OK;

  // What GetLastError was asked.
  int calls = 0;
  HRESULT askedCode = 0;
  ULONG askedFlags = 0xFFFFFFFF;

  STDMETHODIMP GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    ++calls;
    askedCode = hResult;
    askedFlags = ulFlags;
    *lppMAPIError = nullptr;
    if (FAILED(getLastErrorResult)) return getLastErrorResult;
    if (rawBlock != nullptr) {
      *lppMAPIError = rawBlock;
      return S_OK;
    }
    void* block = nullptr;
    if (FAILED(MAPIAllocateBuffer(sizeof(MAPIERROR), &block))) return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* error = static_cast<MAPIERROR*>(block);
    *error = MAPIERROR{};
    error->ulVersion = MAPI_ERROR_VERSION;
    error->ulLowLevelError = 0x1234;
    error->ulContext = 0x5678;
    error->lpszError = rawErrorText ? const_cast<LPTSTR>(rawErrorText) : Copy(errorText, block);
    error->lpszComponent = rawComponent ? const_cast<LPTSTR>(rawComponent) : Copy(component, block);
    *lppMAPIError = error;
    return S_OK;
  }

  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }

 private:
  static LPTSTR Copy(const std::optional<std::string>& text, void* block) {
    if (!text) return nullptr;
    void* copy = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(text->size() + 1), block, &copy))) return nullptr;
    std::memcpy(copy, text->c_str(), text->size() + 1);
    return static_cast<LPTSTR>(copy);
  }
};
