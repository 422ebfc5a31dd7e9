// The folder tree control in a dialog of its own, over the stand-in provider: stores and
// their order, on-demand loading, folder types and images, item records, error reports,
// check states and the lookup of folders by entry IDs. After every test the provider
// holds nothing of ours.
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
#include "macro/MAPISession.h"
#include "platform/CommonControls.h"
#include "platform/Dialog.h"
#include "standins/mapi32/StandinMapi.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;

namespace {

constexpr char kCaption[] = "Folder tree test";

// Entry IDs the fixtures give explicitly (32 bytes, in the provider's layout).
std::string Id(char kind, int n) {
  char id[80];
  snprintf(id, sizeof(id), "00000000" "11223344556677889900AABBCCDDEEFF" "%02X000000" "%016X", kind, n);
  return id;
}
const std::string kMailboxId = Id('S', 1);
const std::string kArchiveId = Id('S', 2);

std::vector<BYTE> Bytes(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<BYTE> Bytes(const CEntryIdBuffer& id) { return std::vector<BYTE>(id.Bytes(), id.Bytes() + id.Count()); }

// An SBinary over bytes that outlive it.
SBinary Bin(std::vector<BYTE>& bytes) { return SBinary{static_cast<ULONG>(bytes.size()), bytes.data()}; }

json Folder(const std::string& name, const std::string& containerClass = "IPF.Note", json children = json::array()) {
  json f = {{"name", name}, {"folders", children}};
  if (!containerClass.empty()) f["containerClass"] = containerClass;
  return f;
}

json Store(const std::string& name, bool isDefault, const std::string& id, json folders) {
  return {{"name", name}, {"default", isDefault}, {"entryId", id}, {"folders", folders}};
}

size_t CountLines(const std::string& log, const std::string& start) {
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

  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnMessage<&CTreeTestDlg::OnUserChecked>(WM_ORVTREE_USERCHECKED),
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

  IMAPISession* m_session;
  ULONG m_mask;
};

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }

