// The user's main configuration flow through both dialogs, with the stand-in MAPI
// provider: the settings dialog opens the message selection dialog, a folder and an item
// are chosen there, the settings dialog shows the message and OK stores its identifiers.
// Cancelling the selection keeps the configured message; cancelling the settings writes
// nothing. The provider gets back everything after each test.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "server/HalvernMacro.h"
#include "server/HalvernModule.h"
#include "mapi/MAPISession.h"
#include "platform/FileDialog.h"
#include "res/DialogIds.h"
#include "settings/PreviewText.h"
#include "settings/RegistrySnapshot.h"
#include "settings/TestMacro.h"
#include "mapi32/ProviderAccounting.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"
#include "ui/HalvernDlg.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;
using namespace SettingsTest;
using TestSupport::ScratchKey;

namespace {

constexpr char kSettingsCaption[] = "Settings of %DISCLAIMER% macro";
constexpr char kSelectCaption[] = "Select the message for signature";
constexpr char kNothing[] = "<NOTHING TO DISPLAY>";
constexpr char kFolderPath[] = "\\\\Mailbox\\Inbox";

const std::string kPrefix = "00000000"
                            "11223344556677889900AABBCCDDEEFF";
const std::string kStoreHex = kPrefix + "0102030405060708";

struct Note {
  const char* subject;
  std::string entryHex;
  const char* words;  // the body's text
  const char* rtf;    // the same text as the body's RTF shows it, one word bold
};
const Note kFirst = {"First notice", kPrefix + "00000000000000B1", "First stored body.", "First \\b stored\\b0  body."};
const Note kSecond = {"Second notice", kPrefix + "00000000000000B2", "Second stored body.",
                      "Second \\b stored\\b0  body."};
// A message whose body does not decompress, in the folder "Broken".
const Note kBroken = {"Broken notice", kPrefix + "00000000000000C1", kNothing, nullptr};
// A message in a folder whose display path is longer than "Folder" can hold.
const Note kDeep = {"Deep notice", kPrefix + "00000000000000D1", "Deep stored body.", "Deep \\b stored\\b0  body."};
const std::string kLongFolderName(600, 'L');

std::string Body(const Note& note) {
  return std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 ") + note.rtf + "\\par}";
}

// The identifier group OK writes for a message of the store, with the folder path.
Snapshot MessageGroup(const Note& note) {
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(note.entryHex);
  return {{"StoreID.cb", Dword(static_cast<DWORD>(store.size()))},
          {"StoreID.lpb", Binary(store)},
          {"MsgID.cb", Dword(static_cast<DWORD>(message.size()))},
          {"MsgID.lpb", Binary(message)},
          {"Folder", Sz(kFolderPath)}};
}

class SelectFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    json messages = json::array();
    for (const Note* note : {&kFirst, &kSecond})
      messages.push_back({{"subject", note->subject}, {"entryId", note->entryHex}, {"body", Body(*note)}});
    json inbox = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", messages}};
    json broken = {{"name", "Broken"},
                   {"containerClass", "IPF.Note"},
                   {"messages",
                    {{{"subject", kBroken.subject},
                      {"entryId", kBroken.entryHex},
                      {"bodyHex", "2000000010000000"
                                  "4C5A4675"
                                  "00000000"
                                  "DEADBEEFDEADBEEF"}}}}};
    json deep = {{"name", kLongFolderName},
                 {"containerClass", "IPF.Note"},
                 {"messages", {{{"subject", kDeep.subject}, {"entryId", kDeep.entryHex}, {"body", Body(kDeep)}}}}};
    json fixture = {
        {"stores",
         {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {inbox, broken, deep}}}}}};
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  }
  void TearDown() override {
    ui.reset();
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }

  // The settings dialog on its own thread with a session of its own, as Configure runs it.
  void OpenSettings(const std::string& keyPath) {
    ui = std::make_unique<UiDriver::UiThread>([keyPath] {
      COrvMAPISession session;
      CHalvernDlg dialog(session.Session(), CStringA(keyPath), nullptr);
      return dialog.DoModal();
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kSettingsCaption);
  }

  // "Select...": the message selection dialog opens on the settings dialog's thread; the
  // folder is chosen and the list waited for; the item with `subject` is selected and its
  // preview checked.
  void SelectInSelectionDialog(const Note& note, const std::string& folderName = "Inbox", int items = 2) {
    UiDriver::ClickAsync(dlg, IDC_SELECT_MESSAGE);
    sel = UiDriver::WaitForDialog(ui->Id(), kSelectCaption);
    HWND tree = UiDriver::WaitForControl(sel, IDC_FOLDER_TREE);
    HWND list = UiDriver::WaitForControl(sel, IDC_MESSAGE_LIST);
    HWND preview = UiDriver::WaitForControl(sel, IDC_ITEM_PREVIEW);
    const HTREEITEM folder = UiDriver::FindTreeItem(tree, {"Mailbox", folderName});
    ASSERT_NE(folder, nullptr);
    UiDriver::SelectTreeItem(tree, folder);
    UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == items; }, "the list shows the folder's items");
    int index = -1;
    for (int i = 0; i < items; ++i)
      if (UiDriver::ListText(list, i, 0) == note.subject) index = i;
    ASSERT_NE(index, -1) << note.subject << " is not listed";
    UiDriver::SelectListItem(list, index);
    EXPECT_EQ(UiDriver::RichEditText(preview), note.words);
    EXPECT_TRUE(UiDriver::IsEnabled(sel, IDOK));
  }

  // Ends the selection dialog with `button`; returns once the settings dialog's handler
  // has finished with its result.
  void EndSelection(int button) {
    UiDriver::Click(sel, button);
    UiDriver::WaitForClose(sel);
    ui->Invoke([] {});  // the handler ran to its end before the settings dialog's loop took this
  }

  std::string Preview() const { return UiDriver::RichEditText(::GetDlgItem(dlg, IDC_PREVIEW)); }
  std::string PreviewRtf() const { return UiDriver::RichEditRtf(::GetDlgItem(dlg, IDC_PREVIEW)); }

  // The settings dialog through the macro object's Configure, on its own thread.
  void ConfigureSettings(CTestMacro& macro, const std::string& keyPath) {
    ui = std::make_unique<UiDriver::UiThread>([&macro, keyPath]() -> INT_PTR {
      BSTR empty = SysAllocString(L"");
      BSTR key = SysAllocString(TestSupport::Widen(keyPath).c_str());
      const HRESULT hr = macro.Configure(nullptr, nullptr, empty, empty, key);
      SysFreeString(key);
      SysFreeString(empty);
      return hr;
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kSettingsCaption);
  }

  StandinMapiApi mapi;
  UiDriver::MessageBoxRecorder boxes;
  std::unique_ptr<UiDriver::UiThread> ui;
  HWND dlg = nullptr, sel = nullptr;
};

TEST_F(SelectFlowTest, ChoosingAMessageShowsItAndOkStoresItsIdentifiers) {
  struct Case {
    const char* label;
    DWORD format;  // "ReplFmtType": 0 text, 1 RTF
    const Note& chosen;
    std::string preview;  // the settings dialog's preview text
  } cases[] = {
      {"as text, the second message", 0, kSecond, std::string(kSecond.words) + "\r"},
      {"as RTF, the first message", 1, kFirst, kFirst.words},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetDword("ReplFmtType", c.format);
    OpenSettings(key.Path());
    ASSERT_TRUE(UiDriver::IsChecked(dlg, IDC_RADIO_USE_MESSAGE));
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), "");
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), "");
    EXPECT_EQ(Preview(), kNothing);

    SelectInSelectionDialog(c.chosen);
    EndSelection(IDOK);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), kFolderPath);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), c.chosen.subject);
    EXPECT_EQ(Preview(), c.preview);
    EXPECT_EQ(PreviewRtf().find("\\b ") != std::string::npos, c.format == 1) << "bold only in the RTF preview";
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));

    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), IDOK);
    Snapshot expected = MessageGroup(c.chosen);
    expected["Type"] = Dword(1);
    expected["ReplFmtType"] = Dword(c.format);
    EXPECT_EQ(ReadKey(key.Path()), expected);
    ui.reset();
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
    EXPECT_EQ(counts.initializeBalance, 0);
  }
}

