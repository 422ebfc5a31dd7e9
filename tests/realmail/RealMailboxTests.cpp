// The component on mailbox files written by real mail clients (tests/fixtures/pst, see
// SOURCES.md there): the stand-in store serves what the importer read from each file,
// and what the component shows is compared with what libpff read (the expectations
// file the importer writes beside the fixture), never with the component's own code.
// Also bodies that a store answers in RTF for messages that hold only HTML or plain text.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TreeTestFixture.h"
#include "mapi/EntryIdBuffer.h"
#include "macro/MacroTestSupport.h"
#include "mapi32/ProviderAccounting.h"
#include "res/DialogIds.h"
#include "support/TestSupport.h"
#include "ui/MessageListLoader.h"
#include "ui/SelectMsgDlg.h"

using nlohmann::json;
using TestSupport::ScratchKey;
using TestSupport::Widen;

namespace {

// Reads in binary mode so that CR LF inside the fixtures survives unchanged. A path that begins
// with '/' gets "Z:" in front, the drive on which Wine shows the Unix root by default. A file that
// cannot be opened gives an empty string, with no error reported here.
std::string ReadText(const std::string& path) {
  std::ifstream f(path[0] == '/' ? "Z:" + path : path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Parsed on first use and kept until the process ends, so tests may hold references and pointers
// into it. It is const, and operator[] on a const json needs the key to exist, so a key that may
// be absent has to be tested with contains() first, as the tests do for "body".
const json& Expected() {
  static const json expected = json::parse(ReadText(REALMAIL_DIR "/realmail-expected.json"));
  return expected;
}
// Kept as text because LoadFixture takes text; the tree test parses it for Open.
const std::string& FixtureText() {
  static const std::string text = ReadText(REALMAIL_DIR "/realmail.json");
  return text;
}

// Upper-case digits, high half of the byte first, so 0x3C gives "3C". Identifiers are compared as
// strings with the hex in the expectations, so a change of letter case here would make every such
// lookup fail.
std::string ToHex(const BYTE* p, ULONG n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (ULONG i = 0; i < n; ++i) {
    hex += digits[p[i] >> 4];
    hex += digits[p[i] & 15];
  }
  return hex;
}
std::string ToHex(const CEntryIdBuffer& id) { return ToHex(id.Bytes(), id.Count()); }

// Each character adds six bits at the low end of acc, and a byte is taken off as soon as eight are
// waiting. For "TW", T is 19 and W is 22, so acc is 1238 with 12 bits; 1238 >> 4 is 77, the letter
// 'M', and 4 bits wait for the next character.
std::string Base64Decode(const std::string& s) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding '=' and line breaks have no value and are passed over. Bits still waiting at the end
    // are dropped, which is right for padded input.
    if (v < 0) continue;
    // Bytes already taken stay in acc and are shifted out at the top. The type is unsigned, so
    // that overflow is well defined, and the mask with 0xFF below hides what is left of them.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// UTF-8 (the expectations) in the ANSI code page, as the component reads 8-bit properties.
std::string Ansi(const std::string& utf8) { return TestSupport::Narrow(Widen(utf8, CP_UTF8)); }

// --- What the rules make of what the file holds -------------------------------------------

// The folder type of a container class: the first prefix that matches, case-sensitively.
ULONG TypeOf(const json& containerClass) {
  // A folder without a container class has a JSON null here and counts as ftOther.
  if (!containerClass.is_string()) return ftOther;
  const std::string c = containerClass.get<std::string>();
  const std::pair<const char*, ULONG> kPrefixes[] = {{"IPF.Note", ftMail},
                                                     {"IPF.Task", ftTask},
                                                     {"IPF.StickyNote", ftStickyNote},
                                                     {"IPF.Appointment", ftAppointment},
                                                     {"IPF.Contact", ftContact},
                                                     {"IPF.Journal", ftJournal}};
  // None of these prefixes begins another, so their order does not affect the result. rfind with
  // position 0 tests the start of the string only: "IPF.Note.Custom" is mail, "ipf.note" falls
  // through to ftOther.
  for (const auto& [prefix, type] : kPrefixes)
    if (c.rfind(prefix, 0) == 0) return type;
  return ftOther;
}
// The expected special kind of a folder and its picture. A kind of 0 means no special role; the
// image of -1 that comes with it is not used, because the test then takes the picture from the
// folder type.
struct Role {
  ULONG kind;
  int image;
};
Role RoleOf(const json& special) {
  const std::string s = special.is_string() ? special.get<std::string>() : "";
  if (s == "inbox") return {sfInbox, 1};
  if (s == "outbox") return {sfOutbox, 5};
  if (s == "sent") return {sfSentItems, 9};
  if (s == "deleted") return {sfDeletedItems, 10};
  if (s == "drafts") return {sfDrafts, 12};
  return {0, -1};
}
// The picture for a folder without a special role. Mail folders and folders of unknown type share
// picture 0 through the default.
int ImageOfType(ULONG type) {
  switch (type) {
    case ftJournal: return 2;
    case ftTask: return 3;
    case ftStickyNote: return 4;
    case ftAppointment: return 6;
    case ftContact: return 7;
    default: return 0;
  }
}

// The list shows notes, posts, appointments and tasks of exactly these classes that have a subject.
bool Listed(const json& m) {
  // A null subject keeps a message out of the list, but an empty string does not. The class must
  // match whole, so a derived class such as "IPM.Note.Custom" is not expected either.
  if (!m["subject"].is_string() || !m["class"].is_string()) return false;
  const std::string c = m["class"].get<std::string>();
  return c == "IPM.Note" || c == "IPM.Post" || c == "IPM.Appointment" || c == "IPM.Task";
}
// The created column: local time, "05 Mar 2008, Wed, 14:07".
std::string CreatedText(uint64_t filetime) {
  // Names are spelled out here so that the expected text does not depend on the user's locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The 64-bit count is split into its low and high halves, in the order in which FILETIME
  // declares them.
  FILETIME utc{static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)}, local{};
  SYSTEMTIME t{};
  // Either conversion can refuse a value, and the column then holds this text. After success
  // wMonth runs from 1 to 12, hence the minus one below, while wDayOfWeek starts at 0 for Sunday
  // and indexes directly.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return "Invalid DateTime";
  char text[64];
  std::snprintf(text, sizeof text, "%02u %s %04u, %s, %02u:%02u", t.wDay, kMonths[t.wMonth - 1], t.wYear,
                kDays[t.wDayOfWeek], t.wHour, t.wMinute);
  return text;
}
// One string for each row lets whole rows be sorted and compared, and a failed comparison prints
// readable lines.
std::string Row(const std::string& subject, const std::string& created, const std::string& size) {
  return subject + " | " + created + " | " + size;
}

// Line ends made one: CR LF and lone CR become LF; trailing line ends and blanks dropped.
std::wstring Normalised(std::wstring s) {
  // For example "a\r\n\rb \r\n" becomes "a\n\nb": the pair gives one line feed, the lone CR
  // another, and the blank and line end after b are dropped. Blanks before a line end inside the
  // text are kept.
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'\r') {
      out += L'\n';
      // Steps over the LF of a CR LF pair, which would otherwise count as a second line end.
      if (i + 1 < s.size() && s[i + 1] == L'\n') ++i;
    } else {
      out += s[i];
    }
  }
  while (!out.empty() && (out.back() == L'\n' || out.back() == L' ')) out.pop_back();
  return out;
}