  void TearDown() override {
    Close();
    const StandinMapiCounts c = mapi.Counts();
    EXPECT_EQ(c.liveObjects, 0);
    EXPECT_EQ(c.liveBuffers, 0);
    EXPECT_EQ(c.initializeBalance, 0);
    EXPECT_EQ(c.badFrees, 0);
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

  COrvMAPITreeCtrl& Tree() { return dialog->m_tree; }

  // On the dialog's thread:
  std::vector<HTREEITEM> Children(HTREEITEM parent) {
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = parent ? Tree().GetChildItem(parent) : Tree().GetRootItem(); i; i = Tree().GetNextSiblingItem(i))
      items.push_back(i);
    return items;
  }
  std::vector<std::string> Texts(HTREEITEM parent) {
    std::vector<std::string> texts;
    for (HTREEITEM i : Children(parent)) texts.push_back(Tree().GetItemText(i).str());
    return texts;
  }
  HTREEITEM Find(const std::vector<std::string>& path, bool expand = true) {
    HTREEITEM parent = nullptr;
    for (const std::string& name : path) {
      if (parent && expand) Tree().Expand(parent, TVE_EXPAND);
      HTREEITEM found = nullptr;
      for (HTREEITEM i : Children(parent))
        if (Tree().GetItemText(i).str() == name) found = i;
      if (!found) return nullptr;
      parent = found;
    }
    return parent;
  }
  int Image(HTREEITEM item) {
    TVITEMA tvi{};
    tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_HANDLE;
    tvi.hItem = item;
    Tree().GetItem(&tvi);
    EXPECT_EQ(tvi.iImage, tvi.iSelectedImage);
    return tvi.iImage;
  }
  int ChildrenCount(HTREEITEM item) {
    TVITEMA tvi{};
    tvi.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tvi.hItem = item;
    Tree().GetItem(&tvi);
    return tvi.cChildren;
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

// --- Stores ----------------------------------------------------------------------------

TEST_F(TreeTest, DefaultStoreComesFirstThenOthersByNameIgnoringCase) {
  Open({{"stores",
         {Store("beta", false, Id('S', 3), json::array()), Store("Zeta Mailbox", true, kMailboxId, {Folder("Inbox")}),
          Store("Archive", false, kArchiveId, json::array())}}});
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, S_OK);
    EXPECT_EQ(Texts(nullptr), (std::vector<std::string>{"Zeta Mailbox", "Archive", "beta"}));
    const std::vector<HTREEITEM> roots = Children(nullptr);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(Image(roots[0]), fiDefaultStore);
    EXPECT_EQ(Image(roots[1]), fiStore);
    const FolderItemData* root = Tree().GetFolderItemData(roots[0]);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Path, "\\\\Zeta Mailbox");
    EXPECT_EQ(root->FolderType, ftMail);
    EXPECT_EQ(root->SpecialType, sfDefaultStore);
    EXPECT_EQ(Bytes(root->StoreEntryID), Bytes(kMailboxId));
    EXPECT_EQ(root->TreeItem, roots[0]);
    EXPECT_FALSE(root->ChildrenLoaded);
    EXPECT_EQ(Tree().GetCheckState(roots[0]), csNone);  // roots have no box
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(TreeRootOrder, CompareRootItems) {
  FolderItemData def, archive, archiveUpper, zeta, otherDefault;
  def.SpecialType = sfDefaultStore;
  def.DisplayName = "zzz";
  otherDefault.SpecialType = sfDefaultStore;
  otherDefault.DisplayName = "aaa";
  archive.DisplayName = "archive";
  archiveUpper.DisplayName = "Archive";
  zeta.DisplayName = "Zeta";
  struct Case {
    const FolderItemData* a;
    const FolderItemData* b;
    int expected;
  } cases[] = {
      {&def, &archive, -1}, {&archive, &def, 1},   {&archive, &archiveUpper, 0}, {&archive, &zeta, -1},
      {&zeta, &archive, 1}, {nullptr, &zeta, 0},   {&zeta, nullptr, 0},
      // Two default stores order by name (a consistent order for the sort).
      {&def, &otherDefault, 1}, {&otherDefault, &def, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(COrvMAPITreeCtrl::CompareRootItems(c.a, c.b), c.expected);
}

TEST_F(TreeTest, SessionWithoutStoresLeavesTheTreeEmpty) {
  Open({{"stores", json::array()}});
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, S_OK);
    EXPECT_EQ(Tree().GetCount(), 0u);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

// --- Loading on demand -----------------------------------------------------------------

TEST_F(TreeTest, SubfoldersAreReadOnFirstExpansionOnlyAndSorted) {
  json leaf = Folder("Leaf");
  leaf["subfolders"] = false;
  Open({{"stores", {Store("Mailbox", true, kMailboxId,
                          {Folder("Projects", "IPF.Note", {Folder("b"), Folder("a")}), Folder("Inbox"), leaf})}}});
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), 0u) << "nothing is read before an expansion";
  Run([&] {
    HTREEITEM root = Find({"Mailbox"});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ChildrenCount(root), 1);
    EXPECT_TRUE(Children(root).empty());
    Tree().Expand(root, TVE_EXPAND);
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Inbox", "Leaf", "Projects"}));
    EXPECT_TRUE(Tree().GetFolderItemData(root)->ChildrenLoaded);
    EXPECT_EQ(ChildrenCount(Find({"Mailbox", "Leaf"}, false)), 0) << "PR_SUBFOLDERS false: no button";
    EXPECT_EQ(ChildrenCount(Find({"Mailbox", "Projects"}, false)), 1);
    Tree().Expand(root, TVE_COLLAPSE);
    Tree().Expand(root, TVE_EXPAND);
  });
  const std::string log = mapi.CallLog();
  EXPECT_EQ(CountLines(log, "GetHierarchyTable"), 1u) << log;
  EXPECT_EQ(CountLines(log, "GetHierarchyTable Mailbox:subtree"), 1u) << log;
  Run([&] {
    HTREEITEM projects = Find({"Mailbox", "Projects"});
    Tree().Expand(projects, TVE_EXPAND);
    EXPECT_EQ(Texts(projects), (std::vector<std::string>{"a", "b"}));
  });
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), 2u);
  Run([&] { EXPECT_EQ(Tree().Clear(), S_OK); });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, ClearThenInitializeRebuildsTheSameTree) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")}), Store("Archive", false, kArchiveId, {})}}});
  Run([&] {
    const HIMAGELIST normal = Tree().GetImageList(TVSIL_NORMAL);
    const HIMAGELIST state = Tree().GetImageList(TVSIL_STATE);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(normal), 26);
    EXPECT_EQ(ImageList_GetImageCount(state), 8);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(state, &cx, &cy);
    EXPECT_EQ(cx, 13);
    EXPECT_EQ(cy, 13);
    ASSERT_NE(Find({"Mailbox", "Inbox"}), nullptr);
    const std::vector<std::string> roots = Texts(nullptr);
    EXPECT_EQ(Tree().Clear(), S_OK);
    EXPECT_EQ(Tree().GetCount(), 0u);
    EXPECT_EQ(Tree().Initialize(dialog->Session(), ftAll), S_OK);
    EXPECT_EQ(Texts(nullptr), roots);
    EXPECT_EQ(Tree().GetImageList(TVSIL_NORMAL), normal) << "image lists are made once";
    EXPECT_EQ(Tree().GetImageList(TVSIL_STATE), state);
    EXPECT_NE(Find({"Mailbox", "Inbox"}), nullptr) << "subfolders load again";
    EXPECT_EQ(Tree().Initialize(nullptr, ftAll), E_INVALIDARG);
  });
  EXPECT_EQ(boxes.Count(), 0u) << "an invalid argument is silent";
}

