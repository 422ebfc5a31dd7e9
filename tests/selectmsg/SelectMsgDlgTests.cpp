// The message selection dialog with the folder tree and its worker thread: choosing an
// item end to end, what OK and Cancel hand back, events raised while a folder loads
// (another folder, OK, Cancel, closing: the dialog waits for the worker), and copying the
// preview's selection. The provider must get back everything after each test.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "mapi/MAPISession.h"
#include "res/DialogIds.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"
#include "ui/SelectMsgDlg.h"
#include "mapi32/ProviderAccounting.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;

namespace {

constexpr char kCaption[] = "Select the message for signature";
constexpr char kNothing[] = "<NOTHING TO DISPLAY>";
const std::string kPrefix = "00000000"
                            "11223344556677889900AABBCCDDEEFF";
const std::string kStoreHex = kPrefix + "0102030405060708";
const std::string kSecondStoreHex = kPrefix + "0102030405060709";

std::string Id(int n) {
  char tail[17];
  std::snprintf(tail, sizeof(tail), "%016X", n);
  return kPrefix + tail;
}
std::string Body(const std::string& words) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 " + words + "\\par}";
}

json Messages(const std::string& stem, int first, int count) {
  json messages = json::array();
  for (int i = 0; i < count; ++i)
    messages.push_back({{"subject", stem + " " + std::to_string(i + 1)},
                        {"entryId", Id(first + i)},
                        {"body", Body(stem + " body " + std::to_string(i + 1))}});
  return messages;
}

// "Quick" loads at once; "Slow" hands one row per fetch, each after a pause, so that a
// load is still running while the test acts.
json Fixture(int slowRowMs = 0) {
  json quick = {{"name", "Quick"}, {"containerClass", "IPF.Note"}, {"messages", Messages("Quick", 0x100, 2)}};
  quick["messages"][1]["bodyHex"] = "14000000 20000000 4C5A4675 DEADBEEF 0001020304050607";
  quick["messages"][1].erase("body");
  json slow = {{"name", "Slow"}, {"containerClass", "IPF.Note"}, {"messages", Messages("Slow", 0x200, 30)}};
  json other = {{"name", "Other"}, {"containerClass", "IPF.Note"}, {"messages", Messages("Other", 0x300, 3)}};
  json second = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", Messages("Second", 0x400, 2)}};
  json fixture = {{"stores",
                   {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {quick, slow, other}}},
                    {{"name", "Archive"}, {"entryId", kSecondStoreHex}, {"folders", {second}}}}}};
  if (slowRowMs) {
    fixture["batchSize"] = 1;
    fixture["delays"] = {{{"call", "QueryRows"}, {"object", "Mailbox/Slow"}, {"ms", slowRowMs}}};
  }
  return fixture;
}

