// The message list loader on controls of the test thread: which items of a folder are
// listed and how, batches and faults of the contents table, the stop word, and the report
// of a failed column set-up. The provider must get back everything after each test.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "macro/EntryIdBuffer.h"
#include "macro/MAPISession.h"
#include "platform/Controls.h"
#include "standins/mapi32/StandinMapi.h"
#include "ui/MessageListLoader.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;

namespace {

const std::string kStoreHex = "00000000" "11223344556677889900AABBCCDDEEFF" "0102030405060708";
const std::string kFolderHex = "00000000" "11223344556677889900AABBCCDDEEFF" "00000000000000F1";

std::string MessageHex(int n) {
  char tail[17];
  std::snprintf(tail, sizeof(tail), "%016X", 0xA0 + n);
  return "00000000" "11223344556677889900AABBCCDDEEFF" + std::string(tail);
}

std::vector<BYTE> Hex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

json Message(int n, const std::string& subject, const std::string& cls = "IPM.Note") {
  return {{"subject", subject}, {"class", cls}, {"entryId", MessageHex(n)}, {"size", 4096}};
}

// One store, one folder "Items" with the given messages.
json Fixture(const json& messages, const json& extra = json::object()) {
  json folder = {{"name", "Items"}, {"containerClass", "IPF.Note"}, {"entryId", kFolderHex}, {"messages", messages}};
  json fixture = {{"stores", {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {folder}}}}}};
  for (auto& [key, value] : extra.items()) fixture[key] = value;
  return fixture;
}

int CountCalls(const std::string& log, const std::string& call) {
  int n = 0;
  for (size_t at = log.find(call + " "); at != std::string::npos; at = log.find(call + " ", at + 1))
    if (at == 0 || log[at - 1] == '\n') ++n;
  return n;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr, nullptr);
    HWND listWindow = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 500, 200, host, nullptr,
                                      nullptr, nullptr);
    HWND barWindow = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 210, 500, 20, host, nullptr, nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(listWindow));
    ASSERT_TRUE(progress.SubclassWindow(barWindow));
    for (int column = 0; column < 3; ++column) list.InsertColumn(column, "", LVCFMT_LEFT, 80);
  }
  void TearDown() override {
    list.UnsubclassWindow();
    progress.UnsubclassWindow();
    if (host) DestroyWindow(host);
    ids.Clear();  // the identifiers are MAPI blocks too
    const StandinMapiCounts c = mapi.Counts();
    EXPECT_EQ(c.liveObjects, 0);
    EXPECT_EQ(c.liveBuffers, 0);
    EXPECT_EQ(c.initializeBalance, 0);
    EXPECT_EQ(c.badFrees, 0);
  }

  // Loads the folder "Items" into the list; the words are the list's subjects in order.
  std::vector<std::string> Load(const json& fixture, LONG stopWord = 0) {
    EXPECT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    {
      COrvMAPISession session;
      CEntryIdBuffer store(static_cast<ULONG>(Hex(kStoreHex).size()), Hex(kStoreHex).data());
      CEntryIdBuffer folder(static_cast<ULONG>(Hex(kFolderHex).size()), Hex(kFolderHex).data());
      volatile LONG word = stopWord;
      LoadRequest request{session.Session(), &store, &folder, &list, &progress, &ids, &word, nullptr, 0};
      LoadMessageList(request);
    }
    std::vector<std::string> subjects;
    for (int i = 0; i < list.GetItemCount(); ++i) subjects.push_back(std::string(list.GetItemText(i, 0)));
    return subjects;
  }

  StandinMapiApi mapi;
  HWND host = nullptr;
  CListCtrl list;
  CProgressCtrl progress;
  CEntryIdArray ids;
};

TEST_F(LoaderTest, ListsNotesPostsAppointmentsAndTasksWithTheirIdentifiers) {
  json messages = {Message(1, "Note one"),
                   Message(2, "A contact", "IPM.Contact"),
                   Message(3, "Post", "IPM.Post"),
                   Message(4, "Secure note", "IPM.Note.Secure"),
                   Message(5, "Meeting", "IPM.Appointment"),
                   Message(6, "Task", "IPM.Task"),
                   Message(7, "Sticky", "IPM.StickyNote"),
                   {{"class", "IPM.Note"}, {"entryId", MessageHex(8)}, {"props", {{"PR_SUBJECT", {{"error", "MAPI_E_NOT_FOUND"}}}}}},
                   Message(9, "Note two")};
  // One batch, handed from its last row to its first.
  const std::vector<std::string> expected = {"Note two", "Task", "Meeting", "Post", "Note one"};
  ASSERT_EQ(Load(Fixture(messages)), expected);

  // Item i and identifier i describe the same message: the one the opened message reports.
  const int numbers[] = {9, 6, 5, 3, 1};
  ASSERT_EQ(ids.Size(), 5u);
  for (size_t i = 0; i < ids.Size(); ++i) {
    const std::vector<BYTE> want = Hex(MessageHex(numbers[i]));
    const CEntryIdBuffer* id = ids.At(i);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::vector<BYTE>(id->Bytes(), id->Bytes() + id->Count()), want) << "item " << i;
  }
  EXPECT_EQ(ids.At(5), nullptr);
  EXPECT_FALSE(progress.IsWindowVisible());
  // Columns fitted to their texts after a load that listed something.
  EXPECT_NE(list.GetColumnWidth(1), 80);
}