// --- Folder types, special folders, images --------------------------------------------

TEST(TreeFolderType, ContainerClassPrefixes) {
  struct Case {
    const char* containerClass;
    ULONG type;
  } cases[] = {
      {"IPF.Note", ftMail},          {"IPF.Note.Custom", ftMail},         {"ipf.note", ftOther},
      {"IPF.Task", ftTask},          {"IPF.StickyNote", ftStickyNote},    {"IPF.Appointment", ftAppointment},
      {"IPF.Contact.Other", ftContact}, {"IPF.Journal", ftJournal},       {"IPF.Not", ftOther},
      {"", ftOther},                 {" IPF.Note", ftOther},              {"IPF.Imap", ftOther},
  };
  for (const Case& c : cases) {
    ULONG type = 0;
    EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderType(c.containerClass, &type), S_OK);
    EXPECT_EQ(type, c.type) << c.containerClass;
  }
  ULONG type = 0;
  EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderType(nullptr, &type), E_INVALIDARG);
}

TEST(TreeFolderKey, Crc32OfBothEntryIds) {
  std::vector<BYTE> store{'1', '2', '3', '4'}, folder{'5', '6', '7', '8', '9'}, empty;
  ULONG key = 0;
  EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(store), Bin(folder), &key), S_OK);
  EXPECT_EQ(key, 0xCBF43926u);
  std::vector<BYTE> nine{'1', '2', '3', '4', '5', '6', '7', '8'}, last{'9'};
  EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(nine), Bin(last), &key), S_OK);
  EXPECT_EQ(key, 0xCBF43926u) << "no separator between the two";
  EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(store), SBinary{0, folder.data()}, &key), E_INVALIDARG);
  EXPECT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(store), Bin(folder), nullptr), E_INVALIDARG);
}

json TypesFixture() {
  auto special = [](const std::string& name, const std::string& kind) {
    json f = Folder(name);
    f["special"] = kind;
    return f;
  };
  return {{"stores",
           {Store("Mailbox", true, kMailboxId,
                  {special("Inbox", "inbox"), special("Outbox", "outbox"), special("Sent Items", "sent"),
                   special("Deleted Items", "deleted"), special("Drafts", "drafts"), Folder("Mail"),
                   Folder("Plain", ""), Folder("Odd", "ipf.note"), Folder("Calendar", "IPF.Appointment"),
                   Folder("Contacts", "IPF.Contact.Other"), Folder("Tasks", "IPF.Task"),
                   Folder("Journal", "IPF.Journal"), Folder("Notes", "IPF.StickyNote")}),
            Store("Archive", false, kArchiveId, {})}}};
}

struct ImageCase {
  const char* folder;
  ULONG type;
  ULONG special;
  int image;  // with every type selectable
};
const ImageCase kImageCases[] = {
    {"Inbox", ftMail, sfInbox, 1},         {"Outbox", ftMail, sfOutbox, 5},     {"Sent Items", ftMail, sfSentItems, 9},
    {"Deleted Items", ftMail, sfDeletedItems, 10}, {"Drafts", ftMail, sfDrafts, 12}, {"Mail", ftMail, 0, 0},
    {"Plain", ftOther, 0, 0},              {"Odd", ftOther, 0, 0},              {"Calendar", ftAppointment, 0, 6},
    {"Contacts", ftContact, 0, 7},         {"Tasks", ftTask, 0, 3},             {"Journal", ftJournal, 0, 2},
    {"Notes", ftStickyNote, 0, 4},
};