// Our stores in the session: (store entry ID, IPM subtree entry ID) in stores-table order.
std::vector<std::pair<std::string, std::string>> SessionStores() {
  // Both identifiers are needed: the expectations name a store by its IPM subtree, while opening
  // it takes the store entry ID. A store that fails to open or has no subtree is left out, so
  // callers compare the count or check that they found their store.
  std::vector<std::pair<std::string, std::string>> stores;
  COrvMAPISession session;
  IMAPITable* table = nullptr;
  if (FAILED(session.Session()->GetMsgStoresTable(0, &table))) return stores;
  // One column is asked for, so lpProps[0] in each row is the entry ID. The sized structure has
  // the layout of SPropTagArray, which makes the cast below valid.
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  if (SUCCEEDED(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows))) {
    for (ULONG i = 0; i < rows->cRows; ++i) {
      // This refers to memory owned by the row set, so the rows must stay until the store is open
      // and its ID has been turned into hex.
      const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
      IMsgStore* store = nullptr;
      if (FAILED(session.Session()->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                                 MAPI_BEST_ACCESS, &store)))
        continue;
      LPSPropValue subtree = nullptr;
      // The property comes in a MAPI buffer of its own, freed with MAPIFreeBuffer once its bytes
      // have been copied into the string.
      if (SUCCEEDED(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree))) {
        stores.emplace_back(ToHex(id.lpb, id.cb), ToHex(subtree->Value.bin.lpb, subtree->Value.bin.cb));
        MAPIFreeBuffer(subtree);
      }
      store->Release();
    }
    FreeProws(rows);
  }
  table->Release();
  return stores;
}

// --- The folder tree ---------------------------------------------------------------------

class RealTreeTest : public TreeTesting::TreeTest {
 protected:
  // The tree item under parent whose folder has this entry ID, expanding parent first.
  HTREEITEM Child(HTREEITEM parent, const std::string& entryId) {
    TreeView_Expand(Tree().m_hWnd, parent, TVE_EXPAND);
    for (HTREEITEM item : Children(parent))
      if (ToHex(Tree().GetFolderItemData(item)->EntryID) == entryId) return item;
    return nullptr;
  }
  // Counts all descendants without the parent itself: a parent with two children, one of which has
  // a child of its own, gives 3. Every level is expanded before it is counted.
  size_t CountBelow(HTREEITEM parent) {
    TreeView_Expand(Tree().m_hWnd, parent, TVE_EXPAND);
    size_t n = 0;
    for (HTREEITEM item : Children(parent)) n += 1 + CountBelow(item);
    return n;
  }
};

