// The control itself: stores and their order, loading on demand, folder types, special
// folders and images, item records, error reports, user input.
#include "TreeTestFixture.h"

using namespace TreeTesting;

namespace {

// --- Stores ----------------------------------------------------------------------------

TEST_F(TreeTest, DefaultStoreComesFirstThenOthersByNameIgnoringCase) {
  // The default store is neither first in the fixture nor first by name, so its place at the top
  // can come only from being the default. The other two are also given out of order.
  Open({{"stores",
         {Store("beta", false, Id('S', 3), json::array()), Store("Zeta Mailbox", true, kMailboxId, {Folder("Inbox")}),
          Store("Archive", false, kArchiveId, json::array())}}});
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, S_OK);
    EXPECT_EQ(Texts(nullptr), (std::vector<std::string>{"Zeta Mailbox", "Archive", "beta"}));
    const std::vector<HTREEITEM> roots = Children(nullptr);
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(Image(roots[0]), fiDefaultStore);
    EXPECT_EQ(Image(roots[1]), fiStore);
    const FolderItemData* root = Tree().GetFolderItemData(roots[0]);
    ASSERT_NE(root, nullptr);
    // A path starts with two backslashes and the store name; each folder below adds one backslash
    // and its own name.
    EXPECT_EQ(root->Path, "\\\\Zeta Mailbox");
    EXPECT_EQ(root->FolderType, ftMail);
    EXPECT_EQ(root->SpecialType, sfDefaultStore);
    EXPECT_EQ(Bytes(root->StoreEntryID), Bytes(kMailboxId));
    EXPECT_EQ(root->TreeItem, roots[0]);
    // The root is in the tree before any of its folders are read. This flag records that the first
    // expansion still has to load them.
    EXPECT_FALSE(root->ChildrenLoaded);
    EXPECT_EQ(Tree().GetCheckState(roots[0]), csNone);  // roots have no box
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, SessionWithoutStoresLeavesTheTreeEmpty) {
  Open({{"stores", json::array()}});
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, S_OK);
    EXPECT_EQ(ItemCount(), 0u);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

// --- Loading on demand -----------------------------------------------------------------

TEST_F(TreeTest, SubfoldersAreReadOnFirstExpansionOnlyAndSorted) {
  json leaf = Folder("Leaf");
  leaf["subfolders"] = false;
  Open({{"stores",
         {Store("Mailbox", true, kMailboxId,
                {Folder("Projects", "IPF.Note", {Folder("b"), Folder("a")}), Folder("Inbox"), leaf})}}});
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), 0u) << "nothing is read before an expansion";
  Run([&] {
    HTREEITEM root = Find({"Mailbox"});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ChildrenCount(root), 1);
    EXPECT_TRUE(Children(root).empty());
    Expand(root, TVE_EXPAND);
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Inbox", "Leaf", "Projects"}));
    EXPECT_TRUE(::IsWindowVisible(tree)) << "drawn again once the subfolders are sorted";
    EXPECT_TRUE(Tree().GetFolderItemData(root)->ChildrenLoaded);
    EXPECT_EQ(ChildrenCount(Find({"Mailbox", "Leaf"}, false)), 0) << "PR_SUBFOLDERS false: no button";
    EXPECT_EQ(ChildrenCount(Find({"Mailbox", "Projects"}, false)), 1);
    Expand(root, TVE_COLLAPSE);
    Expand(root, TVE_EXPAND);
  });
  const std::string log = mapi.CallLog();
  EXPECT_EQ(CountLines(log, "GetHierarchyTable"), 1u) << log;
  EXPECT_EQ(CountLines(log, "GetHierarchyTable Mailbox:subtree"), 1u) << log;
  Run([&] {
    HTREEITEM projects = Find({"Mailbox", "Projects"});
    Expand(projects, TVE_EXPAND);
    EXPECT_EQ(Texts(projects), (std::vector<std::string>{"a", "b"}));
  });
  EXPECT_EQ(CountLines(mapi.CallLog(), "GetHierarchyTable"), 2u);
  Run([&] { EXPECT_EQ(Tree().Clear(), S_OK); });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, ClearThenInitializeRebuildsTheSameTree) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")}), Store("Archive", false, kArchiveId, {})}}});
  Run([&] {
    const HIMAGELIST normal = ImageList(TVSIL_NORMAL);
    const HIMAGELIST state = ImageList(TVSIL_STATE);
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
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_EQ(Tree().Initialize(dialog->Session(), ftAll), S_OK);
    EXPECT_EQ(Texts(nullptr), roots);
    EXPECT_EQ(ImageList(TVSIL_NORMAL), normal) << "image lists are made once";
    EXPECT_EQ(ImageList(TVSIL_STATE), state);
    EXPECT_NE(Find({"Mailbox", "Inbox"}), nullptr) << "subfolders load again";
    EXPECT_EQ(Tree().Initialize(nullptr, ftAll), E_INVALIDARG);
  });
  EXPECT_EQ(boxes.Count(), 0u) << "an invalid argument is silent";
}