TEST_F(TreeTest, FolderTypesAndSpecialFoldersChooseTheImages) {
  Open(TypesFixture());
  Run([&] {
    for (const ImageCase& c : kImageCases) {
      SCOPED_TRACE(c.folder);
      HTREEITEM item = Find({"Mailbox", c.folder});
      ASSERT_NE(item, nullptr);
      const FolderItemData* record = Tree().GetFolderItemData(item);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->FolderType, c.type);
      EXPECT_EQ(record->SpecialType, c.special);
      EXPECT_EQ(Image(item), c.image);
      EXPECT_EQ(Tree().GetCheckState(item), csNone);
    }
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, ExcludedTypesShowGreyedImages) {
  Open(TypesFixture(), ftContact);  // only contact folders selectable
  Run([&] {
    for (const ImageCase& c : kImageCases) {
      SCOPED_TRACE(c.folder);
      HTREEITEM item = Find({"Mailbox", c.folder});
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(Image(item), c.type == ftContact ? c.image : c.image + kOrvGreyedImageOffset);
      EXPECT_EQ(Tree().IsFolderTypeDisabled(c.type), c.type != ftContact);
    }
    EXPECT_EQ(Image(Find({"Mailbox"})), fiDefaultStore + kOrvGreyedImageOffset);
    EXPECT_EQ(Image(Find({"Archive"})), fiStore + kOrvGreyedImageOffset);
  });
}

TEST_F(TreeTest, SelectedItemCarriesItsStoreFolderAndPath) {
  json sub = Folder("Sub");
  sub["entryId"] = Id('F', 2);
  json inbox = Folder("Inbox", "IPF.Note", {sub});
  inbox["entryId"] = Id('F', 1);
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {inbox})}}});
  const HTREEITEM item = UiDriver::FindTreeItem(tree, {"Mailbox", "Inbox", "Sub"});
  ASSERT_NE(item, nullptr);
  UiDriver::SelectTreeItem(tree, item);
  Run([&] {
    const FolderItemData* record = Tree().GetFolderItemData(Tree().GetSelectedItem());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->TreeItem, item);
    EXPECT_EQ(record->DisplayName, "Sub");
    EXPECT_EQ(record->Path, "\\\\Mailbox\\Inbox\\Sub");
    EXPECT_EQ(Bytes(record->EntryID), Bytes(Id('F', 2)));
    EXPECT_EQ(Bytes(record->StoreEntryID), Bytes(kMailboxId));
    ULONG key = 0;
    std::vector<BYTE> s = Bytes(kMailboxId), f = Bytes(Id('F', 2));
    ASSERT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(s), Bin(f), &key), S_OK);
    EXPECT_EQ(record->Key, key);
    EXPECT_EQ(Tree().GetFolderItemData(Find({"Mailbox", "Inbox"}, false))->Path, "\\\\Mailbox\\Inbox");
  });
}

// --- Errors ----------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  json fault;          // a fault entry, or null
  json storeProps;     // overrides on the Archive store object
  std::vector<std::string> roots;
  std::vector<std::pair<std::string, std::string>> boxes;  // caption, a part of the text
};

TEST_F(TreeTest, StoreFailuresAreReportedOnceAndSpareTheOtherStores) {
  const ErrorCase cases[] = {
      {"store not found", {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_NOT_FOUND"}}, json(),
       {"Mailbox"}, {}},
      {"one provider failing", {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_FAILONEPROVIDER"}},
       json(), {"Mailbox"}, {}},
      {"store refused",
       {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_NO_ACCESS"}, {"text", "Archive is locked"}},
       json(), {"Mailbox"},
       {{"MAPI Error", "MAPI: Code: MAPI_E_NO_ACCESS\r\nAdditional: MAPIError: Archive is locked"},
        {"MAPI Error", "Function: OpenMsgStore"}}},
      {"display name missing", json(), {{"PR_DISPLAY_NAME", {{"error", "MAPI_E_NOT_FOUND"}}}}, {"Mailbox"},
       {{"Error", "Code: 0x80040301 Additional: PR_DISPLAY_NAME"}}},
      {"subtree missing", json(), {{"PR_IPM_SUBTREE_ENTRYID", {{"error", "MAPI_E_NOT_FOUND"}}}}, {"Mailbox"},
       {{"Error", "Code: 0x80040301 Additional: PR_IPM_SUBTREE_ENTRYID"}}},
      {"store entry ID missing: no special folders, the store still shows", json(),
       {{"PR_ENTRYID", {{"error", "MAPI_E_NOT_FOUND"}}}}, {"Mailbox", "Archive"},
       {{"Error", "Code: 0x80040301 Additional: PR_ENTRYID"}}},
      {"first GetProps fails: no special folders, the store still shows",
       {{"call", "GetProps"}, {"object", "Archive"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "once"}}, json(),
       {"Mailbox", "Archive"}, {{"MAPI Error", "MAPI: Code: MAPI_E_CALL_FAILED"}}},
      {"subtree cannot be opened: left out silently",
       {{"call", "OpenEntry"}, {"object", "Archive:subtree"}, {"hr", "MAPI_E_NO_ACCESS"}}, json(), {"Mailbox"}, {}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    json archive = Store("Archive", false, kArchiveId, {Folder("Old")});
    if (!c.storeProps.is_null()) archive["props"] = c.storeProps;
    json fixture = {{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")}), archive}}};
    if (!c.fault.is_null()) fixture["faults"] = {c.fault};
    const size_t before = boxes.Count();
    Open(fixture);
    Run([&] {
      EXPECT_EQ(dialog->m_initHr, S_OK);
      EXPECT_EQ(Texts(nullptr), c.roots);
    });
    Close();
    const std::vector<UiDriver::BoxRecord> shown = boxes.Boxes();
    ASSERT_EQ(shown.size() - before, c.boxes.empty() ? 0u : 1u);
    for (const auto& [caption, part] : c.boxes) {
      const UiDriver::BoxRecord& box = shown.back();
      EXPECT_EQ(box.caption, caption);
      EXPECT_NE(box.text.find(part), std::string::npos) << box.text;
      EXPECT_EQ(box.owner, nullptr);
      EXPECT_EQ(box.flags & (MB_ICONERROR | MB_TYPEMASK), UINT(MB_ICONERROR | MB_OK));
    }
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
  }
}

TEST_F(TreeTest, StoresTableFailureBecomesInitializesResult) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {})}},
        {"faults", {{{"call", "GetMsgStoresTable"}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}}}}});
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Tree().GetCount(), 0u);
  });
  ASSERT_EQ(boxes.Count(), 1u) << "reported once, where it happened";
  EXPECT_EQ(boxes.Boxes()[0].caption, "MAPI Error");
  EXPECT_NE(boxes.Boxes()[0].text.find("Function: GetMsgStoresTable"), std::string::npos);
}

