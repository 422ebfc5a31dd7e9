// The settings dialog in-process on the component's template, with the stand-in MAPI
// provider: the first-time proposal and its continue question, what each configured
// source shows, what OK writes and Cancel does not, the format switch, the file picker
// and Help.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "macro/HelpUtils.h"
#include "mapi/MAPISession.h"
#include "macro/SettingsWriter.h"
#include "mapi32/ProviderAccounting.h"
#include "platform/FileDialog.h"
#include "platform/ShellFolders.h"
#include "res/DialogIds.h"
#include "settings/RegistrySnapshot.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"
#include "ui/HalvernDlg.h"
#include "ui/PreviewBound.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;
using namespace SettingsTest;
using TestSupport::ScratchKey;

namespace {

constexpr char kCaption[] = "Settings of %DISCLAIMER% macro";
constexpr char kHostClsidKey[] = "CLSID\\{71F0DA3A-2920-47DA-8CB3-78DF31918D12}";
constexpr char kNothing[] = "<NOTHING TO DISPLAY>";

const std::string kStoreHex = "00000000"
                              "11223344556677889900AABBCCDDEEFF"
                              "0102030405060708";
const std::string kMessageHex = "00000000"
                                "11223344556677889900AABBCCDDEEFF"
                                "00000000000000A1";
const std::string kBody = "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Stored \\b notice\\b0  body.\\par}";
// A body that is only a picture: RTF, but no plain text.
const std::string kLogoHex = "00000000"
                             "11223344556677889900AABBCCDDEEFF"
                             "00000000000000B2";
const std::string kLogoBody = "{\\rtf1\\ansi{\\pict\\pngblip\\picw16\\pich16 89504e470d0a1a0a}}";

// The test's application data folder, for the whole process (the dialog keeps the first answer).
const std::string& AppData() {
  static TestSupport::TempFolder folder;
  return folder.Path();
}
std::string DisclaimersFolder() { return AppData() + "\\Orvane Ltd\\Tessaly\\Disclaimers"; }
HRESULT TestAppData(std::string& path) {
  path = AppData();
  return S_OK;
}

// What the file picker was offered, and what it answers.
struct PickerCall {
  bool called = false;
  std::string filter;  // NUL separators shown as '|'
  std::string defaultExt;
  std::string initialDir;
  DWORD flags = 0;
};
PickerCall g_picker;
std::string g_pickerAnswer;  // empty: the user cancels

bool TestPicker(OPENFILENAMEA& ofn) {
  g_picker.called = true;
  g_picker.filter.clear();
  if (ofn.lpstrFilter)
    for (const char* p = ofn.lpstrFilter; *p || p[1]; ++p) g_picker.filter += *p ? *p : '|';
  g_picker.defaultExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
  g_picker.initialDir = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "";
  g_picker.flags = ofn.Flags;
  if (g_pickerAnswer.empty()) return false;
  lstrcpynA(ofn.lpstrFile, g_pickerAnswer.c_str(), static_cast<int>(ofn.nMaxFile));
  return true;
}

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetAppDataFolderHandler(&TestAppData);
    Platform::SetFileDialogHandler(&TestPicker);
    g_picker = {};
    g_pickerAnswer.clear();
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    ASSERT_EQ(mapi.LoadFixture(MailboxFixture().dump()), S_OK) << mapi.LastLoadError();
    std::filesystem::remove_all(DisclaimersFolder());
    signature = files.Write("signature.rtf", Fixture("signature.rtf"));
  }
  void TearDown() override {
    std::filesystem::remove_all(DisclaimersFolder());
    Platform::SetFileDialogHandler(nullptr);
    EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
  }

  // One store "Mailbox" with an Inbox holding the notice and a message that is only a logo.
  static json MailboxFixture() {
    json message = {{"subject", "Notice of the day"}, {"entryId", kMessageHex}, {"body", kBody}};
    json logo = {{"subject", "Logo"}, {"entryId", kLogoHex}, {"body", kLogoBody}};
    json folder = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", {message, logo}}};
    return {{"stores", {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {folder}}}}}};
  }

  static std::string Fixture(const std::string& name) {
    std::ifstream in(TestSupport::FixturePath("settings/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The dialog on its own thread with a session of its own, as Configure runs it.
  std::unique_ptr<UiDriver::UiThread> Open(const std::string& keyPath) {
    return std::make_unique<UiDriver::UiThread>([keyPath] {
      COrvMAPISession session;
      CHalvernDlg dialog(session.Session(), CStringA(keyPath), nullptr);
      return dialog.DoModal();
    });
  }

  void SetMessage(const ScratchKey& key, const std::string& messageHex = kMessageHex, bool folder = true) const {
    const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(messageHex);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    if (folder) key.SetString("Folder", "\\\\Mailbox\\Inbox");
  }

  static std::string Preview(HWND dialog) { return UiDriver::RichEditText(::GetDlgItem(dialog, IDC_PREVIEW)); }
  static std::string PreviewRtf(HWND dialog) { return UiDriver::RichEditRtf(::GetDlgItem(dialog, IDC_PREVIEW)); }

  StandinMapiApi mapi;
  TestSupport::TempFolder files;
  std::string signature;
  UiDriver::MessageBoxRecorder boxes;
};

// --- First opening of a new instance -------------------------------------------------

TEST_F(SettingsDialogTest, FirstOpeningProposesTheFirstDisclaimerFile) {
  std::filesystem::create_directories(DisclaimersFolder() + "\\older");  // a folder is never proposed
  { std::ofstream(DisclaimersFolder() + "\\a.rtf", std::ios::binary) << Fixture("signature.rtf"); }
  ScratchKey key;
  key.SetDword("FirstTime", 7);
  key.SetDword("ReplFmtType", 1);
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);

  const std::string proposed = DisclaimersFolder() + "\\a.rtf";
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), proposed);
  EXPECT_TRUE(UiDriver::IsChecked(dlg, IDC_RADIO_USE_FILE));
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDC_SELECT_FILE));
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDC_SELECT_MESSAGE));
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(Preview(dlg), "Signed for Orvane staff.");  // the RTF itself: its last \par ends the text
  // Written at once, before OK; the marker is gone.
  EXPECT_EQ(ReadKey(key.Path()), (Snapshot{{"ReplFmtType", Dword(1)}, {"Type", Dword(0)}, {"Path", Sz(proposed)}}));
  EXPECT_EQ(boxes.Count(), 0u);
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}

