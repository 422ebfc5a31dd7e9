#include "ui/SelectMsgDlg.h"

#include <commctrl.h>
#include <richedit.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "mapi/MessageBody.h"
#include "platform/Clipboard.h"
#include "platform/DrawingPause.h"

namespace {

// The folder tree shows folders of every type.
constexpr ULONG kTreeTypeMask = ftAll;
constexpr DWORD kListStyles = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;

// The widths of the characters 0-255 in a window's font, or false.
bool CharWidthsOf(HWND window, int (&widths)[256]) noexcept {
  const HDC dc = ::GetDC(window);
  if (!dc) return false;
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font ? ::SelectObject(dc, font) : nullptr;
  const bool ok = ::GetCharWidth32A(dc, 0, 255, widths) != FALSE;
  if (previous) ::SelectObject(dc, previous);
  ::ReleaseDC(window, dc);
  return ok;
}


}  // namespace

CSelectMsgDlg::CSelectMsgDlg(CComPtr<IMAPISession> session, HWND parent) noexcept
    : CDialog(IDD, parent), m_session(std::move(session)) {}

CSelectMsgDlg::~CSelectMsgDlg() {
  // The modal loop ends only without a worker; should it have ended otherwise, the worker
  // is told to stop and waited for: its controls are gone, so its messages fail at once.
  if (m_worker) {
    RaiseEvent(m_events, evClose);
    ::WaitForSingleObject(m_worker.get(), INFINITE);
  }
}

const Platform::MessageMap* CSelectMsgDlg::GetThisMessageMap() {
  static const Platform::MessageEntry entries[] = {
      Platform::OnNotify<&CSelectMsgDlg::OnTreeSelChanged>(IDC_FOLDER_TREE, TVN_SELCHANGEDA),
      Platform::OnNotify<&CSelectMsgDlg::OnTreeSelChanged>(IDC_FOLDER_TREE, TVN_SELCHANGEDW),
      Platform::OnNotify<&CSelectMsgDlg::OnListItemChanged>(IDC_MESSAGE_LIST, LVN_ITEMCHANGED),
      Platform::OnNotify<&CSelectMsgDlg::OnListKillFocus>(IDC_MESSAGE_LIST, NM_KILLFOCUS),
      Platform::OnNotify<&CSelectMsgDlg::OnListGetDispInfoA>(IDC_MESSAGE_LIST, LVN_GETDISPINFOA),
      Platform::OnNotify<&CSelectMsgDlg::OnListGetDispInfoW>(IDC_MESSAGE_LIST, LVN_GETDISPINFOW),
      Platform::OnNotify<&CSelectMsgDlg::OnListFindItemA>(IDC_MESSAGE_LIST, LVN_ODFINDITEMA),
      Platform::OnNotify<&CSelectMsgDlg::OnListFindItemW>(IDC_MESSAGE_LIST, LVN_ODFINDITEMW),
      Platform::OnNotify<&CSelectMsgDlg::OnPreviewMsgFilter>(IDC_ITEM_PREVIEW, EN_MSGFILTER),
      Platform::OnCommand<&CSelectMsgDlg::OnBnClickedOK>(IDOK),
      Platform::OnMessage<&CSelectMsgDlg::OnClose>(WM_CLOSE),
      Platform::OnMessage<&CSelectMsgDlg::OnLoadingDone>(WM_SELECTMSG_LOADINGDONE),
      Platform::OnMessage<&CSelectMsgDlg::OnRowsCounted>(WM_SELECTMSG_ROWSCOUNTED),
      Platform::OnMessage<&CSelectMsgDlg::OnRowsPublished>(WM_SELECTMSG_ROWSPUBLISHED),
  };
  static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
  return &map;
}

void CSelectMsgDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FOLDER_TREE, m_tree);
  DDX_Control(dx, IDC_MESSAGE_LIST, m_list);
  DDX_Control(dx, IDOK, m_btnOK);
  DDX_Control(dx, IDC_LOAD_PROGRESS, m_progress);
  DDX_Control(dx, IDC_ITEM_PREVIEW, m_preview);
}

