// The stand-in MAPI provider as the component meets it: memory, initialisation
// and logon, stores, folders, tables, properties, body streams, faults and the
// accounting that every test ends with (ProviderTest::TearDown).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "MapiTestSupport.h"

namespace mapitest {
namespace {

std::string Demo() { return FixturePath("demo.json"); }

constexpr ULONG kDraftsTag = PROP_TAG(PT_BINARY, 0x36D7);
constexpr ULONG kAppointmentTag = PROP_TAG(PT_BINARY, 0x36D0);

// The component's message-list restriction: class equal to one of four.
struct ClassRestriction {
  explicit ClassRestriction(std::vector<std::string> classes) : names(std::move(classes)) {
    values.resize(names.size());
    subs.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      values[i].ulPropTag = PR_MESSAGE_CLASS_A;
      values[i].Value.lpszA = const_cast<char*>(names[i].c_str());
      subs[i].rt = RES_PROPERTY;
      subs[i].res.resProperty.relop = RELOP_EQ;
      subs[i].res.resProperty.ulPropTag = PR_MESSAGE_CLASS_A;
      subs[i].res.resProperty.lpProp = &values[i];
    }
    root.rt = RES_OR;
    root.res.resOr.cRes = static_cast<ULONG>(subs.size());
    root.res.resOr.lpRes = subs.data();
  }
  std::vector<std::string> names;
  std::vector<SPropValue> values;
  std::vector<SRestriction> subs;
  SRestriction root{};
};
const std::vector<std::string> kBodyClasses = {"IPM.Note", "IPM.Post", "IPM.Appointment", "IPM.Task"};

// Default store, its store object and the folder at a path below the IPM subtree.
struct Opened {
  Ptr<IMsgStore> store;
  Ptr<IMAPIFolder> folder;
};

HRESULT OpenPath(IMAPISession* s, const std::string& storeName, const std::vector<std::string>& path, Opened& o) {
  for (const auto& row : StoreRows(s)) {
    if (row.name != storeName) continue;
    HRESULT hr = OpenStore(s, row.entryId, o.store.put());
    if (FAILED(hr)) return hr;
    hr = OpenFolder(o.store.get(), GetBin(o.store.get(), PR_IPM_SUBTREE_ENTRYID), o.folder.put());
    for (const auto& name : path) {
      if (FAILED(hr)) return hr;
      Ptr<IMAPITable> table;
      hr = o.folder->GetHierarchyTable(0, table.put());
      if (FAILED(hr)) return hr;
      SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
      Rows rows;
      hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put());
      if (FAILED(hr)) return hr;
      Bytes child;
      for (ULONG i = 0; i < rows->cRows; ++i)
        if (Str(rows->aRow[i].lpProps[1]) == name) child = Bin(rows->aRow[i].lpProps[0]);
      if (child.empty()) return MAPI_E_NOT_FOUND;
      hr = OpenFolder(o.store.get(), child, o.folder.put());
    }
    return hr;
  }
  return MAPI_E_NOT_FOUND;
}

HRESULT OpenMessageBySubject(IMsgStore* store, IMAPIFolder* folder, const std::string& subject, IMessage** out) {
  Ptr<IMAPITable> table;
  HRESULT hr = folder->GetContentsTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(2, cols) = {2, {PR_ENTRYID, PR_SUBJECT_A}};
  Rows rows;
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put());
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    if (Str(rows->aRow[i].lpProps[1]) != subject) continue;
    Bytes id = Bin(rows->aRow[i].lpProps[0]);
    ULONG type = 0;
    return store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                            MAPI_BEST_ACCESS, &type, reinterpret_cast<IUnknown**>(out));
  }
  return MAPI_E_NOT_FOUND;
}

// OpenProperty(PR_RTF_COMPRESSED) + WrapCompressedRTFStream + the component's read loop.
HRESULT ReadBody(IMessage* msg, Bytes& out) {
  Ptr<IStream> raw, rtf;
  HRESULT hr = msg->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, raw.putUnknown());
  if (FAILED(hr)) return hr;
  hr = WrapCompressedRTFStream(raw.get(), 0, rtf.put());
  if (FAILED(hr)) return hr;
  return ReadWhole(rtf.get(), out);
}

// ------------------------------------------------------------------ memory

TEST_F(ProviderTest, AllocateMoreBlocksAreFreedWithTheirRoot) {
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(64, &root), S_OK);
  void* more[3] = {};
  for (auto& m : more) ASSERT_EQ(MAPIAllocateMore(1000, root, &m), S_OK);
  std::memset(more[2], 0x5A, 1000);  // the blocks are really usable
  EXPECT_EQ(api_.Counts().liveBuffers, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(root) % 8, 0u);
  EXPECT_EQ(MAPIFreeBuffer(root), 0u);
  EXPECT_EQ(api_.Counts().liveBuffers, 0);
  EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);  // freeing nothing is allowed
}

TEST_F(ProviderTest, BadFreesAreCountedAndSurvived) {
  void* root = nullptr;
  void* more = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(16, &root), S_OK);
  ASSERT_EQ(MAPIAllocateMore(16, root, &more), S_OK);
  int local = 0;
  void* chained = nullptr;
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a chained block", [&] { MAPIFreeBuffer(more); }},
      {"a pointer into a block", [&] { MAPIFreeBuffer(static_cast<char*>(root) + 4); }},
      {"a stack address", [&] { MAPIFreeBuffer(&local); }},
      {"AllocateMore on a chained block", [&] { MAPIAllocateMore(8, more, &chained); }},
  };
  LONG expected = 0;
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(api_.Counts().badFrees, ++expected) << c.what;
  }
  EXPECT_EQ(chained, nullptr);
  EXPECT_EQ(api_.Counts().liveBuffers, 1);
  MAPIFreeBuffer(root);
  MAPIFreeBuffer(root);  // double free
  expectedBadFrees_ = expected + 1;
}

// ------------------------------------------------------ initialise, logon

