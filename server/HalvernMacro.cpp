#include "server/HalvernMacro.h"

#include <stdexcept>

#include "errors/ComError.h"
#include "errors/Guards.h"
#include "macro/ActivationContext.h"
#include "macro/Diagnosis.h"
#include "macro/SettingsStore.h"
#include "macro/SourceReader.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MAPISession.h"
#include "platform/AfxApp.h"
#include "platform/ComPtr.h"
#include "platform/RegKey.h"
#include "server/HalvernModule.h"
#include "ui/HalvernDlg.h"

namespace {

constexpr char kDefaultKeyword[] = "%DISCLAIMER%";
// How often, and for how long after a write of the key, GetText reads again when it got nothing.
constexpr int kSettleReads = 4;
constexpr DWORD kSettleMilliseconds = 2000;

// Puts a source's text into a new BSTR: plain text as the UTF-16 it already is; RTF bytes
// widened from the system ANSI code page, whatever the host thread's locale says (RTF is
// ASCII but for bytes of documents written without escapes).
BSTR ToBstr(const SourceText& text) {
  if (text.kind == SourceText::Kind::Wide) {
    size_t length = 0;
    while (length < text.wide.size() && text.wide[length] != u'\0') ++length;
    return SysAllocStringLen(reinterpret_cast<const wchar_t*>(text.wide.data()), static_cast<UINT>(length));
  }
  return CComBSTR::FromNarrow(text.narrow.GetString(), text.narrow.GetLength(), CP_ACP).Detach();
}

}  // namespace

template <class T>
HRESULT CMacroDataExtractor<T>::GetKeyword(CStringA& keyword) {
  if (m_keyword.IsEmpty()) {
    CRegKey key;
    if (Settings::OpenClassKey(key) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    CStringA value;
    if (Settings::ReadString(key, Settings::kMacroName, value) && !value.IsEmpty()) m_keyword = value;
  }
  keyword = m_keyword;
  return S_OK;
}

template class CMacroDataExtractor<CHalvernMacro>;

STDMETHODIMP CHalvernMacro::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  try {
    CStringA keyword;
    const HRESULT hr = GetKeyword(keyword);
    if (FAILED(hr)) return hr;
    if (keyword.IsEmpty()) keyword = kDefaultKeyword;
    // Read through the narrow registry functions: the system ANSI code page.
    CComBSTR result = CComBSTR::FromNarrow(keyword.GetString(), keyword.GetLength(), CP_ACP);
    if (!result.m_str) return E_OUTOFMEMORY;
    *name = result.Detach();
    return S_OK;
  } catch (const CComError& error) {
    return error.Error();
  } catch (...) {
    return E_FAIL;
  }
}

STDMETHODIMP CHalvernMacro::GetDescription(BSTR* description) {
  if (!description) return E_POINTER;
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  try {
    CStringA text;
    *description = text.LoadString(IDS_DESCRIPTION)
                       ? CComBSTR::FromNarrow(text.GetString(), text.GetLength(), CP_THREAD_ACP).Detach()
                       : nullptr;
  } catch (...) {
    *description = nullptr;
  }
  return S_OK;
}

STDMETHODIMP CHalvernMacro::Configure(HWND parent, IDispatch* host, BSTR param1, BSTR param2, BSTR keyPath) {
  HRESULT hr = E_FAIL;
  try {
    // The dialog finds its resources in the component; the caller's window is not its owner.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    HALVERN_CATCH_SITE("HalvernMacro", [&] {
      if (!SetKeyPath(keyPath)) return;  // names no key of its own: no dialog
      COrvMAPISession session;
      CActivationScope activation(_AtlModule.ActivationContext());
      CHalvernDlg dialog(session.Session(), GetKeyPath(), _AtlModule.ActivationContext(), nullptr);
      // -1: the dialog could not be created or initialised, so the user saw none.
      if (dialog.DoModal() == -1)
        throw std::runtime_error("CHalvernMacro::Configure, the settings dialog could not be shown");
      hr = S_OK;
    });
  } catch (...) {
    hr = E_FAIL;
  }
  return hr;
}

STDMETHODIMP CHalvernMacro::GetText(IDispatch* host, BSTR param1, BSTR param2, BSTR keyPath, BSTR* text) {
  if (!text) return E_POINTER;
  // The host always gets a valid string, even when storing the key path fails.
  *text = SysAllocString(L"");
  if (!*text) return E_OUTOFMEMORY;
  try {
    SetKeyPath(keyPath);
  } catch (...) {
    return E_FAIL;
  }
  try {
    return GetTextImpl(text);
  } catch (const CComError& error) {  // MAPI initialisation or logon
    Diagnosis::TraceLogonFailure(GetKeyPath(), error.Error());
    return E_FAIL;  // the out argument still holds the empty string
  } catch (...) {
    Diagnosis::TraceUnexpected(GetKeyPath());
    return E_FAIL;
  }
}

HRESULT CHalvernMacro::GetTextImpl(BSTR* text) {
  // Logged on for every call, whatever the source: a failed logon fails a file source too.
  COrvMAPISession session;

  CRegKey key;
  if (const LONG error = Settings::OpenInstanceKey(key, GetKeyPath()); error != ERROR_SUCCESS) {
    Diagnosis::TraceNoText(GetKeyPath(), Diagnosis::KeyFailure(error));
    return E_FAIL;
  }

  // One configuration, never the values of two saves (another process may be writing it).
  // A save in progress elsewhere can still leave a moment without "Type", or with one
  // store's identifier beside another's message: a key written just now that gives nothing
  // is read again, a few times.
  SourceText source;
  DWORD type = 0;
  for (int attempt = 0;; ++attempt) {
    Settings::Configuration configuration;
    const bool hasType = Settings::ReadConfiguration(key, configuration) && configuration.hasType;
    type = configuration.type;
    source = SourceText();
    if (hasType && type == Settings::kSourceFile) {
      if (!configuration.path.IsEmpty()) source = Utils::ReadFileSource(configuration.path, configuration.format);
    } else if (hasType) {
      source = Utils::ReadMessageSource(session.Session(), configuration.storeId, configuration.messageId,
                                        configuration.format);
    }
    if ((hasType && !Diagnosis::IsEmptyText(source)) || attempt == kSettleReads ||
        !Settings::WrittenWithin(key, kSettleMilliseconds)) {
      if (hasType) break;
      Diagnosis::TraceNoType(GetKeyPath(), key);
      return S_OK;
    }
    ::Sleep(static_cast<DWORD>(5 * (attempt + 1)));
  }

  if (Diagnosis::IsEmptyText(source)) Diagnosis::TraceNoSource(GetKeyPath(), key, type, source);
  if (source.kind != SourceText::Kind::None) {
    BSTR result = ToBstr(source);
    if (!result) return E_OUTOFMEMORY;
    SysFreeString(*text);
    *text = result;
  }
  key.Close();
  return S_OK;
}

STDMETHODIMP CHalvernMacro::GetTextFormat(BSTR keyPath, long* format) {
  if (!format) return E_POINTER;
  *format = 0;
  try {
    SetKeyPath(keyPath);
    CRegKey key;
    if (Settings::OpenInstanceKey(key, GetKeyPath()) != ERROR_SUCCESS) return E_FAIL;
    *format = static_cast<long>(Settings::ReadReplacementFormat(key));
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}
