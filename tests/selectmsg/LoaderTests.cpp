// The message list loader on a thread of its own, as the dialog's worker runs it: which
// items of a folder are listed and how, batches and faults of the contents table, the
// stop word, loads that end early, and the report of a failed column set-up. The
// provider must get back everything after each test.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "mapi/EntryIdBuffer.h"
#include "mapi/MAPISession.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"
#include "ui/MessageListLoader.h"
#include "mapi32/ProviderAccounting.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;

namespace {

const std::string kStoreHex = "00000000"
                              "11223344556677889900AABBCCDDEEFF"
                              "0102030405060708";
const std::string kFolderHex = "00000000"
                               "11223344556677889900AABBCCDDEEFF"
                               "00000000000000F1";

std::string MessageHex(int n) {
  char tail[17];
  std::snprintf(tail, sizeof(tail), "%016X", 0xA0 + n);
  return "00000000"
         "11223344556677889900AABBCCDDEEFF" +
         std::string(tail);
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

// The first line of the log that starts with `start` ("" when there is none).
std::string LogLine(const std::string& log, const std::string& start) {
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(start, 0) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }
  void TearDown() override {
    rows.Clear();  // the identifiers are MAPI blocks too
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }

  // Loads the folder "Items" into the rows on a thread of its own, as the dialog's worker
  // does; the words are the rows' subjects in order.
  std::vector<std::string> Load(const json& fixture, LONG stopWord = 0) {
    EXPECT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    {
      COrvMAPISession session;
      CEntryIdBuffer store(static_cast<ULONG>(TestSupport::HexBytes(kStoreHex).size()),
                           TestSupport::HexBytes(kStoreHex).data());
      CEntryIdBuffer folder(static_cast<ULONG>(TestSupport::HexBytes(kFolderHex).size()),
                            TestSupport::HexBytes(kFolderHex).data());
      volatile LONG word = stopWord;
      Utils::LoadRequest request{session.Session(), &store, &folder, &rows, &word, {}};
      std::thread worker([&] { result = Utils::LoadFolderMessages(request); });
      worker.join();
    }
    return Subjects();
  }
  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (size_t i = 0; i < rows.Size(); ++i) subjects.push_back(rows.TextAt(i, CMessageRows::kSubject));
    return subjects;
  }

  StandinMapiApi mapi;
  CMessageRows rows;
  HRESULT result = E_PENDING;
};

TEST_F(LoaderTest, ListsNotesPostsAppointmentsAndTasksWithTheirIdentifiers) {
  json messages = {
      Message(1, "Note one"),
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
  ASSERT_EQ(rows.Size(), 5u);
  for (size_t i = 0; i < rows.Size(); ++i) {
    const std::vector<BYTE> want = TestSupport::HexBytes(MessageHex(numbers[i]));
    const CEntryIdBuffer* id = rows.IdAt(i);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::vector<BYTE>(id->Bytes(), id->Bytes() + id->Count()), want) << "item " << i;
  }
  EXPECT_EQ(rows.IdAt(5), nullptr);
  EXPECT_EQ(rows.TextAt(5, CMessageRows::kSubject), nullptr);
  EXPECT_EQ(result, S_OK);

  // What the load asked of the provider: best access for the store, the folder and each
  // message, the restriction deferred to the store.
  const std::string log = mapi.CallLog();
  for (const char* call : {"OpenEntry Mailbox ", "OpenEntry Mailbox/Items ", "OpenEntry Mailbox/Items/Note one "})
    EXPECT_NE(LogLine(log, call).find(" flags=0x00000010 "), std::string::npos) << call << "\n" << log;
  EXPECT_NE(LogLine(log, "Restrict Mailbox/Items:contents ").find(" flags=0x00000002 "), std::string::npos) << log;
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
  const bool utc = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID && zone.Bias == 0 && zone.DaylightBias == 0;
  for (int i = 0; i < 3; ++i) {
    const size_t row = 2 - i;  // listed in reverse
    SCOPED_TRACE(cases[i].created);
    EXPECT_STREQ(rows.TextAt(row, CMessageRows::kSize), cases[i].sizeText);
    if (utc) {
      EXPECT_STREQ(rows.TextAt(row, CMessageRows::kCreated), cases[i].createdText);
    }
  }
}