TEST_F(ProviderTest, InitializeAndLogonFaults) {
  struct Case {
    const char* fixture;
    HRESULT init;   // MAPIInitialize with MAPI_MULTITHREAD_NOTIFICATIONS
    HRESULT plain;  // then, if that failed, MAPIInitialize without flags
    HRESULT logon;
  } cases[] = {
      {R"({"stores":[]})", S_OK, S_OK, S_OK},
      {R"({"rejectInitializeFlags":true})", MAPI_E_UNKNOWN_FLAGS, S_OK, S_OK},
      {R"({"faults":[{"call":"MAPIInitialize","hr":"MAPI_E_NOT_ENOUGH_MEMORY","times":"always"}]})",
       MAPI_E_NOT_ENOUGH_MEMORY, MAPI_E_NOT_ENOUGH_MEMORY, S_OK},
      {R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111","times":"always"}]})", S_OK, S_OK, MAPI_E_LOGON_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    Load(c.fixture);
    // Both spellings of the multithread flag: MinGW's 0x1 and the 0x8 the component passes.
    for (ULONG flag : {0x1ul, 0x8ul}) {
      MAPIINIT_0 flagged = {MAPI_INIT_VERSION, flag};
      HRESULT hr = MAPIInitialize(&flagged);
      EXPECT_EQ(hr, c.init);
      if (FAILED(hr)) {
        MAPIINIT_0 plain = {MAPI_INIT_VERSION, 0};
        hr = MAPIInitialize(&plain);
        EXPECT_EQ(hr, c.plain);
      }
      if (FAILED(hr)) {
        EXPECT_EQ(api_.Counts().initializeBalance, 0);
        continue;
      }
      Ptr<IMAPISession> s;
      EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_ALLOW_OTHERS, s.put()), c.logon);
      EXPECT_EQ(static_cast<bool>(s), SUCCEEDED(c.logon));
      s.reset();
      MAPIUninitialize();
    }
  }
  EXPECT_EQ(LogLines("MAPILogonEx").back().find("flags=0x00000028") != std::string::npos, true);
}

TEST_F(ProviderTest, LogonNeedsInitializeAndUnbalancedUninitializeIsCounted) {
  Ptr<IMAPISession> s;
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, s.put()), MAPI_E_NOT_INITIALIZED);
  MAPIUninitialize();
  EXPECT_EQ(api_.Counts().extraUninitialize, 1);
  EXPECT_EQ(api_.Counts().initializeBalance, 0);
  api_.Reset();
}

TEST_F(ProviderTest, BrokenFixtureIsRejectedAndKeepsThePreviousData) {
  Load(Demo());
  EXPECT_NE(api_.LoadFixture(R"({"stores":[{"name":"A","folders":[{"containerClass":"IPF.Note"}]}]})"), S_OK);
  EXPECT_NE(api_.LastLoadError().find("needs a name"), std::string::npos) << api_.LastLoadError();
  EXPECT_NE(api_.LoadFixture(FixturePath("no-such-fixture.json")), S_OK);
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  EXPECT_EQ(StoreRows(s.get()).size(), 2u);
}

// ----------------------------------------------------------------- stores

TEST_F(ProviderTest, EmptyProfileHasOneEmptyDefaultStore) {
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  auto rows = StoreRows(s.get());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].isDefault);
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), rows[0].name, {}, o), S_OK);
  Buf<SPropValue> sub;
  ASSERT_EQ(HrGetOneProp(o.folder.get(), PR_SUBFOLDERS, sub.put()), S_OK);
  EXPECT_FALSE(sub->Value.b);
  ULONG cb = 0;
  Buf<ENTRYID> inbox;
  EXPECT_EQ(o.store->GetReceiveFolder(nullptr, 0, &cb, inbox.put(), nullptr), MAPI_E_NOT_FOUND);
}

TEST_F(ProviderTest, StoresTableAndStableUniqueEntryIds) {
  Load(Demo());
  std::vector<StoreRow> first;
  {
    Session s;
    ASSERT_EQ(s.hr(), S_OK);
    first = StoreRows(s.get());
  }
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].name, "Mailbox - Dana Whitfield");
  EXPECT_TRUE(first[0].isDefault);
  EXPECT_EQ(first[1].name, "Archive 2023");
  EXPECT_FALSE(first[1].isDefault);
  EXPECT_NE(first[0].entryId, first[1].entryId);
  ASSERT_GE(first[0].entryId.size(), 20u);
  EXPECT_EQ(Bytes(first[0].entryId.begin() + 4, first[0].entryId.begin() + 20),
            Bytes(first[1].entryId.begin() + 4, first[1].entryId.begin() + 20))
      << "one provider UID";

  Load(Demo());  // a reload (as a new process would) gives the same identifiers
  Session s;
  auto again = StoreRows(s.get());
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].entryId, first[0].entryId);
  EXPECT_EQ(again[1].entryId, first[1].entryId);
}

// Stores may share a display name, as in real profiles; faults and the log still name each one.
TEST_F(ProviderTest, StoresOfOneDisplayNameKeepObjectNamesOfTheirOwn) {
  Load(R"json({"stores": [{"name": "Personal Folders", "default": true}, {"name": "Personal Folders"},
                      {"name": "Personal Folders", "objectName": "Archive copy"}],
           "faults": [{"call": "OpenMsgStore", "object": "Personal Folders (2)", "hr": "MAPI_E_FAILONEPROVIDER",
                       "times": "always"}]})json");
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  const auto rows = StoreRows(s.get());
  ASSERT_EQ(rows.size(), 3u);
  const HRESULT expected[] = {S_OK, MAPI_E_FAILONEPROVIDER, S_OK};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].name, "Personal Folders");
    Ptr<IMsgStore> store;
    EXPECT_EQ(OpenStore(s.get(), rows[i].entryId, store.put()), expected[i]);
    if (store) EXPECT_EQ(GetStr(store.get(), PR_DISPLAY_NAME_A), "Personal Folders");
  }
  EXPECT_NE(rows[0].entryId, rows[1].entryId);
  EXPECT_EQ(LogLines("OpenMsgStore Archive copy").size(), 1u);
  EXPECT_NE(api_.LoadFixture(R"({"stores": [{"name": "A", "objectName": "X"}, {"name": "B", "objectName": "X"}]})"),
            S_OK);
  EXPECT_NE(api_.LastLoadError().find("duplicate store object name X"), std::string::npos) << api_.LastLoadError();
}