void CSelectMsgDlg::MakeListVirtual() noexcept {
  // LVS_OWNERDATA is only taken when a list is created: the template's list is replaced
  // by an equal one with it, at the same place in the tab order, before the controls are
  // bound.
  const HWND old = ::GetDlgItem(m_hWnd, IDC_MESSAGE_LIST);
  if (!old) return;
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrA(old, GWL_STYLE));
  if (style & LVS_OWNERDATA) return;
  RECT rect{};
  ::GetWindowRect(old, &rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
  const HWND list = ::CreateWindowExA(static_cast<DWORD>(::GetWindowLongPtrA(old, GWL_EXSTYLE)), WC_LISTVIEWA, "",
                                      style | LVS_OWNERDATA, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, m_hWnd, reinterpret_cast<HMENU>(IDC_MESSAGE_LIST),
                                      reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE)), nullptr);
  if (!list) return;  // the template's list stays: it shows no rows
  const HWND previous = ::GetWindow(old, GW_HWNDPREV);
  ::SetWindowPos(list, previous ? previous : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SendMessageA(list, WM_SETFONT, static_cast<WPARAM>(::SendMessageA(old, WM_GETFONT, 0, 0)), FALSE);
  ::DestroyWindow(old);
}

BOOL CSelectMsgDlg::OnInitDialog() {
  MakeListVirtual();
  CDialog::OnInitDialog();
  ClearEvents(m_events);

  m_tree.Clear();
  m_tree.Initialize(m_session, kTreeTypeMask);

  m_progress.ShowWindow(SW_HIDE);

  m_list.SetExtendedStyle(kListStyles);
  RECT client{};
  m_list.GetClientRect(&client);
  const int width = (client.right - client.left) - 2 * ::GetSystemMetrics(SM_CXEDGE);
  m_list.InsertColumn(0, CStringA::FromResource(IDS_COLUMN_SUBJECT), LVCFMT_LEFT, width / 2 + width / 5);
  m_list.InsertColumn(1, CStringA::FromResource(IDS_COLUMN_CREATED), LVCFMT_LEFT, width / 5);
  m_list.InsertColumn(2, CStringA::FromResource(IDS_COLUMN_SIZE), LVCFMT_LEFT, width / 10);

  m_preview.SetEventMask(m_preview.GetEventMask() | ENM_CHANGE | ENM_KEYEVENTS);
  m_btnOK.EnableWindow(FALSE);
  LoadItemPreview();
  return TRUE;
}

void CSelectMsgDlg::OnTreeSelChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  // The shown rows belong to the folder left: none of them can be chosen from now on.
  ForgetListedRows();
  if (IsLoading())
    RaiseEvent(m_events, evReload);
  else
    StartLoading();
}

void CSelectMsgDlg::ForgetListedRows() noexcept {
  m_messageId.Clear();
  m_btnOK.EnableWindow(FALSE);
  if (m_list.GetItemCount() != 0) m_list.SendMessage(LVM_SETITEMCOUNT, 0, 0);
  LoadItemPreview();
}

void CSelectMsgDlg::StartLoading() {
  JoinWorker();
  if (m_worker) return;  // still running: the reload event brings us back

  // A new load replaces the list: nothing of the old one stays chosen or choosable.
  ForgetListedRows();
  m_rows.Clear();  // no worker runs: nobody else reads or writes the rows
  m_total = 0;
  ++m_load;
  m_publishPending.store(false, std::memory_order_release);

  FolderItemData* record = m_tree.GetFolderItemData(m_tree.GetSelectedItem());
  if (!record) return;
  m_storeId = record->StoreEntryID;
  m_folderId = record->EntryID;
  m_folder = record->Path;

  // Suspended until the record is in place, so that a worker that ends at once clears it.
  DWORD threadId = 0;
  HANDLE thread = ::CreateThread(nullptr, 0, &CSelectMsgDlg::LoaderThreadProc, this, CREATE_SUSPENDED, &threadId);
  if (!thread) {
    RemovePleaseWait();
    return;
  }
  m_worker.reset(thread);
  m_workerRunning.store(true, std::memory_order_release);
  ::ResumeThread(thread);
  // The worker opens the folder while the window is made; its notices wait in the queue
  // until the window is there.
  ShowPleaseWait(m_list.m_hWnd);
}

DWORD WINAPI CSelectMsgDlg::LoaderThreadProc(LPVOID parameter) noexcept {
  auto* dialog = static_cast<CSelectMsgDlg*>(parameter);
  if (!dialog) return 0;
  if (!dialog->m_storeId.IsEmpty() && !dialog->m_folderId.IsEmpty()) dialog->LoadMessageList();
  const HWND window = dialog->m_hWnd;
  // The last use of the dialog object: from here on it may end and go.
  dialog->m_workerRunning.store(false, std::memory_order_release);
  ::PostMessageA(window, WM_SELECTMSG_LOADINGDONE, 0, 0);
  return 0;
}

