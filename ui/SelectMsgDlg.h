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
#include "macro/EntryIdBuffer.h"
#include "macro/MapiHeaders.h"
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
// Sent by the worker once the folder's rows are counted: the please-wait window goes.
constexpr UINT WM_SELECTMSG_ROWSCOUNTED = WM_APP + 0x7C;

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

  // Starts the worker for the folder selected in the tree (nothing when none is).
  void StartLoading();
  static DWORD WINAPI LoaderThreadProc(LPVOID dialog) noexcept;
  // On the worker thread: fills the list and the identifier array.
  void LoadMessageList() noexcept;
  void EndWithResult(int result) noexcept;
  // Shows the selected item's body; false (and string 132) when there is none to show.
  bool LoadItemPreview() noexcept;

 private:
  // The please-wait window over `over`, created when missing, shown otherwise.
  void ShowPleaseWait(HWND over) noexcept;
  // Waits for the ended worker's thread and closes its handle (user-interface thread).
  void JoinWorker() noexcept;

  CComPtr<IMAPISession> m_session;
  CStringA m_folder;
  CEntryIdBuffer m_storeId;
  CEntryIdBuffer m_folderId;
  CEntryIdBuffer m_messageId;
  CEntryIdArray m_messageIds;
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