// A folder whose messages have these subjects (and bodies saying so), ids from `first` on.
json Folder(const std::string& name, const std::vector<std::string>& subjects, int first) {
  json messages = json::array();
  for (size_t i = 0; i < subjects.size(); ++i)
    messages.push_back(
        {{"subject", subjects[i]}, {"entryId", Id(first + static_cast<int>(i))}, {"body", Body(subjects[i])}});
  return {{"name", name}, {"containerClass", "IPF.Note"}, {"messages", messages}};
}
// The default store "Mailbox" holding these folders, and nothing else.
json OneStore(const std::vector<json>& folders) {
  json store = {{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", folders}};
  return {{"stores", json::array({store})}};
}

struct Outcome {
  INT_PTR result = -2;
  std::string folder;
  std::vector<BYTE> store, message;
};

class SelectMsgDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }
  void TearDown() override {
    ui.reset();
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }

  void Open(const json& fixture) {
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    ui = std::make_unique<UiDriver::UiThread>([this] {
      COrvMAPISession session;
      CSelectMsgDlg dialog(session.Session(), nullptr);
      dialogObject = &dialog;
      const INT_PTR result = dialog.DoModal();
      dialogObject = nullptr;
      outcome.folder = std::string(dialog.GetFolderPath());
      const auto [storeCount, storeBytes] = dialog.GetStoreEntryId();
      const auto [messageCount, messageBytes] = dialog.GetMessageEntryId();
      if (storeBytes) outcome.store.assign(storeBytes, storeBytes + storeCount);
      if (messageBytes) outcome.message.assign(messageBytes, messageBytes + messageCount);
      outcome.result = result;
      return result;
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    tree = UiDriver::WaitForControl(dlg, IDC_FOLDER_TREE);
    list = UiDriver::WaitForControl(dlg, IDC_MESSAGE_LIST);
    preview = UiDriver::WaitForControl(dlg, IDC_ITEM_PREVIEW);
  }

  void SelectFolder(const std::string& name, const std::string& store = "Mailbox") {
    const HTREEITEM item = UiDriver::FindTreeItem(tree, {store, name});
    ASSERT_NE(item, nullptr) << name;
    UiDriver::SelectTreeItem(tree, item);
  }
  void WaitForItems(int count, const std::string& first) {
    UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == count && UiDriver::ListText(list, 0, 0) == first; },
                        "the list shows " + std::to_string(count) + " items from \"" + first + "\"");
  }
  // The please-wait window: a visible window of the dialog's thread showing "Please wait...".
  static BOOL CALLBACK FindPleaseWait(HWND hwnd, LPARAM param) {
    char text[64] = {};
    HWND child = GetWindow(hwnd, GW_CHILD);
    if (IsWindowVisible(hwnd) && child && GetWindowTextA(child, text, sizeof(text)) &&
        std::string(text) == "Please wait...") {
      *reinterpret_cast<HWND*>(param) = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  HWND PleaseWaitWindow() const {
    HWND found = nullptr;
    EnumThreadWindows(ui->Id(), &FindPleaseWait, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  StandinMapiApi mapi;
  std::unique_ptr<UiDriver::UiThread> ui;
  // The dialog while its modal loop runs (read on its own thread only).
  CSelectMsgDlg* dialogObject = nullptr;
  Outcome outcome;
  HWND dlg = nullptr, tree = nullptr, list = nullptr, preview = nullptr;
};

TEST_F(SelectMsgDlgTest, ChoosingAnItemEndToEnd) {
  Open(Fixture());
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::RichEditText(preview), std::string(kNothing));
  // The list shows the published rows (a virtual list), in its place in the tab order.
  EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & (LVS_OWNERDATA | LVS_REPORT | LVS_SINGLESEL),
            LVS_OWNERDATA | LVS_REPORT | LVS_SINGLESEL);
  EXPECT_EQ(GetWindow(list, GW_HWNDPREV), GetDlgItem(dlg, IDC_LOAD_PROGRESS));
  EXPECT_EQ(GetWindow(list, GW_HWNDNEXT), GetDlgItem(dlg, IDCANCEL));

  SelectFolder("Quick");
  WaitForItems(2, "Quick 2");
  EXPECT_EQ(UiDriver::ListText(list, 1, 0), "Quick 1");
  UiDriver::WaitUntil([&] { return PleaseWaitWindow() == nullptr; }, "the please-wait window goes");
  // The progress bar shows from the count on and goes at the load's end, after the list
  // is drawn again.
  UiDriver::WaitUntil([&] { return !UiDriver::IsVisible(dlg, IDC_LOAD_PROGRESS); }, "the load has ended");
  EXPECT_TRUE(IsWindowVisible(list)) << "the list is drawn again once the load has ended";

  // An item whose body cannot be read: nothing to display, but it can be chosen.
  UiDriver::SelectListItem(list, 0);
  EXPECT_NE(UiDriver::RichEditText(preview).find(kNothing), std::string::npos);
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));

  UiDriver::SelectListItem(list, 1);
  EXPECT_EQ(UiDriver::RichEditText(preview), "Quick body 1");
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(outcome.folder, "\\\\Mailbox\\Quick");
  EXPECT_EQ(outcome.store, TestSupport::HexBytes(kStoreHex));
  EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x100)));
}

// The dialog opens with the focus in the tree and no folder selected: nothing loads until
// the user picks a folder (here with the first arrow key, which picks the first store).
TEST_F(SelectMsgDlgTest, OpeningSelectsNoFolderAndLoadsNothing) {
  Open(Fixture());
  bool loading = true;
  HWND focus = nullptr;
  ui->Invoke([&] {
    loading = dialogObject->IsLoading();
    focus = ::GetFocus();
  });
  EXPECT_EQ(focus, tree);
  EXPECT_EQ(UiDriver::TreeSelection(tree), nullptr);
  EXPECT_FALSE(loading);
  EXPECT_EQ(PleaseWaitWindow(), nullptr);
  EXPECT_EQ(mapi.CallLog().find("GetContentsTable"), std::string::npos) << mapi.CallLog();

  ui->PressKey(tree, VK_DOWN);
  const HTREEITEM mailbox = UiDriver::FindTreeItem(tree, {"Mailbox"});
  EXPECT_EQ(UiDriver::TreeSelection(tree), mailbox);
  UiDriver::WaitUntil([&] { return mapi.CallLog().find("GetContentsTable") != std::string::npos; },
                      "the chosen store's top folder is loaded");
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_NE(ui->Join(), IDOK);
}