json TypesFixture() {
  auto special = [](const std::string& name, const std::string& kind) {
    json f = Folder(name);
    f["special"] = kind;
    return f;
  };
  return {
      {"stores",
       {Store("Mailbox", true, kMailboxId,
              {special("Inbox", "inbox"), special("Outbox", "outbox"), special("Sent Items", "sent"),
               special("Deleted Items", "deleted"), special("Drafts", "drafts"), Folder("Mail"), Folder("Plain", ""),
               Folder("Odd", "ipf.note"), Folder("Calendar", "IPF.Appointment"), Folder("Contacts", "IPF.Contact.Other"),
               Folder("Tasks", "IPF.Task"), Folder("Journal", "IPF.Journal"), Folder("Notes", "IPF.StickyNote")}),
        Store("Archive", false, kArchiveId, {})}}};
}

struct ImageCase {
  const char* folder;
  ULONG type;
  ULONG special;
  int image;  // with every type selectable
};
const ImageCase kImageCases[] = {
    {"Inbox", ftMail, sfInbox, 1},
    {"Outbox", ftMail, sfOutbox, 5},
    {"Sent Items", ftMail, sfSentItems, 9},
    {"Deleted Items", ftMail, sfDeletedItems, 10},
    {"Drafts", ftMail, sfDrafts, 12},
    {"Mail", ftMail, 0, 0},
    {"Plain", ftOther, 0, 0},
    {"Odd", ftOther, 0, 0},
    {"Calendar", ftAppointment, 0, 6},
    {"Contacts", ftContact, 0, 7},
    {"Tasks", ftTask, 0, 3},
    {"Journal", ftJournal, 0, 2},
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
      // The greyed pictures repeat the plain ones at a fixed distance, so the choice of picture
      // stays the same and only the offset is added. Contacts keeps image 7, while Calendar moves
      // from 6 to 6 + kOrvGreyedImageOffset.
      EXPECT_EQ(Image(item), c.type == ftContact ? c.image : c.image + kOrvGreyedImageOffset);
      EXPECT_EQ(Tree().IsFolderTypeDisabled(c.type), c.type != ftContact);
    }
    // Store roots have the type ftMail, so they turn grey as well once mail is excluded, even
    // though folders below them can still be selected.
    EXPECT_EQ(Image(Find({"Mailbox"})), fiDefaultStore + kOrvGreyedImageOffset);
    EXPECT_EQ(Image(Find({"Archive"})), fiStore + kOrvGreyedImageOffset);
  });
}

TEST_F(TreeTest, SelectedItemCarriesItsStoreFolderAndPath) {
  // Built from the inside out: each folder gets its entry ID before it is copied into its parent,
  // as a later change to sub would not reach inbox.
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
    // Item and record refer to each other: the record is found through the item, and its TreeItem
    // leads back to the same handle.
    EXPECT_EQ(record->TreeItem, item);
    EXPECT_EQ(record->DisplayName, "Sub");
    EXPECT_EQ(record->Path, "\\\\Mailbox\\Inbox\\Sub");
    EXPECT_EQ(Bytes(record->EntryID), Bytes(Id('F', 2)));
    EXPECT_EQ(Bytes(record->StoreEntryID), Bytes(kMailboxId));
    ULONG key = 0;
    // Held in named vectors because an SBinary only points at its bytes, which must outlive the
    // call.
    std::vector<BYTE> s = Bytes(kMailboxId), f = Bytes(Id('F', 2));
    ASSERT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(s), Bin(f), &key), S_OK);
    // The key covers the store's ID as well as the folder's, so it is computed here from both, in
    // that order.
    EXPECT_EQ(record->Key, key);
    EXPECT_EQ(Tree().GetFolderItemData(Find({"Mailbox", "Inbox"}, false))->Path, "\\\\Mailbox\\Inbox");
  });
}

