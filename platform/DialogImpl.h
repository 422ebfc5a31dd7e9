#pragma once
// The modeless dialog of the ATL kind: CDialogImpl<T> with T::IDD the template id, taken
// from the component's own resources (the module the code is linked into, whatever
// module state is current). Messages, WM_INITDIALOG included, go through T's message map;
// the creation parameter of Create arrives as WM_INITDIALOG's lParam.
//
//   class CPleaseWaitDlg : public CDialogImpl<CPleaseWaitDlg> {
//    public:
//     enum { IDD = 211 };
//     static const Platform::MessageMap* GetThisMessageMap();   // OnMessage<&CPleaseWaitDlg::OnInitDialog>(WM_INITDIALOG)
//     const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
//   };
//   wait.Create(parent, reinterpret_cast<LPARAM>(parent)); ... wait.DestroyWindow();
//
// Without a map entry for WM_INITDIALOG the dialog manager sets the initial focus.
#include <windows.h>

#include "platform/AfxApp.h"
#include "platform/CommonControls.h"
#include "platform/Dialog.h"

template <class T>
class CDialogImpl : public CDialogWindow {
 public:
  CDialogImpl() noexcept = default;
  ~CDialogImpl() override {
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }

  // Creates the dialog window (visible only if its template or its handler says so).
  HWND Create(HWND parent, LPARAM initParam = 0) {
    if (m_hWnd) return nullptr;
    HINSTANCE module = AfxGetStaticModuleState()->resource;
    const DLGTEMPLATE* dialogTemplate = FindTemplate(module, T::IDD);
    if (!dialogTemplate) return nullptr;
    Platform::EnsureDialogControls();
    m_initParam = initParam;
    HWND hwnd = ::CreateDialogIndirectParamA(module, dialogTemplate, parent, &CDialogWindow::DialogProc,
                                             reinterpret_cast<LPARAM>(static_cast<CDialogWindow*>(this)));
    return hwnd && hwnd == m_hWnd ? hwnd : nullptr;
  }

  BOOL DestroyWindow() noexcept {
    HWND hwnd = m_hWnd;
    return hwnd ? ::DestroyWindow(hwnd) : FALSE;
  }

 protected:
  INT_PTR HandleInitDialog(HWND focus) override {
    LRESULT result = TRUE;
    DispatchMessageMap(WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), m_initParam, &result);
    return result;
  }
  void OnInitDialogFailed(HWND hwnd) noexcept override { ::DestroyWindow(hwnd); }

 private:
  LPARAM m_initParam = 0;
};