TEST_F(SelectMsgDlgTest, CancelAndEnterWithoutAnItemChooseNothing) {
  Open(Fixture());
  SelectFolder("Quick");
  WaitForItems(2, "Quick 2");
  // Enter reaches OK through the dialog manager even with the button disabled.
  ui->PressKey(dlg, VK_RETURN);
  EXPECT_FALSE(ui->Finished());
  UiDriver::SelectListItem(list, 1);
  // Another folder: the chosen item is gone and OK with it.
  SelectFolder("Other");
  WaitForItems(3, "Other 3");
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::RichEditText(preview), std::string(kNothing));
  UiDriver::Click(dlg, IDCANCEL);
  // IDCANCEL, or 0 when the last load was still finishing: either is a cancellation.
  const INT_PTR result = ui->Join();
  EXPECT_TRUE(result == IDCANCEL || result == 0) << result;
  EXPECT_TRUE(outcome.message.empty());
}

TEST_F(SelectMsgDlgTest, AnotherFolderWhileLoadingStopsTheLoadThenLoadsIt) {
  Open(Fixture(200));
  SelectFolder("Slow");
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) >= 1; }, "the slow folder starts listing");
  SelectFolder("Other");
  // One row per fetch: the list keeps the table's order.
  WaitForItems(3, "Other 1");
  // Only the last folder's items remain, and the slow load stopped well before its end.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(UiDriver::ListText(list, i, 0), "Other " + std::to_string(i + 1));
  const std::string log = mapi.CallLog();
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 30 * 3) << log;
  UiDriver::SelectListItem(list, 0);
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(outcome.folder, "\\\\Mailbox\\Other");
  EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x300)));
}

// Each way of ending the dialog while a load runs: the dialog stays until the worker has
// stopped, then ends with what was asked (close before accept).
TEST_F(SelectMsgDlgTest, EndingWhileLoadingWaitsForTheWorker) {
  enum Action { kOk, kCancel, kCancelThenOk, kCancelThenOkOnceStopped, kCloseThenOkOnceStopped, kCloseButton };
  struct Case {
    const char* name;
    Action action;
    INT_PTR result;
  } cases[] = {
      {"OK with an item chosen", kOk, IDOK},
      {"Cancel", kCancel, 0},
      {"Cancel, then OK", kCancelThenOk, 0},
      {"Cancel, then OK once the worker has stopped", kCancelThenOkOnceStopped, 0},
      {"closing, then OK once the worker has stopped", kCloseThenOkOnceStopped, 0},
      {"the title bar's close button", kCloseButton, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcome = {};
    Open(Fixture(150));
    SelectFolder("Slow");
    UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) >= 2; }, "the slow folder lists two items");
    UiDriver::SelectListItem(list, 1);
    const std::string chosen = UiDriver::ListText(list, 1, 0);
    switch (c.action) {
      case kOk: UiDriver::Click(dlg, IDOK); break;
      case kCancel: UiDriver::Click(dlg, IDCANCEL); break;
      case kCancelThenOk:
        UiDriver::Click(dlg, IDCANCEL);
        UiDriver::Send(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        break;
      case kCancelThenOkOnceStopped:
      case kCloseThenOkOnceStopped:
        // On the dialog's thread, so that the worker's notice of its end waits in the queue
        // while OK is handled.
        ui->Invoke([&] {
          if (c.action == kCancelThenOkOnceStopped)
            ::SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          else
            ::SendMessageA(dlg, WM_CLOSE, 0, 0);
          for (int i = 0; i < 1000 && dialogObject->IsLoading(); ++i) ::Sleep(10);
          ASSERT_FALSE(dialogObject->IsLoading()) << "the worker stops at its next row";
          ::SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        break;
      case kCloseButton: UiDriver::Send(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
    // Still loading when it was asked to end: the dialog is waiting, it has not ended.
    if (c.action == kOk || c.action == kCancel || c.action == kCancelThenOk) {
      EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDCANCEL));
    }
    EXPECT_EQ(ui->Join(), c.result);
    // The load stopped at its next row.
    const std::string log = mapi.CallLog();
    size_t fetches = 0;
    for (size_t at = log.find("QueryRows Mailbox/Slow"); at != std::string::npos;
         at = log.find("QueryRows Mailbox/Slow", at + 1))
      ++fetches;
    EXPECT_LT(fetches, 30u);
    if (c.result == IDOK) {
      ASSERT_EQ(chosen.rfind("Slow ", 0), 0u);
      const int number = std::stoi(chosen.substr(5));
      EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x200 + number - 1)));
      EXPECT_EQ(outcome.folder, "\\\\Mailbox\\Slow");
    }
    ui.reset();
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
  }
}