TEST_F(TreeTest, FolderFailuresSpareTheirSiblings) {
  struct Case {
    const char* name;
    json fault;
    json badProps;  // on folder "Bad"
    std::vector<std::string> children;
    const char* caption;  // nullptr: no box
    const char* part;
  } cases[] = {
      {"hierarchy table refused", {{"call", "GetHierarchyTable"}, {"object", "Mailbox:subtree"}, {"hr", "MAPI_E_NO_ACCESS"}},
       json(), {}, "MAPI Error", "Function: GetHierarchyTable"},
      {"rows refused", {{"call", "QueryRows"}, {"object", "Mailbox:subtree"}, {"hr", "MAPI_E_CALL_FAILED"}}, json(), {},
       "MAPI Error", "Function: HrQueryAllRows"},
      {"folder cannot be opened", {{"call", "OpenEntry"}, {"object", "Mailbox/Bad"}, {"hr", "MAPI_E_NO_ACCESS"}},
       json(), {"Good", "Other"}, nullptr, nullptr},
      {"folder name missing", json(), {{"PR_DISPLAY_NAME", {{"error", "MAPI_E_NOT_FOUND"}}}}, {"Good", "Other"},
       "Error", "Code: 0x80040301 Additional: PR_DISPLAY_NAME"},
      {"folder's properties refused", {{"call", "GetProps"}, {"object", "Mailbox/Bad"}, {"hr", "MAPI_E_CALL_FAILED"}},
       json(), {"Good", "Other"}, "MAPI Error", "MAPI: Code: MAPI_E_CALL_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json bad = Folder("Bad");
    if (!c.badProps.is_null()) bad["props"] = c.badProps;
    json fixture = {{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Good"), bad, Folder("Other")})}}};
    if (!c.fault.is_null()) fixture["faults"] = {c.fault};
    const size_t before = boxes.Count();
    Open(fixture);
    Run([&] {
      HTREEITEM root = Find({"Mailbox"});
      ASSERT_NE(root, nullptr);
      Tree().Expand(root, TVE_EXPAND);
      EXPECT_EQ(Texts(root), c.children);
    });
    Close();
    const std::vector<UiDriver::BoxRecord> shown = boxes.Boxes();
    ASSERT_EQ(shown.size() - before, c.caption ? 1u : 0u);
    if (c.caption) {
      EXPECT_EQ(shown.back().caption, c.caption);
      EXPECT_NE(shown.back().text.find(c.part), std::string::npos) << shown.back().text;
    }
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
  }
}

TEST_F(TreeTest, InvalidArgumentsAreSilent) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")})}}});
  Run([&] {
    std::vector<BYTE> id = Bytes(kMailboxId);
    int image = 0;
    HTREEITEM item = nullptr;
    EXPECT_EQ(Tree().LoadMsgStorage(SBinary{0, nullptr}, TRUE), E_INVALIDARG);
    EXPECT_EQ(Tree().AppendSpecialFolders(nullptr), E_INVALIDARG);
    EXPECT_EQ(Tree().UpdateChildFolders(nullptr), E_INVALIDARG);
    EXPECT_EQ(Tree().InsertFolder(nullptr, nullptr, Bin(id)), E_INVALIDARG);
    EXPECT_EQ(Tree().GetFolderImage(nullptr, &image), E_INVALIDARG);
    EXPECT_EQ(Tree().ForceLoadFolder(Bin(id), SBinary{0, nullptr}, &item), E_INVALIDARG);
    EXPECT_EQ(Tree().LoadChildrenFoldersRecursive(nullptr), E_INVALIDARG);
    EXPECT_EQ(Tree().LoadMsgStorage(Bin(id), TRUE), S_FALSE) << "shown already";
    EXPECT_EQ(Tree().GetCount(), 1u);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

// --- Check states ----------------------------------------------------------------------

// Mailbox / A (A1, A2 / A2x), B.
json CheckFixture() {
  return {{"stores",
           {Store("Mailbox", true, kMailboxId,
                  {Folder("A", "IPF.Note", {Folder("A1"), Folder("A2", "IPF.Note", {Folder("A2x")})}), Folder("B")})}}};
}

TEST_F(TreeTest, ToggleCyclesAndSpreadsToLoadedSubfolders) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    ASSERT_NE(a, nullptr);
    // Subfolders not loaded: the folder alone is selected first.
    ASSERT_TRUE(Tree().SetCheckState(a, csUnchecked));
    EXPECT_EQ(TakeStateNotices(), 1);
    EXPECT_TRUE(Tree().SetCheckState(a, csUnchecked));
    EXPECT_EQ(TakeStateNotices(), 0) << "an equal state posts nothing";
    for (int expected : {csPartial, csChecked, csUnchecked}) {
      EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
      EXPECT_EQ(Tree().GetCheckState(a), expected);
    }
    // Loaded subfolders: the second toggle sets every loaded descendant, the third clears them.
    Tree().Expand(a, TVE_EXPAND);
    HTREEITEM a2 = Find({"Mailbox", "A", "A2"});
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    HTREEITEM a2x = Find({"Mailbox", "A", "A2", "A2x"});
    for (HTREEITEM i : {a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csNone) << "unchecked parent: no box";
    TakeStateNotices();
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    for (HTREEITEM i : {a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csChecked);
    EXPECT_EQ(TakeStateNotices(), 5) << "A twice, A1, A2, A2x";
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    for (HTREEITEM i : {a, a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csUnchecked);
    EXPECT_FALSE(Tree().ChangeCheckState(nullptr, caToggle));
  });
}

TEST_F(TreeTest, ChildChangesRecalculateTheParents) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    Tree().SetCheckState(a, csUnchecked);
    Tree().ChangeCheckState(a, caCheckAll);  // A = 3
    Tree().Expand(a, TVE_EXPAND);             // A1, A2 inherit 3
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    HTREEITEM a2 = Find({"Mailbox", "A", "A2"}, false);
    ASSERT_EQ(Tree().GetCheckState(a1), csChecked);
    ASSERT_EQ(Tree().GetCheckState(a2), csChecked);
    EXPECT_GT(TakeStateNotices(), 0) << "inherited states are announced";
    HTREEITEM a2x = Find({"Mailbox", "A", "A2", "A2x"});
    ASSERT_EQ(Tree().GetCheckState(a2x), csChecked);

    // Unchecking the folder itself of A2 (its child stays): A2 4, A becomes 2.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caUncheck));
    EXPECT_EQ(Tree().GetCheckState(a2), csSubfoldersOnly);
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    // Checking A2 again makes it full, and A with it.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caCheck));
    EXPECT_EQ(Tree().GetCheckState(a2), csChecked);
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    // Unchecking one leaf child of a full folder: 2; checking it again: 3.
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caUncheck));
    EXPECT_EQ(Tree().GetCheckState(a1), csUnchecked);
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caCheck));
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    // Clearing everything below A while A stays selected.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caUncheckAll));
    EXPECT_EQ(Tree().GetCheckState(a2x), csUnchecked);
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
  });
}