// --- Errors ----------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  json fault;       // a fault entry, or null
  json storeProps;  // overrides on the Archive store object
  std::vector<std::string> roots;
  // All entries describe the same box. Two entries mean two parts of one text, not two boxes: the
  // loop below expects no box for an empty list and exactly one otherwise.
  std::vector<std::pair<std::string, std::string>> boxes;  // caption, a part of the text
};

TEST_F(TreeTest, StoreFailuresAreReportedOnceAndSpareTheOtherStores) {
  const ErrorCase cases[] = {
      {"store not found",
       {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_NOT_FOUND"}},
       json(),
       {"Mailbox"},
       {}},
      {"one provider failing",
       {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_FAILONEPROVIDER"}},
       json(),
       {"Mailbox"},
       {}},
      {"store refused",
       {{"call", "OpenMsgStore"}, {"object", "Archive"}, {"hr", "MAPI_E_NO_ACCESS"}, {"text", "Archive is locked"}},
       json(),
       {"Mailbox"},
       {{"MAPI Error", "MAPI: Code: MAPI_E_NO_ACCESS\r\nAdditional: MAPIError: Archive is locked"},
        {"MAPI Error", "Function: OpenMsgStore"}}},
      {"display name missing",
       json(),
       {{"PR_DISPLAY_NAME", {{"error", "MAPI_E_NOT_FOUND"}}}},
       {"Mailbox"},
       {{"Error", "Code: 0x80040301 Additional: PR_DISPLAY_NAME"}}},
      {"subtree missing",
       json(),
       {{"PR_IPM_SUBTREE_ENTRYID", {{"error", "MAPI_E_NOT_FOUND"}}}},
       {"Mailbox"},
       {{"Error", "Code: 0x80040301 Additional: PR_IPM_SUBTREE_ENTRYID"}}},
      {"store entry ID missing: no special folders, the store still shows",
       json(),
       {{"PR_ENTRYID", {{"error", "MAPI_E_NOT_FOUND"}}}},
       {"Mailbox", "Archive"},
       {{"Error", "Code: 0x80040301 Additional: PR_ENTRYID"}}},
      {"first GetProps fails: no special folders, the store still shows",
       {{"call", "GetProps"}, {"object", "Archive"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "once"}},
       json(),
       {"Mailbox", "Archive"},
       {{"MAPI Error", "MAPI: Code: MAPI_E_CALL_FAILED"}}},
      {"subtree cannot be opened: left out silently",
       {{"call", "OpenEntry"}, {"object", "Archive:subtree"}, {"hr", "MAPI_E_NO_ACCESS"}},
       json(),
       {"Mailbox"},
       {}},
      {"subfolders flag cannot be read",
       {{"call", "GetProps"}, {"object", "Archive:subtree"}, {"hr", "MAPI_E_CALL_FAILED"}},
       json(),
       {"Mailbox"},
       {{"MAPI Error", "MAPI: Code: MAPI_E_CALL_FAILED"}, {"MAPI Error", "Function: GetProps(PR_SUBFOLDERS)"}}},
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
    EXPECT_EQ(ItemCount(), 0u);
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
      {"hierarchy table refused",
       {{"call", "GetHierarchyTable"}, {"object", "Mailbox:subtree"}, {"hr", "MAPI_E_NO_ACCESS"}},
       json(),
       {},
       "MAPI Error",
       "Function: GetHierarchyTable"},
      {"rows refused",
       {{"call", "QueryRows"}, {"object", "Mailbox:subtree"}, {"hr", "MAPI_E_CALL_FAILED"}},
       json(),
       {},
       "MAPI Error",
       "Function: HrQueryAllRows"},
      {"folder cannot be opened",
       {{"call", "OpenEntry"}, {"object", "Mailbox/Bad"}, {"hr", "MAPI_E_NO_ACCESS"}},
       json(),
       {"Good", "Other"},
       nullptr,
       nullptr},
      {"folder name missing",
       json(),
       {{"PR_DISPLAY_NAME", {{"error", "MAPI_E_NOT_FOUND"}}}},
       {"Good", "Other"},
       "Error",
       "Code: 0x80040301 Additional: PR_DISPLAY_NAME"},
      {"folder's properties refused",
       {{"call", "GetProps"}, {"object", "Mailbox/Bad"}, {"hr", "MAPI_E_CALL_FAILED"}},
       json(),
       {"Good", "Other"},
       "MAPI Error",
       "MAPI: Code: MAPI_E_CALL_FAILED"},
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
      Expand(root, TVE_EXPAND);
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
    EXPECT_EQ(ItemCount(), 1u);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, MouseAndSpaceToggleAndTellTheParent) {
  Open(CheckFixture());
  HTREEITEM b = nullptr, a = nullptr;
  POINT box{};
  Run([&] {
    b = Find({"Mailbox", "B"});
    a = Find({"Mailbox", "A"}, false);
    // B needs a box before its position is asked for, because an item at csNone shows no state
    // icon to click on.
    Tree().SetCheckState(b, csUnchecked);
    box = StateIconPoint(b);
    ASSERT_GT(box.y, 0) << "no state icon found";
    // The selection is put on A so that a click on B's box would be noticed if it moved it.
    Tree().SelectItem(a);
  });
  const LPARAM at = MAKELPARAM(box.x, box.y);
  UiDriver::Send(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
  UiDriver::Send(tree, WM_LBUTTONUP, 0, at);
  Run([&] {
    EXPECT_EQ(Tree().GetCheckState(b), csChecked) << "a leaf: checked at once";
    EXPECT_EQ(Tree().GetSelectedItem(), a) << "a click on the box does not select";
  });
  // The right button toggles too, on the press alone: B goes from csChecked back to csUnchecked.
  UiDriver::Send(tree, WM_RBUTTONDOWN, MK_RBUTTON, at);
  Run([&] { EXPECT_EQ(Tree().GetCheckState(b), csUnchecked); });
  // Space on the selected item, which has no box: nothing changes, the parent is told.
  UiDriver::Send(tree, WM_KEYDOWN, VK_SPACE, 0);
  Run([&] {
    DispatchPosted();  // the notices to the parent are posted; a sent request overtakes them
    EXPECT_EQ(Tree().GetCheckState(a), csNone);
    // The left click, the right click and Space make three. The parent is told about Space even
    // though A has no box and keeps its state.
    EXPECT_EQ(dialog->m_userChecks, 3);
  });
}

TEST_F(TreeTest, LabelClicksAreTheTreesOwnAndBoxesToggle) {
  Open(CheckFixture());
  HTREEITEM a = nullptr, b = nullptr;
  POINT boxOfB{}, labelOfA{}, labelOfB{};
  Run([&] {
    a = Find({"Mailbox", "A"});
    b = Find({"Mailbox", "B"}, false);
    Tree().SetCheckState(b, csUnchecked);
    boxOfB = StateIconPoint(b);
    labelOfA = LabelPoint(a);
    labelOfB = LabelPoint(b);
    Tree().SelectItem(a);
  });
  ASSERT_GT(boxOfB.y, 0) << "no state icon found";
  // A double-click on a box toggles it, as a click does; nothing is selected or expanded.
  UiDriver::Send(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(boxOfB.x, boxOfB.y));
  Run([&] {
    EXPECT_EQ(Tree().GetCheckState(b), csChecked);
    EXPECT_EQ(Tree().GetSelectedItem(), a);
  });
  // A click on a label selects the item and leaves its box. The tree follows the mouse
  // until the button is up: the release waits in the queue.
  Run([&] {
    ::PostMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(labelOfB.x, labelOfB.y));
    ::SendMessageA(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(labelOfB.x, labelOfB.y));
  });
  Run([&] {
    EXPECT_EQ(Tree().GetSelectedItem(), b);
    EXPECT_EQ(Tree().GetCheckState(b), csChecked);
  });
  // A double-click on a label expands the folder (and loads its subfolders).
  Run([&] {
    ::PostMessageA(tree, WM_LBUTTONUP, 0, MAKELPARAM(labelOfA.x, labelOfA.y));
    ::SendMessageA(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(labelOfA.x, labelOfA.y));
  });
  Run([&] {
    EXPECT_NE(Tree().GetItemState(a, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(Tree().GetCheckState(a), csNone);
    Tree().SelectItem(b);
  });
  // Space on a selected item with a box toggles it.
  UiDriver::Send(tree, WM_KEYDOWN, VK_SPACE, 0);
  Run([&] { EXPECT_EQ(Tree().GetCheckState(b), csUnchecked); });
  Run([&] {
    DispatchPosted();
    EXPECT_EQ(dialog->m_userChecks, 2) << "the double-click on the box and Space, not the labels";
  });
}

// Taking the focus with nothing selected selects nothing of its own; every real choice
// still selects: one made before the focus came, one the parent makes when told of the
// focus, the first navigation key (End: the last item) and type-ahead.
TEST_F(TreeTest, TakingTheFocusSelectsNothingOfItsOwn) {
  Open(CheckFixture());
  std::vector<BYTE> store, idOfB;
  HTREEITEM b = nullptr;
  Run([&] {
    ASSERT_EQ(::GetFocus(), tree);
    EXPECT_EQ(Tree().GetSelectedItem(), nullptr) << "the dialog gave the tree the focus";
    b = Find({"Mailbox", "B"});
    ASSERT_NE(b, nullptr);
    store = Bytes(Tree().GetFolderItemData(b)->StoreEntryID);
    idOfB = Bytes(Tree().GetFolderItemData(b)->EntryID);
    HTREEITEM item = nullptr;
    ::SetFocus(nullptr);
    ASSERT_EQ(Tree().SelectFolder(Bin(store), Bin(idOfB), &item), S_OK);
    ::SetFocus(tree);
    EXPECT_EQ(Tree().GetSelectedItem(), b) << "a choice made before the focus came stays";

    TreeView_SelectItem(tree, nullptr);
    ::SetFocus(nullptr);
    HRESULT hr = E_PENDING;
    dialog->m_onTreeFocus = [&] { hr = Tree().SelectFolder(Bin(store), Bin(idOfB), &item); };
    ::SetFocus(tree);
    dialog->m_onTreeFocus = nullptr;
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Tree().GetSelectedItem(), b) << "the parent's choice when told of the focus";
  });
  // Mailbox expanded: Mailbox, A, B.
  struct Case {
    WORD key;
    const char* selected;
  } cases[] = {{VK_DOWN, "Mailbox"}, {VK_HOME, "Mailbox"}, {VK_END, "B"}, {'A', "A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Run([&] { TreeView_SelectItem(tree, nullptr); });
    ui->PressKey(tree, c.key);
    Run([&] { EXPECT_EQ(ItemText(Tree().GetSelectedItem()), c.selected); });
  }
}

TEST_F(TreeTest, DisabledFoldersAreDrawnInItalics) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Mail"), Folder("Contacts", "IPF.Contact")})}}}, ftMail);
  Run([&] {
    // The custom-draw notices of the tree, as the tree sends them to the dialog.
    HDC dc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ plain = ::GetCurrentObject(dc, OBJ_FONT);
    auto draw = [&](DWORD stage, HTREEITEM item) {
      NMTVCUSTOMDRAW notice{};
      notice.nmcd.hdr = {tree, static_cast<UINT_PTR>(IDC_TEST_TREE), static_cast<UINT>(NM_CUSTOMDRAW)};
      notice.nmcd.dwDrawStage = stage;
      notice.nmcd.hdc = dc;
      notice.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(item);
      notice.nmcd.lItemlParam = item ? static_cast<LPARAM>(Tree().GetItemData(item)) : 0;
      return ::SendMessageA(dialog->m_hWnd, WM_NOTIFY, IDC_TEST_TREE, reinterpret_cast<LPARAM>(&notice));
    };
    auto italic = [&] {
      LOGFONTA font{};
      ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
      return font.lfItalic != 0;
    };
    EXPECT_EQ(draw(CDDS_PREPAINT, nullptr), CDRF_NOTIFYITEMDRAW);
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT, Find({"Mailbox", "Mail"})), CDRF_DODEFAULT);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), plain);
    EXPECT_EQ(draw(CDDS_ITEMPREPAINT, Find({"Mailbox", "Contacts"}, false)), CDRF_NEWFONT);
    EXPECT_TRUE(italic());
    ::SelectObject(dc, plain);
    ::DeleteDC(dc);
  });
}

