#pragma once
// CPleaseWaitDlg: the small modeless "Please wait..." window (template 211) that the
// message selection dialog shows while a folder is opened and counted, and while it waits
// for a running load before it closes. Create(parent, parent) centres it over `parent`.
#include <windows.h>

#include "platform/DialogImpl.h"
#include "res/DialogIds.h"

class CPleaseWaitDlg : public CDialogImpl<CPleaseWaitDlg> {
 public:
  enum { IDD = IDD_PLEASEWAIT_DIALOG };

  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnMessage<&CPleaseWaitDlg::OnInitDialog>(WM_INITDIALOG),
    };
    static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  // lParam: the window to centre over. Shows the window topmost without activating it,
  // and never lets it be activated: the focus stays where the user works.
  LRESULT OnInitDialog(WPARAM, LPARAM lParam) noexcept {
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
    CenterWindow(reinterpret_cast<HWND>(lParam));
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return 0;  // no initial focus either
  }
};