void CSelectMsgDlg::LoadMessageList() noexcept {
  Utils::LoadRequest request{};
  request.session = m_session;
  request.storeId = &m_storeId;
  request.folderId = &m_folderId;
  request.rows = &m_rows;
  request.stopWord = &m_events;
  request.notifier.window = m_hWnd;
  request.notifier.countedMessage = WM_SELECTMSG_ROWSCOUNTED;
  request.notifier.publishedMessage = WM_SELECTMSG_ROWSPUBLISHED;
  request.notifier.load = m_load;
  request.notifier.publishPending = &m_publishPending;
  Utils::LoadFolderMessages(request);
}

void CSelectMsgDlg::JoinWorker() noexcept {
  if (!m_worker || IsLoading()) return;
  // The worker has cleared its record; all it still does is post and return.
  ::WaitForSingleObject(m_worker.get(), INFINITE);
  m_worker.reset();
}

LRESULT CSelectMsgDlg::OnLoadingDone(WPARAM, LPARAM) {
  JoinWorker();
  if (IsLoading()) return 0;  // a stale notice of an earlier worker
  const LONG events = m_events;
  // A dialog about to end does not finish showing the list.
  if (!TestEvent(events, evClose) && !TestEvent(events, evAccept)) FinishLoad();
  if (TestEvent(events, evClose)) {
    EndWithResult(0);
  } else if (TestEvent(events, evAccept)) {
    EndWithResult(IDOK);
  } else if (TestEvent(events, evReload)) {
    ClearEvents(m_events);
    StartLoading();
  }
  return 0;
}

void CSelectMsgDlg::FinishLoad() noexcept {
  {
    // The last count and the three column widths each update the list's scroll bars and
    // repaint it (tens of milliseconds under Wine, in one turn of this thread): with the
    // list's drawing suspended they are measured and drawn once.
    Platform::CDrawingPause quiet(m_list.m_hWnd);
    ShowPublishedRows();
    if (RowsAreCurrent() && m_list.GetItemCount() > 0) FitColumns();
  }
  m_progress.ShowWindow(SW_HIDE);
  // However the load ended.
  RemovePleaseWait();
}

LRESULT CSelectMsgDlg::OnRowsCounted(WPARAM load, LPARAM total) {
  if (load != m_load) return 0;
  m_total = static_cast<ULONG>(total);
  // After OK, Cancel or closing the window stays over the dialog until the load stops.
  if (!TestEvent(m_events, evClose) && !TestEvent(m_events, evAccept)) RemovePleaseWait();
  m_progress.ShowWindow(SW_SHOW);
  // The full 32-bit range: a 16-bit one wraps at 65,536 rows.
  m_progress.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(m_total));
  m_progress.SetPos(0);
  return 0;
}

LRESULT CSelectMsgDlg::OnRowsPublished(WPARAM load, LPARAM) {
  if (load != m_load) return 0;
  m_publishPending.store(false, std::memory_order_release);
  ShowPublishedRows();
  return 0;
}

void CSelectMsgDlg::ShowPublishedRows() noexcept {
  if (!RowsAreCurrent()) return;
  const int published = static_cast<int>(m_rows.Size());
  if (m_list.GetItemCount() != published)
    m_list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(published), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  if (m_total != 0) {
    // The share of the counted rows that are listed.
    const double ratio = static_cast<double>(published) / static_cast<double>(m_total);
    const int upper = m_progress.GetUpper();
    m_progress.SetPos(static_cast<int>(std::ceil(static_cast<float>(ratio * upper))));
  }
}