TEST_F(SettingsDialogTest, FirstOpeningWithoutDisclaimersAsksWhetherToContinue) {
  const std::string question =
      "The following error occured:\r\nCHalvernMacro::OnInitDialog, no disclaimer files was found!\r\nContinue?";
  struct Case {
    const char* label;
    bool onlySubfolder;  // a "Disclaimers" folder holding only a folder; else no such folder
    int answer;
  } cases[] = {{"no folder, Yes", false, IDYES}, {"no folder, No", false, IDNO}, {"only a subfolder, No", true, IDNO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(DisclaimersFolder());
    if (c.onlySubfolder) std::filesystem::create_directories(DisclaimersFolder() + "\\sub");
    ScratchKey key;
    key.SetDword("FirstTime", 0);
    if (c.answer == IDYES) {  // an instance whose message is gone: the proposal is made
      key.SetDword("Type", 1);
      SetMessage(key, "00000000"
                      "11223344556677889900AABBCCDDEEFF"
                      "00000000000000FF");
    }
    const Snapshot configured = ReadKey(key.Path());
    const size_t before = boxes.Count();
    boxes.QueueAnswer(c.answer);
    auto ui = Open(key.Path());
    const UiDriver::BoxRecord box = boxes.WaitForBox(before + 1);
    EXPECT_EQ(box.caption, "Tessaly - Error");
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.flags, UINT(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_NE(box.owner, nullptr) << "the box belongs to the dialog";
    Snapshot expected = configured;
    expected.erase("FirstTime");  // the marker goes either way
    if (c.answer == IDNO) {
      EXPECT_EQ(ui->Join(), 0);
    } else {
      // The opening goes on with the configured message; the failed proposal leaves no path to save.
      HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
      EXPECT_EQ(box.owner, dlg);
      EXPECT_TRUE(UiDriver::IsChecked(dlg, IDC_RADIO_USE_MESSAGE));
      EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), "");
      ui->PressKey(dlg, VK_ESCAPE);
      EXPECT_EQ(ui->Join(), IDCANCEL);
    }
    EXPECT_EQ(ReadKey(key.Path()), expected);
    EXPECT_EQ(boxes.Count(), before + 1);
  }
}

TEST_F(SettingsDialogTest, FirstOpeningInPlainTextAndWithAProposalThatGivesNothing) {
  struct Case {
    const char* label;
    const char* file;
    std::string bytes;
    bool loads;
    std::string preview;
  } cases[] = {
      {"plain text: the RTF converted", "a.rtf", Fixture("signature.rtf"), true, "Signed for Orvane staff.\r"},
      {"an empty text file: shown, not taken", "a.txt", "", false, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(DisclaimersFolder());
    std::filesystem::create_directories(DisclaimersFolder());
    { std::ofstream(DisclaimersFolder() + "\\" + c.file, std::ios::binary) << c.bytes; }
    ScratchKey key;
    key.SetDword("FirstTime", 1);
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    const std::string proposed = DisclaimersFolder() + "\\" + c.file;
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), proposed);
    EXPECT_EQ(Preview(dlg), c.preview);
    EXPECT_EQ(PreviewRtf(dlg).find("\\b ") != std::string::npos, false);
    EXPECT_EQ(UiDriver::IsChecked(dlg, IDC_RADIO_USE_FILE), c.loads);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDC_SELECT_FILE), c.loads);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDOK), c.loads);
    const Snapshot written = c.loads ? Snapshot{{"Type", Dword(0)}, {"Path", Sz(proposed)}} : Snapshot{};
    EXPECT_EQ(ReadKey(key.Path()), written) << "the marker is gone; a file is taken only when it loads";
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(FirstTimeProposal, PassesOverFoldersAndEntriesThatAreOnlySystemOrOnlyTemporary) {
  struct Case {
    DWORD attributes;
    const char* name;
    bool passedOver;
  } cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, "a.rtf", false},
      {FILE_ATTRIBUTE_NORMAL, "a.rtf", false},
      {FILE_ATTRIBUTE_READONLY, "a.rtf", false},
      {FILE_ATTRIBUTE_SYSTEM, "a.rtf", true},
      {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, "a.rtf", false},
      {FILE_ATTRIBUTE_TEMPORARY, "a.rtf", true},
      {FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE, "a.rtf", false},
      {FILE_ATTRIBUTE_DIRECTORY, "older", true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, "older", true},  // a folder is no disclaimer
      {FILE_ATTRIBUTE_ARCHIVE, ".", true},
      {FILE_ATTRIBUTE_ARCHIVE, "..", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", attributes " + std::to_string(c.attributes));
    WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = c.attributes;
    lstrcpynA(entry.cFileName, c.name, MAX_PATH);
    EXPECT_EQ(IsPassedOverByProposal(entry), c.passedOver);
  }
}

HRESULT FailingAppData(std::string&) { return E_ACCESSDENIED; }

// The shell cannot say where the application data folder is: the proposal's question names
// the shell's code; No closes the dialog, the marker goes either way.
TEST_F(SettingsDialogTest, FirstOpeningWhenTheAppDataFolderCannotBeFoundAsksWhetherToContinue) {
  Platform::SetAppDataFolderHandler(&FailingAppData);
  try {
    GetAppDataFolder();
    GTEST_SKIP() << "this process found the folder in an earlier case, and keeps it";
  } catch (const std::runtime_error&) {
  }
  ScratchKey key;
  key.SetDword("FirstTime", 1);
  boxes.QueueAnswer(IDNO);
  auto ui = Open(key.Path());
  const UiDriver::BoxRecord box = boxes.WaitForBox(1);
  EXPECT_EQ(box.caption, "Tessaly - Error");
  EXPECT_EQ(box.text,
            "The following error occured:\r\nGetAppDataFolder, ::SHGetFolderPath( APPDATA ) == 0x80070005\r\nContinue?");
  EXPECT_EQ(ui->Join(), 0);
  EXPECT_EQ(ReadKey(key.Path()), Snapshot{});
}

// --- What each configured source shows --------------------------------------------------

// How often a provider call log opens the entry with these identifier bytes.
int OpenEntryCalls(const std::string& log, const std::string& entryHex) {
  int calls = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.rfind("OpenEntry ", 0) == 0 && line.find("eid=" + entryHex + " ") != std::string::npos) ++calls;
    start = end + 1;
  }
  return calls;
}

