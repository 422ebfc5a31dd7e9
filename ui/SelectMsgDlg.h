#pragma once
// CSelectMsgDlg: the modal dialog (template 116) in which the user picks the message
// whose body becomes the disclaimer: the folder tree of every store of the session, the
// notes, posts, appointments and tasks of the selected folder (loaded on a worker thread,
// one at a time) and a preview of the selected item's body.
//
//   CSelectMsgDlg dialog(session, nullptr);
//   if (dialog.DoModal() == IDOK) {
//     CStringA folder = dialog.GetFolderPath();
//     auto [storeCount, storeBytes] = dialog.GetStoreEntryId();      // views: copy them
//     auto [messageCount, messageBytes] = dialog.GetMessageEntryId();
//   }
//
// Every result but IDOK is a cancellation (0 when the dialog ended after a load it had to
// wait for). While a load runs, a folder selection, OK, Cancel and closing are recorded in
// the synchronisation word and carried out when the worker has ended: the dialog never
// ends while its worker runs.
#include <windows.h>

#include <atomic>
#include <utility>

#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Handles.h"
#include "platform/String.h"
#include "res/DialogIds.h"
#include "ui/MessageListLoader.h"
#include "ui/OleRichEditCtrl.h"
#include "ui/PleaseWaitDlg.h"
#include "ui/RichEditManip.h"

// Posted by the worker to the dialog when it has ended (wParam 0, lParam 0).
constexpr UINT WM_SELECTMSG_LOADINGDONE = WM_APP + 0x7B;
// Posted by the worker once the folder's rows are counted (wParam the load's number,
// lParam the count): the please-wait window goes, the progress bar shows.
constexpr UINT WM_SELECTMSG_ROWSCOUNTED = WM_APP + 0x7C;
// Posted by the worker when it has appended rows and no such notice is waiting (wParam
// the load's number): the list shows every row appended so far.
constexpr UINT WM_SELECTMSG_ROWSPUBLISHED = WM_APP + 0x7D;

class CSelectMsgDlg : public CDialog, public CtrlSyncEvents, public Utils::CRichEditManipImpl<CSelectMsgDlg> {
 public:
  enum { IDD = IDD_SELECTMSG_DIALOG };

  // (count, bytes) of an identifier the dialog owns; valid while the dialog lives.
  using EntryIdView = std::pair<ULONG, const BYTE*>;

  explicit CSelectMsgDlg(CComPtr<IMAPISession> session, HWND parent = nullptr) noexcept;
  ~CSelectMsgDlg() override;

  // Results after DoModal returned IDOK.
  CStringA GetFolderPath() const { return m_folder; }
  EntryIdView GetStoreEntryId() const noexcept { return {m_storeId.Count(), m_storeId.Bytes()}; }
  EntryIdView GetMessageEntryId() const noexcept { return {m_messageId.Count(), m_messageId.Bytes()}; }

  // True while a worker thread is loading a folder.
  bool IsLoading() const noexcept { return m_workerRunning.load(std::memory_order_acquire); }

  static const Platform::MessageMap* GetThisMessageMap();
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  void OnListItemChanged(NMHDR* header, LRESULT* result);
  void OnListKillFocus(NMHDR* header, LRESULT* result);
  void OnPreviewMsgFilter(NMHDR* header, LRESULT* result);
  void OnBnClickedOK();
  LRESULT OnClose(WPARAM wParam, LPARAM lParam);
  LRESULT OnLoadingDone(WPARAM wParam, LPARAM lParam);
  LRESULT OnRowsCounted(WPARAM wParam, LPARAM lParam);
  LRESULT OnRowsPublished(WPARAM wParam, LPARAM lParam);
  // The virtual list's display requests, answered from the published rows.
  void OnListGetDispInfoA(NMHDR* header, LRESULT* result);
  void OnListGetDispInfoW(NMHDR* header, LRESULT* result);
  // The virtual list's searches (typing a letter in it, LVM_FINDITEM).
  void OnListFindItemA(NMHDR* header, LRESULT* result);
  void OnListFindItemW(NMHDR* header, LRESULT* result);

  // Starts the worker for the folder selected in the tree (nothing when none is).
  void StartLoading();
  static DWORD WINAPI LoaderThreadProc(LPVOID dialog) noexcept;
  // On the worker thread: fills the list and the identifier array.
  void LoadMessageList() noexcept;
  void EndWithResult(int result) noexcept;
  // Shows the selected item's body; false (and string 132) when there is none to show.
  bool LoadItemPreview() noexcept;

 private:
  // Gives the list LVS_OWNERDATA: it shows the rows published by the worker.
  void MakeListVirtual() noexcept;
  // The please-wait window over `over`, created when missing, shown otherwise; it never
  // takes the focus or the activation.
  void ShowPleaseWait(HWND over) noexcept;
  // Hides and destroys the please-wait window, if it exists.
  void RemovePleaseWait() noexcept;
  // No item of the shown list can be chosen any more: the chosen message is emptied, OK
  // disabled, the preview reset and the list emptied.
  void ForgetListedRows() noexcept;
  // The list shows every row published so far and the progress bar their share.
  void ShowPublishedRows() noexcept;
  // The end of a load on the user-interface thread: the rows, the progress bar, the
  // column widths and the please-wait window.
  void FinishLoad() noexcept;
  // Each column as wide as its widest text in the list's font.
  void FitColumns() noexcept;
  // The first published row from `start` on (round to the start with LVFI_WRAP) whose
  // subject is `text` (with LVFI_PARTIAL: begins with it), ignoring case; -1 when none.
  int FindRow(int start, const char* text, UINT flags) const noexcept;
  // True while the list may show rows of the current load (no reload is pending).
  bool RowsAreCurrent() const noexcept { return !TestEvent(m_events, evReload); }
  // Waits for the ended worker's thread and closes its handle (user-interface thread).
  void JoinWorker() noexcept;

  CComPtr<IMAPISession> m_session;
  CStringA m_folder;
  CEntryIdBuffer m_storeId;
  CEntryIdBuffer m_folderId;
  CEntryIdBuffer m_messageId;
  // The identifiers and texts of the listed items (row i for list item i).
  CMessageRows m_rows;
  // The number of the current load, carried by the worker's notices so that notices of
  // an earlier load are ignored.
  WPARAM m_load = 0;
  std::atomic<bool> m_publishPending{false};
  ULONG m_total = 0;
  // The worker's thread handle, owned and closed by the user-interface thread; the worker
  // clears m_workerRunning as its last use of the dialog.
  Platform::UniqueKernelHandle m_worker;
  std::atomic<bool> m_workerRunning{false};
  volatile LONG m_events = 0;

  COrvMAPITreeCtrl m_tree;
  CListCtrl m_list;
  CButton m_btnOK;
  CProgressCtrl m_progress;
  CPleaseWaitDlg m_pleaseWait;
  COleRichEditCtrl m_preview;
};
