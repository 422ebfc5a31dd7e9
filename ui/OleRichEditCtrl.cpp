#include "ui/OleRichEditCtrl.h"

#include <cwchar>
#include <new>

#include "platform/Handles.h"
#include "platform/OleException.h"

COleRichEditCtrl::IExRichEditOleCallback::IExRichEditOleCallback() {
  // No name: a temporary compound file, deleted when the root storage is released.
  const HRESULT hr = ::StgCreateDocfile(nullptr, kStorageMode, 0, &m_pStorage);
  if (FAILED(hr) || !m_pStorage) AfxThrowOleException(FAILED(hr) ? hr : E_FAIL);
  STATSTG stat{};
  if (SUCCEEDED(m_pStorage->Stat(&stat, STATFLAG_DEFAULT))) {
    const Platform::UniqueCoTaskMem name(stat.pwcsName);  // freed also when the copy throws
    if (stat.pwcsName) m_rootFile = stat.pwcsName;
  }
}

COleRichEditCtrl::IExRichEditOleCallback::~IExRichEditOleCallback() {
  // The root storage goes with the callback. Not every system deletes the temporary file
  // of a storage created without a name when it is released; no file is left behind.
  m_pStorage.Release();
  if (!m_rootFile.empty()) ::DeleteFileW(m_rootFile.c_str());
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::QueryInterface(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IRichEditOleCallback))) {
    *out = static_cast<IRichEditOleCallback*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) COleRichEditCtrl::IExRichEditOleCallback::AddRef() noexcept {
  return static_cast<ULONG>(::InterlockedIncrement(&m_dwRef));
}

STDMETHODIMP_(ULONG) COleRichEditCtrl::IExRichEditOleCallback::Release() noexcept {
  const LONG count = ::InterlockedDecrement(&m_dwRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::GetNewStorage(LPSTORAGE* storage) noexcept {
  if (!storage) return E_INVALIDARG;
  *storage = nullptr;
  // Every storage of the callback's life gets a new name, whatever was loaded in between.
  wchar_t name[32];
  std::swprintf(name, sizeof(name) / sizeof(name[0]), L"REOLEStorage%d", ++m_iNumStorages);
  return m_pStorage->CreateStorage(name, kStorageMode, 0, 0, storage);
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::GetInPlaceContext(LPOLEINPLACEFRAME* frame,
                                                                         LPOLEINPLACEUIWINDOW* document,
                                                                         LPOLEINPLACEFRAMEINFO) noexcept {
  // The preview is read-only: embedded objects are not activated in place.
  if (frame) *frame = nullptr;
  if (document) *document = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::ShowContainerUI(BOOL) noexcept { return S_OK; }

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::QueryInsertObject(LPCLSID, LPSTORAGE, LONG) noexcept {
  return S_OK;  // every object is accepted
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::DeleteObject(LPOLEOBJECT) noexcept { return S_OK; }

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL,
                                                                       HGLOBAL) noexcept {
  return S_OK;  // every format is accepted as offered
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::ContextSensitiveHelp(BOOL) noexcept { return S_OK; }

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* data) noexcept {
  // No data object of our own: E_NOTIMPL is how the control is told to make its own.
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::GetDragDropEffect(BOOL, DWORD, LPDWORD) noexcept {
  return S_OK;  // the proposed effect stays
}

STDMETHODIMP COleRichEditCtrl::IExRichEditOleCallback::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU* menu) noexcept {
  if (menu) *menu = nullptr;  // no menu
  return S_OK;
}

void COleRichEditCtrl::PreSubclassWindow() {
  CRichEditCtrl::PreSubclassWindow();
  m_pIRichEditOleCallback = nullptr;
  m_bCallbackSet = FALSE;
  m_pIRichEditOleCallback = new IExRichEditOleCallback();  // COleException when no root storage
  m_bCallbackSet = SetOLECallback(m_pIRichEditOleCallback);
}

void COleRichEditCtrl::PostNcDestroy() {
  // The control has released the callback with its window; ours goes too.
  m_pIRichEditOleCallback = nullptr;
  m_bCallbackSet = FALSE;
  CRichEditCtrl::PostNcDestroy();
}