TEST_F(SettingsDialogTest, OpeningShowsTheConfiguredSource) {
  const std::string upperRtf = files.Write("SIG.RTF", Fixture("signature.rtf"));
  const std::string text = files.Write("notice.txt", Fixture("notice.txt"));
  const std::string missing = files.Path() + "\\gone.rtf";
  // An RTF file that opens but gives no bytes.
  const std::string empty = files.Write("empty.rtf", "");
  struct Case {
    const char* label;
    int type;  // -1: missing
    int format;
    std::string path;
    bool message;
    std::string messageHex;
    int radio;  // 0: none
    bool okEnabled;
    std::string preview;
    bool previewIsRtf;  // bold survives only when the RTF itself was streamed
    std::string folder, subject;
    int folderValue = 0;  // "Folder": 0 stored, 1 missing, 2 a DWORD
  } cases[] = {
      {"never saved", -1, 1, signature, true, kMessageHex, 0, false, "", false, "", ""},
      {"type out of range", 2, 0, signature, false, "", 0, false, "", false, "", ""},
      {"RTF file as RTF", 0, 1, signature, false, "", IDC_RADIO_USE_FILE, true, "Signed for Orvane staff.", true, "", ""},
      {"RTF file in capitals, format 5 is text", 0, 5, upperRtf, false, "", IDC_RADIO_USE_FILE, true,
       "Signed for Orvane staff.\r", false, "", ""},
      {"RTF file in quotes, as Explorer copies a path", 0, 1, "\"" + signature + "\"", false, "", IDC_RADIO_USE_FILE,
       true, "Signed for Orvane staff.", true, "", ""},
      {"text file", 0, 0, text, false, "", IDC_RADIO_USE_FILE, true, "Plain notice: read me.", false, "", ""},
      {"file that cannot be read", 0, 1, missing, false, "", IDC_RADIO_USE_FILE, false, kNothing, false, "", ""},
      {"RTF file that opens but gives nothing", 0, 0, empty, false, "", IDC_RADIO_USE_FILE, false, kNothing, false,
       "", ""},
      {"message as text", 1, 0, "", true, kMessageHex, IDC_RADIO_USE_MESSAGE, true, "Stored notice body.\r", false,
       "\\\\Mailbox\\Inbox", "Notice of the day"},
      {"message as RTF", 1, 1, "", true, kMessageHex, IDC_RADIO_USE_MESSAGE, true, "Stored notice body.", true,
       "\\\\Mailbox\\Inbox", "Notice of the day"},
      {"message that is gone", 1, 0, "", true,
       "00000000"
       "11223344556677889900AABBCCDDEEFF"
       "00000000000000FF",
       IDC_RADIO_USE_MESSAGE, false, kNothing, false, "", ""},
      // "Folder" only labels the message: without it the store tells where the message is.
      {"message without Folder", 1, 0, "", true, kMessageHex, IDC_RADIO_USE_MESSAGE, true, "Stored notice body.\r",
       false, "\\\\Mailbox\\Inbox", "Notice of the day", 1},
      {"message whose Folder is not a string", 1, 1, "", true, kMessageHex, IDC_RADIO_USE_MESSAGE, true,
       "Stored notice body.", true, "\\\\Mailbox\\Inbox", "Notice of the day", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    if (c.type >= 0) key.SetDword("Type", static_cast<DWORD>(c.type));
    key.SetDword("ReplFmtType", static_cast<DWORD>(c.format));
    if (!c.path.empty()) key.SetString("Path", c.path);
    if (c.message) SetMessage(key, c.messageHex, c.folderValue == 0);
    if (c.folderValue == 2) key.SetDword("Folder", 5);
    const Snapshot before = ReadKey(key.Path());
    mapi.ClearCallLog();
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);

    EXPECT_EQ(UiDriver::IsChecked(dlg, IDC_CHECK_USE_RTF), c.format == 1);
    EXPECT_EQ(UiDriver::IsChecked(dlg, IDC_RADIO_USE_FILE), c.radio == IDC_RADIO_USE_FILE);
    EXPECT_EQ(UiDriver::IsChecked(dlg, IDC_RADIO_USE_MESSAGE), c.radio == IDC_RADIO_USE_MESSAGE);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDC_SELECT_FILE), c.radio == IDC_RADIO_USE_FILE);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDC_SELECT_MESSAGE), c.radio == IDC_RADIO_USE_MESSAGE);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDOK), c.okEnabled);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), c.radio ? c.path : "");
    EXPECT_EQ(Preview(dlg), c.preview);
    EXPECT_EQ(PreviewRtf(dlg).find("\\b ") != std::string::npos, c.previewIsRtf);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), c.folder);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), c.subject);
    // The labels and the preview of a configured message come from one opening of it.
    if (c.radio == IDC_RADIO_USE_MESSAGE && c.folderValue == 0)
      EXPECT_EQ(OpenEntryCalls(mapi.CallLog(), c.messageHex), 1);
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
    EXPECT_EQ(ReadKey(key.Path()), before) << "Cancel writes nothing";
  }
}

// --- OK -----------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, OkWritesTheSourceFormatPathAndTheIdentifierGroup) {
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kMessageHex);
  const Snapshot messageGroup = {{"StoreID.cb", Dword(static_cast<DWORD>(store.size()))},
                                 {"StoreID.lpb", Binary(store)},
                                 {"MsgID.cb", Dword(static_cast<DWORD>(message.size()))},
                                 {"MsgID.lpb", Binary(message)},
                                 {"Folder", Sz("\\\\Mailbox\\Inbox")}};
  auto with = [](Snapshot a, const Snapshot& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  {
    SCOPED_TRACE("message chosen, then the file source saved: the identifiers stay");
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetString("Path", signature);
    SetMessage(key);
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    UiDriver::Click(dlg, IDC_RADIO_USE_FILE);
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDC_SELECT_FILE));
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDC_SELECT_MESSAGE));
    EXPECT_EQ(Preview(dlg), "Signed for Orvane staff.\r");
    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), IDOK);
    EXPECT_EQ(ReadKey(key.Path()),
              with({{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(signature)}}, messageGroup));
  }
  {
    SCOPED_TRACE("file, then the message source as RTF: no path, so none is kept");
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetBinary("Path", "x", 1);  // unreadable: the dialog holds no path
    SetMessage(key);
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
    UiDriver::Click(dlg, IDC_RADIO_USE_MESSAGE);
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    UiDriver::Click(dlg, IDC_CHECK_USE_RTF);  // the message renders again in the new format; OK stays
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    EXPECT_NE(PreviewRtf(dlg).find("\\b "), std::string::npos);
    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), IDOK);
    // The other source's values stay as they are stored.
    EXPECT_EQ(ReadKey(key.Path()),
              with({{"Type", Dword(1)}, {"ReplFmtType", Dword(1)}, {"Path", {REG_BINARY, "x"}}}, messageGroup));
  }
  {
    SCOPED_TRACE("an incomplete identifier group stays as it is stored");
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetString("Path", signature);
    key.SetDword("StoreID.cb", 4);
    key.SetBinary("StoreID.lpb", "abcd", 4);
    key.SetString("Folder", "\\\\Old");
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), IDOK);
    EXPECT_EQ(ReadKey(key.Path()), (Snapshot{{"Type", Dword(0)},
                                             {"ReplFmtType", Dword(0)},
                                             {"Path", Sz(signature)},
                                             {"StoreID.cb", Dword(4)},
                                             {"StoreID.lpb", {REG_BINARY, "abcd"}},
                                             {"Folder", Sz("\\\\Old")}}));
  }
}

