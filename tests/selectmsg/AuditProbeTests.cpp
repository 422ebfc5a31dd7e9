// Audit probes of the message selection dialog: what the user sees and gets back in
// cases the other tests leave out.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "mapi/MAPISession.h"
#include "res/DialogIds.h"
#include "standins/mapi32/StandinMapi.h"
#include "ui/MessageListLoader.h"
#include "ui/SelectMsgDlg.h"
#include "mapi32/ProviderAccounting.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;

namespace {

constexpr char kCaption[] = "Select the message for signature";
const std::string kPrefix = "00000000" "11223344556677889900AABBCCDDEEFF";
const std::string kStoreHex = kPrefix + "0102030405060708";

std::string Id(int n) {
  char tail[17];
  std::snprintf(tail, sizeof(tail), "%016X", n);
  return kPrefix + tail;
}
std::vector<BYTE> Hex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}
std::string Body(const std::string& words) { return "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 " + words + "\\par}"; }

json Folder(const std::string& name, const std::vector<std::string>& subjects, int first) {
  json messages = json::array();
  for (size_t i = 0; i < subjects.size(); ++i)
    messages.push_back({{"subject", subjects[i]}, {"entryId", Id(first + static_cast<int>(i))}, {"body", Body(subjects[i])}});
  return {{"name", name}, {"containerClass", "IPF.Note"}, {"messages", messages}};
}

class AuditProbe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()); }
  void TearDown() override {
    ui.reset();
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }
  void Open(const std::vector<json>& folderList, int slowMs = 0) {
    json folders = json::array();
    for (const json& f : folderList) folders.push_back(f);
    json store = {{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}};
    store["folders"] = folders;
    json fixture = json::object();
    fixture["stores"] = json::array({store});
    if (slowMs) {
      fixture["batchSize"] = 1;
      fixture["delays"] = {{{"call", "QueryRows"}, {"object", "Mailbox/Slow"}, {"ms", slowMs}}};
    }
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    ui = std::make_unique<UiDriver::UiThread>([this] {
      COrvMAPISession session;
      CSelectMsgDlg dialog(session.Session(), nullptr);
      const INT_PTR result = dialog.DoModal();
      const auto [count, bytes] = dialog.GetMessageEntryId();
      if (bytes) message.assign(bytes, bytes + count);
      return result;
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
    list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
  }
  void Select(const std::string& name) { UiDriver::SelectTreeItem(tree, UiDriver::FindTreeItem(tree, {"Mailbox", name})); }
  void WaitFor(int count, const std::string& first) {
    UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == count && UiDriver::ListText(list, 0, 0) == first; },
                        "listed");
  }

  StandinMapiApi mapi;
  std::unique_ptr<UiDriver::UiThread> ui;
  std::vector<BYTE> message;
  HWND dlg = nullptr, tree = nullptr, list = nullptr;
};

// After another folder is listed, no row shows as selected while OK is off.
TEST_F(AuditProbe, NoSelectionCarriesIntoTheNextFolder) {
  Open({Folder("A", {"A1", "A2", "A3"}, 0x10), Folder("B", {"B1", "B2", "B3"}, 0x20)});
  Select("A");
  WaitFor(3, "A3");
  UiDriver::SelectListItem(list, 1);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  Select("B");
  WaitFor(3, "B3");
  UiDriver::WaitUntil([&] { return !UiDriver::IsVisible(dlg, IDC_LOAD_PROGRESS); }, "load done");
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::ListSelection(list), -1) << "a row of B shows selected while nothing is chosen";
}

// The subject column fits its widest text, not only its longest ones.
TEST_F(AuditProbe, SubjectColumnFitsTheWidestText) {
  std::vector<std::string> subjects(16, std::string(30, 'i'));
  const std::string wide(14, 'W');
  subjects.insert(subjects.begin(), wide);
  Open({Folder("A", subjects, 0x10)});
  Select("A");
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 17 && !UiDriver::IsVisible(dlg, IDC_LOAD_PROGRESS); },
                      "listed");
  const int needed = static_cast<int>(UiDriver::Send(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(wide.c_str())));
  const int width = static_cast<int>(UiDriver::Send(list, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GE(width, needed) << "\"" << wide << "\" needs " << needed << " px";
}

// Typing a subject's first letter in the list moves to that item, as in any list.
TEST_F(AuditProbe, TypingALetterFindsTheItem) {
  Open({Folder("A", {"Apple", "Banana", "Cherry"}, 0x10)});
  Select("A");
  WaitFor(3, "Cherry");
  UiDriver::SelectListItem(list, 0);
  ui->Focus(list);
  ui->PressKey(list, 'B');
  EXPECT_EQ(UiDriver::ListSelection(list), 1);
}

// A selected item's identifier cannot be copied: OK stays off; with memory again it works.
TEST_F(AuditProbe, ASelectionWhoseCopyFailsCannotBeAccepted) {
  Open({Folder("A", {"A1", "A2"}, 0x10)});
  Select("A");
  WaitFor(2, "A2");
  json fixture = json::parse(R"({"stores":[{"name":"Mailbox","default":true,"entryId":")" + kStoreHex + R"("}]})");
  fixture["faults"] = {{{"call", "MAPIAllocateBuffer"}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}, {"times", "always"}}};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK);
  UiDriver::SelectListItem(list, 1);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  fixture["faults"] = json::array();
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK);
  UiDriver::SelectListItem(list, 0);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(message, Hex(Id(0x11))) << "row 0 is A2";
}

// The focus left the list (OK off): Enter in the tree does not accept the old choice.
TEST_F(AuditProbe, EnterAfterTheFocusLeftTheList) {
  Open({Folder("A", {"A1", "A2"}, 0x10)});
  Select("A");
  WaitFor(2, "A2");
  UiDriver::SelectListItem(list, 0);
  ui->Focus(list);
  ui->Focus(tree);
  ASSERT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  ui->PressKey(tree, VK_RETURN);
  EXPECT_FALSE(ui->Finished()) << "Enter accepted with OK disabled";
}

// A date before the zone's current rules began: the offset of that year's rules.
TEST(AuditFormatCreated, HistoricDaylightRulesOfTheSystemZone) {
  // 20 March 2006 15:00 UTC; in New York daylight saving began on 2 April that year.
  SYSTEMTIME utc{2006, 3, 0, 20, 15, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
  TIME_ZONE_INFORMATION zone{};
  GetTimeZoneInformation(&zone);
  if (zone.Bias != 300) GTEST_SKIP() << "needs TZ=America/New_York, bias " << zone.Bias;
  EXPECT_EQ(std::string(Utils::FormatCreated(ft, &zone)), "20 Mar 2006, Mon, 10:00");
  EXPECT_EQ(std::string(Utils::FormatCreated(ft, nullptr)), "20 Mar 2006, Mon, 10:00");
  // The system's rules of that year, where the system keeps them.
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TIME_ZONE_INFORMATION year{};
  if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID && GetTimeZoneInformationForYear(2006, &dynamic, &year)) {
    EXPECT_EQ(std::string(Utils::FormatCreated(ft, &year)), "20 Mar 2006, Mon, 10:00") << "with that year's rules";
  }
}

}  // namespace