TEST_F(TreeTest, DisabledFolderFollowsItsSubfolders) {
  // Only mail folders selectable: "People" (contacts) is disabled, with mail subfolders.
  json fixture = {{"stores",
                   {Store("Mailbox", true, kMailboxId,
                          {Folder("People", "IPF.Contact", {Folder("P1"), Folder("P2"), Folder("Cards", "IPF.Contact")}),
                           Folder("Leaf contacts", "IPF.Contact")})}}};
  fixture["stores"][0]["folders"][0]["folders"][2]["subfolders"] = false;
  fixture["stores"][0]["folders"][1]["subfolders"] = false;
  Open(fixture, ftMail);
  Run([&] {
    HTREEITEM people = Find({"Mailbox", "People"});
    HTREEITEM leaf = Find({"Mailbox", "Leaf contacts"}, false);
    Tree().SetCheckState(leaf, csUnchecked);
    EXPECT_FALSE(Tree().ChangeCheckState(leaf, caToggle)) << "a disabled folder without subfolders never changes";
    EXPECT_EQ(Tree().GetCheckState(leaf), csUnchecked);

    Tree().SetCheckState(people, csUnchecked);
    Tree().Expand(people, TVE_EXPAND);
    HTREEITEM p1 = Find({"Mailbox", "People", "P1"}, false);
    HTREEITEM p2 = Find({"Mailbox", "People", "P2"}, false);
    HTREEITEM cards = Find({"Mailbox", "People", "Cards"}, false);
    for (HTREEITEM i : {p1, p2}) Tree().SetCheckState(i, csUnchecked);
    EXPECT_EQ(Tree().GetCheckState(cards), csNone);

    EXPECT_TRUE(Tree().ChangeCheckState(p1, caCheck));
    EXPECT_EQ(Tree().GetCheckState(people), csSubfoldersOnly);
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caCheck));
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked) << "all active subfolders fully selected";
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caCheckAll));
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked);
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caUncheck));
    EXPECT_EQ(Tree().GetCheckState(people), csSubfoldersOnly);
    EXPECT_TRUE(Tree().ChangeCheckState(p1, caUncheck));
    EXPECT_EQ(Tree().GetCheckState(people), csUnchecked);
    // A toggle of the disabled folder selects every subfolder that can carry a box.
    EXPECT_TRUE(Tree().ChangeCheckState(people, caToggle));
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked);
    EXPECT_EQ(Tree().GetCheckState(p1), csChecked);
    EXPECT_EQ(Tree().GetCheckState(cards), csNone) << "a disabled leaf gets no box";
  });
}