TEST_F(SettingsDialogTest, AnIdentifierShorterThanItsCountIsUsedAndSavedAtItsLength) {
  const std::vector<BYTE> message = TestSupport::HexBytes(kMessageHex);
  ScratchKey key;
  key.SetDword("Type", 1);
  SetMessage(key);
  key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()) + 32);
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), "Notice of the day");
  EXPECT_EQ(Preview(dlg), "Stored notice body.\r");
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  const Snapshot saved = ReadKey(key.Path());
  EXPECT_EQ(saved.at("MsgID.cb"), Dword(static_cast<DWORD>(message.size())));
  EXPECT_EQ(saved.at("MsgID.lpb"), Binary(message));
}

// Every write and delete the writer makes, by name; the calls listed in g_refusedCalls (by
// position, from 1) are refused.
std::vector<std::string> g_writes;
std::vector<size_t> g_refusedCalls;
LONG CountWrites(const char* name) {
  g_writes.emplace_back(name);
  for (size_t refused : g_refusedCalls)
    if (refused == g_writes.size()) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// The registry refuses one named value; everything else is written as usual.
std::string g_faultedValue;
LONG FaultNamedValue(const char* name) { return g_faultedValue == name ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; }

TEST_F(SettingsDialogTest, AFailedWriteIsReportedKeepsTheDialogOpenAndPutsEveryValueBack) {
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kMessageHex);
  const Snapshot group = {{"StoreID.cb", Dword(static_cast<DWORD>(store.size()))},
                          {"StoreID.lpb", Binary(store)},
                          {"MsgID.cb", Dword(static_cast<DWORD>(message.size()))},
                          {"MsgID.lpb", Binary(message)},
                          {"Folder", Sz("\\\\Mailbox\\Inbox")}};
  struct Case {
    const char* label;
    bool storedMessage;  // "Type" 1 with the group; else "Type" 0 with the file
    bool toFile;         // the user saves the file source; else the message source
    const char* faulted;
    bool otherMessageStored = false;  // another message is stored while the dialog is open
  } cases[] = {
      {"message to file, Path refused", true, true, "Path"},
      {"message to file, Type refused after Path and ReplFmtType", true, true, "Type"},
      {"message kept over another stored meanwhile, refused part-way", true, false, "MsgID.lpb", true},
      {"file kept, ReplFmtType refused after Path", false, true, "ReplFmtType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", c.storedMessage ? 1 : 0);
    SetMessage(key);
    if (!c.storedMessage) key.SetString("Path", signature);
    const std::string chosen = files.Write("chosen.rtf", Fixture("signature.rtf"));
    g_pickerAnswer = chosen;
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    if (c.toFile) {
      if (c.storedMessage) UiDriver::Click(dlg, IDC_RADIO_USE_FILE);
      UiDriver::Click(dlg, IDC_SELECT_FILE);
    } else if (!c.storedMessage) {
      UiDriver::Click(dlg, IDC_RADIO_USE_MESSAGE);
    }
    UiDriver::Click(dlg, IDC_CHECK_USE_RTF);              // the format changes too
    if (c.toFile) UiDriver::Click(dlg, IDC_SELECT_FILE);  // a file in the new format
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    if (c.otherMessageStored) {
      const std::vector<BYTE> other = TestSupport::HexBytes(kMessageHex.substr(0, kMessageHex.size() - 2) + "FF");
      key.SetBinary("MsgID.lpb", other.data(), static_cast<DWORD>(other.size()));
    }

    const Snapshot beforeOk = ReadKey(key.Path());
    g_faultedValue = c.faulted;
    const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&FaultNamedValue);
    const size_t before = boxes.Count();
    UiDriver::Click(dlg, IDOK);
    Settings::SetRegistryWriteFault(previous);
    ASSERT_EQ(boxes.Count(), before + 1) << "one report";
    const UiDriver::BoxRecord box = boxes.Boxes().back();
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text.rfind("HalvernDlg, ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(std::string("saving \"") + c.faulted +
                            "\" failed; the settings are as they were\r\nhresult = 0x80070005"),
              std::string::npos)
        << box.text;
    EXPECT_TRUE(::IsWindowVisible(dlg)) << "the dialog stays open";
    EXPECT_EQ(ReadKey(key.Path()), beforeOk) << "every value as it was";

    // Once the registry takes the writes again, OK saves the whole choice.
    UiDriver::Click(dlg, IDOK);
    EXPECT_EQ(ui->Join(), IDOK);
    Snapshot expected = group;
    expected["Type"] = Dword(c.toFile ? 0 : 1);
    expected["ReplFmtType"] = Dword(1);
    if (c.toFile)
      expected["Path"] = Sz(chosen);
    else if (!c.storedMessage)
      expected["Path"] = Sz(signature);
    EXPECT_EQ(ReadKey(key.Path()), expected);
    EXPECT_EQ(boxes.Count(), before + 1);
  }
}

