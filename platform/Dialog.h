#pragma once
// Dialogs from resource templates.
//
// CDialog is the modal dialog: DoModal loads its template from the resource module of
// the current module state (AfxGetResourceHandle), runs the system's modal loop
// (keyboard navigation, default and cancel buttons come from the dialog manager) and
// returns what EndDialog was given, or -1 when the template is missing or the dialog
// could not initialise. During WM_INITDIALOG the dialog window is subclassed, so every
// later message goes through the class's message map; what the map does not handle
// reaches the dialog manager.
//
//   class CMyDlg : public CDialog {
//     CEdit m_path;
//     void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 106, m_path); }
//     BOOL OnInitDialog() override { CDialog::OnInitDialog(); ...; return TRUE; }
//   };
//
// The base OnInitDialog binds the controls (UpdateData(FALSE) runs DoDataExchange);
// OnOK ends with IDOK, OnCancel with IDCANCEL (IDOK and IDCANCEL reach them through the
// base message map, so an override or a derived map entry takes over).
#include <windows.h>

#include "platform/Window.h"

class CDialogWindow;

// The control exchange of one UpdateData call.
struct CDataExchange {
  CDialogWindow* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog item `id`. A control with messages of its own (a CWnd) is
// subclassed once (later exchanges keep the binding); a handle-only control takes the
// item's handle. A missing item raises std::runtime_error naming the id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Control(CDataExchange* dx, int id, CHandleControl& control);

// What modal and modeless dialogs share: the dialog procedure that binds the object.
class CDialogWindow : public CWnd {
 public:
  CDialogWindow() noexcept = default;

 protected:
  // WM_INITDIALOG, after the binding; the result goes back to the dialog manager.
  virtual INT_PTR HandleInitDialog(HWND focus) = 0;
  // An exception left WM_INITDIALOG.
  virtual void OnInitDialogFailed(HWND hwnd) noexcept = 0;

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  // The template `id` of `module`, or null.
  static const DLGTEMPLATE* FindTemplate(HINSTANCE module, UINT id) noexcept;
};

class CDialog : public CDialogWindow {
 public:
  explicit CDialog(UINT templateId, HWND parent = nullptr) noexcept;

  virtual INT_PTR DoModal();
  void EndDialog(int result) noexcept;
  // Runs the control exchange (DoDataExchange); its exceptions propagate, so a control
  // that cannot bind fails the dialog's initialisation.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  static const Platform::MessageMap* GetThisMessageMap();
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx) {}

  INT_PTR HandleInitDialog(HWND focus) override;
  void OnInitDialogFailed(HWND hwnd) noexcept override;

  UINT m_templateId;
  HWND m_parent;
};