TEST_F(TreeTest, MouseAndSpaceToggleAndTellTheParent) {
  Open(CheckFixture());
  HTREEITEM b = nullptr, a = nullptr;
  POINT box{};
  Run([&] {
    b = Find({"Mailbox", "B"});
    a = Find({"Mailbox", "A"}, false);
    Tree().SetCheckState(b, csUnchecked);
    RECT text{};
    std::memcpy(&text, &b, sizeof b);  // TVM_GETITEMRECT takes the item in the rectangle's first bytes
    ASSERT_TRUE(Tree().SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text)));
    for (int x = text.left - 1; x >= 0; --x) {
      TVHITTESTINFO hit{};
      hit.pt = {x, (text.top + text.bottom) / 2};
      Tree().SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.hItem == b && (hit.flags & TVHT_ONITEMSTATEICON)) {
        box = hit.pt;
        break;
      }
    }
    ASSERT_GT(box.y, 0) << "no state icon found";
    Tree().SelectItem(a);
  });
  const LPARAM at = MAKELPARAM(box.x, box.y);
  UiDriver::Send(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
  UiDriver::Send(tree, WM_LBUTTONUP, 0, at);
  Run([&] {
    EXPECT_EQ(Tree().GetCheckState(b), csChecked) << "a leaf: checked at once";
    EXPECT_EQ(Tree().GetSelectedItem(), a) << "a click on the box does not select";
  });
  UiDriver::Send(tree, WM_RBUTTONDOWN, MK_RBUTTON, at);
  Run([&] { EXPECT_EQ(Tree().GetCheckState(b), csUnchecked); });
  // Space on the selected item, which has no box: nothing changes, the parent is told.
  UiDriver::Send(tree, WM_KEYDOWN, VK_SPACE, 0);
  Run([&] {
    EXPECT_EQ(Tree().GetCheckState(a), csNone);
    EXPECT_EQ(dialog->m_userChecks, 3);
  });
}

// --- Folder lookup ---------------------------------------------------------------------

// Mailbox / L1 / L2 / L3 with explicit IDs, and Other / O1.
json DeepFixture(bool otherTableForm = false) {
  json l3 = Folder("L3");
  l3["entryId"] = Id('F', 3);
  json l2 = Folder("L2", "IPF.Note", {l3});
  l2["entryId"] = Id('F', 2);
  json l1 = Folder("L1", "IPF.Note", {l2});
  l1["entryId"] = Id('F', 1);
  json store = Store("Mailbox", true, kMailboxId, {l1, Folder("Other", "IPF.Note", {Folder("O1")})});
  if (otherTableForm) store["tableEntryId"] = Id('S', 9);
  return {{"stores", {store}}};
}

