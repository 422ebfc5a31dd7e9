// Folder keys and types, without a window.
#include "CollidingEntryId.h"
#include "TreeTestFixture.h"

using namespace TreeTesting;

namespace {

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
      {&def, &archive, -1},
      {&archive, &def, 1},
      {&archive, &archiveUpper, 0},
      {&archive, &zeta, -1},
      {&zeta, &archive, 1},
      {nullptr, &zeta, 0},
      {&zeta, nullptr, 0},
      // Two default stores order by name (a consistent order for the sort).
      {&def, &otherDefault, 1},
      {&otherDefault, &def, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(COrvMAPITreeCtrl::CompareRootItems(c.a, c.b), c.expected);
}


TEST(TreeFolderType, ContainerClassPrefixes) {
  struct Case {
    const char* containerClass;
    ULONG type;
  } cases[] = {
      {"IPF.Note", ftMail},
      {"IPF.Note.Custom", ftMail},
      {"ipf.note", ftOther},
      {"IPF.Task", ftTask},
      {"IPF.StickyNote", ftStickyNote},
      {"IPF.Appointment", ftAppointment},
      {"IPF.Contact.Other", ftContact},
      {"IPF.Journal", ftJournal},
      {"IPF.Not", ftOther},
      {"", ftOther},
      {" IPF.Note", ftOther},
      {"IPF.Imap", ftOther},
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
TEST(TreeFolderKey, GeneratedFolderIdsShareTheKey) {
  std::vector<BYTE> store = Bytes(kMailboxId), folder = Bytes(Id('F', 1));
  for (size_t changed : {0u, 10u, 27u}) {
    std::vector<BYTE> other = CollidingFolderId(store, folder, changed);
    EXPECT_NE(other, folder);
    EXPECT_EQ(other.size(), folder.size());
    ULONG first = 0, second = 0;
    ASSERT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(store), Bin(folder), &first), S_OK);
    ASSERT_EQ(COrvMAPITreeCtrl::CalcFolderCRC32(Bin(store), Bin(other), &second), S_OK);
    EXPECT_EQ(first, second) << "byte " << changed;
  }
}

std::string Hex(const std::vector<BYTE>& bytes) {
  std::string hex;
  char two[3];
  for (BYTE b : bytes) {
    snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}

// Two folders of one store whose keys are equal, one of them the Sent Items folder; and a
// pair one level down, found only through the lookup.
TEST_F(TreeTest, FoldersSharingAKeyAreBothShownAndEachFoundByItsIds) {
  std::vector<BYTE> store = Bytes(kMailboxId);
  std::vector<BYTE> sentId = Bytes(Id('F', 1)), twinId = CollidingFolderId(store, sentId, 24);
  std::vector<BYTE> deepId = Bytes(Id('F', 3)), deepTwinId = CollidingFolderId(store, deepId, 26);
  json sent = Folder("Sent Items");
  sent["entryId"] = Hex(sentId);
  sent["special"] = "sent";
  json twin = Folder("Twin");
  twin["entryId"] = Hex(twinId);
  json deep = Folder("Deep");
  deep["entryId"] = Hex(deepId);
  json deepTwin = Folder("Deep twin");
  deepTwin["entryId"] = Hex(deepTwinId);
  Open({{"stores", {Store("Mailbox", true, kMailboxId, {sent, twin, Folder("Parent", "IPF.Note", {deep, deepTwin})})}}});
  Run([&] {
    HTREEITEM root = Find({"Mailbox"});
    ASSERT_NE(root, nullptr);
    Expand(root, TVE_EXPAND);
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Parent", "Sent Items", "Twin"}));
    HTREEITEM twinItem = Find({"Mailbox", "Twin"}, false);
    ASSERT_NE(twinItem, nullptr);
    EXPECT_EQ(Tree().GetFolderItemData(twinItem)->SpecialType, ULONG(sfNone)) << "the special kind is Sent Items' own";
    EXPECT_EQ(Image(twinItem), fiFolder);
    EXPECT_EQ(Image(Find({"Mailbox", "Sent Items"}, false)), fiSentItems);

    struct Case {
      std::vector<BYTE>* id;
      const char* name;
    } cases[] = {{&sentId, "Sent Items"}, {&twinId, "Twin"}, {&deepTwinId, "Deep twin"}, {&deepId, "Deep"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      HTREEITEM item = nullptr;
      ASSERT_EQ(Tree().ForceLoadFolder(Bin(store), Bin(*c.id), &item), S_OK);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(ItemText(item), c.name);
      HTREEITEM selected = nullptr;
      EXPECT_EQ(Tree().SelectFolder(Bin(store), Bin(*c.id), &selected), S_OK);
      EXPECT_EQ(selected, item);
      EXPECT_EQ(Tree().GetSelectedItem(), item);
    }
    EXPECT_EQ(Texts(Find({"Mailbox", "Parent"}, false)), (std::vector<std::string>{"Deep", "Deep twin"}));

    // Checking one of a pair leaves the other as it was.
    HTREEITEM sentItem = Find({"Mailbox", "Sent Items"}, false);
    Tree().SetCheckState(sentItem, csUnchecked);
    Tree().SetCheckState(twinItem, csUnchecked);
    EXPECT_EQ(Tree().SetFolderChState(Bin(store), Bin(twinId), chFolder | chSubfolders), S_OK);
    ULONG flags = 0xFF;
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(twinId), &flags), S_OK);
    EXPECT_EQ(flags, ULONG(chFolder | chSubfolders));
    EXPECT_EQ(Tree().GetFolderChState(Bin(store), Bin(sentId), &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(Tree().GetCheckState(sentItem), csUnchecked);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