TEST_F(ProviderTest, SpecialFoldersOfTheStore) {
  Load(Demo());
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {}, o), S_OK);
  EXPECT_EQ(GetStr(o.folder.get(), PR_DISPLAY_NAME_A), "Top of Information Store");

  SizedSPropTagArray(5, tags) = {
      5, {PR_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID, kDraftsTag}};
  const char* names[] = {nullptr, "Outbox", "Sent Items", "Deleted Items", "Drafts"};
  ULONG n = 0;
  Buf<SPropValue> v;
  ASSERT_EQ(o.store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, v.put()), S_OK);
  ASSERT_EQ(n, 5u);
  for (ULONG i = 1; i < 5; ++i) {
    Ptr<IMAPIFolder> f;
    ASSERT_EQ(OpenFolder(o.store.get(), Bin(v[i]), f.put()), S_OK) << names[i];
    EXPECT_EQ(GetStr(f.get(), PR_DISPLAY_NAME_A), names[i]);
    EXPECT_EQ(GetBin(f.get(), PR_ENTRYID), Bin(v[i])) << "the folder reports the identifier it was opened by";
  }

  ULONG cb = 0;
  Buf<ENTRYID> inboxId;
  Buf<char> explicitClass;
  ASSERT_EQ(o.store->GetReceiveFolder(nullptr, 0, &cb, inboxId.put(), explicitClass.put()), S_OK);
  Ptr<IMAPIFolder> inbox;
  ASSERT_EQ(OpenFolder(o.store.get(),
                       Bytes(reinterpret_cast<BYTE*>(inboxId.get()), reinterpret_cast<BYTE*>(inboxId.get()) + cb),
                       inbox.put()),
            S_OK);
  EXPECT_EQ(GetStr(inbox.get(), PR_DISPLAY_NAME_A), "Inbox");
  Ptr<IMAPIFolder> calendar;
  ASSERT_EQ(OpenFolder(o.store.get(), GetBin(inbox.get(), kAppointmentTag), calendar.put()), S_OK);
  EXPECT_EQ(GetStr(calendar.get(), PR_CONTAINER_CLASS_A), "IPF.Appointment");

  // The archive has no outbox, sent items or drafts: error values and a warning.
  Opened a;
  ASSERT_EQ(OpenPath(s.get(), "Archive 2023", {}, a), S_OK);
  Buf<SPropValue> av;
  EXPECT_EQ(a.store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, av.put()), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(PROP_TYPE(av[0].ulPropTag), static_cast<ULONG>(PT_BINARY));
  for (ULONG i : {1u, 2u, 4u}) {
    EXPECT_EQ(av[i].ulPropTag, CHANGE_PROP_TYPE(tags.aulPropTag[i], PT_ERROR));
    EXPECT_EQ(av[i].Value.err, MAPI_E_NOT_FOUND);
  }
  EXPECT_EQ(PROP_TYPE(av[3].ulPropTag), static_cast<ULONG>(PT_BINARY));
}

// ---------------------------------------------------------------- folders

// Every folder below the IPM subtrees, as "store/path [class] subfolders".
void Walk(IMsgStore* store, IMAPIFolder* folder, const std::string& path, std::vector<std::string>& out) {
  Ptr<IMAPITable> table;
  ASSERT_EQ(folder->GetHierarchyTable(0, table.put()), S_OK);
  SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
  Rows rows;
  ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put()), S_OK);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    Ptr<IMAPIFolder> child;
    ASSERT_EQ(OpenFolder(store, Bin(rows->aRow[i].lpProps[0]), child.put()), S_OK);
    SizedSPropTagArray(5, tags) = {
        5, {PR_STORE_ENTRYID, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTAINER_CLASS_A}};
    ULONG n = 0;
    Buf<SPropValue> v;
    HRESULT hr = child->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, v.put());
    ASSERT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(Bin(v[0]), GetBin(store, PR_ENTRYID));
    EXPECT_EQ(Bin(v[1]), Bin(rows->aRow[i].lpProps[0]));
    std::string p = path + "/" + Str(v[2]);
    std::string cls = PROP_TYPE(v[4].ulPropTag) == PT_ERROR ? "-" : Str(v[4]);
    out.push_back(p + " [" + cls + "]" + (v[3].Value.b ? " +" : ""));
    Walk(store, child.get(), p, out);
  }
}