TEST_F(RealTreeTest, EveryFolderOfTheIpmSubtreeShowsWithItsTypeAndPicture) {
  Open(json::parse(FixtureText()));
  // A failing ASSERT inside this lambda returns from the lambda only, so the check after Run still
  // takes place.
  Run([&] {
    EXPECT_EQ(dialog->m_initHr, S_OK);
    const std::vector<HTREEITEM> roots = Children(nullptr);
    ASSERT_EQ(roots.size(), Expected()["stores"].size()) << "stores of one display name are all shown";
    for (const json& store : Expected()["stores"]) {
      SCOPED_TRACE(store["file"].get<std::string>());
      // Roots are matched by entry ID, not by text, because stores may share a display name. If
      // two items carried the same ID, the last would be taken.
      HTREEITEM root = nullptr;
      for (HTREEITEM item : roots)
        if (ToHex(Tree().GetFolderItemData(item)->EntryID) == store["subtreeEntryId"].get<std::string>()) root = item;
      ASSERT_NE(root, nullptr) << "no root item for the store's IPM subtree";
      EXPECT_EQ(UiDriver::TreeItemText(Tree().m_hWnd, root), Ansi(store["name"].get<std::string>()));
      EXPECT_EQ(Image(root), store["default"].get<bool>() ? fiDefaultStore : fiStore);
      for (const json& folder : store["folders"]) {
        std::string where;
        HTREEITEM item = root;
        const json& path = folder["path"];
        // Each step of the path is the folder whose entry ID the file gives for it.
        std::vector<std::string> ids;
        // Collects the folders whose path is a leading part of this one, itself included: for
        // Inbox\tmp these are Inbox and Inbox\tmp. The walk below relies on the expectations
        // listing a parent before its children. The size test comes first because std::equal with
        // three iterators would otherwise read past the end of the shorter path.
        for (const json& other : store["folders"])
          if (other["path"].size() <= path.size() && std::equal(other["path"].begin(), other["path"].end(), path.begin()))
            ids.push_back(other["entryId"].get<std::string>());
        for (const std::string& id : ids) {
          // Once a step is not found the walk ends, since a null item is no parent to search
          // under. The failure is reported further down, when the trace holds the full path.
          if (!item) break;
          item = Child(item, id);
        }
        for (const json& step : path) where += "\\" + step.get<std::string>();
        SCOPED_TRACE(where);
        ASSERT_NE(item, nullptr) << "folder not in the tree";
        const FolderItemData* record = Tree().GetFolderItemData(item);
        const ULONG type = TypeOf(folder["containerClass"]);
        const Role role = RoleOf(folder["special"]);
        EXPECT_EQ(record->DisplayName, Ansi(path.back().get<std::string>()));
        EXPECT_EQ(record->FolderType, type);
        EXPECT_EQ(record->SpecialType, role.kind);
        // A role's picture goes before that of the type: an inbox of class IPF.Note shows picture
        // 1, not the 0 of mail folders.
        EXPECT_EQ(Image(item), role.kind ? role.image : ImageOfType(type));
        // Only an explicit false means no button. A folder for which the file gives no boolean is
        // expected to have one.
        const bool button = !folder["hasSubfolders"].is_boolean() || folder["hasSubfolders"].get<bool>();
        EXPECT_EQ(ChildrenCount(item), button ? 1 : 0) << "PR_SUBFOLDERS decides the button";
      }
      // The loop above proved that each expected folder is there; equal counts then prove that the
      // tree holds nothing beyond them.
      EXPECT_EQ(CountBelow(root), store["folders"].size()) << "no folder from beside the IPM subtree";
    }
    EXPECT_EQ(Tree().Clear(), S_OK);
  });
  EXPECT_EQ(boxes.Count(), 0u);
}

// --- The message list ----------------------------------------------------------------------

class RealListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }
  // Runs before the members are destroyed, so mapi can still report its counts. Sessions and
  // interfaces must be released by the end of the test body, or they show up here as not returned.
  void TearDown() override { EXPECT_TRUE(mapitest::AllReturned(mapi.Counts())); }

  // The rows the loader makes of a folder, as "subject | created | size", sorted.
  std::vector<std::string> Load(const std::string& storeId, const std::string& folderId) {
    // Declared outside the block so that the rows outlive the session. They are read only after
    // the session and both identifiers are gone.
    CMessageRows rows;
    {
      COrvMAPISession session;
      // The byte vectors are named locals so that they live as long as the identifier buffers made
      // from them.
      const std::vector<BYTE> s = TestSupport::HexBytes(storeId), f = TestSupport::HexBytes(folderId);
      CEntryIdBuffer store(static_cast<ULONG>(s.size()), s.data()), folder(static_cast<ULONG>(f.size()), f.data());
      volatile LONG word = 0;
      // The request holds addresses of locals in this function, so the worker must be joined
      // before this block ends.
      Utils::LoadRequest request{session.Session(), &store, &folder, &rows, &word, {}};
      // A starting value that is not S_OK, so a worker that stored no result fails the check.
      HRESULT hr = E_PENDING;
      std::thread worker([&] { hr = Utils::LoadFolderMessages(request); });
      // The join also makes the worker's writes to hr and rows visible to this thread.
      worker.join();
      EXPECT_EQ(hr, S_OK);
    }
    std::vector<std::string> listed;
    for (size_t i = 0; i < rows.Size(); ++i) {
      listed.push_back(Row(rows.TextAt(i, CMessageRows::kSubject), rows.TextAt(i, CMessageRows::kCreated),
                           rows.TextAt(i, CMessageRows::kSize)));
      EXPECT_EQ(rows.IdAt(i)->Count(), 24u) << "the identifier is the store's own 24-byte form";
    }
    rows.Clear();
    // Sorted because the order of rows is not what is being compared. Duplicates stay in the
    // vector, so a row listed twice or missing once still shows as a difference.
    std::sort(listed.begin(), listed.end());
    return listed;
  }

  StandinMapiApi mapi;
};

