// "text": asks the registered component for the text exactly as the host does (COM by the
// ProgID, IMacroExt2::GetText in a single-threaded apartment).
#include <objbase.h>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "host/MacroExt.h"
#include "macro/Diagnosis.h"
#include "platform/ComPtr.h"

namespace Admin {
namespace {

class Apartment {
 public:
  Apartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

std::string Code(HRESULT hr) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

int Text(const std::string& keyPath, const std::optional<std::wstring>& utf16File) {
  Apartment apartment;
  if (FAILED(apartment.Result())) return Fail("COM cannot be initialised (" + Code(apartment.Result()) + ")");
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"Brevan.DisclaimerMacro", &clsid);
  if (FAILED(hr))
    return Fail("the component is not registered: \"Brevan.DisclaimerMacro\" is unknown (" + Code(hr) + ")");
  CComPtr<IMacroExt2> macro;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMacroExt2, reinterpret_cast<void**>(&macro));
  if (FAILED(hr) || !macro) return Fail("the component cannot be created (" + Code(hr) + ")");

  CComBSTR empty(L""), key = CComBSTR::FromNarrow(keyPath.c_str(), static_cast<int>(keyPath.size()), CP_ACP), text;
  hr = macro->GetText(nullptr, empty, empty, key, &text);
  if (text.m_str) OutWide(std::wstring(text.m_str, SysStringLen(text.m_str)));
  if (utf16File)
    if (const DWORD error = WriteWholeFile(*utf16File, text.m_str, text.m_str ? SysStringByteLen(text.m_str) : 0)) {
      std::string name;
      NarrowAnsi(*utf16File, name);
      return Fail("cannot write the --utf16le file \"" + name + "\": " + SystemMessage(error));
    }
  if (FAILED(hr) || SysStringLen(text.m_str) == 0) {
    const Diagnosis::InstanceDiagnosis diagnosis = Diagnosis::DiagnoseInstance(keyPath.c_str());
    const std::string reason = Diagnosis::Describe(diagnosis.finding);
    if (FAILED(hr)) return Fail("GetText failed (" + Code(hr) + "): " + reason);
    Fail("the text is empty: " + reason);  // an empty text is what the host gets: success
  }
  return kOk;
}

}  // namespace Admin
