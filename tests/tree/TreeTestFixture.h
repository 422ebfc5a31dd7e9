#pragma once
// The folder tree control in a dialog of its own, over the stand-in provider: the fixture
// builders, the test dialog and the test class that every windowed tree test uses. After
// every test the provider holds nothing of ours.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "TreeTestIds.h"
#include "mapi/MAPISession.h"
#include "platform/CommonControls.h"
#include "platform/Dialog.h"
#include "mapi32/ProviderAccounting.h"
#include "standins/mapi32/StandinMapi.h"
#include "uidriver/UiDriver.h"

namespace TreeTesting {

using nlohmann::json;

inline constexpr char kCaption[] = "Folder tree test";

// Entry IDs the fixtures give explicitly (32 bytes, in the provider's layout).
inline std::string Id(char kind, int n) {
  char id[80];
  snprintf(id, sizeof(id),
           "00000000"
           "11223344556677889900AABBCCDDEEFF"
           "%02X000000"
           "%016X",
           kind, n);
  return id;
}
inline const std::string kMailboxId = Id('S', 1);
inline const std::string kArchiveId = Id('S', 2);

inline std::vector<BYTE> Bytes(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::vector<BYTE> Bytes(const CEntryIdBuffer& id) {
  return std::vector<BYTE>(id.Bytes(), id.Bytes() + id.Count());
}

// An SBinary over bytes that outlive it.
inline SBinary Bin(std::vector<BYTE>& bytes) { return SBinary{static_cast<ULONG>(bytes.size()), bytes.data()}; }

inline json Folder(const std::string& name, const std::string& containerClass = "IPF.Note",
                   json children = json::array()) {
  json f = {{"name", name}, {"folders", children}};
  if (!containerClass.empty()) f["containerClass"] = containerClass;
  return f;
}

inline json Store(const std::string& name, bool isDefault, const std::string& id, json folders) {
  return {{"name", name}, {"default", isDefault}, {"entryId", id}, {"folders", folders}};
}

inline size_t CountLines(const std::string& log, const std::string& start) {
  size_t count = 0;
  for (size_t pos = 0; pos < log.size();) {
    if (log.compare(pos, start.size(), start) == 0) ++count;
    const size_t end = log.find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return count;
}

// The test dialog: the tree (item 109), cleared and initialised as the message selection
// dialog does it, counting the parent's check notices.
class CTreeTestDlg : public CDialog {
 public:
  CTreeTestDlg(IMAPISession* session, ULONG mask) : CDialog(IDD_TREE_TEST), m_session(session), m_mask(mask) {}

  COrvMAPITreeCtrl m_tree;
  HRESULT m_initHr = E_PENDING;
  IMAPISession* Session() const { return m_session; }
  int m_userChecks = 0;
  // Run when the tree tells that it has taken the focus (NM_SETFOCUS).
  std::function<void()> m_onTreeFocus;

  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnMessage<&CTreeTestDlg::OnUserChecked>(WM_ORVTREE_USERCHECKED),
        Platform::OnNotify<&CTreeTestDlg::OnTreeSetFocus>(IDC_TEST_TREE, NM_SETFOCUS),
    };
    static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_TEST_TREE, m_tree); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_tree.Clear();
    m_initHr = m_tree.Initialize(m_session, m_mask);
    return TRUE;
  }

 private:
  LRESULT OnUserChecked(WPARAM, LPARAM) {
    ++m_userChecks;
    return 0;
  }
  void OnTreeSetFocus(NMHDR*, LRESULT* result) {
    *result = 0;
    if (m_onTreeFocus) m_onTreeFocus();
  }