TEST_F(RealListTest, EveryNotePostAppointmentAndTaskIsListedWithSubjectDateAndSize) {
  ASSERT_EQ(mapi.LoadFixture(FixtureText()), S_OK) << mapi.LastLoadError();
  const auto stores = SessionStores();
  ASSERT_EQ(stores.size(), Expected()["stores"].size());
  // Guards against an empty success: if no message were expected anywhere, all the comparisons
  // would hold between empty lists.
  size_t listedInAll = 0;
  for (const json& store : Expected()["stores"]) {
    SCOPED_TRACE(store["file"].get<std::string>());
    std::string storeId;
    for (const auto& [id, subtree] : stores)
      if (subtree == store["subtreeEntryId"].get<std::string>()) storeId = id;
    ASSERT_FALSE(storeId.empty());
    // A copy, because the shared expectations are const and one more entry is added: the IPM
    // subtree itself, which can hold messages directly but is not among its own subfolders.
    json folders = store["folders"];
    folders.push_back(
        {{"path", {"(IPM subtree)"}}, {"entryId", store["subtreeEntryId"]}, {"messages", store["subtreeMessages"]}});
    for (const json& folder : folders) {
      SCOPED_TRACE(folder["path"].dump());
      std::vector<std::string> expected;
      // The size column is in whole kilobytes, rounded down by the shift: 3000 bytes give "2 KB"
      // and 1023 give "0 KB".
      for (const json& m : folder["messages"])
        if (Listed(m))
          expected.push_back(Row(Ansi(m["subject"].get<std::string>()), CreatedText(m["created"].get<uint64_t>()),
                                 std::to_string(m["size"].get<uint32_t>() >> 10) + " KB"));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Load(storeId, folder["entryId"].get<std::string>()), expected);
      listedInAll += expected.size();
    }
  }
  EXPECT_GT(listedInAll, 10u) << "the files hold notes and appointments";
}

// Layouts of real files that the stand-in store also takes: two stores of one display name,
// messages directly in the IPM subtree, folders beside it at the root.
TEST_F(RealListTest, StoresOfOneNameAndMessagesDirectlyInTheIpmSubtree) {
  // These 20 bytes plus the four added per object make the 24-byte form that Load checks. Store A1
  // has the subtree ending A1000000 and its first message ending A1010000, so identifiers differ
  // between the stores although all the names are equal.
  const std::string prefix = "00000000"
                             "0123456789ABCDEF0123456789ABCDEF";
  auto store = [&](const std::string& nid) {
    json messages = json::array();
    for (int i = 1; i <= 3; ++i)
      messages.push_back({{"subject", "Top " + std::to_string(i)},
                          {"entryId", prefix + nid + "0" + std::to_string(i) + "0000"},
                          {"created", 132000000000000000ull},
                          {"size", 3000}});
    return json{{"name", "Personal Folders"},
                {"subtreeEntryId", prefix + nid + "000000"},
                {"messages", messages},
                {"rootFolders", {{{"name", "Search Root"}}, {{"name", "IPM_VIEWS"}}}},
                {"folders", {{{"name", "Inbox"}, {"special", "inbox"}}}}};
  };
  json fixture = {{"stores", {store("A1"), store("B1")}}};
  fixture["stores"][0]["default"] = true;
  // Removes "Top 3" from the second store only. With different contents, a mix-up of two stores of
  // the same name shows in the rows.
  fixture["stores"][1]["messages"].erase(2);
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  const auto stores = SessionStores();
  ASSERT_EQ(stores.size(), 2u) << "stores of one display name are both in the profile";
  // Made by the same local-time conversion as the other expectations, so the test does not depend
  // on the machine's time zone.
  const std::string created = CreatedText(132000000000000000ull);
  for (const auto& [storeId, subtree] : stores) {
    const bool first = subtree == prefix + "A1000000";
    SCOPED_TRACE(subtree);
    // Already in sorted order, as Load returns its rows.
    std::vector<std::string> expected = {Row("Top 1", created, "2 KB"), Row("Top 2", created, "2 KB")};
    if (first) expected.push_back(Row("Top 3", created, "2 KB"));
    EXPECT_EQ(Load(storeId, subtree), expected);
  }
  // The root holds the subtree and the folders beside it; the subtree only its own.
  COrvMAPISession session;
  IMsgStore* msgStore = nullptr;
  const std::vector<BYTE> storeId = TestSupport::HexBytes(stores[0].first);
  ASSERT_EQ(session.Session()->OpenMsgStore(0, static_cast<ULONG>(storeId.size()),
                                            reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(storeId.data())), nullptr,
                                            MAPI_BEST_ACCESS, &msgStore),
            S_OK);
  // A failure at any step leaves the count at 0, which neither expectation below accepts, so it
  // cannot pass unnoticed. A zero length with a null identifier opens the root folder of the
  // store.
  auto childCount = [&](ULONG cb, LPENTRYID eid) {
    ULONG type = 0, count = 0;
    IMAPIFolder* folder = nullptr;
    IMAPITable* table = nullptr;
    if (SUCCEEDED(msgStore->OpenEntry(cb, eid, nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(&folder)))) {
      if (SUCCEEDED(folder->GetHierarchyTable(0, &table))) {
        table->GetRowCount(0, &count);
        table->Release();
      }
      folder->Release();
    }
    return count;
  };
  EXPECT_EQ(childCount(0, nullptr), 3u) << "the root: the IPM subtree, Search Root and IPM_VIEWS";
  std::vector<BYTE> subtree = TestSupport::HexBytes(stores[0].second);
  // The one child is the Inbox; the two folders beside the subtree must not be counted here.
  EXPECT_EQ(childCount(static_cast<ULONG>(subtree.size()), reinterpret_cast<LPENTRYID>(subtree.data())), 1u);
  // Released by hand before the session goes out of scope and before TearDown checks the counts.
  msgStore->Release();
}

