// Configure through COM as the host calls it: a failed MAPI logon, a cancelled dialog and
// two instances configured by one object; the provider gets back everything it gave.
#include "macro/MacroTestSupport.h"

#include <memory>

#include "res/DialogIds.h"
#include "settings/RegistrySnapshot.h"
#include "uidriver/UiDriver.h"

using namespace SettingsTest;
using TestSupport::ScratchKey;

namespace {

constexpr char kCaption[] = "Settings of %DISCLAIMER% macro";

class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::ComApartment apartment;
    Owned<IMacroExt2> probe;
    ASSERT_EQ(CreateMacro(probe), S_OK) << "Halvern.DLL is not registered";
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    ASSERT_EQ(mapi.LoadFixture(""), S_OK);
  }
  void TearDown() override {
    ExpectProviderIdle(mapi);
    EXPECT_EQ(mapi.Counts().uninitializedCalls, 0);
  }

  // Configure for each key path in turn, on one object, on the dialogs' thread; the
  // result is the first failure or S_OK.
  static std::unique_ptr<UiDriver::UiThread> Configure(std::vector<std::string> keyPaths) {
    // The paths are captured by value because the thread may still be using them after this
    // function has returned.
    return std::make_unique<UiDriver::UiThread>([keyPaths]() -> INT_PTR {
      Owned<IMacroExt2> macro;
      HRESULT hr = CreateMacro(macro);
      for (const std::string& path : keyPaths) {
        // Also covers a failed CreateMacro: no Configure is tried and its code is returned. A
        // cancelled dialog gives S_OK, so the next path still gets its turn.
        if (FAILED(hr)) break;
        OwnedBstr empty(L""), key(TestSupport::Widen(path));
        hr = macro->Configure(nullptr, nullptr, empty.s, empty.s, key.s);
      }
      return hr;
    });
  }

  StandinMapiApi mapi;
  UiDriver::MessageBoxWatcher boxes;  // the DLL's boxes are real windows
};

TEST_F(ConfigureTest, FailedLogonIsReportedOnceWithItsCodeAndShowsNoDialog) {
  ASSERT_EQ(mapi.LoadFixture(R"({"faults": [{"call": "MAPILogonEx", "hr": "MAPI_E_LOGON_FAILED", "times": "always"}]})"), S_OK)
      << mapi.LastLoadError();
  ScratchKey key;
  auto ui = Configure({key.Path()});
  const UiDriver::BoxRecord box = boxes.WaitForBox(1);
  EXPECT_EQ(ui->Join(), E_FAIL);
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(box.caption, "Tessaly");
  EXPECT_EQ(box.text.rfind("HalvernMacro, ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("CHalvernMacro::Configure(HWND"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("\nwhat: \""), std::string::npos) << box.text;
  const std::string code = "\nhresult = 0x80040111";
  ASSERT_GE(box.text.size(), code.size());
  EXPECT_EQ(box.text.substr(box.text.size() - code.size()), code) << box.text;
  EXPECT_EQ(UiDriver::FindWindowNow({"#32770", kCaption, ui->Id()}), nullptr);
}

TEST_F(ConfigureTest, CancelledDialogSucceedsAndLeavesTheSettings) {
  TestSupport::TempFolder files;
  const std::string path = files.Write("sig.txt", "Kind regards");
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", path);
  const Snapshot before = ReadKey(key.Path());
  auto ui = Configure({key.Path()});
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), path);
  EXPECT_EQ(UiDriver::RichEditText(::GetDlgItem(dlg, IDC_PREVIEW)), "Kind regards");
  ui->PressKey(dlg, VK_ESCAPE);
  EXPECT_EQ(ui->Join(), S_OK);
  // Equality covers the whole key: cancelling must not even add the ReplFmtType value that OK
  // writes.
  EXPECT_EQ(ReadKey(key.Path()), before);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ConfigureTest, EachCallWorksOnItsOwnInstanceKey) {
  TestSupport::TempFolder files;
  const std::string first = files.Write("first.txt", "First"), second = files.Write("second.txt", "Second");
  ScratchKey key1("first"), key2("second");
  key1.SetDword("Type", 0);
  key1.SetString("Path", first);
  key2.SetDword("Type", 0);
  key2.SetString("Path", second);
  const Snapshot before1 = ReadKey(key1.Path());
  auto ui = Configure({key1.Path(), key2.Path()});

  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), first);
  ui->PressKey(dlg, VK_ESCAPE);
  // Both dialogs have the same caption and thread, so the next wait could otherwise find the first
  // dialog while it is still closing.
  UiDriver::WaitForClose(dlg);

  dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  EXPECT_EQ(UiDriver::ControlText(dlg, IDC_EDIT_PATH), second);
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), S_OK);
  EXPECT_EQ(ReadKey(key1.Path()), before1);
  // OK writes the full set of values: ReplFmtType was not in the key before and now appears as 0.
  EXPECT_EQ(ReadKey(key2.Path()), (Snapshot{{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(second)}}));
  EXPECT_EQ(boxes.Count(), 0u);
}