// The configured first message; another item is picked in the selection dialog, which is
// then cancelled. The settings dialog still holds the first message (the folder edit is
// emptied when the selection dialog opens and stays so until the next preview load).
TEST_F(SelectFlowTest, CancellingTheSelectionKeepsTheConfiguredMessage) {
  struct Case {
    const char* label;
    int settingsButton;
  } cases[] = {
      {"then Cancel in the settings: nothing written", IDCANCEL},
      {"then OK in the settings: the configured message is stored again", IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetDword("ReplFmtType", 0);
    const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kFirst.entryHex);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    key.SetString("Folder", kFolderPath);
    const Snapshot before = ReadKey(key.Path());
    OpenSettings(key.Path());
    ASSERT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), kFirst.subject);
    const std::string preview = Preview();
    ASSERT_EQ(preview, std::string(kFirst.words) + "\r");
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));

    SelectInSelectionDialog(kSecond);
    EndSelection(IDCANCEL);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), "");
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), kFirst.subject);
    EXPECT_EQ(Preview(), preview);
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));

    UiDriver::Click(dlg, c.settingsButton);
    EXPECT_EQ(ui->Join(), c.settingsButton);
    EXPECT_EQ(ReadKey(key.Path()), before);
    ui.reset();
    const StandinMapiCounts counts = mapi.Counts();
    EXPECT_EQ(counts.liveObjects, 0);
    EXPECT_EQ(counts.liveBuffers, 0);
    EXPECT_EQ(counts.initializeBalance, 0);
  }
}

TEST_F(SelectFlowTest, ANewMessageThatGivesNothingCannotReplaceAWorkingOne) {
  ScratchKey key;
  key.SetDword("Type", 1);
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kFirst.entryHex);
  key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
  key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
  key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
  key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
  key.SetString("Folder", kFolderPath);
  const Snapshot before = ReadKey(key.Path());
  OpenSettings(key.Path());
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  SelectInSelectionDialog(kBroken, "Broken", 1);
  EndSelection(IDOK);
  EXPECT_EQ(Preview(), kNothing);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  SelectInSelectionDialog(kSecond);  // one that loads makes saving possible again
  EndSelection(IDOK);
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_EQ(ui->Join(), IDCANCEL);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

TEST_F(SelectFlowTest, AFolderPathTooLongForTheRegistryIsSavedSoThatItReadsBack) {
  const std::string fullPath = std::string(kFolderPath).substr(0, 10) + kLongFolderName;  // "\\Mailbox\" + name
  const std::string saved = fullPath.substr(0, 519);
  ScratchKey key;
  key.SetDword("Type", 1);
  OpenSettings(key.Path());
  SelectInSelectionDialog(kDeep, kLongFolderName, 1);
  EndSelection(IDOK);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), saved) << "what is shown is what is saved";
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(ReadKey(key.Path()).at("Folder"), Sz(saved));

  OpenSettings(key.Path());  // the next opening shows the message again
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), saved);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), kDeep.subject);
  EXPECT_EQ(Preview(), std::string(kDeep.words) + "\r");
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}

// The file the picker hands back.
std::string g_pickedFile;
bool PickFile(OPENFILENAMEA& ofn) {
  lstrcpynA(ofn.lpstrFile, g_pickedFile.c_str(), static_cast<int>(ofn.nMaxFile));
  return true;
}