void CSelectMsgDlg::FitColumns() noexcept {
  // Each text's width is estimated as the sum of its characters' widths in the list's
  // font (linear in the characters, so a large folder does not hold up this thread); the
  // widest few are then measured by the list itself, which draws them.
  constexpr std::size_t kCandidates = 16;
  constexpr int kPadding = 12;
  int charWidths[256];
  const bool haveWidths = CharWidthsOf(m_list.m_hWnd, charWidths);
  const auto estimate = [&](std::size_t row, int column) -> long long {
    if (!haveWidths) return static_cast<long long>(m_rows.TextLength(row, column));
    long long width = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(m_rows.TextAt(row, column)); c && *c; ++c)
      width += charWidths[*c];
    return width;
  };
  const std::size_t count = m_rows.Size();
  for (int column = 0; column < CMessageRows::kColumnCount; ++column) {
    std::size_t widest[kCandidates];
    long long widths[kCandidates];
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const long long width = estimate(i, column);
      if (found == kCandidates && width <= widths[found - 1]) continue;
      std::size_t at = found < kCandidates ? found++ : found - 1;
      while (at > 0 && widths[at - 1] < width) {
        widest[at] = widest[at - 1];
        widths[at] = widths[at - 1];
        --at;
      }
      widest[at] = i;
      widths[at] = width;
    }
    int width = 0;
    for (std::size_t k = 0; k < found; ++k) {
      const char* text = m_rows.TextAt(widest[k], column);
      const int measured = static_cast<int>(m_list.SendMessage(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
      if (measured > width) width = measured;
    }
    m_list.SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width + kPadding, 0));
  }
}

int CSelectMsgDlg::FindRow(int start, const char* text, UINT flags) const noexcept {
  if (!text || !(flags & (LVFI_STRING | LVFI_PARTIAL)) || (flags & LVFI_PARAM)) return -1;
  const int count = RowsAreCurrent() ? static_cast<int>(m_rows.Size()) : 0;
  if (count == 0) return -1;
  const bool prefix = (flags & LVFI_PARTIAL) != 0;
  const int wanted = ::lstrlenA(text);
  const auto matches = [&](int row) {
    const int length = static_cast<int>(m_rows.TextLength(static_cast<std::size_t>(row), CMessageRows::kSubject));
    if (prefix ? length < wanted : length != wanted) return false;
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                            m_rows.TextAt(static_cast<std::size_t>(row), CMessageRows::kSubject), wanted, text,
                            wanted) == CSTR_EQUAL;
  };
  if (start < 0) start = 0;
  if (start >= count) start = (flags & LVFI_WRAP) ? 0 : count;
  for (int row = start; row < count; ++row)
    if (matches(row)) return row;
  if (flags & LVFI_WRAP)
    for (int row = 0; row < start; ++row)
      if (matches(row)) return row;
  return -1;
}

void CSelectMsgDlg::OnListFindItemA(NMHDR* header, LRESULT* result) {
  const auto* find = reinterpret_cast<const NMLVFINDITEMA*>(header);
  *result = FindRow(find->iStart, find->lvfi.psz, find->lvfi.flags);
}

void CSelectMsgDlg::OnListFindItemW(NMHDR* header, LRESULT* result) {
  *result = -1;
  const auto* find = reinterpret_cast<const NMLVFINDITEMW*>(header);
  if (!find->lvfi.psz) return;
  // The rows hold ANSI texts: the searched text is compared in the same code page.
  char text[512];
  const int length = ::WideCharToMultiByte(CP_ACP, 0, find->lvfi.psz, -1, text, sizeof(text), nullptr, nullptr);
  if (length <= 0) return;
  *result = FindRow(find->iStart, text, find->lvfi.flags);
}

void CSelectMsgDlg::OnListGetDispInfoA(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  const char* text =
      info->item.iItem >= 0 ? m_rows.TextAt(static_cast<std::size_t>(info->item.iItem), info->item.iSubItem) : nullptr;
  ::lstrcpynA(info->item.pszText, text ? text : "", info->item.cchTextMax);
}

void CSelectMsgDlg::OnListGetDispInfoW(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  const char* text =
      info->item.iItem >= 0 ? m_rows.TextAt(static_cast<std::size_t>(info->item.iItem), info->item.iSubItem) : nullptr;
  info->item.pszText[0] = L'\0';
  if (text && !::MultiByteToWideChar(CP_ACP, 0, text, -1, info->item.pszText, info->item.cchTextMax))
    info->item.pszText[info->item.cchTextMax - 1] = L'\0';
}

void CSelectMsgDlg::EndWithResult(int result) noexcept {
  JoinWorker();
  if (!m_worker) RemovePleaseWait();
  EndDialog(result);
}

void CSelectMsgDlg::ShowPleaseWait(HWND over) noexcept {
  if (!m_pleaseWait.IsWindow())
    m_pleaseWait.Create(over, reinterpret_cast<LPARAM>(over));
  else
    m_pleaseWait.ShowWindow(SW_SHOWNOACTIVATE);
}

void CSelectMsgDlg::RemovePleaseWait() noexcept {
  if (!m_pleaseWait.IsWindow()) return;
  m_pleaseWait.ShowWindow(SW_HIDE);
  m_pleaseWait.DestroyWindow();
}