// The host calls the same object for another instance while the dialog's modal loop runs:
// OK still saves into the instance the dialog was opened for.
TEST_F(ConfigureTest, OkSavesTheDialogsInstanceAfterACallForAnotherOne) {
  TestSupport::TempFolder files;
  const std::string first = files.Write("first.txt", "First");
  ScratchKey key1("first"), key2("second");
  key1.SetDword("Type", 0);
  key1.SetString("Path", first);
  // Format 1 differs from the 0 that is saved for the first key, so each result below shows which
  // instance it came from.
  key2.SetDword("ReplFmtType", 1);
  const Snapshot before2 = ReadKey(key2.Path());
  IMacroExt2* shared = nullptr;  // used on the dialog's thread only
  // Captures by reference, which holds because key1 and shared are declared before ui and so
  // outlive the thread object.
  auto ui = std::make_unique<UiDriver::UiThread>([&]() -> INT_PTR {
    Owned<IMacroExt2> macro;
    HRESULT hr = CreateMacro(macro);
    if (FAILED(hr)) return hr;
    // A borrowed pointer, set before Configure blocks in its modal loop and cleared before the
    // owner releases the object.
    shared = macro.p;
    OwnedBstr empty(L""), key(key1.WidePath());
    hr = macro->Configure(nullptr, nullptr, empty.s, empty.s, key.s);
    shared = nullptr;
    return hr;
  });
  HWND dlg = UiDriver::WaitForDialog(ui->Id(), kCaption);
  // Starts at a value the test does not expect, so a call that leaves it untouched cannot pass.
  long format = -1;
  HRESULT formatHr = E_UNEXPECTED, textHr = E_UNEXPECTED;
  OwnedBstr text;
  // Runs on the dialog's thread while Configure is still on its stack, so the object is re-entered
  // in its own apartment.
  ui->Invoke([&] {
    OwnedBstr empty(L""), key(key2.WidePath());
    formatHr = shared->GetTextFormat(key.s, &format);
    textHr = shared->GetText(nullptr, empty.s, empty.s, key.s, text.put());
  });
  EXPECT_EQ(formatHr, S_OK);
  EXPECT_EQ(textHr, S_OK);
  EXPECT_EQ(format, 1);
  UiDriver::Click(dlg, IDOK);
  EXPECT_EQ(ui->Join(), S_OK);
  EXPECT_EQ(ReadKey(key1.Path()), (Snapshot{{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(first)}}));
  EXPECT_EQ(ReadKey(key2.Path()), before2);
  EXPECT_EQ(boxes.Count(), 0u);
}

// A dialog that cannot initialise never shows: the preview's storage cannot be made
// without a temporary folder.
TEST_F(ConfigureTest, ADialogThatCannotBeShownFailsTheCall) {
  // Both variables are replaced because the temporary path lookup tries TMP first and then TEMP.
  // An empty saved value is put back as null, which removes the variable again.
  char tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
  ::GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
  ::GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  ScratchKey key;
  key.SetDword("Type", 0);
  ::SetEnvironmentVariableA("TMP", "Z:\\no\\such\\folder");
  ::SetEnvironmentVariableA("TEMP", "Z:\\no\\such\\folder");
  auto ui = Configure({key.Path()});
  // Joined before the environment is restored: the variables belong to the whole process, and the
  // dialog must meet the bad folder.
  const HRESULT hr = static_cast<HRESULT>(ui->Join());
  ::SetEnvironmentVariableA("TMP", *tmp ? tmp : nullptr);
  ::SetEnvironmentVariableA("TEMP", *temp ? temp : nullptr);
  EXPECT_EQ(hr, E_FAIL);
  // Fatal on a mismatch, since the lines below index the first box.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Tessaly");
  EXPECT_NE(boxes.Boxes()[0].text.find("the settings dialog could not be shown"), std::string::npos)
      << boxes.Boxes()[0].text;
}