TEST_F(ProviderTest, FullWalkOfTheFolderTrees) {
  Load(Demo());
  std::vector<std::string> seen;
  {
    Session s;
    ASSERT_EQ(s.hr(), S_OK);
    for (const auto& row : StoreRows(s.get())) {
      Opened o;
      ASSERT_EQ(OpenPath(s.get(), row.name, {}, o), S_OK);
      Walk(o.store.get(), o.folder.get(), row.name, seen);
    }
  }
  const std::vector<std::string> expected = {
      "Mailbox - Dana Whitfield/Inbox [IPF.Note] +",
      "Mailbox - Dana Whitfield/Inbox/Legal [IPF.Note]",
      "Mailbox - Dana Whitfield/Inbox/Projects [IPF.Note] +",
      "Mailbox - Dana Whitfield/Inbox/Projects/2024 [IPF.Note]",
      "Mailbox - Dana Whitfield/Outbox [IPF.Note]",
      "Mailbox - Dana Whitfield/Sent Items [IPF.Note]",
      "Mailbox - Dana Whitfield/Deleted Items [IPF.Note]",
      "Mailbox - Dana Whitfield/Drafts [IPF.Note]",
      "Mailbox - Dana Whitfield/Calendar [IPF.Appointment]",
      "Mailbox - Dana Whitfield/Contacts [IPF.Contact]",
      "Mailbox - Dana Whitfield/Journal [IPF.Journal]",
      "Mailbox - Dana Whitfield/Notes [IPF.StickyNote]",
      "Mailbox - Dana Whitfield/Tasks [IPF.Task]",
      "Mailbox - Dana Whitfield/Disclaimers [IPF.Note] +",
      "Mailbox - Dana Whitfield/Disclaimers/Archive [IPF.Note]",
      "Archive 2023/Inbox [IPF.Note]",
      "Archive 2023/Deleted Items [IPF.Note]",
      "Archive 2023/Old disclaimers [IPF.Note]",
      "Archive 2023/Misc [-]",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(ProviderTest, RootFolderIsItsOwnParent) {
  Load(Demo());
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Inbox"}, o), S_OK);
  Bytes parent = GetBin(o.folder.get(), PR_PARENT_ENTRYID);
  EXPECT_EQ(parent, GetBin(o.store.get(), PR_IPM_SUBTREE_ENTRYID));
  Ptr<IMAPIFolder> subtree, root;
  ASSERT_EQ(OpenFolder(o.store.get(), parent, subtree.put()), S_OK);
  Bytes rootId = GetBin(subtree.get(), PR_PARENT_ENTRYID);
  ASSERT_EQ(OpenFolder(o.store.get(), rootId, root.put()), S_OK);
  Bytes rootParent = GetBin(root.get(), PR_PARENT_ENTRYID);
  ULONG same = 0;
  ASSERT_EQ(o.store->CompareEntryIDs(static_cast<ULONG>(rootParent.size()),
                                     reinterpret_cast<LPENTRYID>(rootParent.data()), static_cast<ULONG>(rootId.size()),
                                     reinterpret_cast<LPENTRYID>(rootId.data()), 0, &same),
            S_OK);
  EXPECT_TRUE(same);
  Ptr<IMAPIFolder> byNull;
  ULONG type = 0;
  ASSERT_EQ(o.store->OpenEntry(0, nullptr, &IID_IMAPIFolder, 0, &type, byNull.putUnknown()), S_OK);
  EXPECT_EQ(GetBin(byNull.get(), PR_ENTRYID), rootId);
}

TEST_F(ProviderTest, EntryIdsThatNameNothing) {
  Load(Demo());
  Session s;
  Opened mailbox, archive;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Inbox"}, mailbox), S_OK);
  ASSERT_EQ(OpenPath(s.get(), "Archive 2023", {"Inbox"}, archive), S_OK);
  Bytes ours = GetBin(mailbox.folder.get(), PR_ENTRYID);
  Bytes unknown = ours;
  unknown.back() ^= 0xFF;
  Bytes foreign(24, 0x11);
  Bytes storeId = GetBin(mailbox.store.get(), PR_ENTRYID);
  struct Case {
    const char* what;
    IMsgStore* store;
    Bytes id;
    HRESULT hr;
  } cases[] = {
      {"our layout, no such object", mailbox.store.get(), unknown, MAPI_E_NOT_FOUND},
      {"another provider's identifier", mailbox.store.get(), foreign, MAPI_E_INVALID_ENTRYID},
      {"a folder of another store", archive.store.get(), ours, MAPI_E_NOT_FOUND},
      {"a store identifier", mailbox.store.get(), storeId, MAPI_E_INVALID_ENTRYID},
  };
  for (auto& c : cases) {
    Ptr<IMAPIFolder> f;
    EXPECT_EQ(OpenFolder(c.store, c.id, f.put()), c.hr) << c.what;
    EXPECT_FALSE(f) << c.what;
  }
  Ptr<IMsgStore> st;
  EXPECT_EQ(OpenStore(s.get(), ours, st.put()), MAPI_E_INVALID_ENTRYID);
  EXPECT_EQ(OpenStore(s.get(), unknown, st.put()), MAPI_E_NOT_FOUND);
  Ptr<IMessage> wrongKind;
  ULONG type = 0;
  EXPECT_EQ(mailbox.store->OpenEntry(static_cast<ULONG>(ours.size()), reinterpret_cast<LPENTRYID>(ours.data()),
                                     &IID_IMessage, 0, &type, wrongKind.putUnknown()),
            MAPI_E_INTERFACE_NOT_SUPPORTED);
}

// ----------------------------------------------------------------- tables

TEST_F(ProviderTest, ContentsTableWithTheMessageClassRestriction) {
  Load(Demo());
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Disclaimers"}, o), S_OK);
  Ptr<IMAPITable> table;
  ASSERT_EQ(o.folder->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray(4, cols) = {4, {PR_SUBJECT_A, PR_CREATION_TIME, PR_MESSAGE_SIZE, PR_ENTRYID}};
  ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
  ULONG all = 0;
  ASSERT_EQ(table->GetRowCount(0, &all), S_OK);
  EXPECT_EQ(all, 7u);
  ClassRestriction r(kBodyClasses);
  ASSERT_EQ(table->Restrict(&r.root, TBL_BATCH), S_OK);
  ULONG count = 0;
  ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 6u) << "the derived class IPM.Note.KeldmoorForm does not match";
  Rows rows;
  ASSERT_EQ(table->QueryRows(static_cast<LONG>(count), 0, rows.put()), S_OK);
  ASSERT_EQ(rows->cRows, count);
  std::vector<std::string> subjects;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    ASSERT_EQ(row.cValues, 4u);
    EXPECT_EQ(row.lpProps[0].ulPropTag, PR_SUBJECT_A);
    EXPECT_EQ(row.lpProps[1].ulPropTag, PR_CREATION_TIME);
    EXPECT_EQ(row.lpProps[2].ulPropTag, PR_MESSAGE_SIZE);
    EXPECT_EQ(row.lpProps[3].ulPropTag, PR_ENTRYID);
    subjects.push_back(Str(row.lpProps[0]));
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"Standard disclaimer", "Legal notice", "Short footer",
                                                "Damaged disclaimer", "Exactly 8192 bytes", "Exactly 20000 bytes"}));
  SYSTEMTIME st{};
  FileTimeToSystemTime(&rows->aRow[0].lpProps[1].Value.ft, &st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wDay, 8);
  EXPECT_EQ(st.wHour, 9);
  EXPECT_EQ(st.wMinute, 12);
  Rows end;
  ASSERT_EQ(table->QueryRows(10, 0, end.put()), S_OK);
  EXPECT_EQ(end->cRows, 0u) << "a read past the end gives no rows";

  // Removing the restriction brings every row back.
  ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
  ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 7u);
}