TEST_F(TreeTest, AStoreGoneWhenExpandedIsTriedAgainLater) {
  struct Case {
    const char* name;
    const char* hr;
    std::vector<std::string> afterFirst;
    size_t boxes;
  } cases[] = {
      {"not found: silent", "MAPI_E_NOT_FOUND", {}, 0},
      {"one provider failing: silent", "MAPI_E_FAILONEPROVIDER", {}, 0},
      {"refused: reported", "MAPI_E_NO_ACCESS", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store opens for the tree's set-up, then is gone for the first expansion.
    const size_t before = boxes.Count();
    Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")})}},
          {"faults", {{{"call", "OpenMsgStore"}, {"hr", c.hr}, {"skip", 1}, {"times", "once"}}}}});
    Run([&] {
      HTREEITEM root = Find({"Mailbox"});
      Expand(root, TVE_EXPAND);
      EXPECT_EQ(Texts(root), c.afterFirst);
      EXPECT_FALSE(Tree().GetFolderItemData(root)->ChildrenLoaded);
      DispatchPosted();
      EXPECT_TRUE(::IsWindowVisible(tree)) << "drawing resumes after an expansion that showed nothing";
      Expand(root, TVE_COLLAPSE);
      Expand(root, TVE_EXPAND);
      EXPECT_EQ(Texts(root), (std::vector<std::string>{"Inbox"})) << "back again";
    });
    Close();
    EXPECT_EQ(boxes.Count() - before, c.boxes);
  }
}