TEST_F(SettingsDialogTest, OkReportsAKeyThatCannotBeOpenedAndStaysOpen) {
  const std::string path = "Software\\Halvern tests\\" + std::string(300, 'k');  // a name too long for the registry
  auto ui = Open(path);
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Send(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
  ASSERT_EQ(boxes.Count(), 1u);
  const UiDriver::BoxRecord box = boxes.Boxes()[0];
  EXPECT_EQ(box.caption, "Tessaly");
  EXPECT_EQ(box.flags, UINT(MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
  EXPECT_EQ(box.text.rfind("HalvernDlg, ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find(", void CHalvernDlg::OnBnClickedOK()\nwhat: \"CHalvernDlg::OnBnClickedOK, "
                          "rkMacro.Create() != ERROR_SUCCESS\r\nnecessary condition was violated\""),
            std::string::npos)
      << box.text;
  EXPECT_TRUE(::IsWindowVisible(dlg));
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}

// What "Select..." of the message source raises is reported under its own name; the dialog
// stays open with the configured message, which OK keeps.
void RaiseInSelectMessage() { throw std::runtime_error("no message dialog"); }

TEST_F(SettingsDialogTest, SelectMessageReportsWhatItRaisesAndKeepsTheConfiguredMessage) {
  ScratchKey key;
  key.SetDword("Type", 1);
  key.SetDword("ReplFmtType", 0);
  SetMessage(key);
  const Snapshot before = ReadKey(key.Path());
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  const SelectMessageFault previous = SetSelectMessageFault(&RaiseInSelectMessage);
  UiDriver::Click(dlg, IDC_SELECT_MESSAGE);
  SetSelectMessageFault(previous);
  ASSERT_EQ(boxes.Count(), 1u);
  const UiDriver::BoxRecord box = boxes.Boxes()[0];
  EXPECT_EQ(box.caption, "Tessaly");
  EXPECT_EQ(box.flags, UINT(MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
  EXPECT_EQ(box.text.rfind("HalvernDlg, ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find(", void CHalvernDlg::OnSelectMessage()\nwhat: \"no message dialog\""), std::string::npos)
      << box.text;
  EXPECT_TRUE(::IsWindowVisible(dlg));
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), "Notice of the day");
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

// --- The format switch and the file picker -----------------------------------------------

TEST_F(SettingsDialogTest, SwitchingTheFormatWithTheFileSourceAsksForTheFileAgain) {
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", signature);
  const Snapshot before = ReadKey(key.Path());
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDC_CHECK_USE_RTF);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), "<You should specify the path to source>");
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(Preview(dlg), kNothing);
  UiDriver::Click(dlg, IDCANCEL);
  EXPECT_EQ(ui->Join(), IDCANCEL);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

TEST_F(SettingsDialogTest, FilePickerOffersTheFormatsFilesFromTheCurrentFolder) {
  const std::string text = files.Write("notice.txt", Fixture("notice.txt"));
  const std::string empty = files.Write("empty.txt", "");
  // 520 characters: more than "Path" can hold.
  const std::string longFolder = files.Path() + "\\" + std::string(200, 'd') + "\\" + std::string(200, 'e');
  const std::string longPath = longFolder + "\\" + std::string(520 - longFolder.size() - 5, 'f') + ".txt";
  struct Case {
    const char* label;
    int format;
    std::string configured;  // "Path" before
    std::string answer;      // "": cancelled
    std::string filter, defaultExt, initialDir;
    std::string pathAfter;
    bool okAfter;
  } cases[] = {
      {"RTF: RTF files only", 1, text, signature, "RTF Files (*.rtf)|*.rtf", "rtf", files.Path(), signature, true},
      {"text: every file", 0, signature, text, "", "", files.Path(), text, true},
      {"cancelled: nothing changes", 0, signature, "", "", "", files.Path(), signature, true},
      {"a path in quotes starts in its folder", 0, "\"" + signature + "\"", "", "", "", files.Path(),
       "\"" + signature + "\"", true},
      {"a file at a drive's root starts at the root", 0, "C:\\x.rtf", "", "", "", "C:\\", "C:\\x.rtf", false},
      {"a chosen file that cannot be read leaves OK as it was", 0, "C:\\x.rtf", files.Path() + "\\none.rtf", "", "",
       "C:\\", files.Path() + "\\none.rtf", false},
      {"a chosen file that gives nothing disables OK", 0, signature, empty, "", "", files.Path(), empty, false},
      {"a chosen path too long to save disables OK", 0, signature, longPath, "", "", files.Path(), longPath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetDword("ReplFmtType", static_cast<DWORD>(c.format));
    key.SetString("Path", c.configured);
    g_picker = {};
    g_pickerAnswer = c.answer;
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    UiDriver::Click(dlg, IDC_SELECT_FILE);
    ASSERT_TRUE(g_picker.called);
    EXPECT_EQ(g_picker.filter, c.filter);
    EXPECT_EQ(g_picker.defaultExt, c.defaultExt);
    EXPECT_EQ(g_picker.initialDir, c.initialDir);
    const DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    EXPECT_EQ(g_picker.flags & flags, flags);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), c.pathAfter);
    EXPECT_EQ(UiDriver::IsEnabled(dlg, IDOK), c.okAfter);
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
}

// --- Help ---------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, HelpOpensNothingWithoutAHelpFileAndNeverReports) {
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "host add-in registered (help file missing)" : "no host add-in");
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, kHostClsidKey);
    if (registered)
      TestSupport::SetRegString(HKEY_CLASSES_ROOT, std::string(kHostClsidKey) + "\\InprocServer32", nullptr,
                                files.Path() + "\\TessalyAddin.dll");
    ScratchKey key;
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    UiDriver::Click(dlg, IDC_HELP_BUTTON);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(::IsWindowVisible(dlg));
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
  TestSupport::DeleteTree(HKEY_CLASSES_ROOT, kHostClsidKey);
}

struct HelpCall {
  int calls = 0;
  HWND owner = nullptr;
  std::string file;
  UINT command = 0;
  DWORD_PTR data = 0;
} g_help;
HWND WINAPI RecordHelp(HWND owner, LPCSTR file, UINT command, DWORD_PTR data) {
  g_help = {g_help.calls + 1, owner, file ? file : "", command, data};
  return nullptr;
}

TEST_F(SettingsDialogTest, HelpOpensTheHostsHelpFileAtTheDialogsTopic) {
  TestSupport::SetRegString(HKEY_CLASSES_ROOT, std::string(kHostClsidKey) + "\\InprocServer32", nullptr,
                            files.Path() + "\\TessalyAddin.dll");
  g_help = {};
  const Utils::HtmlHelpHandler previous = Utils::SetHtmlHelpHandler(&RecordHelp);
  ScratchKey key;
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  UiDriver::Click(dlg, IDC_HELP_BUTTON);
  Utils::SetHtmlHelpHandler(previous);
  EXPECT_EQ(g_help.calls, 1);
  EXPECT_EQ(g_help.owner, dlg);
  EXPECT_EQ(g_help.file, files.Path() + "\\tsy_eng.chm");
  EXPECT_EQ(g_help.command, 0x000Fu) << "HH_HELP_CONTEXT";
  EXPECT_EQ(g_help.data, DWORD_PTR{13});
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
  TestSupport::DeleteTree(HKEY_CLASSES_ROOT, kHostClsidKey);
}


// A newly chosen file that loads as nothing at all (a byte-order mark only, an RTF without
// text converted to plain text) gives the host nothing: it is not saved over a working one.
TEST_F(SettingsDialogTest, AChosenFileThatLoadsAsNoTextDisablesOk) {
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a byte-order mark only", "bom.txt", "\xEF\xBB\xBF"},
      {"RTF without text, as plain text", "notext.rtf", "{\\rtf1\\ansi }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetString("Path", signature);
    g_pickerAnswer = files.Write(c.name, c.bytes);
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    UiDriver::Click(dlg, IDC_SELECT_FILE);
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK)) << "preview \"" << Preview(dlg) << "\"";
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
}