TEST_F(ProviderTest, RestrictionsBeyondPropertyComparisonsAreTooComplex) {
  Load(Demo());
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Disclaimers"}, o), S_OK);
  Ptr<IMAPITable> table;
  ASSERT_EQ(o.folder->GetContentsTable(0, table.put()), S_OK);
  SPropValue prefix{};
  prefix.ulPropTag = PR_MESSAGE_CLASS_A;
  prefix.Value.lpszA = const_cast<char*>("IPM.Note");
  SRestriction content{};
  content.rt = RES_CONTENT;
  content.res.resContent.ulFuzzyLevel = FL_PREFIX;
  content.res.resContent.ulPropTag = PR_MESSAGE_CLASS_A;
  content.res.resContent.lpProp = &prefix;
  SRestriction orOfContent{};
  orOfContent.rt = RES_OR;
  orOfContent.res.resOr.cRes = 1;
  orOfContent.res.resOr.lpRes = &content;
  SRestriction greater{};
  greater.rt = RES_PROPERTY;
  greater.res.resProperty.relop = RELOP_GT;
  greater.res.resProperty.ulPropTag = PR_MESSAGE_CLASS_A;
  greater.res.resProperty.lpProp = &prefix;
  for (SRestriction* r : {&content, &orOfContent, &greater})
    EXPECT_EQ(table->Restrict(r, TBL_BATCH), MAPI_E_TOO_COMPLEX);
  ULONG count = 0;
  ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 7u) << "a refused restriction leaves the table as it was";
}

const char* kBatchFixture = R"({
  "batchSize": 2,
  "stores": [{ "name": "S", "default": true, "folders": [{ "name": "F", "containerClass": "IPF.Note", "messages": [
    {"subject": "m1"}, {"subject": "m2"}, {"subject": "m3"}, {"subject": "m4"}, {"subject": "m5"}]}]}],
  "faults": [ %s ]
})";

std::string BatchFixture(const char* faults) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, kBatchFixture, faults);
  return buf;
}

TEST_F(ProviderTest, QueryRowsInBatchesAndFaultsAfterRows) {
  struct Case {
    const char* faults;
    std::vector<ULONG> batches;  // rows of each successful QueryRows, asking for all remaining
    HRESULT last;                // result of the call after them
  } cases[] = {
      {"", {2, 2, 1, 0}, S_OK},
      {R"({"call":"QueryRows","object":"S/F","afterRows":3,"hr":"MAPI_E_NETWORK_ERROR"})", {2, 1}, MAPI_E_NETWORK_ERROR},
      {R"({"call":"QueryRows","object":"S/F:contents","afterRows":0,"hr":"0x80040115"})", {}, MAPI_E_NETWORK_ERROR},
      {R"({"call":"QueryRows","object":"S/Other","afterRows":1})", {2, 2, 1, 0}, S_OK},
      {R"({"call":"QueryRows","object":"S/F","skip":1,"hr":"MAPI_E_TIMEOUT"})", {2}, MAPI_E_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    Load(BatchFixture(c.faults));
    Session s;
    Opened o;
    ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
    Ptr<IMAPITable> table;
    ASSERT_EQ(o.folder->GetContentsTable(0, table.put()), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 5u);
    ULONG remaining = count;
    for (ULONG expected : c.batches) {
      Rows rows;
      ASSERT_EQ(table->QueryRows(static_cast<LONG>(remaining ? remaining : 1), 0, rows.put()), S_OK);
      EXPECT_EQ(rows->cRows, expected);
      remaining -= rows->cRows;
    }
    if (c.last != S_OK) {
      Rows rows;
      EXPECT_EQ(table->QueryRows(static_cast<LONG>(remaining), 0, rows.put()), c.last);
      EXPECT_EQ(rows.get(), nullptr);
      Buf<MAPIERROR> err;
      ASSERT_EQ(table->GetLastError(c.last, 0, err.put()), S_OK);
      EXPECT_NE(std::string(reinterpret_cast<char*>(err->lpszError)).find("QueryRows"), std::string::npos);
    }
  }
}

TEST_F(ProviderTest, HrQueryAllRowsGathersEveryBatch) {
  Load(BatchFixture(""));
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
  Ptr<IMAPITable> table;
  ASSERT_EQ(o.folder->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray(1, cols) = {1, {PR_SUBJECT_A}};
  Rows rows;
  ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put()), S_OK);
  ASSERT_EQ(rows->cRows, 5u);
  EXPECT_EQ(Str(rows->aRow[4].lpProps[0]), "m5");
  Rows limited;
  EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 3, limited.put()), MAPI_E_TABLE_TOO_BIG);
  EXPECT_EQ(LogLines("QueryRows S/F:contents").size(), 4u + 2u);
}

// ------------------------------------------------------------- properties