// --- Bodies through GetText ----------------------------------------------------------------

class RealBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMacro(macro), S_OK);
    ASSERT_TRUE(mapi.ok());
  }
  void TearDown() override { EXPECT_TRUE(mapitest::AllReturned(mapi.Counts())); }

  // The request travels through a scratch registry key: each identifier is stored as a length and
  // its bytes, and the macro receives only the key's path. A format of 1 asks for RTF and 0 for
  // plain text. The key is a local, so it exists until the call has returned.
  TextResult Text(const std::string& storeId, const std::string& messageId, DWORD format) {
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetDword("ReplFmtType", format);
    const std::vector<BYTE> store = TestSupport::HexBytes(storeId), message = TestSupport::HexBytes(messageId);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    return CallGetText(macro.p, key.WidePath());
  }

  // Each message of the files with its store's entry ID.
  template <class F>
  void ForEachMessage(F&& f) {
    // A failing ASSERT below leaves only this function, and the calling test goes on with fewer
    // messages visited. The counts that the tests check at their end catch that as well.
    const auto stores = SessionStores();
    for (const json& store : Expected()["stores"]) {
      std::string storeId;
      for (const auto& [id, subtree] : stores)
        if (subtree == store["subtreeEntryId"].get<std::string>()) storeId = id;
      ASSERT_FALSE(storeId.empty());
      for (const json& m : store["subtreeMessages"]) f(storeId, m);
      for (const json& folder : store["folders"])
        for (const json& m : folder["messages"]) f(storeId, m);
    }
  }

  // Members are destroyed in reverse order, so the macro object goes while the apartment still
  // exists. Moving this declaration below macro would break that.
  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  StandinMapiApi mapi;
};

TEST_F(RealBodyTest, CompressedRtfBodiesComeBackByteForByteAndTheirTextIsTheStoredPlainBody) {
  ASSERT_EQ(mapi.LoadFixture(FixtureText()), S_OK) << mapi.LastLoadError();
  int bodies = 0;
  ForEachMessage([&](const std::string& storeId, const json& m) {
    // Returning here passes over this message only. Messages whose RTF the store has to make from
    // another format belong to the tests further down.
    if (!m["hasRtf"].get<bool>() || !m["rtf"].is_string()) return;
    SCOPED_TRACE(m["subject"].dump());
    ++bodies;
    // libpff's copy keeps the body's terminating NULs, which are no text.
    std::string rtf = Base64Decode(m["rtf"].get<std::string>());
    while (!rtf.empty() && rtf.back() == '\0') rtf.pop_back();
    const TextResult asRtf = Text(storeId, m["entryId"].get<std::string>(), 1);
    EXPECT_EQ(asRtf.hr, S_OK);
    // Compared as a boolean so that a failure prints the two lengths instead of two complete RTF
    // documents.
    EXPECT_TRUE(asRtf.text == Widen(rtf))
        << "RTF differs (" << asRtf.text.size() << " against " << rtf.size() << " characters)";
    // The plain body is optional in the expectations. Line ends are made alike on both sides,
    // because the stored body and the converted text may end their lines differently.
    if (m.contains("body")) {
      const TextResult plain = Text(storeId, m["entryId"].get<std::string>(), 0);
      EXPECT_EQ(plain.hr, S_OK);
      EXPECT_EQ(Normalised(plain.text), Normalised(Widen(m["body"].get<std::string>(), CP_UTF8)));
    }
    ExpectProviderIdle(mapi);
  });
  // An exact count, so that a filter that suddenly matched nothing could not let the test pass.
  EXPECT_EQ(bodies, 2) << "an appointment and a forwarded note hold compressed RTF";
}