// A row of the list being replaced cannot be chosen: another store's folder is selected
// while a folder loads, and an item still shown from the old list is clicked. Neither
// that click nor OK may pair the new store with the old store's message.
TEST_F(SelectMsgDlgTest, ARowOfAListBeingReplacedCannotBeChosen) {
  Open(Fixture(150));
  SelectFolder("Slow");
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) >= 2; }, "the slow folder lists two items");
  SelectFolder("Inbox", "Archive");
  EXPECT_EQ(UiDriver::ListCount(list), 0) << "the old rows are gone at once";
  UiDriver::SelectListItem(list, 1);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Send(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(ui->Finished());
  WaitForItems(2, "Second 1");
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::RichEditText(preview), std::string(kNothing));
  UiDriver::Send(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(ui->Finished());

  // An item of the new list is chosen and returned with its own store.
  UiDriver::SelectListItem(list, 1);
  EXPECT_EQ(UiDriver::RichEditText(preview), "Second body 2");
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(outcome.folder, "\\\\Archive\\Inbox");
  EXPECT_EQ(outcome.store, TestSupport::HexBytes(kSecondStoreHex));
  EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x401)));
}

// Loads that end before their rows are counted: the please-wait window goes with them,
// the list stays empty, and the dialog works on.
TEST_F(SelectMsgDlgTest, ThePleaseWaitWindowGoesWhenALoadFailsEarly) {
  struct Case {
    const char* name;
    json fault;
    bool box;  // a failed Restrict is reported
  } cases[] = {
      {"no contents table", {{"call", "GetContentsTable"}, {"object", "Mailbox/Quick"}, {"hr", "MAPI_E_CALL_FAILED"}}, false},
      {"SetColumns fails", {{"call", "SetColumns"}, {"object", "Mailbox/Quick"}, {"hr", "MAPI_E_CALL_FAILED"}}, false},
      {"Restrict fails", {{"call", "Restrict"}, {"object", "Mailbox/Quick"}, {"hr", "MAPI_E_TOO_COMPLEX"}}, true},
      {"the worker's MAPIInitialize fails", {{"call", "MAPIInitialize"}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver::MessageBoxRecorder boxes;
    json fixture = Fixture();
    json fault = c.fault;
    fault["times"] = 1;
    const bool initialize = fault["call"] == "MAPIInitialize";
    if (!initialize) fixture["faults"] = {fault};
    Open(fixture);
    if (initialize) {
      // Armed once the dialog's own session is up: MAPIInitialize answers from the data
      // loaded last, while the dialog's objects keep the data they were opened from.
      fixture["faults"] = {fault};
      ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK);
    }
    SelectFolder("Quick");
    UiDriver::WaitUntil([&] { return PleaseWaitWindow() == nullptr; }, "the please-wait window goes");
    if (c.box) UiDriver::WaitUntil([&] { return boxes.Count() == 1; }, "the failure is reported");
    EXPECT_EQ(UiDriver::ListCount(list), 0);
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
    // The dialog works on: another folder lists.
    SelectFolder("Other");
    WaitForItems(3, "Other 3");
    UiDriver::WaitUntil([&] { return PleaseWaitWindow() == nullptr; }, "the please-wait window goes again");
    UiDriver::Click(dlg, IDCANCEL);
    EXPECT_NE(ui->Join(), IDOK);
    ui.reset();
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }
}

// The please-wait window is the real one: topmost, showing "Please wait..." over the
// list, and it never takes the focus or the activation from the dialog.
TEST_F(SelectMsgDlgTest, ThePleaseWaitWindowLeavesTheKeyboardWhereItWas) {
  json fixture = Fixture();
  fixture["delays"] = {{{"call", "Restrict"}, {"object", "Mailbox/Slow"}, {"ms", 600}}};
  Open(fixture);
  ui->Focus(tree);
  SelectFolder("Slow");
  const HWND wait = PleaseWaitWindow();
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(GetWindowLongA(wait, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  RECT waitRect{}, listRect{};
  GetWindowRect(wait, &waitRect);
  GetWindowRect(list, &listRect);
  EXPECT_NEAR((waitRect.left + waitRect.right) / 2, (listRect.left + listRect.right) / 2, 2);
  EXPECT_NEAR((waitRect.top + waitRect.bottom) / 2, (listRect.top + listRect.bottom) / 2, 2);
  HWND focus = nullptr, active = nullptr;
  ui->Invoke([&] {
    focus = GetFocus();
    active = GetActiveWindow();
  });
  EXPECT_EQ(focus, tree);
  EXPECT_EQ(active, dlg);
  // A key for the tree reaches the tree: Up selects the folder above.
  const HTREEITEM slow = UiDriver::TreeSelection(tree);
  ui->PressKey(tree, VK_UP);
  EXPECT_NE(UiDriver::TreeSelection(tree), slow);
  UiDriver::WaitUntil([&] { return PleaseWaitWindow() == nullptr && UiDriver::ListCount(list) == 2; },
                      "the folder above is listed");
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_NE(ui->Join(), IDOK);
}

// Selection rules of the list: deselecting, the focus leaving the list, and the same
// folder selected again (no reload); the preview opens bodies with deferred errors.
TEST_F(SelectMsgDlgTest, DeselectionKillFocusAndTheSameFolderAgain) {
  Open(Fixture());
  SelectFolder("Quick");
  WaitForItems(2, "Quick 2");
  UiDriver::SelectListItem(list, 1);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_NE(mapi.CallLog().find("OpenProperty Mailbox/Quick/Quick 1 tag=10090102 flags=0x00000008"), std::string::npos)
      << mapi.CallLog();

  UiDriver::SelectListItem(list, -1);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::RichEditText(preview), std::string(kNothing));
  UiDriver::Send(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(ui->Finished()) << "nothing chosen, nothing to accept";

  // The focus moves from the list to the tree: OK goes off until a new selection.
  UiDriver::SelectListItem(list, 0);
  ui->Focus(list);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  mapi.ClearCallLog();
  ui->Focus(tree);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  SelectFolder("Quick");
  EXPECT_EQ(mapi.CallLog().find("GetContentsTable"), std::string::npos) << "the same folder is not reloaded";
  EXPECT_EQ(UiDriver::ListCount(list), 2);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::SelectListItem(list, 1);
  ui->Focus(list);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x100)));
}