// Configure on an instance never saved, the source chosen as a user does, OK; then the
// host's GetText gives exactly what the preview showed.
TEST_F(SelectFlowTest, WhatThePreviewShowsIsWhatTheHostGets) {
  TestSupport::TempFolder files;
  const std::string rtfFile = files.Write("sig.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Signed \\b here\\b0 .\\par"
                                                     "Second line\\par}");
  // UTF-8 with its byte-order mark: "Grüße Ωμέγα", beyond the ANSI code page.
  const std::string textFile = files.Write("sig.txt", "\xEF\xBB\xBF"
                                                      "Gr\xC3\xBC\xC3\x9F"
                                                      "e "
                                                      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\nBye");
  struct Case {
    const char* label;
    bool file;
    std::string path;
    DWORD format;
  } cases[] = {
      {"file, RTF", true, rtfFile, 1},
      {"file, text", true, textFile, 0},
      {"message, RTF", false, "", 1},
      {"message, text", false, "", 0},
  };
  const Platform::FileDialogHandler previous = Platform::SetFileDialogHandler(&PickFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    CTestMacro macro(key.Path());
    ConfigureSettings(macro, key.Path());
    UiDriver::Click(dlg, c.file ? IDC_RADIO_USE_FILE : IDC_RADIO_USE_MESSAGE);
    if (c.format == 1) UiDriver::Click(dlg, IDC_CHECK_USE_RTF);
    if (c.file) {
      g_pickedFile = c.path;
      UiDriver::Click(dlg, IDC_SELECT_FILE);
    } else {
      SelectInSelectionDialog(kSecond);
      EndSelection(IDOK);
    }
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    const std::wstring shown = RichEditWideText(::GetDlgItem(dlg, IDC_PREVIEW));
    EXPECT_FALSE(shown.empty());
    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), S_OK);
    ui.reset();

    BSTR empty = SysAllocString(L""), path = SysAllocString(TestSupport::Widen(key.Path()).c_str());
    BSTR text = nullptr;
    long format = -1;
    EXPECT_EQ(macro.GetTextFormat(path, &format), S_OK);
    EXPECT_EQ(format, static_cast<long>(c.format));
    ASSERT_EQ(macro.GetText(nullptr, empty, empty, path, &text), S_OK);
    const std::wstring inserted(text, SysStringLen(text));
    SysFreeString(text);
    SysFreeString(path);
    SysFreeString(empty);
    if (c.format == 1)
      EXPECT_EQ(RenderedRtf(TestSupport::Narrow(inserted)), shown);
    else
      EXPECT_EQ(AsRichEditText(inserted), shown);
  }
  Platform::SetFileDialogHandler(previous);
}

// The mail client's registration that the module's probe reads.
class MailClientRegistration {
 public:
  explicit MailClientRegistration(int major) {
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, "Outlook.Application\\CLSID", nullptr, kClsid);
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\LocalServer32", nullptr,
                              TestSupport::ProgramFolder() + "\\mailclient" + std::to_string(major) + ".exe");
  }
  ~MailClientRegistration() {
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, "Outlook.Application");
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid);
  }

 private:
  static constexpr char kClsid[] = "{0006F03A-0000-0000-C000-000000000046}";
};

HANDLE CurrentActivationContext() {
  HANDLE current = nullptr;
  if (!::GetCurrentActCtx(&current)) return INVALID_HANDLE_VALUE;
  if (current) ::ReleaseActCtx(current);  // compared only
  return current;
}

