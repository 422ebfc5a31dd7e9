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
  // lParam: the window to centre over. Shows the window and keeps the focus where it was.
  LRESULT OnInitDialog(WPARAM, LPARAM lParam) noexcept {
    ShowWindow(SW_SHOW);
    CenterWindow(reinterpret_cast<HWND>(lParam));
    SetForegroundWindow();
    return 0;
  }
};
