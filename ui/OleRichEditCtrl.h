#pragma once
// The preview control of the dialogs: a rich edit control that can load RTF with
// embedded objects (pictures, OLE objects). When it is bound to its window it registers
// an OLE callback that hands the control a storage for every object it creates.
#include <windows.h>
#include <ole2.h>
#include <richedit.h>
#include <richole.h>

#include <string>

#include "platform/ComPtr.h"
#include "platform/Controls.h"

__CRT_UUID_DECL(IRichEditOle, 0x00020D00, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IRichEditOleCallback, 0x00020D03, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

class COleRichEditCtrl : public CRichEditCtrl {
 public:
  // The callback: storages "REOLEStorage1", "REOLEStorage2", ... in a temporary root
  // storage that lives as long as the callback. It starts without references; the rich
  // edit control takes one when the callback is registered and gives it back when its
  // window is destroyed.
  class IExRichEditOleCallback : public IRichEditOleCallback {
   public:
    // Every storage is created with this mode (transacted, read/write, exclusive, create).
    static constexpr DWORD kStorageMode = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;

    // Creates the root storage; raises COleException with the code when that fails.
    IExRichEditOleCallback();
    IExRichEditOleCallback(const IExRichEditOleCallback&) = delete;
    IExRichEditOleCallback& operator=(const IExRichEditOleCallback&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    STDMETHODIMP GetNewStorage(LPSTORAGE* storage) noexcept override;
    STDMETHODIMP GetInPlaceContext(LPOLEINPLACEFRAME* frame, LPOLEINPLACEUIWINDOW* document,
                                   LPOLEINPLACEFRAMEINFO frameInfo) noexcept override;
    STDMETHODIMP ShowContainerUI(BOOL show) noexcept override;
    STDMETHODIMP QueryInsertObject(LPCLSID clsid, LPSTORAGE storage, LONG position) noexcept override;
    STDMETHODIMP DeleteObject(LPOLEOBJECT object) noexcept override;
    STDMETHODIMP QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* format, DWORD operation, BOOL really,
                                 HGLOBAL metafile) noexcept override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) noexcept override;
    STDMETHODIMP GetClipboardData(CHARRANGE* range, DWORD operation, LPDATAOBJECT* data) noexcept override;
    STDMETHODIMP GetDragDropEffect(BOOL drag, DWORD keyState, LPDWORD effect) noexcept override;
    STDMETHODIMP GetContextMenu(WORD selectionType, LPOLEOBJECT object, CHARRANGE* range, HMENU* menu) noexcept override;

    // How many storages it has handed out.
    int GetStorageCount() const noexcept { return m_iNumStorages; }

   protected:
    virtual ~IExRichEditOleCallback();

   private:
    int m_iNumStorages = 0;
    CComPtr<IStorage> m_pStorage;
    std::wstring m_rootFile;  // the temporary file behind the root storage
    volatile LONG m_dwRef = 0;
  };

  COleRichEditCtrl() noexcept = default;
  ~COleRichEditCtrl() override = default;

  // The callback of the current window (null while unbound).
  IExRichEditOleCallback* GetOleCallback() const noexcept { return m_pIRichEditOleCallback; }
  // What registering the callback answered (0: the control refused it).
  BOOL IsCallbackSet() const noexcept { return m_bCallbackSet; }

 protected:
  void PreSubclassWindow() override;
  void PostNcDestroy() override;

 private:
  // Our own reference, given up when the window goes: so the callback is freed with its
  // window also when the control refused to register it.
  CComPtr<IExRichEditOleCallback> m_pIRichEditOleCallback;
  BOOL m_bCallbackSet = FALSE;
};