void CSelectMsgDlg::OnBnClickedOK() {
  // Enter reaches here even when the button is disabled: without a chosen item there is
  // nothing to accept.
  if (m_messageId.IsEmpty() || m_storeId.IsEmpty()) return;
  RaiseEvent(m_events, evAccept);
  if (!IsLoading()) {
    // A worker that stopped after Cancel or closing has its notice still queued: the
    // close asked for first wins.
    if (TestEvent(m_events, evClose)) {
      EndWithResult(0);
      return;
    }
    JoinWorker();
    CDialog::OnOK();
    return;
  }
  const bool created = !m_pleaseWait.IsWindow();
  ShowPleaseWait(m_hWnd);
  if (created) GetDlgItem(IDCANCEL).EnableWindow(FALSE);
  // The choice stands while the load stops.
  m_tree.EnableWindow(FALSE);
  m_list.EnableWindow(FALSE);
}

void CSelectMsgDlg::OnCancel() {
  RaiseEvent(m_events, evClose);
  if (!IsLoading()) {
    JoinWorker();
    CDialog::OnCancel();
    return;
  }
  const bool created = !m_pleaseWait.IsWindow();
  ShowPleaseWait(m_hWnd);
  if (created) GetDlgItem(IDCANCEL).EnableWindow(FALSE);
}

LRESULT CSelectMsgDlg::OnClose(WPARAM, LPARAM) {
  RaiseEvent(m_events, evClose);
  if (!IsLoading()) return Default();  // the dialog manager cancels
  ShowPleaseWait(m_hWnd);
  return 0;
}

void CSelectMsgDlg::OnListItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (!(change->uChanged & LVIF_STATE)) return;
  const CEntryIdBuffer* id = nullptr;
  // Only a row the list shows for the current load can be chosen.
  if ((change->uNewState & LVIS_SELECTED) && change->iItem >= 0 && change->iItem < m_list.GetItemCount() &&
      RowsAreCurrent())
    id = m_rows.IdAt(static_cast<std::size_t>(change->iItem));
  if (change->uNewState & LVIS_SELECTED) {
    if (change->iItem != -1) {
      if (id)
        m_messageId = *id;  // empty when the copy cannot be allocated
      else
        m_messageId.Clear();
    }
    m_btnOK.EnableWindow(!m_messageId.IsEmpty());
  } else {
    m_messageId.Clear();
    m_btnOK.EnableWindow(FALSE);
  }
  LoadItemPreview();
}

void CSelectMsgDlg::OnListKillFocus(NMHDR*, LRESULT* result) {
  *result = 0;
  const HWND focus = ::GetFocus();
  if (!focus || focus != m_btnOK.m_hWnd) m_btnOK.EnableWindow(FALSE);
}

bool CSelectMsgDlg::LoadItemPreview() noexcept {
  try {
    m_preview.SetWindowText(CStringA::FromResource(IDS_NOTHING_TO_DISPLAY));
    if (m_storeId.IsEmpty() || m_messageId.IsEmpty()) return false;

    const Utils::MessageBody body = Utils::ReadMessageRtfBody(m_session, m_storeId, m_messageId);
    if (body.rtf.empty()) return false;
    // Always RTF here, whatever format the instance delivers.
    StreamToControl(body.rtf, IDC_ITEM_PREVIEW, SF_RTF);
    return true;
  } catch (...) {
    return false;
  }
}

void CSelectMsgDlg::OnPreviewMsgFilter(NMHDR* header, LRESULT* result) {
  *result = 0;  // the control processes the key as well
  const auto* filter = reinterpret_cast<const MSGFILTER*>(header);
  if (header->idFrom != IDC_ITEM_PREVIEW || filter->msg != WM_KEYDOWN) return;
  BYTE keys[256] = {};
  if (!::GetKeyboardState(keys)) return;
  const auto down = [&](int key) { return (keys[key] & 0x80) != 0; };
  const WPARAM key = filter->wParam;
  if ((key != 'C' && key != VK_INSERT) || !down(VK_CONTROL) || down(VK_SHIFT) || down(VK_MENU)) return;

  const CStringA text = m_preview.GetSelText();
  // The text is in the ANSI code page, which the system locale decides.
  Platform::CopyTextToClipboard(text.GetString(), static_cast<size_t>(text.GetLength()), ::GetSystemDefaultLCID());
}