TEST_F(TreeTest, SpecialFolderKinds) {
  json outbox = Folder("Outbox");
  outbox["special"] = "outbox";
  outbox["entryId"] = Id('F', 1);
  json inbox = Folder("Inbox");
  inbox["special"] = "inbox";
  inbox["entryId"] = Id('F', 2);
  struct Case {
    const char* name;
    json storeProps;
    json faults;
    ULONG outboxKind, inboxKind;
  } cases[] = {
      {"each its own kind", json::object(), json::array(), sfOutbox, sfInbox},
      // The kind entered first stays: outbox, sent, deleted, drafts, then the receive folder.
      {"two kinds for one folder",
       {{"PR_IPM_SENTMAIL_ENTRYID", Id('F', 1)}, {"PR_IPM_DRAFTS_ENTRYID", Id('F', 2)}},
       json::array(),
       sfOutbox,
       sfDrafts},
      {"receive folder unknown", json::object(), {{{"call", "GetReceiveFolder"}, {"hr", "MAPI_E_NO_SUPPORT"}}}, sfOutbox, sfNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json store = Store("Mailbox", true, kMailboxId, {outbox, inbox});
    store["props"] = c.storeProps;
    Open({{"stores", {store}}, {"faults", c.faults}});
    Run([&] {
      EXPECT_EQ(Tree().GetFolderItemData(Find({"Mailbox", "Outbox"}))->SpecialType, c.outboxKind);
      EXPECT_EQ(Tree().GetFolderItemData(Find({"Mailbox", "Inbox"}, false))->SpecialType, c.inboxKind);
    });
    Close();
  }
  EXPECT_EQ(boxes.Count(), 0u) << "special folders are looked up silently";
}

// Every picture of both image lists drawn over white: the mask colour never shows, and the
// empty box (state 1) is white inside.
TEST_F(TreeTest, ImagesAreDrawnWithoutTheMaskColour) {
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {})}}});
  Run([&] {
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP canvas = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(dc, canvas);
    auto draw = [&](HIMAGELIST list, int image) {
      RECT all{0, 0, 16, 16};
      ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
      ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL);
      ::GdiFlush();
      return static_cast<const DWORD*>(bits);  // 0x00RRGGBB, top row first
    };
    for (int which : {TVSIL_NORMAL, TVSIL_STATE}) {
      HIMAGELIST list = ImageList(which);
      ASSERT_NE(list, nullptr);
      for (int image = 0; image < ImageList_GetImageCount(list); ++image) {
        const DWORD* pixels = draw(list, image);
        int masked = 0;
        for (int i = 0; i < 16 * 16; ++i) masked += (pixels[i] & 0xFFFFFF) == 0xFF0000;
        EXPECT_EQ(masked, 0) << (which == TVSIL_STATE ? "state image " : "image ") << image;
      }
    }
    const DWORD* box = draw(ImageList(TVSIL_STATE), csUnchecked);
    EXPECT_EQ(box[6 * 16 + 6] & 0xFFFFFF, 0xFFFFFFu) << "the empty box is white inside";
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
  });
}

}  // namespace
