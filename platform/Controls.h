#pragma once
// The control classes of the dialogs, the methods of their window classes as thin message
// wrappers. None owns its window. Buttons, edits, lists and progress bars hold their
// handle only (their messages go straight to the control); the tree and the rich edit
// control are CWnds, so that a derived class (the folder tree, the preview) handles their
// messages and the notifications they send to their parent. A dialog binds either kind
// with DDX_Control.
#include <windows.h>
#include <ole2.h>
#include <commctrl.h>
#include <richedit.h>
#include <richole.h>

#include <vector>

#include "platform/String.h"
#include "platform/Window.h"

class CButton : public CHandleControl {
 public:
  int GetCheck() const noexcept { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) const noexcept { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
};

class CEdit : public CHandleControl {};

class CProgressCtrl : public CHandleControl {
 public:
  int GetUpper() const noexcept { return static_cast<int>(SendMessage(PBM_GETRANGE, FALSE, 0)); }
  int SetPos(int position) const noexcept {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
  }
};

class CListCtrl : public CHandleControl {
 public:
  DWORD SetExtendedStyle(DWORD style) const noexcept {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1) const noexcept {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM | (width >= 0 ? LVCF_WIDTH : 0);
    col.fmt = format;
    col.cx = width;
    col.pszText = const_cast<char*>(heading ? heading : "");
    col.iSubItem = column;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col)));
  }
  int GetItemCount() const noexcept { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
};

class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(const TVINSERTSTRUCTA* insert) const noexcept {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
  }
  BOOL DeleteAllItems() const noexcept {
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  }
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const noexcept {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetSelectedItem() const noexcept { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetChildItem(HTREEITEM item) const noexcept { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const noexcept { return GetNextItem(item, TVGN_NEXT); }
  BOOL SelectItem(HTREEITEM item) const noexcept {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
  }
  DWORD_PTR GetItemData(HTREEITEM item) const noexcept {
    TVITEMA tvi{};
    tvi.mask = TVIF_PARAM | TVIF_HANDLE;
    tvi.hItem = item;
    return SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tvi)) ? static_cast<DWORD_PTR>(tvi.lParam) : 0;
  }
  UINT GetItemState(HTREEITEM item, UINT mask) const noexcept {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
  }
  // Installs an image list (TVSIL_NORMAL or TVSIL_STATE); returns the previous one.
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) const noexcept {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
  }
  BOOL SortChildren(HTREEITEM item) const noexcept {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(item)));
  }
  BOOL SortChildrenCB(const TVSORTCB* sort) const noexcept {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, FALSE, reinterpret_cast<LPARAM>(sort)));
  }
};

class CRichEditCtrl : public CWnd {
 public:
  DWORD GetEventMask() const noexcept { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
  DWORD SetEventMask(DWORD mask) const noexcept {
    return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
  }
  BOOL SetOLECallback(IRichEditOleCallback* callback) const noexcept {
    return static_cast<BOOL>(SendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback)));
  }
  CStringA GetSelText() const {
    CHARRANGE range{};
    SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    const long count = range.cpMax > range.cpMin ? range.cpMax - range.cpMin : 0;
    // Room for characters that take two bytes in a multi-byte code page.
    std::vector<char> buffer(static_cast<size_t>(count) * 2 + 1);
    const long length = static_cast<long>(SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data())));
    return CStringA(buffer.data(), length > 0 ? static_cast<int>(length) : 0);
  }
};