// The preview shows a body up to its first NUL, as GetText delivers it: bytes after a NUL
// (padding, what is left of a longer body) are no part of the document.
TEST_F(SelectMsgDlgTest, ThePreviewEndsTheBodyAtItsFirstNul) {
  json fixture = Fixture();
  json& other = fixture["stores"][0]["folders"][2]["messages"];
  other[0]["body"] = Body("Before") + std::string(1, '\0') + Body("After");
  other[1]["body"] = std::string(1, '\0') + Body("Hidden");
  Open(fixture);
  SelectFolder("Other");
  WaitForItems(3, "Other 3");
  UiDriver::SelectListItem(list, 2);
  EXPECT_EQ(UiDriver::RichEditText(preview), "Before");
  UiDriver::SelectListItem(list, 1);
  EXPECT_EQ(UiDriver::RichEditText(preview), std::string(kNothing));
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK)) << "the message can still be chosen";
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}

// After another folder is listed, no row shows as selected while OK is off.
TEST_F(SelectMsgDlgTest, NoSelectionCarriesIntoTheNextFolder) {
  Open(OneStore({Folder("A", {"A1", "A2", "A3"}, 0x10), Folder("B", {"B1", "B2", "B3"}, 0x20)}));
  SelectFolder("A");
  WaitForItems(3, "A3");
  UiDriver::SelectListItem(list, 1);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  SelectFolder("B");
  WaitForItems(3, "B3");
  UiDriver::WaitUntil([&] { return !UiDriver::IsVisible(dlg, IDC_LOAD_PROGRESS); }, "load done");
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(UiDriver::ListSelection(list), -1) << "a row of B shows selected while nothing is chosen";
}