std::vector<std::string> g_refusedValues;
LONG RefuseListedValues(const char* name) {
  for (const std::string& refused : g_refusedValues)
    if (refused == name) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Another message (other store, other message) is stored while the dialog is open; OK's
// group stops part-way and the registry refuses the delete of "Type" as well: "Type" must
// not be left naming one message's store with another's message.
TEST_F(SettingsDialogTest, AGroupStoppedPartWayNeverLeavesTypeOnAMixEvenWhenItsDeleteFails) {
  ScratchKey key;
  key.SetDword("Type", 1);
  SetMessage(key);
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  const std::vector<BYTE> otherStore = TestSupport::HexBytes(kStoreHex.substr(0, kStoreHex.size() - 2) + "FF");
  const std::vector<BYTE> otherMessage = TestSupport::HexBytes(kMessageHex.substr(0, kMessageHex.size() - 2) + "FF");
  key.SetBinary("StoreID.lpb", otherStore.data(), static_cast<DWORD>(otherStore.size()));
  key.SetBinary("MsgID.lpb", otherMessage.data(), static_cast<DWORD>(otherMessage.size()));
  g_refusedValues = {"MsgID.lpb", "Type"};
  const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&RefuseListedValues);
  UiDriver::Click(dlg, IDOK);
  Settings::SetRegistryWriteFault(previous);
  EXPECT_EQ(boxes.Count(), 1u);
  const Snapshot after = ReadKey(key.Path());
  const bool storeChosen = after.at("StoreID.lpb") == Binary(TestSupport::HexBytes(kStoreHex));
  const bool messageChosen = after.at("MsgID.lpb") == Binary(TestSupport::HexBytes(kMessageHex));
  EXPECT_FALSE(after.count("Type") && storeChosen != messageChosen);
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}


// --- One save, whole or not at all, for both writers ----------------------------------------

class SaveTest : public SettingsDialogTest {
 protected:
  // FileOverOtherMessage: the dialog only; it still holds the message it opened with.
  enum class Change { MessageToFile, FileToMessage, OtherMessageReplaced, FileOverOtherMessage };
  struct Outcome {
    bool saved = false;
    std::vector<std::string> writes;
    Snapshot after;
    std::string report;  // the dialog's box, or what "set" says on standard error
  };

  void Store(const ScratchKey& key, Change change) const {
    switch (change) {
      case Change::MessageToFile:
        key.SetDword("Type", 1);
        key.SetDword("ReplFmtType", 1);
        SetMessage(key);
        break;
      case Change::FileToMessage:  // the identifiers are there, their label is not
        key.SetDword("Type", 0);
        key.SetDword("ReplFmtType", 0);
        key.SetString("Path", signature);
        SetMessage(key, kMessageHex, false);
        break;
      case Change::OtherMessageReplaced:
      case Change::FileOverOtherMessage:
        key.SetDword("Type", 1);
        key.SetDword("ReplFmtType", 0);
        SetMessage(key, kOtherMessageHex);
        key.SetBinary("StoreID.lpb", TestSupport::HexBytes(kOtherStoreHex).data(),
                      static_cast<DWORD>(kOtherStoreHex.size() / 2));
        break;
    }
  }

  Outcome SaveInDialog(Change change, const std::vector<size_t>& refused) {
    ScratchKey key;
    // Another message replaced, or a file saved over it: the dialog holds the working one,
    // another process stores another one while it is open.
    Store(key, change == Change::FileToMessage ? change : Change::MessageToFile);
    g_pickerAnswer = chosen;
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    switch (change) {
      case Change::MessageToFile:
      case Change::FileOverOtherMessage:
        UiDriver::Click(dlg, IDC_RADIO_USE_FILE);
        UiDriver::Click(dlg, IDC_CHECK_USE_RTF);  // plain text: the file is chosen again
        UiDriver::Click(dlg, IDC_SELECT_FILE);
        if (change == Change::FileOverOtherMessage) Store(key, change);
        break;
      case Change::FileToMessage:
        UiDriver::Click(dlg, IDC_RADIO_USE_MESSAGE);
        UiDriver::Click(dlg, IDC_CHECK_USE_RTF);
        break;
      case Change::OtherMessageReplaced:
        UiDriver::Click(dlg, IDC_CHECK_USE_RTF);  // plain text
        Store(key, change);
        break;
    }
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    const Snapshot before = ReadKey(key.Path());
    const size_t boxesBefore = boxes.Count();
    g_writes.clear();
    g_refusedCalls = refused;
    const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&CountWrites);
    UiDriver::Click(dlg, IDOK);
    Settings::SetRegistryWriteFault(previous);
    Outcome outcome;
    outcome.writes = g_writes;
    outcome.saved = boxes.Count() == boxesBefore;
    if (!outcome.saved) {
      outcome.report = boxes.Boxes().back().text;
      EXPECT_TRUE(::IsWindowVisible(dlg)) << "the dialog stays open";
      ui->PressKey(dlg, VK_ESCAPE);
      EXPECT_EQ(ui->Join(), IDCANCEL);
    } else {
      EXPECT_EQ(ui->Join(), IDOK);
    }
    outcome.after = ReadKey(key.Path());
    if (!outcome.saved && !refused.empty() && refused.size() == 1)
      EXPECT_EQ(outcome.after, before) << "every value put back";
    return outcome;
  }

  Outcome SaveWithAdminTool(Change change, const std::vector<size_t>& refused) {
    ScratchKey key;
    Store(key, change);
    const Snapshot before = ReadKey(key.Path());
    g_writes.clear();
    g_refusedCalls = refused;
    const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&CountWrites);
    testing::internal::CaptureStderr();
    const int exit = change == Change::MessageToFile
                         ? Admin::SetFile(key.Path(), chosen, 0, true)
                         : Admin::SetMessage(key.Path(), "Mailbox", "Inbox", "Notice of the day",
                                             change == Change::FileToMessage ? 1 : 0, true);
    const std::string errors = testing::internal::GetCapturedStderr();
    Settings::SetRegistryWriteFault(previous);
    Outcome outcome;
    outcome.writes = g_writes;
    outcome.saved = exit == Admin::kOk;
    outcome.report = errors;
    outcome.after = ReadKey(key.Path());
    if (!outcome.saved && refused.size() == 1) EXPECT_EQ(outcome.after, before) << "every value put back";
    return outcome;
  }

  const std::string kOtherStoreHex = kStoreHex.substr(0, kStoreHex.size() - 2) + "EE";
  const std::string kOtherMessageHex = kMessageHex.substr(0, kMessageHex.size() - 2) + "EE";
  std::string chosen = files.Write("chosen.rtf", Fixture("signature.rtf"));
};