TEST_F(SelectFlowTest, ConfigureAndTheMessageDialogRunInTheModulesActivationContextForANewMailClient) {
  TestSupport::ComApartment apartment;
  for (int major : {10, 16}) {
    SCOPED_TRACE("mail client version " + std::to_string(major));
    {
      MailClientRegistration client(major);
      _AtlModule.PrepareActivationContext();
    }
    const CModuleActivationContext* context = _AtlModule.ActivationContext();
    ASSERT_EQ(context != nullptr, major >= 11);
    if (context) {
      ASSERT_NE(context->Handle(), INVALID_HANDLE_VALUE);
    }

    ScratchKey key;
    key.SetDword("Type", 1);
    CTestMacro macro(key.Path());
    HANDLE outside = INVALID_HANDLE_VALUE;
    ui = std::make_unique<UiDriver::UiThread>([&]() -> INT_PTR {
      outside = CurrentActivationContext();
      BSTR empty = SysAllocString(L"");
      BSTR path = SysAllocString(TestSupport::Widen(key.Path()).c_str());
      const HRESULT hr = macro.Configure(nullptr, nullptr, empty, empty, path);
      SysFreeString(path);
      SysFreeString(empty);
      return hr;
    });
    dlg = UiDriver::WaitForDialog(ui->Id(), kSettingsCaption);
    const HANDLE expected = context ? context->Handle() : outside;
    HANDLE inSettings = INVALID_HANDLE_VALUE, inSelection = INVALID_HANDLE_VALUE;
    ui->Invoke([&] { inSettings = CurrentActivationContext(); });
    EXPECT_EQ(inSettings, expected);
    UiDriver::ClickAsync(dlg, IDC_SELECT_MESSAGE);
    sel = UiDriver::WaitForDialog(ui->Id(), kSelectCaption);
    ui->Invoke([&] { inSelection = CurrentActivationContext(); });
    EXPECT_EQ(inSelection, expected);
    EndSelection(IDCANCEL);
    UiDriver::Click(dlg, IDCANCEL);
    EXPECT_EQ(ui->Join(), S_OK);
    ui.reset();
  }
  _AtlModule.PrepareActivationContext();  // no mail client: no context for the tests that follow
  EXPECT_EQ(_AtlModule.ActivationContext(), nullptr);
}

// While a folder of one store still lists, a folder of another store is selected and an
// item still shown from the old list is clicked, then OK: no message of the old store may
// come back with the new store. The configured message survives the selection.
TEST_F(SelectFlowTest, AnotherStoresFolderWhileLoadingKeepsTheConfiguredMessage) {
  json inbox = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", json::array()}};
  for (const Note* note : {&kFirst, &kSecond})
    inbox["messages"].push_back({{"subject", note->subject}, {"entryId", note->entryHex}, {"body", Body(*note)}});
  json slow = {{"name", "Slow"}, {"containerClass", "IPF.Note"}, {"messages", json::array()}};
  for (int i = 1; i <= 30; ++i) slow["messages"].push_back({{"subject", "Slow " + std::to_string(i)}});
  json archive = {{"name", "Inbox"},
                  {"containerClass", "IPF.Note"},
                  {"messages", {{{"subject", "Archived"}}, {{"subject", "Archived too"}}}}};
  json fixture = {{"stores",
                   {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {inbox, slow}}},
                    {{"name", "Archive"}, {"folders", {archive}}}}},
                  {"batchSize", 1},
                  {"delays", {{{"call", "QueryRows"}, {"object", "Mailbox/Slow"}, {"ms", 150}}}}};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();

  ScratchKey key;
  key.SetDword("Type", 1);
  key.SetDword("ReplFmtType", 0);
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kFirst.entryHex);
  key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
  key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
  key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
  key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
  key.SetString("Folder", kFolderPath);
  const Snapshot before = ReadKey(key.Path());
  OpenSettings(key.Path());
  ASSERT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), kFirst.subject);

  UiDriver::ClickAsync(dlg, IDC_SELECT_MESSAGE);
  sel = UiDriver::WaitForDialog(ui->Id(), kSelectCaption);
  HWND tree = UiDriver::WaitForControl(sel, IDC_FOLDER_TREE);
  HWND list = UiDriver::WaitForControl(sel, IDC_MESSAGE_LIST);
  UiDriver::SelectTreeItem(tree, UiDriver::FindTreeItem(tree, {"Mailbox", "Slow"}));
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) >= 2; }, "the slow folder lists two items");
  UiDriver::SelectTreeItem(tree, UiDriver::FindTreeItem(tree, {"Archive", "Inbox"}));
  UiDriver::SelectListItem(list, 1);
  UiDriver::Send(sel, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  UiDriver::WaitUntil([&] { return UiDriver::ListCount(list) == 2 && UiDriver::ListText(list, 0, 0) == "Archived"; },
                      "the archive's folder is listed");
  EXPECT_FALSE(UiDriver::IsEnabled(sel, IDOK));
  EndSelection(IDCANCEL);

  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), kFirst.subject);
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

}  // namespace