TEST_F(LoaderTest, SizeAndCreatedColumns) {
  struct Case {
    const char* created;
    int size;
    const char* createdText;  // local time of a zero-bias zone
    const char* sizeText;
  } cases[] = {
      {"2008-03-05T14:07:00Z", 1023, "05 Mar 2008, Wed, 14:07", "0 KB"},
      {"2024-12-31T23:59:00Z", 2048, "31 Dec 2024, Tue, 23:59", "2 KB"},
      {"2024-01-01T00:00:00Z", 1048575, "01 Jan 2024, Mon, 00:00", "1023 KB"},
  };
  json messages = json::array();
  for (int i = 0; i < 3; ++i) {
    json m = Message(i, "M" + std::to_string(i));
    m["created"] = cases[i].created;
    m["size"] = cases[i].size;
    messages.push_back(m);
  }
  ASSERT_EQ(Load(Fixture(messages)).size(), 3u);
  TIME_ZONE_INFORMATION zone{};
  const bool utc = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID && zone.Bias == 0 &&
                   zone.DaylightBias == 0;
  for (int i = 0; i < 3; ++i) {
    const int item = 2 - i;  // listed in reverse
    SCOPED_TRACE(cases[i].created);
    EXPECT_EQ(std::string(list.GetItemText(item, 2)), cases[i].sizeText);
    if (utc) {
      EXPECT_EQ(std::string(list.GetItemText(item, 1)), cases[i].createdText);
    }
  }
}

TEST_F(LoaderTest, BatchesFaultsAndTheStopWord) {
  json five = json::array();
  for (int i = 1; i <= 5; ++i) five.push_back(Message(i, "R" + std::to_string(i)));
  struct Case {
    const char* name;
    json extra;
    LONG stopWord;
    std::vector<std::string> listed;
    int fetches;
  } cases[] = {
      {"batches of two, each reversed", {{"batchSize", 2}}, 0, {"R2", "R1", "R4", "R3", "R5"}, 3},
      {"fetch fails after three rows",
       {{"faults", {{{"call", "QueryRows"}, {"hr", "MAPI_E_CALL_FAILED"}, {"afterRows", 3}, {"times", "once"}}}}},
       0, {"R3", "R2", "R1"}, 2},
      {"a message that cannot be opened is skipped",
       {{"faults", {{{"call", "OpenEntry"}, {"object", "Mailbox/Items/R2"}, {"hr", "MAPI_E_NOT_FOUND"}, {"times", "always"}}}}},
       0, {"R5", "R4", "R3", "R1"}, 1},
      {"a message without PR_ENTRYID is skipped",
       {{"faults", {{{"call", "GetProps"}, {"object", "Mailbox/Items/R4"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "always"}}}}},
       0, {"R5", "R3", "R2", "R1"}, 1},
      {"the dialog asked to stop", json::object(), 1 << CtrlSyncEvents::evReload, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(Fixture(five, c.extra), c.stopWord), c.listed);
    EXPECT_EQ(ids.Size(), c.listed.size());
    EXPECT_EQ(CountCalls(mapi.CallLog(), "QueryRows"), c.fetches) << mapi.CallLog();
  }
}

TEST_F(LoaderTest, EmptyFolderListsNothingAndKeepsTheColumnWidths) {
  EXPECT_TRUE(Load(Fixture(json::array())).empty());
  EXPECT_EQ(list.GetColumnWidth(1), 80);
  EXPECT_FALSE(progress.IsWindowVisible());
}

TEST_F(LoaderTest, ColumnSetUpFailures) {
  json two = {Message(1, "A"), Message(2, "B")};
  struct Case {
    const char* call;
    const char* box;  // null: no box
  } cases[] = {
      {"SetColumns", nullptr},
      {"Restrict", "AddMsg2List::SetColumns, spTable->Restrict\r\nhresult = 0x80040115"},
      {"GetRowCount", "AddMsg2List::SetColumns, spTable->GetRowCount\r\nhresult = 0x80040115"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    UiDriver::MessageBoxRecorder boxes;
    // The previous case left items behind; the load empties the list first.
    Load(Fixture(two));
    ASSERT_EQ(list.GetItemCount(), 2);
    json faults = {{"faults", {{{"call", c.call}, {"hr", "MAPI_E_NETWORK_ERROR"}, {"times", "always"}}}}};
    EXPECT_TRUE(Load(Fixture(two, faults)).empty());
    EXPECT_EQ(ids.Size(), 0u);
    if (!c.box) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    const UiDriver::BoxRecord box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.owner, nullptr);
    const std::string prefix = "SelectMsgDlg, ";
    EXPECT_EQ(box.text.rfind(prefix, 0), 0u) << box.text;
    EXPECT_NE(box.text.find(", HRESULT AddMsg2List::SetColumns(CComPtr<IMAPITable>, "), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(std::string("\nwhat: \"") + c.box + "\""), std::string::npos) << box.text;
  }
}

}  // namespace
