// Audit findings: each test states what a user or caller should see.
#include "TreeTestFixture.h"
#include "platform/MessageBox.h"
#include "CollidingEntryId.h"

using namespace TreeTesting;

namespace {

// 1. A descendant walk on its own leaves the item claiming what its subfolders contradict.
TEST_F(TreeTest, ProbeDescendantWalkLeavesTheItemBehind) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    Tree().SetCheckState(a, csUnchecked);
    Expand(a, TVE_EXPAND);
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    Find({"Mailbox", "A", "A2", "A2x"});
    ASSERT_TRUE(Tree().ChangeCheckState(a, caCheckDescendants));
    EXPECT_EQ(Tree().GetCheckState(a1), csChecked);
    const int after = Tree().GetCheckState(a);
    ASSERT_TRUE(Tree().ChangeCheckState(a1, caCheckAll));  // A1 is 3 already: nothing changes there
    EXPECT_EQ(Tree().GetCheckState(a), after) << "A was " << after << " and flipped after a no-op on A1";
    ASSERT_TRUE(Tree().ChangeCheckState(a, caUncheckDescendants));
    const int after2 = Tree().GetCheckState(a);
    ASSERT_TRUE(Tree().ChangeCheckState(a1, caUncheckAll));
    EXPECT_EQ(Tree().GetCheckState(a), after2) << "A was " << after2 << " and flipped after a no-op on A1";
  });
}

// 2. A box shown during a bulk walk: is the tree still visible while the user reads it?
HWND g_tree = nullptr;
int g_visibleAtBox = -1;
Platform::MessageBoxHandler g_previous = nullptr;
int Spy(HWND owner, const char* text, const char* caption, UINT flags) {
  g_visibleAtBox = ::IsWindowVisible(g_tree) ? 1 : 0;
  return g_previous ? g_previous(owner, text, caption, flags) : IDOK;
}

TEST_F(TreeTest, ProbeTreeStaysVisibleWhileAnErrorBoxIsUp) {
  json fixture = CheckFixture();
  fixture["faults"] = {
      {{"call", "GetHierarchyTable"}, {"object", "Mailbox/A/A2"}, {"hr", "MAPI_E_NO_ACCESS"}, {"times", "always"}}};
  Open(fixture);
  Run([&] {
    g_tree = tree;
    HTREEITEM root = Find({"Mailbox"});
    ASSERT_TRUE(::IsWindowVisible(tree));
    g_previous = Platform::SetMessageBoxHandler(&Spy);
    const HRESULT hr = Tree().LoadChildrenFoldersRecursive(Tree().GetFolderItemData(root));
    Platform::SetMessageBoxHandler(g_previous);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(g_visibleAtBox, 1) << "the tree was hidden (WS_VISIBLE off) while the box was up";
    EXPECT_TRUE(::IsWindowVisible(tree)) << "drawing left suspended after the failure";
  });
  EXPECT_EQ(boxes.Count(), 1u);
}

// 3. Twins under different parents: the lookup of the one not loaded must not find the other.
TEST_F(TreeTest, ProbeTwinNotLoadedIsNotFound) {
  std::vector<BYTE> store = Bytes(kMailboxId);
  std::vector<BYTE> oneId = Bytes(Id('F', 5)), twinId = CollidingFolderId(store, oneId, 24);
  auto hex = [](const std::vector<BYTE>& b) {
    std::string s;
    char two[3];
    for (BYTE x : b) {
      snprintf(two, sizeof two, "%02X", x);
      s += two;
    }
    return s;
  };
  json one = Folder("One");
  one["entryId"] = hex(oneId);
  json twin = Folder("Twin");
  twin["entryId"] = hex(twinId);
  Open({{"stores",
         {Store("Mailbox", true, kMailboxId, {Folder("P", "IPF.Note", {one}), Folder("Q", "IPF.Note", {twin})})}}});
  Run([&] {
    HTREEITEM item = nullptr;
    ASSERT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(oneId), &item), S_OK);
    ULONG flags = 0;
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(twinId), &flags), MAPI_E_NOT_FOUND);
    HTREEITEM twinItem = nullptr;
    ASSERT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(twinId), &twinItem), S_OK);
    EXPECT_NE(twinItem, item);
    EXPECT_EQ(ItemText(twinItem), "Twin");
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