// The user's path on a real file: a folder and a message chosen in the selection dialog,
// OK, and the identifiers it hands back give the message's body.
TEST_F(RealBodyTest, MessageChosenInTheSelectionDialogGivesItsBody) {
  ASSERT_EQ(mapi.LoadFixture(FixtureText()), S_OK) << mapi.LastLoadError();
  std::vector<BYTE> storeId, messageId;
  std::string folderPath;
  // Not a value the test accepts, so a dialog thread that failed to store its result is noticed
  // after the join.
  INT_PTR result = -2;
  {
    // DoModal blocks its thread, so the dialog gets one of its own while this thread operates it
    // through window handles. The results are copied out while the dialog still exists; a null
    // pointer leaves the vector empty.
    UiDriver::UiThread ui([&] {
      COrvMAPISession session;
      CSelectMsgDlg dialog(session.Session(), nullptr);
      result = dialog.DoModal();
      folderPath = std::string(dialog.GetFolderPath());
      const auto [storeCount, storeBytes] = dialog.GetStoreEntryId();
      const auto [messageCount, messageBytes] = dialog.GetMessageEntryId();
      if (storeBytes) storeId.assign(storeBytes, storeBytes + storeCount);
      if (messageBytes) messageId.assign(messageBytes, messageBytes + messageCount);
      return result;
    });
    HWND dlg = UiDriver::WaitForDialog(ui.Id(), "Select the message for signature");
    HWND tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
    HWND list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
    const HTREEITEM folder = UiDriver::FindTreeItem(tree, {"Outlook Data File", "Inbox", "tmp"});
    ASSERT_NE(folder, nullptr);
    UiDriver::SelectTreeItem(tree, folder);
    // The list need not be full right after the selection, so the row is chosen only once all four
    // are there.
    UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 4; }, "the folder's four notes are listed");
    UiDriver::SelectListItem(list, 1);
    UiDriver::Click(dlg, IDOK);
    // Only after this may the variables that the dialog thread filled be read.
    ui.Join();
  }
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(folderPath, "\\\\Outlook Data File\\Inbox\\tmp");
  ASSERT_EQ(messageId.size(), 24u) << "the store's own identifier of the message";
  // Points into the static expectations and therefore stays valid after the loops. Messages
  // directly in the IPM subtree are not searched, as the folder chosen above lies below the Inbox.
  const json* chosen = nullptr;
  for (const json& store : Expected()["stores"])
    for (const json& folder : store["folders"])
      for (const json& m : folder["messages"])
        if (m["entryId"].get<std::string>() == ToHex(messageId.data(), static_cast<ULONG>(messageId.size())))
          chosen = &m;
  ASSERT_NE(chosen, nullptr) << "an identifier the file holds";
  const std::string store = ToHex(storeId.data(), static_cast<ULONG>(storeId.size()));
  const TextResult asRtf = Text(store, (*chosen)["entryId"].get<std::string>(), 1);
  EXPECT_EQ(asRtf.hr, S_OK);
  EXPECT_EQ(asRtf.text.rfind(L"{\\rtf1", 0), 0u);
  const TextResult plain = Text(store, (*chosen)["entryId"].get<std::string>(), 0);
  EXPECT_EQ(plain.hr, S_OK);
  EXPECT_NE(plain.text.find(L"original email"), std::wstring::npos) << TestSupport::Narrow(plain.text);
}

// Messages that hold only plain text: the store's \fromtext RTF gives the same text back.
TEST_F(RealBodyTest, PlainOnlyBodiesAnsweredAsRtfGiveTheirTextBack) {
  ASSERT_EQ(mapi.LoadFixture(FixtureText()), S_OK) << mapi.LastLoadError();
  int bodies = 0;
  ForEachMessage([&](const std::string& storeId, const json& m) {
    // Selects messages whose plain text is the only stored form, so any RTF returned for them must
    // have been made from it.
    if (m["hasRtf"].get<bool>() || m["hasHtml"].get<bool>() || !m["hasBody"].get<bool>()) return;
    SCOPED_TRACE(m["subject"].dump());
    ++bodies;
    const TextResult asRtf = Text(storeId, m["entryId"].get<std::string>(), 1);
    EXPECT_EQ(asRtf.hr, S_OK);
    EXPECT_EQ(asRtf.text.rfind(L"{\\rtf1\\ansi\\ansicpg1252\\fromtext ", 0), 0u) << TestSupport::Narrow(asRtf.text);
    const TextResult plain = Text(storeId, m["entryId"].get<std::string>(), 0);
    EXPECT_EQ(plain.hr, S_OK);
    // The expected text goes through the ANSI code page and back, so characters that this page
    // cannot hold are changed in it just as they are in an 8-bit property.
    EXPECT_EQ(Normalised(plain.text), Normalised(Widen(Ansi(m["body"].get<std::string>()))));
  });
  EXPECT_EQ(bodies, 2) << "a forwarded note and a sent note hold only plain text";
}