TEST_F(ProviderTest, MissingAndErrorPropertiesComeBackAsErrorValues) {
  Load(R"({"stores":[{"name":"S","default":true,"folders":[{"name":"F","messages":[
      {"subject":"gone","props":{"PR_SUBJECT":null,"PR_MESSAGE_SIZE":{"error":"MAPI_E_NOT_ENOUGH_MEMORY"}}},
      {"subject":"fine","size":4096}]}]}]})");
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
  Ptr<IMAPITable> table;
  ASSERT_EQ(o.folder->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray(4, cols) = {4, {PR_SUBJECT_A, PR_CREATION_TIME, PR_MESSAGE_SIZE, PR_ENTRYID}};
  Rows rows;
  ASSERT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put()), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT_A, PT_ERROR));
  EXPECT_EQ(rows->aRow[0].lpProps[0].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(rows->aRow[1].lpProps[2].Value.l, 4096);

  Bytes id = Bin(rows->aRow[0].lpProps[3]);
  Ptr<IMessage> msg;
  ULONG type = 0;
  ASSERT_EQ(o.store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                               MAPI_BEST_ACCESS, &type, msg.putUnknown()),
            S_OK);
  EXPECT_EQ(type, static_cast<ULONG>(MAPI_MESSAGE));
  SizedSPropTagArray(4, tags) = {4, {PR_ENTRYID, PR_SUBJECT_A, PR_MESSAGE_CLASS_W, PROP_TAG(PT_LONG, 0x6700)}};
  ULONG n = 0;
  Buf<SPropValue> v;
  ASSERT_EQ(msg->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, v.put()), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(Bin(v[0]), id);
  EXPECT_EQ(v[1].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT_A, PT_ERROR));
  EXPECT_EQ(v[2].ulPropTag, PR_MESSAGE_CLASS_W);
  EXPECT_STREQ(v[2].Value.lpszW, L"IPM.Note");
  EXPECT_EQ(v[3].Value.err, MAPI_E_NOT_FOUND);

  Buf<SPropValue> one;
  EXPECT_EQ(HrGetOneProp(msg.get(), PR_SUBJECT_A, one.put()), MAPI_E_NOT_FOUND);
  EXPECT_EQ(one.get(), nullptr);
  ASSERT_EQ(HrGetOneProp(msg.get(), PR_ENTRYID, one.put()), S_OK);
  EXPECT_EQ(Bin(*one.get()), id);
}

// ----------------------------------------------------------------- bodies

TEST_F(ProviderTest, BodiesDecompressThroughTheWrappedStream) {
  Load(Demo());
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Disclaimers"}, o), S_OK);
  struct Case {
    const char* subject;
    const char* file;
    std::vector<std::string> reads;  // "requested/returned" of each Read on the decompressed stream
  } cases[] = {
      {"Standard disclaimer", "standard-disclaimer.rtf", {"8192/1084"}},
      {"Short footer", "short-footer.rtf", {"8192/166"}},  // stored uncompressed ("MELA")
      {"Exactly 8192 bytes", "exact-8192.rtf", {"8192/8192", "8192/0"}},
      {"Exactly 20000 bytes", "exact-20000.rtf", {"8192/8192", "8192/8192", "16384/3616"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    Ptr<IMessage> msg;
    ASSERT_EQ(OpenMessageBySubject(o.store.get(), o.folder.get(), c.subject, msg.put()), S_OK);
    api_.ClearCallLog();
    Bytes body;
    ASSERT_EQ(ReadBody(msg.get(), body), S_OK);
    Bytes expected = ReadFile(FixturePath(std::string("bodies/") + c.file));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(body, expected);
    std::vector<std::string> reads;
    for (const auto& line : LogLines("Read ")) {
      unsigned cb = 0, got = 0;
      auto at = line.find(" cb=");
      ASSERT_NE(at, std::string::npos) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + at, " cb=%u read=%u", &cb, &got), 2) << line;
      reads.push_back(std::to_string(cb) + "/" + std::to_string(got));
    }
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(ProviderTest, BodiesThatCannotBeRead) {
  Load(Demo());
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Disclaimers"}, o), S_OK);
  {
    Ptr<IMessage> msg;
    ASSERT_EQ(OpenMessageBySubject(o.store.get(), o.folder.get(), "Damaged disclaimer", msg.put()), S_OK);
    Ptr<IStream> raw, rtf;
    ASSERT_EQ(msg->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, raw.putUnknown()), S_OK);
    STATSTG st{};
    ASSERT_EQ(raw->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 24u) << "the stored bytes as they are";
    ASSERT_EQ(WrapCompressedRTFStream(raw.get(), 0, rtf.put()), S_OK) << "errors show at the first Read";
    char buf[64];
    ULONG got = 1;
    EXPECT_EQ(rtf->Read(buf, sizeof buf, &got), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(rtf->Read(buf, sizeof buf, &got), MAPI_E_CORRUPT_DATA) << "and at every later one";
  }
  Ptr<IMAPIFolder> inbox;
  Opened in;
  ASSERT_EQ(OpenPath(s.get(), "Mailbox - Dana Whitfield", {"Inbox"}, in), S_OK);
  Ptr<IMessage> plain;
  ASSERT_EQ(OpenMessageBySubject(in.store.get(), in.folder.get(), "Quarterly figures", plain.put()), S_OK);
  Ptr<IStream> none;
  EXPECT_EQ(plain->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, none.putUnknown()),
            MAPI_E_NOT_FOUND);
  EXPECT_EQ(plain->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_MODIFY, none.putUnknown()), MAPI_E_NO_ACCESS);
}

