// Finding and loading folders by their entry IDs, and the recursive load.
#include "TreeTestFixture.h"

using namespace TreeTesting;

namespace {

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
    EXPECT_EQ(ItemText(item), "L3");
    EXPECT_EQ(Tree().GetFolderItemData(item)->Path, "\\\\Mailbox\\L1\\L2\\L3");
    for (HTREEITEM i = ParentItem(item); i; i = ParentItem(i))
      EXPECT_EQ(Tree().GetItemState(i, TVIS_EXPANDED) & TVIS_EXPANDED, 0u) << ItemText(i);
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
    EXPECT_EQ(ItemText(item), "L2");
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

TEST_F(TreeTest, AStoreGoneGivesBothLoadsTheSameResult) {
  struct Case {
    const char* hr;
    HRESULT expected;
    size_t boxes;  // per load
  } cases[] = {
      {"MAPI_E_NOT_FOUND", S_FALSE, 0},
      {"MAPI_E_FAILONEPROVIDER", S_FALSE, 0},
      {"MAPI_E_NO_ACCESS", MAPI_E_NO_ACCESS, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hr);
    // The store opens for the tree's set-up, then is gone.
    const size_t before = boxes.Count();
    Open({{"stores", {Store("Mailbox", true, kMailboxId, {Folder("Inbox")})}},
          {"faults", {{{"call", "OpenMsgStore"}, {"hr", c.hr}, {"skip", 1}, {"times", "always"}}}}});
    Run([&] {
      FolderItemData* root = Tree().GetFolderItemData(Find({"Mailbox"}));
      EXPECT_EQ(Tree().UpdateChildFolders(root), c.expected);
      EXPECT_EQ(Tree().LoadChildrenFoldersRecursive(root), c.expected);
      EXPECT_FALSE(root->ChildrenLoaded);
    });
    Close();
    EXPECT_EQ(boxes.Count() - before, c.boxes * 2);
  }
}

TEST_F(TreeTest, LoadChildrenFoldersRecursiveGoesBelowWhatTheUserExpanded) {
  Open(DeepFixture());
  Run([&] {
    HTREEITEM root = Find({"Mailbox"});
    Expand(root, TVE_EXPAND);  // the subtree's own level is loaded now, nothing below
    Expand(Find({"Mailbox", "L1"}, false), TVE_EXPAND);
    ASSERT_EQ(Tree().LoadChildrenFoldersRecursive(Tree().GetFolderItemData(root)), S_OK);
    EXPECT_NE(Find({"Mailbox", "L1", "L2", "L3"}, false), nullptr);
    EXPECT_NE(Find({"Mailbox", "Other", "O1"}, false), nullptr);
    for (HTREEITEM i : {Find({"Mailbox", "L1", "L2"}, false), Find({"Mailbox", "Other"}, false)})
      EXPECT_EQ(Tree().GetItemState(i, TVIS_EXPANDED) & TVIS_EXPANDED, 0u) << "loaded, not expanded";
  });
  const std::string log = mapi.CallLog();
  EXPECT_EQ(CountLines(log, "GetHierarchyTable"), 6u) << log;  // each level once: subtree, L1, L2, L3, Other, O1
  EXPECT_EQ(CountLines(log, "GetHierarchyTable Mailbox:subtree"), 1u) << log;
}

TEST_F(TreeTest, ForceLoadFolderStopsOnACycleOfParents) {
  // A provider that names two folders each other's parent.
  json one = Folder("One");
  one["entryId"] = Id('F', 1);
  one["props"] = {{"PR_PARENT_ENTRYID", Id('F', 2)}};
  json two = Folder("Two");
  two["entryId"] = Id('F', 2);
  two["props"] = {{"PR_PARENT_ENTRYID", Id('F', 1)}};
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {one, two})}}});
  mapi.ClearCallLog();
  Run([&] {
    std::vector<BYTE> store = Bytes(kMailboxId), id = Bytes(Id('F', 1));
    HTREEITEM item = reinterpret_cast<HTREEITEM>(1);
    EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(id), &item), E_FAIL);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(ItemCount(), 1u) << "nothing was added";
  });
  // One, then Two; One again closes the cycle and the climb gives up.
  EXPECT_EQ(CountLines(mapi.CallLog(), "CompareEntryIDs"), 2u);
  EXPECT_EQ(boxes.Count(), 0u);
}