// The host configures another instance on the same object while the first dialog's modal
// loop runs: each dialog saves into its own instance.
IMacroExt2* g_nestedMacro = nullptr;  // used on the dialogs' thread only
std::wstring g_nestedKey;
HRESULT g_nestedResult = E_UNEXPECTED;
// A timer procedure gets no user data, hence the globals. The timer is killed first: Configure
// runs another modal loop, which would go on dispatching it and open further dialogs.
void CALLBACK ConfigureNested(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  OwnedBstr empty(L""), key(g_nestedKey);
  g_nestedResult = g_nestedMacro->Configure(nullptr, nullptr, empty.s, empty.s, key.s);
}

TEST_F(ConfigureTest, AConfigureForAnotherInstanceInsideTheDialogKeepsEachDialogOnItsInstance) {
  TestSupport::TempFolder files;
  const std::string first = files.Write("first.txt", "First"), second = files.Write("second.txt", "Second");
  ScratchKey key1("first"), key2("second");
  key1.SetDword("Type", 0);
  key1.SetString("Path", first);
  key2.SetDword("Type", 0);
  key2.SetString("Path", second);
  key2.SetDword("ReplFmtType", 1);
  auto ui = std::make_unique<UiDriver::UiThread>([&]() -> INT_PTR {
    Owned<IMacroExt2> macro;
    HRESULT hr = CreateMacro(macro);
    if (FAILED(hr)) return hr;
    g_nestedMacro = macro.p;
    OwnedBstr empty(L""), key(key1.WidePath());
    hr = macro->Configure(nullptr, nullptr, empty.s, empty.s, key.s);
    g_nestedMacro = nullptr;
    return hr;
  });
  HWND outer = UiDriver::WaitForDialog(ui->Id(), kCaption);
  g_nestedKey = key2.WidePath();
  g_nestedResult = E_UNEXPECTED;
  // The timer must be set on the dialog's thread, whose message loop will dispatch it. Calling
  // Configure directly here would keep Invoke busy until the inner dialog closed, and the test
  // could not drive it.
  ui->Invoke([] { ::SetTimer(nullptr, 0, 1, &ConfigureNested); });
  HWND inner = nullptr;
  UiDriver::WaitUntil(
      [&] {
        // Passing the last window found continues the search after it. The captions are identical,
        // so the inner dialog is told apart by not being the outer one.
        for (HWND w = nullptr; (w = ::FindWindowExA(nullptr, w, "#32770", kCaption));)
          if (w != outer && ::IsWindowVisible(w)) inner = w;
        return inner != nullptr;
      },
      "the second settings dialog shows");
  EXPECT_EQ(UiDriver::ControlText(inner, IDC_EDIT_PATH), second);
  UiDriver::Click(inner, IDOK);
  // The nested Configure sits above the outer one on the same stack, so the inner dialog has to
  // finish before the outer call can return.
  UiDriver::WaitForClose(inner);
  UiDriver::Click(outer, IDOK);
  EXPECT_EQ(ui->Join(), S_OK);
  // Reset to E_UNEXPECTED before the timer was set, so S_OK shows that the nested call ran;
  // reading it after Join avoids a race with the UI thread.
  EXPECT_EQ(g_nestedResult, S_OK);
  EXPECT_EQ(ReadKey(key1.Path()), (Snapshot{{"Type", Dword(0)}, {"ReplFmtType", Dword(0)}, {"Path", Sz(first)}}));
  // The format stays 1 here and is 0 in the first key, so a mix-up of instances would show in
  // either snapshot.
  EXPECT_EQ(ReadKey(key2.Path()), (Snapshot{{"Type", Dword(0)}, {"ReplFmtType", Dword(1)}, {"Path", Sz(second)}}));
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