// The dialog's OK and "set" store one configuration through the same writer: the same writes
// in the same order, and with the registry refusing any one of them, the instance exactly as
// it was. The other source's values stay as they are stored.
TEST_F(SaveTest, BothWritersStoreTheWholeConfigurationOrLeaveTheInstanceAsItWas) {
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreHex), message = TestSupport::HexBytes(kMessageHex);
  const Snapshot group = {{"StoreID.cb", Dword(static_cast<DWORD>(store.size()))},
                          {"StoreID.lpb", Binary(store)},
                          {"MsgID.cb", Dword(static_cast<DWORD>(message.size()))},
                          {"MsgID.lpb", Binary(message)},
                          {"Folder", Sz("\\\\Mailbox\\Inbox")}};
  auto with = [](Snapshot a, const Snapshot& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* label;
    Change change;
    std::vector<std::string> writes;
    Snapshot saved;
  } cases[] = {
      {"a message, then a file in another format",
       Change::MessageToFile,
       {"Path", "ReplFmtType", "Type"},
       with({{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(chosen)}}, group)},
      {"a file, then the message in another format; its folder from the store",
       Change::FileToMessage,
       {"Folder", "ReplFmtType", "Type"},
       with({{"Type", Dword(1)}, {"ReplFmtType", Dword(1)}, {"Path", Sz(signature)}}, group)},
      {"another message stored meanwhile, replaced",
       Change::OtherMessageReplaced,
       {"Type", "StoreID.lpb", "MsgID.lpb", "Type"},
       with({{"Type", Dword(1)}, {"ReplFmtType", Dword(0)}}, group)},
  };
  for (const Case& c : cases) {
    for (bool dialog : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (dialog ? ", OK in the dialog" : ", halvern-admin set"));
      auto save = [&](const std::vector<size_t>& refused) {
        return dialog ? SaveInDialog(c.change, refused) : SaveWithAdminTool(c.change, refused);
      };
      const Outcome whole = save({});
      EXPECT_TRUE(whole.saved);
      EXPECT_EQ(whole.writes, c.writes);
      EXPECT_EQ(whole.after, c.saved);
      for (size_t position = 1; position <= c.writes.size(); ++position) {
        SCOPED_TRACE("refused: write " + std::to_string(position) + ", \"" + c.writes[position - 1] + "\"");
        const Outcome refused = save({position});
        EXPECT_FALSE(refused.saved);
        const std::string report =
            dialog ? "saving \"" + c.writes[position - 1] + "\" failed; the settings are as they were\r\nhresult = 0x80070005"
                   : "\"" + c.writes[position - 1] + "\" failed (error 0x00000005); the instance is as it was";
        EXPECT_NE(refused.report.find(report), std::string::npos) << refused.report;
      }
    }
  }
}

// The other source's values come after "Type", which does not name them: a file saved over a
// message another process stored meanwhile never names one message's store with the other's
// message, not even between two writes.
TEST_F(SaveTest, TheOtherSourcesValuesComeAfterType) {
  const Outcome outcome = SaveInDialog(Change::FileOverOtherMessage, {});
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.writes, (std::vector<std::string>{"Path", "Type", "StoreID.lpb", "MsgID.lpb"}));
}

// A value that cannot be put back either is named in the report; "Type", deleted first, is not
// put back over identifiers that are no longer the ones it named.
TEST_F(SaveTest, ARestoreThatFailsIsReported) {
  struct Case {
    const char* label;
    Change change;
    std::vector<size_t> refused;
    std::vector<std::string> writes;
    const char* report;
    int typeAfter;       // -1: none
    bool dialog = true;  // else "set"
  } cases[] = {
      {"message to file: Path written, ReplFmtType refused, Path refused on the way back",
       Change::MessageToFile,
       {2, 3},
       {"Path", "ReplFmtType", "Path"},
       "saving \"ReplFmtType\" failed, and putting \"Path\" back failed (0x80070005): the settings may be incomplete",
       1},
      {"another message replaced: MsgID.lpb refused, the store refused on the way back",
       Change::OtherMessageReplaced,
       {3, 4},
       {"Type", "StoreID.lpb", "MsgID.lpb", "StoreID.lpb"},
       "saving \"MsgID.lpb\" failed, and putting \"StoreID.lpb\" back failed (0x80070005): the settings may be "
       "incomplete",
       -1},
      {"a file over another message: MsgID.lpb refused, the store refused on the way back",
       Change::FileOverOtherMessage,
       {4, 5},
       {"Path", "Type", "StoreID.lpb", "MsgID.lpb", "StoreID.lpb"},
       "saving \"MsgID.lpb\" failed, and putting \"StoreID.lpb\" back failed (0x80070005): the settings may be "
       "incomplete",
       0},
      {"set, message to file: the same refusals",
       Change::MessageToFile,
       {2, 3},
       {"Path", "ReplFmtType", "Path"},
       "\"ReplFmtType\" failed (error 0x00000005), and putting \"Path\" back failed (error 0x00000005): the "
       "instance may be incomplete",
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = c.dialog ? SaveInDialog(c.change, c.refused) : SaveWithAdminTool(c.change, c.refused);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.writes, c.writes);
    EXPECT_NE(outcome.report.find(c.report), std::string::npos) << outcome.report;
    if (c.typeAfter < 0)
      EXPECT_EQ(outcome.after.count("Type"), 0u) << "no source rather than one message's store with another's message";
    else
      EXPECT_EQ(outcome.after.at("Type"), Dword(static_cast<DWORD>(c.typeAfter)));
  }
}

// --- OK follows what the chosen source gives -----------------------------------------------

// A body that is only a picture gives RTF but no plain text: OK follows the format switch.
TEST_F(SettingsDialogTest, SwitchingTheFormatWithTheMessageSourceEnablesOkExactlyWhenItGivesText) {
  ScratchKey key;
  key.SetDword("Type", 1);
  key.SetDword("ReplFmtType", 1);
  SetMessage(key, kLogoHex);
  const Snapshot before = ReadKey(key.Path());
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), "Logo");
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK)) << "as RTF the picture is text for the host";
  UiDriver::Click(dlg, IDC_CHECK_USE_RTF);
  EXPECT_EQ(Preview(dlg), kNothing);
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK)) << "as plain text it gives nothing";
  UiDriver::Click(dlg, IDC_CHECK_USE_RTF);
  EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