// A message with only an HTML or a plain body answers PR_RTF_COMPRESSED with it encapsulated
// in RTF when the fixture asks for a store that converts, and the store says it keeps HTML.
TEST_F(ProviderTest, BodiesFromOtherFormatsOnlyWhereTheFixtureAsksForThem) {
  for (const bool converts : {false, true}) {
    SCOPED_TRACE(converts);
    Load(std::string(R"({"bodiesFromOtherFormats": )") + (converts ? "true" : "false") +
         R"(, "stores": [{"name": "S", "default": true, "folders": [{"name": "F", "messages": [
               {"subject": "html", "html": "<p>Hi</p>", "text": "Hi"}, {"subject": "text", "text": "Hi"}]}]}]})");
    Session s;
    Opened o;
    ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
    Buf<SPropValue> mask;
    ASSERT_EQ(HrGetOneProp(o.store.get(), PR_STORE_SUPPORT_MASK, mask.put()), S_OK);
    EXPECT_EQ((mask->Value.l & 0x00010000) != 0, converts) << "STORE_HTML_OK";
    const std::pair<const char*, const char*> kBodies[] = {{"html", "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 "},
                                                           {"text", "{\\rtf1\\ansi\\ansicpg1252\\fromtext "}};
    for (const auto& [subject, start] : kBodies) {
      SCOPED_TRACE(subject);
      Ptr<IMessage> msg;
      ASSERT_EQ(OpenMessageBySubject(o.store.get(), o.folder.get(), subject, msg.put()), S_OK);
      Bytes body;
      EXPECT_EQ(ReadBody(msg.get(), body), converts ? S_OK : MAPI_E_NOT_FOUND);
      EXPECT_EQ(std::string(body.begin(), body.end()).rfind(start, 0) == 0, converts);
    }
  }
}

TEST_F(ProviderTest, ReadFaultsOnOneMessageOnly) {
  Load(R"({"stores":[{"name":"S","default":true,"folders":[{"name":"F","messages":[
      {"subject":"a","body":"{\\rtf1 a}"},{"subject":"b","body":"{\\rtf1 b}"}]}]}],
      "faults":[{"call":"Read","object":"S/F/b","hr":"MAPI_E_NETWORK_ERROR","times":"always",
                 "text":"The server went away","component":"Exchange stand-in"}]})");
  Session s;
  Opened o;
  ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
  for (int round = 0; round < 2; ++round) {
    for (const char* subject : {"a", "b"}) {
      Ptr<IMessage> msg;
      ASSERT_EQ(OpenMessageBySubject(o.store.get(), o.folder.get(), subject, msg.put()), S_OK);
      Bytes body;
      EXPECT_EQ(ReadBody(msg.get(), body), *subject == 'a' ? S_OK : MAPI_E_NETWORK_ERROR) << subject;
    }
  }
}

// ------------------------------------------------------- faults, last error

TEST_F(ProviderTest, OneStoreFailingToOpenLeavesTheOthers) {
  std::string fixture = R"({"stores":[{"name":"A","default":true},{"name":"B"},{"name":"C"}],
      "faults":[{"call":"OpenMsgStore","object":"B","hr":"MAPI_E_FAILONEPROVIDER","times":"always",
                 "text":"Provider B is offline","component":"Store B"},
                {"call":"GetProps","object":"C:subtree","hr":"MAPI_E_CALL_FAILED","times":"once"}]})";
  Load(fixture);
  Session s;
  auto rows = StoreRows(s.get());
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::string, HRESULT> opened;
  for (const auto& r : rows) {
    Ptr<IMsgStore> st;
    opened[r.name] = OpenStore(s.get(), r.entryId, st.put());
  }
  EXPECT_EQ(opened["A"], S_OK);
  EXPECT_EQ(opened["B"], MAPI_E_FAILONEPROVIDER);
  EXPECT_EQ(opened["C"], S_OK);
  Buf<MAPIERROR> err;
  ASSERT_EQ(s->GetLastError(MAPI_E_FAILONEPROVIDER, 0, err.put()), S_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(err->lpszError), "Provider B is offline");
  EXPECT_STREQ(reinterpret_cast<char*>(err->lpszComponent), "Store B");
  EXPECT_EQ(err->ulLowLevelError, static_cast<ULONG>(MAPI_E_FAILONEPROVIDER));
  Buf<MAPIERROR> wide;
  ASSERT_EQ(s->GetLastError(MAPI_E_FAILONEPROVIDER, MAPI_UNICODE, wide.put()), S_OK);
  EXPECT_STREQ(reinterpret_cast<wchar_t*>(wide->lpszError), L"Provider B is offline");

  Opened c;
  Ptr<IMAPIFolder> again;
  ASSERT_EQ(OpenPath(s.get(), "C", {}, c), S_OK);
  Buf<SPropValue> v;
  EXPECT_EQ(HrGetOneProp(c.folder.get(), PR_SUBFOLDERS, v.put()), MAPI_E_CALL_FAILED) << "once";
  EXPECT_EQ(HrGetOneProp(c.folder.get(), PR_SUBFOLDERS, v.put()), S_OK) << "then no more";
}

TEST_F(ProviderTest, FaultNamedByEntryIdAndRestrictFault) {
  // The first run learns the folder's generated identifier; the second names the fault by it.
  std::string base = R"({"stores":[{"name":"S","default":true,"folders":[{"name":"F"},{"name":"G"}]}])";
  Load(base + "}");
  Bytes fId;
  {
    Session s;
    Opened o;
    ASSERT_EQ(OpenPath(s.get(), "S", {"F"}, o), S_OK);
    fId = GetBin(o.folder.get(), PR_ENTRYID);
  }
  Load(base + R"(,"faults":[{"call":"OpenEntry","object":")" + Hex(fId) +
       R"(","hr":"MAPI_E_NO_ACCESS","times":"always"},{"call":"Restrict","object":"S/G","hr":"MAPI_E_TOO_COMPLEX"}]})");
  Session s;
  Opened f, g;
  EXPECT_EQ(OpenPath(s.get(), "S", {"F"}, f), MAPI_E_NO_ACCESS);
  ASSERT_EQ(OpenPath(s.get(), "S", {"G"}, g), S_OK);
  Ptr<IMAPITable> table;
  ASSERT_EQ(g.folder->GetContentsTable(0, table.put()), S_OK);
  ClassRestriction r(kBodyClasses);
  EXPECT_EQ(table->Restrict(&r.root, TBL_BATCH), MAPI_E_TOO_COMPLEX);
  EXPECT_EQ(table->Restrict(&r.root, TBL_BATCH), S_OK);
}