// The subject column fits its widest text, not only its longest ones.
TEST_F(SelectMsgDlgTest, SubjectColumnFitsTheWidestText) {
  std::vector<std::string> subjects(16, std::string(30, 'i'));
  const std::string wide(14, 'W');
  subjects.insert(subjects.begin(), wide);
  Open(OneStore({Folder("A", subjects, 0x10)}));
  SelectFolder("A");
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 17 && !UiDriver::IsVisible(dlg, IDC_LOAD_PROGRESS); },
                      "listed");
  const int needed =
      static_cast<int>(UiDriver::Send(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(wide.c_str())));
  const int width = static_cast<int>(UiDriver::Send(list, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GE(width, needed) << "\"" << wide << "\" needs " << needed << " px";
}

// Typing a subject's first letter in the list moves to that item, as in any list.
TEST_F(SelectMsgDlgTest, TypingALetterFindsTheItem) {
  Open(OneStore({Folder("A", {"Apple", "Banana", "Cherry"}, 0x10)}));
  SelectFolder("A");
  WaitForItems(3, "Cherry");
  UiDriver::SelectListItem(list, 0);
  ui->Focus(list);
  ui->PressKey(list, 'B');
  EXPECT_EQ(UiDriver::ListSelection(list), 1);
}

// A selected item's identifier cannot be copied: OK stays off; with memory again it works.
TEST_F(SelectMsgDlgTest, ASelectionWhoseCopyFailsCannotBeAccepted) {
  Open(OneStore({Folder("A", {"A1", "A2"}, 0x10)}));
  SelectFolder("A");
  WaitForItems(2, "A2");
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
  EXPECT_EQ(outcome.message, TestSupport::HexBytes(Id(0x11))) << "row 0 is A2";
}

// The focus left the list (OK off): Enter in the tree does not accept the old choice.
TEST_F(SelectMsgDlgTest, EnterAfterTheFocusLeftTheList) {
  Open(OneStore({Folder("A", {"A1", "A2"}, 0x10)}));
  SelectFolder("A");
  WaitForItems(2, "A2");
  UiDriver::SelectListItem(list, 0);
  ui->Focus(list);
  ui->Focus(tree);
  ASSERT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  ui->PressKey(tree, VK_RETURN);
  EXPECT_FALSE(ui->Finished()) << "Enter accepted with OK disabled";
}

// A folder of exactly 65,536 items: the progress bar's range is the whole count (a 16-bit
// range would wrap to 0), and every item is listed and can be chosen.
TEST_F(SelectMsgDlgTest, AFolderOf65536ItemsUsesTheWholeProgressRange) {
  json fixture = Fixture();
  json big = {{"name", "Big"},
              {"containerClass", "IPF.Note"},
              {"generatedMessages", {{"count", 65536}, {"subject", "Item"}}}};
  fixture["stores"][0]["folders"].push_back(big);
  Open(fixture);
  SelectFolder("Big");
  HWND progress = GetDlgItem(dlg, IDC_LOAD_PROGRESS);
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 65536 && !IsWindowVisible(progress); },
                      "the big folder is listed", 60000);
  EXPECT_EQ(UiDriver::Send(progress, PBM_GETRANGE, FALSE, 0), 65536);
  EXPECT_EQ(UiDriver::Send(progress, PBM_GETPOS), 65536);
  EXPECT_EQ(UiDriver::ListText(list, 0, 0), "Item 65536");
  EXPECT_EQ(UiDriver::ListText(list, 65535, 0), "Item 1");
  UiDriver::SelectListItem(list, 65535);
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_FALSE(outcome.message.empty());
}

