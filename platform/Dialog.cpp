#include "platform/Dialog.h"

#include <stdexcept>
#include <string>

#include "platform/AfxApp.h"
#include "platform/CommonControls.h"

namespace {
[[noreturn]] void ThrowNoItem(int id) {
  throw std::runtime_error("DDX_Control: no dialog item " + std::to_string(id) + " to bind");
}
}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (!dx || !dx->m_pDlgWnd || control.m_hWnd) return;
  HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (!item || !control.SubclassWindow(item)) ThrowNoItem(id);
}

void DDX_Control(CDataExchange* dx, int id, CHandleControl& control) {
  if (!dx || !dx->m_pDlgWnd) return;
  if (!control.SubclassWindow(::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id))) ThrowNoItem(id);
}

const DLGTEMPLATE* CDialogWindow::FindTemplate(HINSTANCE module, UINT id) noexcept {
  if (!module) return nullptr;
  HRSRC info = ::FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG));
  if (!info) return nullptr;
  HGLOBAL data = ::LoadResource(module, info);  // resource memory: nothing to free
  return data ? static_cast<const DLGTEMPLATE*>(::LockResource(data)) : nullptr;
}

INT_PTR CALLBACK CDialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message != WM_INITDIALOG) return FALSE;  // the subclass has seen it already
  auto* self = reinterpret_cast<CDialogWindow*>(lParam);
  if (!self) return FALSE;
  try {
    if (!self->SubclassWindow(hwnd)) throw std::runtime_error("the dialog window cannot be subclassed");
    return self->HandleInitDialog(reinterpret_cast<HWND>(wParam));
  } catch (...) {
    self->OnInitDialogFailed(hwnd);
    return FALSE;
  }
}

CDialog::CDialog(UINT templateId, HWND parent) noexcept : m_templateId(templateId), m_parent(parent) {}

const Platform::MessageMap* CDialog::GetThisMessageMap() {
  static const Platform::MessageEntry entries[] = {
      Platform::OnCommand<&CDialog::OnOK>(IDOK),
      Platform::OnCommand<&CDialog::OnCancel>(IDCANCEL),
  };
  static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
  return &map;
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd) return -1;  // running already
  HINSTANCE module = AfxGetResourceHandle();
  const DLGTEMPLATE* dialogTemplate = FindTemplate(module, m_templateId);
  if (!dialogTemplate) return -1;
  Platform::EnsureDialogControls();
  // Without a parent the dialog is owned by the thread's active window, as a user expects.
  HWND owner = m_parent ? m_parent : ::GetActiveWindow();
  return ::DialogBoxIndirectParamA(module, dialogTemplate, owner, &CDialogWindow::DialogProc,
                                   reinterpret_cast<LPARAM>(static_cast<CDialogWindow*>(this)));
}

void CDialog::EndDialog(int result) noexcept {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx{this, saveAndValidate};
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CDialog::HandleInitDialog(HWND) { return OnInitDialog(); }

void CDialog::OnInitDialogFailed(HWND hwnd) noexcept {
  // A dialog that cannot initialise does not show: DoModal gives -1.
  ::EndDialog(hwnd, -1);
}