// A zone one hour east of UTC with daylight saving from the last Sunday of March (02:00)
// to the last Sunday of October (03:00): each date is shown with its own period's offset,
// whatever the period is today.
TEST(FormatCreated, EachDateUsesTheOffsetOfItsOwnDaylightSavingPeriod) {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = -60;
  zone.StandardBias = 0;
  zone.DaylightBias = -60;
  zone.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};  // month 10, Sunday, fifth (last), 03:00
  zone.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};   // month 3, Sunday, last, 02:00
  struct Case {
    SYSTEMTIME utc;
    const char* shown;
  } cases[] = {
      {{2024, 1, 0, 15, 12, 0, 0, 0}, "15 Jan 2024, Mon, 13:00"},  // winter: +1
      {{2024, 7, 0, 15, 12, 0, 0, 0}, "15 Jul 2024, Mon, 14:00"},  // summer: +2
      {{2008, 3, 0, 5, 13, 7, 0, 0}, "05 Mar 2008, Wed, 14:07"},
  };
  for (const Case& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &ft));
    EXPECT_EQ(std::string(Utils::FormatCreated(ft, &zone)), c.shown);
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
       0,
       {"R3", "R2", "R1"},
       2},
      {"a message that cannot be opened is skipped",
       {{"faults",
         {{{"call", "OpenEntry"}, {"object", "Mailbox/Items/R2"}, {"hr", "MAPI_E_NOT_FOUND"}, {"times", "always"}}}}},
       0,
       {"R5", "R4", "R3", "R1"},
       1},
      {"a message without PR_ENTRYID is skipped",
       {{"faults",
         {{{"call", "GetProps"}, {"object", "Mailbox/Items/R4"}, {"hr", "MAPI_E_CALL_FAILED"}, {"times", "always"}}}}},
       0,
       {"R5", "R3", "R2", "R1"},
       1},
      {"the dialog asked to stop", json::object(), 1 << CtrlSyncEvents::evReload, {}, 1},
      {"two counted rows went away before the fetch", {{"contentsCountExtra", 2}}, 0, {"R5", "R4", "R3", "R2", "R1"}, 2},
      {"the copy of R2's identifier cannot be allocated",
       {{"faults", {{{"call", "MAPIAllocateBuffer"}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}, {"skip", 5}, {"times", 1}}}}},
       0,
       {"R5", "R4", "R3", "R1"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(Fixture(five, c.extra), c.stopWord), c.listed);
    EXPECT_EQ(rows.Size(), c.listed.size());
    EXPECT_EQ(CountCalls(mapi.CallLog(), "QueryRows"), c.fetches) << mapi.CallLog();
  }
}

TEST_F(LoaderTest, EmptyFolderListsNothing) {
  EXPECT_TRUE(Load(Fixture(json::array())).empty());
  EXPECT_EQ(result, S_OK);
}

// Loads that end before any row: nothing listed, the failure given back, and no MAPI
// call on the worker without its own MAPIInitialize (the teardown checks that count).
TEST_F(LoaderTest, LoadsThatEndBeforeTheRows) {
  json two = {Message(1, "A"), Message(2, "B")};
  struct Case {
    const char* name;
    json fault;
    HRESULT result;
  } cases[] = {
      // The first MAPIInitialize is the test's session, the second the worker's.
      {"the worker's MAPIInitialize fails",
       {{"call", "MAPIInitialize"}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}, {"skip", 1}},
       MAPI_E_NOT_ENOUGH_MEMORY},
      {"the store cannot be opened",
       {{"call", "OpenEntry"}, {"object", "Mailbox"}, {"hr", "MAPI_E_NOT_FOUND"}},
       MAPI_E_NOT_FOUND},
      {"the folder cannot be opened",
       {{"call", "OpenEntry"}, {"object", "Mailbox/Items"}, {"hr", "MAPI_E_NO_ACCESS"}},
       MAPI_E_NO_ACCESS},
      {"no contents table", {{"call", "GetContentsTable"}, {"hr", "MAPI_E_CALL_FAILED"}}, MAPI_E_CALL_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json fault = c.fault;
    if (!fault.contains("times")) fault["times"] = 1;
    EXPECT_TRUE(Load(Fixture(two, {{"faults", {fault}}})).empty());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(mapi.Counts().uninitializedCalls, 0) << mapi.CallLog();
    EXPECT_EQ(CountCalls(mapi.CallLog(), "QueryRows"), 0);
  }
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
    // The previous case left rows behind; the load replaces them.
    Load(Fixture(two));
    ASSERT_EQ(rows.Size(), 2u);
    json faults = {{"faults", {{{"call", c.call}, {"hr", "MAPI_E_NETWORK_ERROR"}, {"times", "always"}}}}};
    EXPECT_TRUE(Load(Fixture(two, faults)).empty());
    EXPECT_EQ(rows.Size(), 0u);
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