TEST_F(TreeTest, ForceLoadFolderLoadsTheAncestorsWithoutExpanding) {
  Open(DeepFixture());
  std::vector<BYTE> store = Bytes(kMailboxId), l3 = Bytes(Id('F', 3)), l2 = Bytes(Id('F', 2));
  mapi.ClearCallLog();
  Run([&] {
    ULONG flags = 0xFF;
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(l3), &flags), MAPI_E_NOT_FOUND) << "nothing is loaded";
    HTREEITEM item = nullptr;
    ASSERT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(l3), &item), S_OK);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Tree().GetItemText(item), "L3");
    EXPECT_EQ(Tree().GetFolderItemData(item)->Path, "\\\\Mailbox\\L1\\L2\\L3");
    for (HTREEITEM i = Tree().GetParentItem(item); i; i = Tree().GetParentItem(i))
      EXPECT_EQ(Tree().GetItemState(i, TVIS_EXPANDED) & TVIS_EXPANDED, 0u) << Tree().GetItemText(i).str();
    HTREEITEM again = nullptr;
    EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(l3), &again), S_OK);
    EXPECT_EQ(again, item);
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(l3), &flags), S_OK);
    EXPECT_EQ(flags, 0u);
  });
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), 3u) << mapi.CallLog();
  Run([&] {
    // Selecting and checking by IDs.
    HTREEITEM item = nullptr;
    EXPECT_EQ(Tree().SelectFolder(Bin(store), Bin(l2), &item), S_OK);
    EXPECT_EQ(Tree().GetSelectedItem(), item);
    EXPECT_EQ(Tree().GetItemText(item), "L2");
    Tree().SetCheckState(item, csUnchecked);
    ULONG flags = 0;
    EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(l2), chFolder | chSubfolders), S_OK);
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(l2), &flags), S_OK);
    EXPECT_EQ(flags, ULONG(chFolder | chSubfolders));
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(l3), &flags), S_OK);
    EXPECT_EQ(flags, ULONG(chFolder | chSubfolders)) << "descendants follow";
    EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(l3), 0), S_OK);
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(l2), &flags), S_OK);
    EXPECT_EQ(flags, ULONG(chFolder));
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

// The entry ID of the store's root folder (the IPM subtree's parent), read on the dialog's thread.
std::vector<BYTE> RootFolderId(IMAPISession* session, std::vector<BYTE>& storeId) {
  CComPtr<IMsgStore> store;
  EXPECT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(storeId.size()), reinterpret_cast<LPENTRYID>(storeId.data()),
                                  &__uuidof(IMsgStore), MAPI_BEST_ACCESS, &store),
            S_OK);
  std::vector<BYTE> result;
  if (!store) return result;
  LPSPropValue subtree = nullptr;
  if (SUCCEEDED(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree))) {
    CComPtr<IMAPIFolder> folder;
    ULONG type = 0;
    if (SUCCEEDED(store->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                                   &__uuidof(IMAPIFolder), 0, &type, reinterpret_cast<IUnknown**>(&folder)))) {
      LPSPropValue parent = nullptr;
      if (SUCCEEDED(HrGetOneProp(folder, PR_PARENT_ENTRYID, &parent))) {
        result.assign(parent->Value.bin.lpb, parent->Value.bin.lpb + parent->Value.bin.cb);
        MAPIFreeBuffer(parent);
      }
    }
    MAPIFreeBuffer(subtree);
  }
  return result;
}

TEST_F(TreeTest, ForceLoadFolderOutsideTheShownHierarchyFails) {
  for (bool otherTableForm : {false, true}) {
    SCOPED_TRACE(otherTableForm ? "stores table shows another byte form" : "store's root folder");
    Open(DeepFixture(otherTableForm));
    Run([&] {
      std::vector<BYTE> store = Bytes(kMailboxId), l1 = Bytes(Id('F', 1)), unknown = Bytes(Id('F', 77));
      HTREEITEM item = reinterpret_cast<HTREEITEM>(1);
      if (otherTableForm) {
        // The root item is keyed with the table's form, the folders name the store's own.
        EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(l1), &item), E_FAIL);
      } else {
        std::vector<BYTE> root = RootFolderId(dialog->Session(), store);
        ASSERT_FALSE(root.empty());
        EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(root), &item), E_FAIL);
        // OpenEntry's own answer for an ID the provider does not know.
        EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(unknown), &item), MAPI_E_INVALID_ENTRYID);
        EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(root), chFolder), E_FAIL);
      }
      EXPECT_EQ(item, nullptr);
    });
    Close();
  }
  EXPECT_EQ(boxes.Count(), 0u) << "ForceLoadFolder turns its errors into its result";
}

TEST_F(TreeTest, LoadChildrenFoldersRecursiveReadsEveryLevelOnce) {
  Open(DeepFixture());
  Run([&] {
    HTREEITEM root = Find({"Mailbox"});
    ASSERT_EQ(Tree().LoadChildrenFoldersRecursive(Tree().GetFolderItemData(root)), S_OK);
    HTREEITEM l3 = Find({"Mailbox", "L1", "L2", "L3"}, false);
    ASSERT_NE(l3, nullptr);
    EXPECT_NE(Find({"Mailbox", "Other", "O1"}, false), nullptr);
  });
  const size_t tables = CountLines(mapi.CallLog(), "GetHierarchyTable");
  EXPECT_EQ(tables, 6u) << mapi.CallLog();  // subtree, L1, L2, L3, Other, O1
  Run([&] { EXPECT_EQ(Tree().LoadChildrenFoldersRecursive(Tree().GetFolderItemData(Find({"Mailbox"}))), S_OK); });
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), tables);
}

}  // namespace