// A chain of 300 folders, each the only subfolder of the one above: the deepest is found,
// selected and checked by its entry IDs like any other.
TEST_F(TreeTest, AFolderHundredsOfLevelsDeepIsFound) {
  constexpr int kDepth = 300;
  json chain = Folder("L300");
  chain["entryId"] = Id('F', kDepth);
  for (int level = kDepth - 1; level >= 1; --level) {
    chain = Folder("L" + std::to_string(level), "IPF.Note", {chain});
    chain["entryId"] = Id('F', level);
  }
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {chain})}}});
  Run([&] {
    std::vector<BYTE> store = Bytes(kMailboxId), deepest = Bytes(Id('F', kDepth));
    // One climb over every level: nothing below the store is loaded yet.
    HTREEITEM item = nullptr;
    ASSERT_EQ(Tree().SelectFolder(Bin(store), Bin(deepest), &item), S_OK);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemText(item), "L300");
    EXPECT_EQ(Tree().GetSelectedItem(), item);
    int depth = 0;
    for (HTREEITEM i = ParentItem(item); i; i = ParentItem(i)) ++depth;
    EXPECT_EQ(depth, kDepth) << "the store's root item and 299 folders above";
    EXPECT_EQ(ItemCount(), static_cast<UINT>(kDepth + 1));

    HTREEITEM again = nullptr;
    EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(deepest), &again), S_OK);
    EXPECT_EQ(again, item);
    Tree().SetCheckState(item, csUnchecked);
    EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(deepest), chFolder), S_OK);
    ULONG flags = 0;
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(deepest), &flags), S_OK);
    EXPECT_EQ(flags, ULONG(chFolder | chSubfolders)) << "a folder without subfolders is fully checked";
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TreeTest, ForceLoadFolderFailuresBecomeItsResult) {
  struct Case {
    const char* name;
    json fault;
    json l3Props;  // overrides on L3
    HRESULT expected;
    size_t boxes;  // boxes of the inner operations that report their own failures
  } cases[] = {
      {"store not found",
       {{"call", "OpenMsgStore"}, {"hr", "MAPI_E_NOT_FOUND"}, {"skip", 1}, {"times", "always"}},
       json(),
       S_FALSE,
       0},
      {"store refused",
       {{"call", "OpenMsgStore"}, {"hr", "MAPI_E_NO_ACCESS"}, {"skip", 1}, {"times", "always"}},
       json(),
       MAPI_E_NO_ACCESS,
       0},
      {"folder refused",
       {{"call", "OpenEntry"}, {"object", "Mailbox/L1/L2/L3"}, {"hr", "MAPI_E_NO_ACCESS"}, {"times", "always"}},
       json(),
       MAPI_E_NO_ACCESS,
       0},
      {"properties refused",
       {{"call", "GetProps"}, {"object", "Mailbox/L1/L2/L3"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "always"}},
       json(),
       MAPI_E_CALL_FAILED,
       0},
      {"parent missing", json(), {{"PR_PARENT_ENTRYID", {{"error", "MAPI_E_NOT_FOUND"}}}}, MAPI_E_BAD_VALUE, 0},
      {"comparison refused",
       {{"call", "CompareEntryIDs"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "always"}},
       json(),
       MAPI_E_CALL_FAILED,
       0},
      {"a parent's subfolders refused",
       {{"call", "GetHierarchyTable"}, {"object", "Mailbox/L1/L2"}, {"hr", "MAPI_E_NO_ACCESS"}, {"times", "always"}},
       json(),
       MAPI_E_NO_ACCESS,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json fixture = DeepFixture();
    if (!c.fault.is_null()) fixture["faults"] = {c.fault};
    if (!c.l3Props.is_null()) fixture["stores"][0]["folders"][0]["folders"][0]["folders"][0]["props"] = c.l3Props;
    const size_t before = boxes.Count();
    Open(fixture);
    Run([&] {
      std::vector<BYTE> store = Bytes(kMailboxId), l3 = Bytes(Id('F', 3));
      HTREEITEM item = reinterpret_cast<HTREEITEM>(1);
      EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(l3), &item), c.expected);
      EXPECT_EQ(item, nullptr);
      EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(l3), chFolder), c.expected) << "passed on silently";
    });
    Close();
    EXPECT_EQ(boxes.Count() - before, c.boxes * 2);  // once for each of the two calls
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
  }
}

TEST_F(TreeTest, ObjectsThatAreNotFoldersAreRefused) {
  // A store whose IPM subtree is a message, a special folder that is a message, and the
  // lookup of a message by its entry ID; OpenEntry hands out what the ID names.
  json message = {{"subject", "Note"}, {"entryId", Id('M', 1)}};
  json inbox = Folder("Inbox");
  inbox["special"] = "inbox";
  inbox["messages"] = {message};
  json mailbox = Store("Mailbox", true, kMailboxId, {inbox});
  mailbox["props"] = {{"PR_IPM_OUTBOX_ENTRYID", Id('M', 1)}};
  json archiveMessage = {{"subject", "Old"}, {"entryId", Id('M', 2)}};
  json old = Folder("Old");
  old["messages"] = {archiveMessage};
  json archive = Store("Archive", false, kArchiveId, {old});
  archive["props"] = {{"PR_IPM_SUBTREE_ENTRYID", Id('M', 2)}};
  Open({{"lenientOpenEntry", true}, {"stores", {mailbox, archive}}});
  Run([&] {
    EXPECT_EQ(Texts(nullptr), (std::vector<std::string>{"Mailbox"}));
    EXPECT_EQ(Tree().GetFolderItemData(Find({"Mailbox", "Inbox"}))->SpecialType, ULONG(sfInbox));
    std::vector<BYTE> store = Bytes(kMailboxId), id = Bytes(Id('M', 1));
    HTREEITEM item = nullptr;
    EXPECT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(id), &item), MAPI_E_BAD_VALUE);
    EXPECT_EQ(item, nullptr);
  });
  ASSERT_EQ(boxes.Count(), 1u) << "the store's subtree; the lookup and the special folder are silent";
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
  EXPECT_NE(boxes.Boxes()[0].text.find("Code: 0x80040301 Additional: spMsgStore::OpenEntry"), std::string::npos)
      << boxes.Boxes()[0].text;
}

}  // namespace
