#pragma once
// Creating the macro object through COM, as the host does, and reading the stand-in
// provider's accounting around each call.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "host/MacroExt.h"
#include "mapi32/ProviderAccounting.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"

// Interface pointer owned for the scope.
template <class T>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** put() { return &p; }
  void** putVoid() { return reinterpret_cast<void**>(&p); }
};

struct OwnedBstr {
  BSTR s = nullptr;
  OwnedBstr() = default;
  explicit OwnedBstr(const std::wstring& text) : s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(s); }
  BSTR* put() {
    SysFreeString(s);
    s = nullptr;
    return &s;
  }
  std::wstring str() const { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }
};

inline HRESULT CreateMacro(Owned<IMacroExt2>& macro) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"Brevan.DisclaimerMacro", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMacroExt2, macro.putVoid());
}

// Legal text whose plain form must say what it says: a right quote, a character of no ANSI
// code page, a dash, a page break, an accented byte, a field without "*", a section break.
inline const std::string kLegalRtf =
    "{\\rtf1\\ansi Don\\rquote t exceed: Limit \\u8804? 5, 2020\\endash 2024.\\page Caf\\'e9 "
    "{\\field{\\fldinst HYPERLINK \"https://example.com\"}{\\fldrslt Example}}\\sect End}";
// Its plain text, read on a thread whose locale is Russian on a Western (1252) system.
inline const std::wstring kLegalText = L"Don\u2019t exceed: Limit ? 5, 2020\u20132024.\r\nCaf\u00e9 Example\r\nEnd";

struct TextResult {
  HRESULT hr;
  bool isNull;
  std::wstring text;
};

inline TextResult CallGetText(IMacroExt2* macro, const std::wstring& keyPath) {
  OwnedBstr empty(L""), key(keyPath), text;
  const HRESULT hr = macro->GetText(nullptr, empty.s, empty.s, key.s, text.put());
  return {hr, text.s == nullptr, text.str()};
}

// Expects the provider to hold nothing of ours: no objects, buffers or initialisations.
inline void ExpectProviderIdle(const StandinMapiApi& mapi) { EXPECT_TRUE(mapitest::AllReturned(mapi.Counts())); }