// Messages with an HTML body: the store's \fromhtml1 RTF shows the HTML's text.
TEST_F(RealBodyTest, HtmlBodiesAnsweredAsRtfShowTheirText) {
  ASSERT_EQ(mapi.LoadFixture(FixtureText()), S_OK) << mapi.LastLoadError();
  int bodies = 0;
  ForEachMessage([&](const std::string& storeId, const json& m) {
    if (m["hasRtf"].get<bool>() || !m["hasHtml"].get<bool>()) return;
    SCOPED_TRACE(m["subject"].dump());
    ++bodies;
    const TextResult asRtf = Text(storeId, m["entryId"].get<std::string>(), 1);
    EXPECT_EQ(asRtf.hr, S_OK);
    EXPECT_EQ(asRtf.text.rfind(L"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 ", 0), 0u);
    const TextResult plain = Text(storeId, m["entryId"].get<std::string>(), 0);
    EXPECT_EQ(plain.hr, S_OK);
    EXPECT_FALSE(plain.text.empty());
    EXPECT_EQ(plain.text.find(L"<html"), std::wstring::npos)
        << "no markup in the text: " << TestSupport::Narrow(plain.text);
    // The words of the stored plain body (Outlook's own conversion of the HTML), where there
    // is one, appear in the text in order.
    if (m.contains("body")) {
      // Outlook kept references such as &#153; as the code point (U+0099); they stand for
      // the Windows-1252 character of that byte, as the RTF has it.
      std::wstring stored = Widen(m["body"].get<std::string>(), CP_UTF8);
      // For example U+0099 becomes byte 0x99, which Windows-1252 reads as U+2122, the trade mark
      // sign. Other characters are left as they are.
      for (wchar_t& c : stored)
        if (c >= 0x80 && c <= 0x9F) c = Widen(std::string(1, static_cast<char>(c)), 1252)[0];
      std::wstring words = Normalised(Widen(TestSupport::Narrow(stored)));
      const std::wstring text = plain.text;
      // at marks where the search in the converted text goes on, start where the next stored word
      // begins. Since at only moves forward, the words must come in order, but other text may
      // stand between them: "Hello world" is found in "Hello big world", with at going from 0 to 5
      // and then to 15.
      size_t at = 0, start = 0;
      std::string missing;
      while (start < words.size()) {
        size_t end = words.find_first_of(L" \n\t", start);
        if (end == std::wstring::npos) end = words.size();
        const std::wstring word = words.substr(start, end - start);
        // Steps over one separator. Several in a row give empty words, which are skipped below.
        start = end + 1;
        // The stored plain body follows a link's text with its target, "<http://...>"; the HTML
        // holds the target only in its markup.
        if (word.empty() || (word.front() == L'<' && word.back() == L'>')) continue;
        const size_t found = text.find(word, at);
        // A missing word leaves at where it was, so the words after it are still looked for and
        // one failure lists all that are missing.
        if (found == std::wstring::npos)
          missing += " [" + TestSupport::Narrow(word) + "]";
        else
          at = found + word.size();
      }
      EXPECT_EQ(missing, "") << "words of the stored plain body missing from the text";
    }
  });
  EXPECT_GE(bodies, 20) << "most real items hold HTML";
}

// --- The encapsulated bodies the store answers, on small documents ------------------------

constexpr char kOutlookHtmlRtf[] =
    "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\fbidis \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fmodern Courier New;}}{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
    "{\\*\\generator Microsoft Exchange Server;}\r\n{\\*\\formatConverter converted from html;}\r\n"
    "\\viewkind5\\viewscale100\r\n{\\*\\bkmkstart BM_BEGIN}{\\*\\htmltag64}\r\n"
    "{\\*\\htmltag19 <html>}{\\*\\htmltag2 \\par }{\\*\\htmltag34 <head>}{\\*\\htmltag177 <style>p{margin:0}</style>}"
    "{\\*\\htmltag41 </head>}{\\*\\htmltag50 <body>}\\htmlrtf {\\htmlrtf0 \r\n"
    "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Dear{\\*\\htmltag84 &nbsp;}\\htmlrtf \\'a0\\htmlrtf0 team,"
    "\\htmlrtf\\par}\\htmlrtf0\r\n{\\*\\htmltag72 </p>}\r\n"
    "{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 See {\\*\\htmltag84 <a href=\"https://example.com/\">}"
    "\\htmlrtf {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/\"}}{\\fldrslt\\cf1\\ul \\htmlrtf0 our site"
    "\\htmlrtf }\\htmlrtf0 \\htmlrtf }\\htmlrtf0 {\\*\\htmltag92 </a>} for details.\\htmlrtf\\par}\\htmlrtf0\r\n"
    "{\\*\\htmltag72 </p>}\r\n{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Regards\\htmlrtf\\par}\\htmlrtf0\r\n"
    "{\\*\\htmltag72 </p>}\r\n{\\*\\htmltag58 </body>}\\htmlrtf }\\htmlrtf0 {\\*\\htmltag27 </html>}}";

