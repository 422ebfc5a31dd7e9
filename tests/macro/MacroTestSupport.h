#pragma once
// Creating the macro object through COM, as the host does, and reading the stand-in
// provider's accounting around each call.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
// code page, a dash, a page break, an accented byte, a link, a section break.
inline const std::string kLegalRtf =
    "{\\rtf1\\ansi\\ansicpg1252 Don\\rquote t exceed: Limit \\u8804? 5, 2020\\endash 2024.\\page Caf\\'e9 "
    "{\\field{\\fldinst HYPERLINK \"https://example.com\"}{\\fldrslt Example}}\\sect End}";
// Its plain text, whatever the thread locale and the system code page.
inline const std::wstring kLegalText =
    L"Don\u2019t exceed: Limit \u2264 5, 2020\u20132024.\r\nCaf\u00e9 Example <https://example.com>\r\nEnd";

// Documents whose plain text the host must get as the reader sees it, one case per rule: the
// document's and the fonts' code pages, characters of no code page, symbol fonts, what the
// reader does not see, tables, breaks, spaces and links.
struct PlainTextCase {
  const char* what;
  std::string rtf;
  std::wstring text;
};
inline const std::vector<PlainTextCase> kPlainTextCases = {
    {"Russian mail",
     "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\f0 "
     "\\'e2\\'e2\\'e5\\'f1\\'f2\\'e8 \\'ab\\'c8\\'ec\\'ff\\'bb\\par}",
     L"\u0432\u0432\u0435\u0441\u0442\u0438 \u00ab\u0418\u043c\u044f\u00bb\r\n"},
    {"Japanese font in a Western document",
     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset128 MS Gothic;}}"
     "\\f1 \\'93\\'fa\\'96\\'7b\\'8c\\'ea\\f0  OK}",
     L"\u65E5\u672C\u8A9E OK"},
    {"Greek document, font of the default set",
     "{\\rtf1\\ansi\\ansicpg1253{\\fonttbl{\\f0\\fcharset1 Arial;}}\\f0 \\'e3\\'e5\\'e9\\'e1}",
     L"\u03B3\u03B5\u03B9\u03B1"},
    {"font code page", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\cpg1250 Arial CE;}}\\f0 \\'9e\\'e8}", L"\u017E\u010D"},
    {"Unicode with fallbacks", "{\\rtf1\\uc1 Limit \\u8804? 5 \\u-10179?\\u-8704? \\u20013?}",
     L"Limit \u2264 5 \U0001F600 \u4E2D"},
    {"Symbol and Wingdings bullets",
     "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset2 Wingdings;}}"
     "{\\listtext\\f1\\'b7\\tab}One\\par{\\listtext\\f2\\'a7\\tab}Two\\par}",
     L"\u2022\tOne\r\n\u2022\tTwo\r\n"},
    {"hidden text", "{\\rtf1 Prices on request.{\\v  Internal: do not mention the 10% discount.}\\v  Note.\\v0  Thanks.}",
     L"Prices on request. Thanks."},
    {"tracked changes", "{\\rtf1 This offer is {\\deleted not }{\\revised now }binding.\\deleted  Void.\\deleted0 }",
     L"This offer is now binding."},
    {"nested table", "{\\rtf1 A\\cell{B\\nestcell C\\nestcell\\nestrow}\\cell\\row}", L"A B C \r\n \r\n"},
    {"column break and special spaces",
     "{\\rtf1 a\\column b\\emspace c\\enspace d\\qmspace e\\u8199?f\\u8195?g\\u8194?h\\u8201?i}",
     L"a\r\nb\u2003c\u2002d\u2005e\u2007f\u2003g\u2002h\u2009i"},
    {"other field", "{\\rtf1 Page {\\field{\\*\\fldinst{ PAGE }}{\\fldrslt{2}}}}", L"Page 2"},
    {"link with other text",
     "{\\rtf1 see our {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/privacy\"}}{\\fldrslt{privacy notice}}}}",
     L"see our privacy notice <https://example.com/privacy>"},
    {"link shown as itself",
     "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://example.com\"}}{\\fldrslt{https://example.com}}}}",
     L"https://example.com"},
};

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