// ------------------------------------------------------- threads, report

TEST_F(ProviderTest, TwoThreadsWalkingAtOnceGiveEverythingBack) {
  Load(Demo());
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  auto walk = [&](const char* store, std::vector<std::string>* out) {
    // MAPI is initialised on every thread that calls it.
    MAPIINIT_0 init = {MAPI_INIT_VERSION, 0};
    if (FAILED(MAPIInitialize(&init))) return;
    for (int i = 0; i < 20; ++i) {
      Opened o;
      if (FAILED(OpenPath(s.get(), store, {}, o))) return;
      std::vector<std::string> seen;
      Walk(o.store.get(), o.folder.get(), store, seen);
      *out = seen;
    }
    MAPIUninitialize();
  };
  std::vector<std::string> a, b;
  std::thread t1(walk, "Mailbox - Dana Whitfield", &a);
  std::thread t2(walk, "Archive 2023", &b);
  t1.join();
  t2.join();
  EXPECT_EQ(a.size(), 15u);
  EXPECT_EQ(b.size(), 4u);
}

// Calls are counted against the calling thread's own MAPIInitialize: another thread's
// initialisation does not cover it, and MAPIUninitialize takes it back.
TEST_F(ProviderTest, CallsOnThreadsWithoutInitializeAreCounted) {
  Load(Demo());
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  Ptr<IMAPITable> stores;
  ASSERT_EQ(s->GetMsgStoresTable(0, stores.put()), S_OK);
  EXPECT_EQ(api_.Counts().uninitializedCalls, 0);
  struct Case {
    const char* what;
    bool initialize;
    bool uninitializeFirst;
    LONG counted;  // of the two calls below
  } cases[] = {
      {"a thread that never initialised", false, false, 2},
      {"a thread with its own MAPIInitialize", true, false, 0},
      {"a thread that initialised and uninitialised again", true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LONG before = api_.Counts().uninitializedCalls;
    std::thread worker([&] {
      MAPIINIT_0 init = {MAPI_INIT_VERSION, 0};
      const bool initialized = c.initialize && SUCCEEDED(MAPIInitialize(&init));
      if (initialized && c.uninitializeFirst) MAPIUninitialize();
      ULONG count = 0;
      stores->GetRowCount(0, &count);
      Ptr<IMAPITable> again;
      s->GetMsgStoresTable(0, again.put());
      if (initialized && !c.uninitializeFirst) MAPIUninitialize();
    });
    worker.join();
    EXPECT_EQ(api_.Counts().uninitializedCalls - before, c.counted);
    EXPECT_EQ(LogLines("NotInitialized GetRowCount").size(), static_cast<size_t>((before + c.counted) / 2));
  }
  api_.Reset();
}

// The caller's allocations fail as the fixture says; the provider's own ones do not.
TEST_F(ProviderTest, AllocationFaultsHitTheCallersAllocationsOnly) {
  Load(R"({"stores":[{"name":"S","default":true}],
           "faults":[{"call":"MAPIAllocateBuffer","hr":"MAPI_E_NOT_ENOUGH_MEMORY","skip":1,"times":1},
                     {"call":"MAPIAllocateMore","hr":"0x8007000E","times":"always"}]})");
  void* first = nullptr;
  void* second = reinterpret_cast<void*>(1);
  void* third = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(16, &first), S_OK);
  EXPECT_EQ(MAPIAllocateBuffer(16, &second), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(MAPIAllocateBuffer(16, &third), S_OK);
  void* more = reinterpret_cast<void*>(1);
  EXPECT_EQ(MAPIAllocateMore(8, first, &more), E_OUTOFMEMORY);
  EXPECT_EQ(more, nullptr);
  EXPECT_EQ(LogLines("MAPIAllocateBuffer - cb=16 -> 0x8007000E").size(), 1u);
  EXPECT_EQ(api_.Counts().liveBuffers, 2);
  MAPIFreeBuffer(first);
  MAPIFreeBuffer(third);
  // The provider's own blocks (the stores table's rows) still come.
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  EXPECT_EQ(StoreRows(s.get()).size(), 1u);
}

TEST_F(ProviderTest, ReportFileHoldsTheCounts) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string path = std::string(dir) + "standin-mapi-report.json";
  {
    Session s;
    ASSERT_EQ(api_.WriteReport(path), S_OK);
  }
  std::ifstream f(path);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(text.find("\"liveObjects\":1"), std::string::npos) << text;
  EXPECT_NE(text.find("\"initializeBalance\":1"), std::string::npos) << text;
  EXPECT_NE(text.find("\"liveBuffers\":0"), std::string::npos) << text;
  DeleteFileA(path.c_str());
}

// A long run keeps the newest lines only, and a test can turn the log off altogether.
TEST_F(ProviderTest, CallLogKeepsTheNewestLinesOrNone) {
  Session s;
  ASSERT_EQ(s.hr(), S_OK);
  auto logLines = [&] {
    const std::string log = api_.CallLog();
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  };
  IMAPITable* table = nullptr;
  for (int i = 0; i < 25000; ++i) {
    ASSERT_EQ(s.get()->GetMsgStoresTable(0, &table), S_OK);
    table->Release();
  }
  EXPECT_EQ(logLines(), 20000u);
  EXPECT_NE(api_.CallLog().rfind("GetMsgStoresTable"), std::string::npos) << "the newest calls are kept";

  api_.EnableCallLog(false);
  EXPECT_EQ(logLines(), 0u);
  ASSERT_EQ(s.get()->GetMsgStoresTable(0, &table), S_OK);
  table->Release();
  EXPECT_EQ(logLines(), 0u);
  api_.EnableCallLog(true);
  ASSERT_EQ(s.get()->GetMsgStoresTable(0, &table), S_OK);
  table->Release();
  EXPECT_EQ(LogLines("GetMsgStoresTable").size(), 1u) << api_.CallLog();
}

}  // namespace
}  // namespace mapitest