// The file may change between its preview and OK: what is saved is read once more.
TEST_F(SettingsDialogTest, OkReadsTheChosenFileAgainAndSavesNothingThatGivesNoText) {
  struct Case {
    const char* label;
    bool deleted;  // else emptied
    std::string reason;
  } cases[] = {
      {"deleted after its preview", true, "not saved: the file does not exist"},
      {"emptied after its preview", false, "not saved: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 1);
    SetMessage(key);
    const std::string file = files.Write("changing.rtf", Fixture("signature.rtf"));
    g_pickerAnswer = file;
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    UiDriver::Click(dlg, IDC_RADIO_USE_FILE);
    UiDriver::Click(dlg, IDC_SELECT_FILE);
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    if (c.deleted)
      std::filesystem::remove(file);
    else
      files.Write("changing.rtf", "");
    const Snapshot before = ReadKey(key.Path());
    const size_t boxesBefore = boxes.Count();
    UiDriver::Click(dlg, IDOK);
    ASSERT_EQ(boxes.Count(), boxesBefore + 1);
    const std::string text = boxes.Boxes().back().text;
    EXPECT_NE(text.find(", void CHalvernDlg::OnBnClickedOK()\nwhat: \"CHalvernDlg::OnBnClickedOK, " + c.reason),
              std::string::npos)
        << text;
    EXPECT_TRUE(::IsWindowVisible(dlg)) << "the dialog stays open";
    EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
    EXPECT_EQ(Preview(dlg), kNothing);
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
    EXPECT_EQ(ReadKey(key.Path()), before);
  }
}

// The message may go between its preview and OK: its body is read once more, and a body that
// no longer reads is not saved.
TEST_F(SettingsDialogTest, OkReadsTheChosenMessageAgainAndSavesNothingThatGivesNoText) {
  json fixture = MailboxFixture();
  // The preview reads the body; from the second read on it cannot be opened.
  fixture["faults"] = {{{"call", "OpenProperty"},
                        {"object", "Mailbox/Inbox/Notice of the day"},
                        {"hr", "MAPI_E_NOT_FOUND"},
                        {"skip", 1},
                        {"times", "always"}}};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetDword("ReplFmtType", 1);
  key.SetString("Path", signature);
  SetMessage(key);
  const Snapshot before = ReadKey(key.Path());
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  UiDriver::Click(dlg, IDC_RADIO_USE_MESSAGE);
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK)) << "the preview read the body";
  UiDriver::Click(dlg, IDOK);
  ASSERT_EQ(boxes.Count(), 1u);
  const std::string text = boxes.Boxes()[0].text;
  EXPECT_NE(text.find(", void CHalvernDlg::OnBnClickedOK()\nwhat: \"CHalvernDlg::OnBnClickedOK, not saved: the message "
                      "has no compressed RTF body (OpenProperty: MAPI_E_NOT_FOUND)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(::IsWindowVisible(dlg)) << "the dialog stays open";
  EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
  EXPECT_EQ(Preview(dlg), kNothing);
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
  EXPECT_EQ(ReadKey(key.Path()), before);
}

// A message two folders down whose "Folder" is missing: the dialog shows the path the store
// gives, every folder on the way, and OK stores it.
TEST_F(SettingsDialogTest, AMissingFolderIsTheStoresPathOfTheMessage) {
  const std::string legalHex = kMessageHex.substr(0, kMessageHex.size() - 2) + "C3";
  json fixture = MailboxFixture();
  json legal = {{"name", "Legal"}, {"messages", {{{"subject", "Legal notice"}, {"entryId", legalHex}, {"body", kBody}}}}};
  fixture["stores"][0]["folders"][0]["folders"] = {legal};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  ScratchKey key;
  key.SetDword("Type", 1);
  key.SetDword("ReplFmtType", 1);
  SetMessage(key, legalHex, false);
  auto ui = Open(key.Path());
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_FOLDER), "\\\\Mailbox\\Inbox\\Legal");
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_SUBJECT), "Legal notice");
  ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), IDOK);
  EXPECT_EQ(ReadKey(key.Path()).at("Folder"), Sz("\\\\Mailbox\\Inbox\\Legal"));
}

// An administrator's settings in an instance the host created with the first-time marker:
// the proposal never replaces a source that works; only the marker goes.
TEST_F(SettingsDialogTest, FirstOpeningLeavesAWorkingSourceAlone) {
  std::filesystem::create_directories(DisclaimersFolder());
  { std::ofstream(DisclaimersFolder() + "\\a.rtf", std::ios::binary) << Fixture("signature.rtf"); }
  for (bool message : {false, true}) {
    SCOPED_TRACE(message ? "a message" : "a file");
    ScratchKey key;
    key.SetDword("Type", message ? 1 : 0);
    key.SetDword("ReplFmtType", 1);
    if (message)
      SetMessage(key);
    else
      key.SetString("Path", signature);
    Snapshot expected = ReadKey(key.Path());
    key.SetDword("FirstTime", 1);
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), message ? "" : signature);
    EXPECT_TRUE(UiDriver::IsChecked(dlg, message ? IDC_RADIO_USE_MESSAGE : IDC_RADIO_USE_FILE));
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    EXPECT_EQ(ReadKey(key.Path()), expected) << "nothing but the marker changed";
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
  EXPECT_EQ(boxes.Count(), 0u);
}

// OK without a change writes back what it read: nothing changes, an expandable "Path" included.
TEST_F(SettingsDialogTest, OkWithoutAChangeKeepsEveryValueAsItIs) {
  for (bool message : {false, true}) {
    SCOPED_TRACE(message ? "a message" : "an expandable path");
    ScratchKey key;
    key.SetDword("Type", message ? 1 : 0);
    key.SetDword("ReplFmtType", 0);
    key.SetString("Path", signature, REG_EXPAND_SZ);
    SetMessage(key);
    const Snapshot before = ReadKey(key.Path());
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    g_writes.clear();
    g_refusedCalls.clear();
    const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&CountWrites);
    UiDriver::Click(dlg, IDOK);
    Settings::SetRegistryWriteFault(previous);
    EXPECT_EQ(ui->Join(), IDOK);
    EXPECT_EQ(g_writes, std::vector<std::string>{});
    EXPECT_EQ(ReadKey(key.Path()), before);
  }
}

// --- The preview of a long disclaimer ---------------------------------------------------------

// Lines "Line 1." ... "Line <count>.": as RTF paragraphs or as text lines.
std::string NumberedLines(int count, bool rtf) {
  std::string text = rtf ? "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}{\\*\\generator x;}\\f0 " : "";
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + (rtf ? ".\\par\n" : ".\r\n");
  return rtf ? text + "}" : text;
}

// The preview shows the start and says that it is cut; the host still gets every line.
TEST_F(SettingsDialogTest, ALongDisclaimerIsPreviewedByItsStartAndSaysSo) {
  const std::string note = Preview::kCutNote;
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    DWORD format;
  } cases[] = {
      {"RTF as RTF", "long.rtf", NumberedLines(5000, true), 1},
      {"RTF as plain text", "long.rtf", NumberedLines(5000, true), 0},
      {"a text file", "long.txt", NumberedLines(5000, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetDword("ReplFmtType", c.format);
    key.SetString("Path", files.Write(c.name, c.bytes));
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    EXPECT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    const std::string shown = Preview(dlg);
    EXPECT_EQ(shown.rfind("Line 1.\r", 0), 0u) << shown.substr(0, 40);
    EXPECT_NE(shown.find("Line 100.\r"), std::string::npos);
    EXPECT_EQ(shown.find("Line 101."), std::string::npos);
    EXPECT_NE(shown.find(note), std::string::npos) << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
  {
    SCOPED_TRACE("within the bounds: whole, no note");
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetString("Path", files.Write("short.txt", NumberedLines(100, false)));
    auto ui = Open(key.Path());
    HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
    const std::string shown = Preview(dlg);
    EXPECT_NE(shown.find("Line 100."), std::string::npos);
    EXPECT_EQ(shown.find(note), std::string::npos);
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
  }
}

}  // namespace
