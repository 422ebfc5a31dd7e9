// The stand-in host: creates the macro component by its ProgID, as the host add-in does,
// and calls the IMacroExt2 method table. Its command line is a contract for tests and demos:
//   macrohost [--fixture FILE] name | description | format KEYPATH
//           | text KEYPATH [--utf16le FILE] | configure KEYPATH | render TEMPLATE KEYPATH
// The HRESULT goes to stderr as hr=0x%08X and its name, the result to stdout in UTF-8; the exit code
// is 0 for success codes, 1 for failures, 2 for usage errors.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/MacroExt.h"
#include "standins/macrohost/HostOutput.h"

namespace {

constexpr wchar_t kProgId[] = L"Brevan.DisclaimerMacro";

int Usage() {
  fputs("usage: macrohost [--fixture FILE] name | description | format KEYPATH |\n"
        "       text KEYPATH [--utf16le FILE] | configure KEYPATH | render TEMPLATE KEYPATH | ids\n",
        stderr);
  return 2;
}

class ComApartment {
 public:
  ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& s) : m_s(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~Bstr() { SysFreeString(m_s); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return m_s; }
  BSTR* put() {
    SysFreeString(m_s);
    m_s = nullptr;
    return &m_s;
  }
  std::wstring str() const { return m_s ? std::wstring(m_s, SysStringLen(m_s)) : std::wstring(); }

 private:
  BSTR m_s = nullptr;
};

struct Macro {
  IMacroExt2* p = nullptr;
  ~Macro() {
    if (p) p->Release();
  }
};

HRESULT CreateMacro(Macro& macro) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMacroExt2, reinterpret_cast<void**>(&macro.p));
}

int Finish(HRESULT hr) {
  ReportResult(hr);
  return FAILED(hr) ? 1 : 0;
}

int Run(const std::vector<std::wstring>& args) {
  size_t i = 0;
  if (i < args.size() && args[i] == L"--fixture") {
    if (i + 1 >= args.size()) return Usage();
    SetEnvironmentVariableW(L"STANDIN_MAPI_FIXTURE", args[i + 1].c_str());
    i += 2;
  }
  if (i >= args.size()) return Usage();
  const std::wstring command = args[i++];
  const std::vector<std::wstring> rest(args.begin() + static_cast<long>(i), args.end());

  if (command == L"ids") return ListEntryIds();

  ComApartment apartment;
  if (FAILED(apartment.Result())) return Finish(apartment.Result());
  Macro macro;
  HRESULT hr = CreateMacro(macro);
  if (FAILED(hr)) return Finish(hr);

  Bstr empty(L"");
  if (command == L"name" && rest.empty()) {
    Bstr name;
    hr = macro.p->GetName(name.put());
    if (SUCCEEDED(hr)) WriteUtf8Line(name.str());
    return Finish(hr);
  }
  if (command == L"description" && rest.empty()) {
    Bstr description;
    hr = macro.p->GetDescription(description.put());
    if (SUCCEEDED(hr)) WriteUtf8Line(description.str());
    return Finish(hr);
  }
  if (command == L"format" && rest.size() == 1) {
    long format = 0;
    Bstr key(rest[0]);
    hr = macro.p->GetTextFormat(key.get(), &format);
    if (SUCCEEDED(hr)) WriteUtf8Line(std::to_wstring(format));
    return Finish(hr);
  }
  if (command == L"text" && (rest.size() == 1 || (rest.size() == 3 && rest[1] == L"--utf16le"))) {
    Bstr key(rest[0]), text;
    hr = macro.p->GetText(nullptr, empty.get(), empty.get(), key.get(), text.put());
    if (text.get() == nullptr) fputs("text: null BSTR\n", stderr);
    WriteUtf8(text.str());
    if (rest.size() == 3 && !WriteUtf16File(rest[2], text.get())) {
      fputs("text: cannot write the --utf16le file\n", stderr);
      ReportResult(hr);
      return 2;
    }
    return Finish(hr);
  }
  if (command == L"configure" && rest.size() == 1) {
    Bstr key(rest[0]);
    hr = macro.p->Configure(nullptr, nullptr, empty.get(), empty.get(), key.get());
    return Finish(hr);
  }
  if (command == L"render" && rest.size() == 2) {
    std::wstring templ;
    if (!ReadUtf8File(rest[0], templ)) {
      fputs("render: cannot read the template\n", stderr);
      return 2;
    }
    Bstr name, key(rest[1]), text;
    hr = macro.p->GetName(name.put());
    if (FAILED(hr)) return Finish(hr);
    hr = macro.p->GetText(nullptr, empty.get(), empty.get(), key.get(), text.put());
    if (FAILED(hr)) return Finish(hr);
    WriteUtf8(ReplaceAll(templ, name.str(), text.str()));
    return Finish(hr);
  }
  return Usage();
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  return Run(args);
}