std::string ClipboardText(UINT format) {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<clipboard busy>";
  if (HANDLE data = GetClipboardData(format)) {
    if (const void* p = GlobalLock(data)) {
      text = format == CF_LOCALE ? std::to_string(*static_cast<const LCID*>(p)) : static_cast<const char*>(p);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void EmptyTheClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

TEST_F(SelectMsgDlgTest, CtrlCAndCtrlInsertCopyThePreviewSelection) {
  Open(Fixture());
  SelectFolder("Quick");
  WaitForItems(2, "Quick 2");
  UiDriver::SelectListItem(list, 1);
  ASSERT_EQ(UiDriver::RichEditText(preview), "Quick body 1");
  UiDriver::Send(preview, EM_SETSEL, 6, 10);  // "body"

  // The rich edit control copies on Ctrl+C by itself as well (the handler lets it process
  // the key), so the handler is given the key's filter notice alone, with the modifiers
  // in the keyboard state of the dialog's thread.
  const auto filterKey = [&](WORD key, std::initializer_list<int> down) {
    ui->Invoke([&] {
      BYTE saved[256] = {}, keys[256] = {};
      GetKeyboardState(saved);
      for (int k : down) keys[k] = 0x80;
      SetKeyboardState(keys);
      MSGFILTER filter{};
      filter.nmhdr.hwndFrom = preview;
      filter.nmhdr.idFrom = IDC_ITEM_PREVIEW;
      filter.nmhdr.code = EN_MSGFILTER;
      filter.msg = WM_KEYDOWN;
      filter.wParam = key;
      EXPECT_EQ(SendMessageA(dlg, WM_NOTIFY, IDC_ITEM_PREVIEW, reinterpret_cast<LPARAM>(&filter)), 0);
      SetKeyboardState(saved);
    });
  };
  struct Case {
    WORD key;
    std::initializer_list<int> down;
    const char* copied;  // null: nothing
  } cases[] = {
      {'C', {VK_CONTROL}, "body"},
      {VK_INSERT, {VK_CONTROL}, "body"},
      {'C', {VK_CONTROL, VK_SHIFT}, nullptr},
      {'C', {VK_CONTROL, VK_MENU}, nullptr},
      {'C', {}, nullptr},
      {'V', {VK_CONTROL}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " with " + std::to_string(c.down.size()) + " modifiers");
    EmptyTheClipboard();
    filterKey(c.key, c.down);
    if (!c.copied) {
      EXPECT_EQ(ClipboardText(CF_TEXT), "");
      continue;
    }
    EXPECT_EQ(ClipboardText(CF_TEXT), c.copied);
    EXPECT_EQ(ClipboardText(CF_LOCALE), std::to_string(GetSystemDefaultLCID()));
  }
  // Through the keyboard as the user types it, the selection ends up on the clipboard.
  EmptyTheClipboard();
  ui->PressKey(preview, 'C', UiDriver::UiThread::kCtrl);
  EXPECT_EQ(ClipboardText(CF_TEXT), "body");
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_NE(ui->Join(), IDOK);
}

}  // namespace

// The virtual list's searches (type-ahead, LVM_FINDITEM) over the listed subjects, in
// both character sets: prefix or whole text, any case, round to the start on request.
TEST_F(SelectMsgDlgTest, FindingAnItemByItsSubject) {
  json folder = {{"name", "Find"}, {"containerClass", "IPF.Note"}, {"messages", json::array()}};
  for (const char* subject : {"Apple", "banana", "Apricot", "Cherry"})  // listed in reverse
    folder["messages"].push_back(
        {{"subject", subject}, {"entryId", Id(0x500 + static_cast<int>(folder["messages"].size()))}});
  json fixture = Fixture();
  fixture["stores"][0]["folders"].push_back(folder);
  Open(fixture);
  SelectFolder("Find");
  WaitForItems(4, "Cherry");
  struct Case {
    const char* text;
    UINT flags;
    int start;
    int found;
  } cases[] = {
      {"ap", LVFI_PARTIAL | LVFI_WRAP, -1, 1}, {"AP", LVFI_PARTIAL, 2, 3},     {"ch", LVFI_PARTIAL, 2, -1},
      {"ch", LVFI_PARTIAL | LVFI_WRAP, 2, 0},  {"BANANA", LVFI_STRING, -1, 2}, {"ban", LVFI_STRING, -1, -1},
      {"x", LVFI_PARTIAL | LVFI_WRAP, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    LVFINDINFOA a{};
    a.flags = c.flags;
    a.psz = c.text;
    EXPECT_EQ(static_cast<int>(
                  UiDriver::Send(list, LVM_FINDITEMA, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(&a))),
              c.found);
    const std::wstring wide(c.text, c.text + std::strlen(c.text));
    LVFINDINFOW w{};
    w.flags = c.flags;
    w.psz = wide.c_str();
    EXPECT_EQ(static_cast<int>(
                  UiDriver::Send(list, LVM_FINDITEMW, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(&w))),
              c.found);
  }
}
