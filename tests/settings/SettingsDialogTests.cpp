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

#include "macro/HalvernMacro.h"
#include "macro/HelpUtils.h"
#include "macro/MAPISession.h"
#include "macro/SettingsWriter.h"
#include "platform/FileDialog.h"
#include "platform/ShellFolders.h"
#include "res/DialogIds.h"
#include "settings/RegistrySnapshot.h"
#include "settings/TestMacro.h"
#include "standins/mapi32/StandinMapi.h"
#include "support/TestSupport.h"
#include "ui/HalvernDlg.h"
#include "uidriver/UiDriver.h"

using nlohmann::json;
using namespace SettingsTest;
using TestSupport::ScratchKey;

namespace {

constexpr char kCaption[] = "Settings of %DISCLAIMER% macro";
constexpr char kHostClsidKey[] = "CLSID\\{71F0DA3A-2920-47DA-8CB3-78DF31918D12}";
constexpr char kNothing[] = "<NOTHING TO DISPLAY>";

const std::string kStoreHex = "00000000" "11223344556677889900AABBCCDDEEFF" "0102030405060708";
const std::string kMessageHex = "00000000" "11223344556677889900AABBCCDDEEFF" "00000000000000A1";
const std::string kBody = "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Stored \\b notice\\b0  body.\\par}";

std::vector<BYTE> Hex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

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
    json message = {{"subject", "Notice of the day"}, {"entryId", kMessageHex}, {"body", kBody}};
    json folder = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", {message}}};
    json fixture = {{"stores", {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreHex}, {"folders", {folder}}}}}};
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    std::filesystem::remove_all(DisclaimersFolder());
    signature = files.Write("signature.rtf", Fixture("signature.rtf"));
  }
  void TearDown() override {
    std::filesystem::remove_all(DisclaimersFolder());
    Platform::SetFileDialogHandler(nullptr);
    const StandinMapiCounts c = mapi.Counts();
    EXPECT_EQ(c.liveObjects, 0);
    EXPECT_EQ(c.liveBuffers, 0);
    EXPECT_EQ(c.initializeBalance, 0);
    EXPECT_EQ(c.badFrees, 0);
  }

  static std::string Fixture(const std::string& name) {
    std::ifstream in(TestSupport::FixturePath("settings/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The dialog on its own thread with a session of its own, as Configure runs it.
  std::unique_ptr<UiDriver::UiThread> Open(const std::string& keyPath) {
    return std::make_unique<UiDriver::UiThread>([keyPath] {
      COrvMAPISession session;
      CTestMacro macro(keyPath);
      CHalvernDlg dialog(session.Session(), &macro);
      return dialog.DoModal();
    });
  }

  void SetMessage(const ScratchKey& key, const std::string& messageHex = kMessageHex) const {
    const std::vector<BYTE> store = Hex(kStoreHex), message = Hex(messageHex);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    key.SetString("Folder", "\\\\Mailbox\\Inbox");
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
    if (c.answer == IDYES) {  // an instance that has a message already
      key.SetDword("Type", 1);
      SetMessage(key);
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
      EXPECT_EQ(ReadKey(key.Path()), expected);
      UiDriver::Click(dlg, IDOK);
      EXPECT_EQ(ui->Join(), IDOK);
      expected["ReplFmtType"] = Dword(0);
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

// --- What each configured source shows --------------------------------------------------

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
      {"message that is gone", 1, 0, "", true, "00000000" "11223344556677889900AABBCCDDEEFF" "00000000000000FF",
       IDC_RADIO_USE_MESSAGE, false, kNothing, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    if (c.type >= 0) key.SetDword("Type", static_cast<DWORD>(c.type));
    key.SetDword("ReplFmtType", static_cast<DWORD>(c.format));
    if (!c.path.empty()) key.SetString("Path", c.path);
    if (c.message) SetMessage(key, c.messageHex);
    const Snapshot before = ReadKey(key.Path());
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
    ui->PressKey(dlg, VK_ESCAPE);
    EXPECT_EQ(ui->Join(), IDCANCEL);
    EXPECT_EQ(ReadKey(key.Path()), before) << "Cancel writes nothing";
  }
}

// --- OK -----------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, OkWritesTheSourceFormatPathAndTheIdentifierGroup) {
  const std::vector<BYTE> store = Hex(kStoreHex), message = Hex(kMessageHex);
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
    EXPECT_EQ(ReadKey(key.Path()), with({{"Type", Dword(1)}, {"ReplFmtType", Dword(1)}}, messageGroup));
  }
  {
    SCOPED_TRACE("an incomplete identifier group is deleted as a whole");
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
    EXPECT_EQ(ReadKey(key.Path()), (Snapshot{{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(signature)}}));
  }
}

TEST_F(SettingsDialogTest, AnIdentifierShorterThanItsCountIsUsedAndSavedAtItsLength) {
  const std::vector<BYTE> message = Hex(kMessageHex);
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

// The registry refuses one named value; everything else is written as usual.
std::string g_faultedValue;
LONG FaultNamedValue(const char* name) { return g_faultedValue == name ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; }

TEST_F(SettingsDialogTest, AFailedWriteIsReportedKeepsTheDialogOpenAndNeverLeavesTypeOnAHalfSource) {
  const std::vector<BYTE> store = Hex(kStoreHex), message = Hex(kMessageHex);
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
    int typeAfter;  // "Type" once the write failed; -1: gone
    bool otherMessageStored = false;  // another message is stored while the dialog is open
  } cases[] = {
      {"message to file, Path refused: still the message", true, true, "Path", 1},
      {"message to file, Type refused: still the message", true, true, "Type", 1},
      {"message to file, the message's group refused after Type: the file", true, true, "MsgID.lpb", 0},
      {"file to message, an identifier refused: still the file", false, false, "MsgID.cb", 0},
      {"message kept, an identifier refused part-way: the same identifiers, still the message", true, false,
       "MsgID.lpb", 1},
      {"message kept over another stored meanwhile, refused part-way: no source rather than a mix", true, false,
       "MsgID.lpb", -1, true},
      {"message kept, the first identifier refused: still the message", true, false, "StoreID.cb", 1},
      {"file kept, ReplFmtType refused: still the file", false, true, "ReplFmtType", 0},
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
    UiDriver::Click(dlg, IDC_CHECK_USE_RTF);  // the format changes too
    if (c.toFile) UiDriver::Click(dlg, IDC_SELECT_FILE);  // a file in the new format
    ASSERT_TRUE(UiDriver::IsEnabled(dlg, IDOK));
    if (c.otherMessageStored) {
      const std::vector<BYTE> other = Hex(kMessageHex.substr(0, kMessageHex.size() - 2) + "FF");
      key.SetBinary("MsgID.lpb", other.data(), static_cast<DWORD>(other.size()));
    }

    g_faultedValue = c.faulted;
    const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&FaultNamedValue);
    const size_t before = boxes.Count();
    UiDriver::Click(dlg, IDOK);
    Settings::SetRegistryWriteFault(previous);
    ASSERT_EQ(boxes.Count(), before + 1) << "one report";
    const UiDriver::BoxRecord box = boxes.Boxes().back();
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text.rfind("HalvernDlg, ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(std::string("saving \"") + c.faulted + "\" failed\r\nhresult = 0x80070005"),
              std::string::npos)
        << box.text;
    EXPECT_TRUE(::IsWindowVisible(dlg)) << "the dialog stays open";

    // "Type" names a source whose values are all there.
    const Snapshot after = ReadKey(key.Path());
    if (c.typeAfter < 0) {
      EXPECT_EQ(after.count("Type"), 0u);
    } else {
      EXPECT_EQ(after.at("Type"), Dword(static_cast<DWORD>(c.typeAfter)));
      if (c.typeAfter == 0)
        EXPECT_EQ(after.at("Path"), Sz(c.storedMessage || c.toFile ? chosen : signature));
      else
        for (const auto& [name, value] : group) EXPECT_EQ(after.at(name), value) << name;
    }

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
  const std::vector<BYTE> otherStore = Hex(kStoreHex.substr(0, kStoreHex.size() - 2) + "FF");
  const std::vector<BYTE> otherMessage = Hex(kMessageHex.substr(0, kMessageHex.size() - 2) + "FF");
  key.SetBinary("StoreID.lpb", otherStore.data(), static_cast<DWORD>(otherStore.size()));
  key.SetBinary("MsgID.lpb", otherMessage.data(), static_cast<DWORD>(otherMessage.size()));
  g_refusedValues = {"MsgID.lpb", "Type"};
  const Settings::RegistryWriteFault previous = Settings::SetRegistryWriteFault(&RefuseListedValues);
  UiDriver::Click(dlg, IDOK);
  Settings::SetRegistryWriteFault(previous);
  EXPECT_EQ(boxes.Count(), 1u);
  const Snapshot after = ReadKey(key.Path());
  const bool storeChosen = after.at("StoreID.lpb") == Binary(Hex(kStoreHex));
  const bool messageChosen = after.at("MsgID.lpb") == Binary(Hex(kMessageHex));
  EXPECT_FALSE(after.count("Type") && storeChosen != messageChosen);
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), IDCANCEL);
}

}  // namespace