  IMAPISession* m_session;
  ULONG m_mask;
};

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }

  void TearDown() override {
    Close();
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }

  // Loads the fixture and opens the dialog; the tree is initialised when this returns.
  void Open(const json& fixture, ULONG mask = ftAll) {
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    ui = std::make_unique<UiDriver::UiThread>([this, mask]() -> INT_PTR {
      Platform::EnsureDialogControls();
      COrvMAPISession session;
      CTreeTestDlg dlg(session.Session(), mask);
      dialog = &dlg;
      const INT_PTR result = dlg.DoModal();
      dialog = nullptr;
      return result;
    });
    HWND window = UiDriver::WaitForDialog(ui->Id(), kCaption);
    tree = UiDriver::WaitForControl(window, IDC_TEST_TREE);
  }

  void Close() {
    if (!ui) return;
    ui->Invoke([this] { dialog->EndDialog(IDCANCEL); });
    ui->Join();
    ui.reset();
  }

  // Runs fn on the dialog's thread, where the control lives.
  void Run(const std::function<void()>& fn) { ui->Invoke(fn); }
  // On the dialog's thread: handles what was posted to its windows so far.
  static void DispatchPosted() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }

  COrvMAPITreeCtrl& Tree() { return dialog->m_tree; }

  // The tree view's own messages (on the dialog's thread).
  BOOL Expand(HTREEITEM item, UINT code) { return TreeView_Expand(tree, item, code); }
  HTREEITEM RootItem() { return TreeView_GetRoot(tree); }
  HTREEITEM ParentItem(HTREEITEM item) { return TreeView_GetParent(tree, item); }
  UINT ItemCount() { return TreeView_GetCount(tree); }
  HIMAGELIST ImageList(int which) { return TreeView_GetImageList(tree, which); }
  std::string ItemText(HTREEITEM item) {
    char buffer[512] = {};
    TVITEMA tvi{};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = item;
    tvi.pszText = buffer;
    tvi.cchTextMax = sizeof(buffer);
    return TreeView_GetItem(tree, &tvi) ? std::string(buffer) : std::string();
  }

  // On the dialog's thread:
  std::vector<HTREEITEM> Children(HTREEITEM parent) {
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = parent ? Tree().GetChildItem(parent) : RootItem(); i; i = Tree().GetNextSiblingItem(i))
      items.push_back(i);
    return items;
  }
  std::vector<std::string> Texts(HTREEITEM parent) {
    std::vector<std::string> texts;
    for (HTREEITEM i : Children(parent)) texts.push_back(ItemText(i));
    return texts;
  }
  HTREEITEM Find(const std::vector<std::string>& path, bool expand = true) {
    HTREEITEM parent = nullptr;
    for (const std::string& name : path) {
      if (parent && expand) Expand(parent, TVE_EXPAND);
      HTREEITEM found = nullptr;
      for (HTREEITEM i : Children(parent))
        if (ItemText(i) == name) found = i;
      if (!found) return nullptr;
      parent = found;
    }
    return parent;
  }
  int Image(HTREEITEM item) {
    TVITEMA tvi{};
    tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_HANDLE;
    tvi.hItem = item;
    TreeView_GetItem(tree, &tvi);
    EXPECT_EQ(tvi.iImage, tvi.iSelectedImage);
    return tvi.iImage;
  }
  int ChildrenCount(HTREEITEM item) {
    TVITEMA tvi{};
    tvi.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tvi.hItem = item;
    TreeView_GetItem(tree, &tvi);
    return tvi.cChildren;
  }
  // Client points of an item (on the dialog's thread): the middle of its label, and a
  // point on its state icon (none: y = 0).
  RECT LabelRect(HTREEITEM item) {
    RECT rect{};
    std::memcpy(&rect, &item, sizeof item);  // TVM_GETITEMRECT takes the item in the rectangle
    EXPECT_TRUE(Tree().SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    return rect;
  }
  POINT LabelPoint(HTREEITEM item) {
    const RECT text = LabelRect(item);
    return {(text.left + text.right) / 2, (text.top + text.bottom) / 2};
  }
  POINT StateIconPoint(HTREEITEM item) {
    const RECT text = LabelRect(item);
    for (int x = text.left - 1; x >= 0; --x) {
      TVHITTESTINFO hit{};
      hit.pt = {x, (text.top + text.bottom) / 2};
      Tree().SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.hItem == item && (hit.flags & TVHT_ONITEMSTATEICON)) return hit.pt;
    }
    return {0, 0};
  }
  // Check-state notices the control posted to itself (taken from the queue).
  int TakeStateNotices() {
    int count = 0;
    MSG msg;
    while (::PeekMessageA(&msg, Tree().m_hWnd, WM_ORVTREE_CHECKSTATECHANGED, WM_ORVTREE_CHECKSTATECHANGED, PM_REMOVE))
      ++count;
    return count;
  }

  StandinMapiApi mapi;
  UiDriver::MessageBoxRecorder boxes;
  std::unique_ptr<UiDriver::UiThread> ui;
  CTreeTestDlg* dialog = nullptr;
  HWND tree = nullptr;
};

// Mailbox / A (A1, A2 / A2x), B.
inline json CheckFixture() {
  return {{"stores",
           {Store("Mailbox", true, kMailboxId,
                  {Folder("A", "IPF.Note", {Folder("A1"), Folder("A2", "IPF.Note", {Folder("A2x")})}), Folder("B")})}}};
}

}  // namespace TreeTesting