TEST_F(RealBodyTest, HtmlAndPlainBodiesAreAnsweredAsEncapsulatedRtf) {
  // 56 hex digits, 28 bytes. The message identifiers below have the same length and share the
  // first 20 bytes, differing from the store's in the last eight.
  const std::string store = "00000000"
                            "11223344556677889900AABBCCDDEEFF"
                            "0102030405060708";
  auto id = [](int n) {
    // Sixteen hex digits and the terminating null; id(1) ends in 0000000000000001.
    char tail[17];
    std::snprintf(tail, sizeof tail, "%016X", n);
    return "00000000"
           "11223344556677889900AABBCCDDEEFF" +
           std::string(tail);
  };
  json messages = {
      {{"subject", "html"},
       {"entryId", id(1)},
       {"html", "<html>\r\n<head><style>p {margin:0}</style></head>\r\n<body><p>Caf\u00e9 &amp; more</p>line one<br>"
                "line two\r\n{braces}</body>\r\n</html>"}},
      {{"subject", "text"}, {"entryId", id(2)}, {"text", "First line\r\n\tTabbed {x} \\ end"}},
      {{"subject", "rtf"}, {"entryId", id(3)}, {"body", "{\\rtf1 own}"}, {"html", "<p>ignored</p>"}},
      {{"subject", "none"}, {"entryId", id(4)}},
      // HTML encapsulated as Outlook writes it: RTF-only runs hold the rendering (a
      // hyperlink field, a non-breaking space, paragraph ends), the tags only the HTML.
      {{"subject", "outlook"}, {"entryId", id(5)}, {"body", kOutlookHtmlRtf}},
      // HTML in UTF-8, as the message's internet code page says: "<p>Caf\u00e9 \u20ac \u4e2d</p>".
      {{"subject", "utf-8"},
       {"entryId", id(6)},
       {"props", {{"0x10130102", "3C703E436166C3A920E282AC20E4B8AD3C2F703E"}, {"0x3FDE0003", 65001}}}},
      // Character references by name and number, of characters Windows-1252 has.
      {{"subject", "references"},
       {"entryId", id(7)},
       {"html", "<p>don&rsquo;t &Eacute;t&eacute; &#8211; &#x20AC;5 &#153;</p>"}},
  };
  json fixture = {{"bodiesFromOtherFormats", true},
                  {"stores",
                   {{{"name", "Mailbox"},
                     {"default", true},
                     {"entryId", store},
                     {"folders", {{{"name", "Inbox"}, {"messages", messages}}}}}}}};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  // What one message must give in both formats. The message number is the one passed to id(), so
  // the cases need not follow the order of the fixture.
  struct Case {
    int message;
    const char* rtf;  // null: no body
    const wchar_t* text;
  };
  // In the encapsulated form an htmltag group carries the markup, and what stands between \htmlrtf
  // and \htmlrtf0 is only for display. In message 1 &amp; is thus a tag followed by a displayed &,
  // and the line break before {braces} is a tag followed by a displayed blank, giving "line two
  // {braces}". In message 6 the euro sign becomes \'80, but the Chinese character has no place in
  // Windows-1252 and becomes a question mark. A closing </p> gives \par, which is why the texts of
  // 6 and 7 end in a line end.
  const Case kCases[] = {
      {1,
       "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n{\\*\\htmltag64}"
       "{\\*\\htmltag3 <html>}{\\*\\htmltag2 \\par }{\\*\\htmltag2 <head>}{\\*\\htmltag1 <style>p \\{margin:0\\}}"
       "{\\*\\htmltag1 </style>}{\\*\\htmltag2 </head>}{\\*\\htmltag2 \\par }{\\*\\htmltag2 <body>}{\\*\\htmltag0 <p>}"
       "Caf\\'e9 {\\*\\htmltag0 &amp;}\\htmlrtf &\\htmlrtf0  more"
       "{\\*\\htmltag0 </p>}\\htmlrtf \\par\\htmlrtf0 line one{\\*\\htmltag0 <br>}\\htmlrtf \\line\\htmlrtf0 line two"
       "{\\*\\htmltag0 \\par }\\htmlrtf  \\htmlrtf0 \\{braces\\}{\\*\\htmltag2 </body>}{\\*\\htmltag2 \\par }"
       "{\\*\\htmltag3 </html>}}",
       L"Caf\u00e9 & more\r\nline one\r\nline two {braces}"},
      {2,
       "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
       "First line\\par\r\n\\tab Tabbed \\{x\\} \\\\ end}",
       L"First line\r\n\tTabbed {x} \\ end"},
      {3, "{\\rtf1 own}", L"own"},
      // A link whose text is not its target reads "text <target>", as Outlook's own plain body.
      {5, kOutlookHtmlRtf, L"Dear\u00a0team,\r\nSee our site <https://example.com/> for details.\r\nRegards\r\n"},
      {6,
       "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n{\\*\\htmltag64}"
       "{\\*\\htmltag0 <p>}Caf\\'e9 \\'80 ?{\\*\\htmltag0 </p>}\\htmlrtf \\par\\htmlrtf0 }",
       L"Caf\u00e9 \u20ac ?\r\n"},
      {7,
       "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n{\\*\\htmltag64}"
       "{\\*\\htmltag0 <p>}don{\\*\\htmltag0 &rsquo;}\\htmlrtf \\'92\\htmlrtf0 t {\\*\\htmltag0 &Eacute;}\\htmlrtf \\'c9\\htmlrtf0 t"
       "{\\*\\htmltag0 &eacute;}\\htmlrtf \\'e9\\htmlrtf0  {\\*\\htmltag0 &#8211;}\\htmlrtf \\'96\\htmlrtf0  "
       "{\\*\\htmltag0 &#x20AC;}\\htmlrtf \\'80\\htmlrtf0 5 {\\*\\htmltag0 &#153;}\\htmlrtf \\'99\\htmlrtf0 "
       "{\\*\\htmltag0 </p>}\\htmlrtf \\par\\htmlrtf0 }",
       L"don\u2019t \u00c9t\u00e9 \u2013 \u20ac5 \u2122\r\n"},
      {4, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    const TextResult asRtf = Text(store, id(c.message), 1);
    const TextResult plain = Text(store, id(c.message), 0);
    // Without any body the result code is left open, and either a null or an empty text is
    // accepted.
    if (!c.rtf) {
      EXPECT_TRUE(asRtf.isNull || asRtf.text.empty()) << "a message without any body gives nothing";
      continue;
    }
    EXPECT_EQ(asRtf.hr, S_OK);
    // Narrowed so that a difference is printed as readable RTF.
    EXPECT_EQ(TestSupport::Narrow(asRtf.text), c.rtf);
    EXPECT_EQ(plain.hr, S_OK);
    // Compared exactly, without Normalised, so the CR LF pairs and the line end after the last
    // paragraph are part of what is tested.
    EXPECT_EQ(plain.text, c.text);
  }
}

}  // namespace
