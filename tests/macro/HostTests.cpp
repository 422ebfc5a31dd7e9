// The stand-in host as a separate process, the way the host add-in drives the component:
// its command line contract (outputs, HRESULT line, exit codes) end to end.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

using TestSupport::ScratchKey;
using TestSupport::TempFolder;

namespace {

using HostRun = TestSupport::ChildRun;

// Runs macrohost.exe with the arguments; stdout and stderr come back separately.
HostRun Host(const std::string& arguments, const std::string& fixture = "") {
  std::string command = TestSupport::BinProgram("macrohost.exe") + " ";
  if (!fixture.empty()) command += "--fixture \"" + fixture + "\" ";
  return TestSupport::RunChild(command + arguments);
}

// The same with a wide command line (key paths outside the ANSI code page).
HostRun HostWide(const std::wstring& arguments) {
  return TestSupport::RunChild(TestSupport::Widen(TestSupport::BinProgram("macrohost.exe")) + L" " + arguments);
}

const std::string kClassKey = "Software\\Orvane Ltd\\Tessaly\\Macro\\Brevan.DisclaimerMacro";
const std::string kProgIdKey = "CLSID\\{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}\\ProgID";

TEST(Host, AnswersEachCommandWithItsResultAndHresult) {
  // Without a class key the name command fails, as the end of this test shows, so the keyword is
  // set first. The scratch key has no Type, which is why text succeeds with nothing.
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%DISCLAIMER%");
  ScratchKey key;
  key.SetDword("ReplFmtType", 1);
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::string out, err;
  } cases[] = {
      {"name", 0, "%DISCLAIMER%\n", "hr=0x00000000 S_OK\n"},
      {"description", 0, "Insert the corporative signature\n", "hr=0x00000000 S_OK\n"},
      {"format \"" + key.Path() + "\"", 0, "1\n", "hr=0x00000000 S_OK\n"},
      {"text \"" + key.Path() + "\"", 0, "", "hr=0x00000000 S_OK\n"},
      {"frobnicate", 2, "", ""},
      {"format", 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const HostRun run = Host(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    // For exit code 2 the table's empty err is only a filler: what the host writes to stderr then
    // is not compared.
    if (c.exitCode != 2) {
      EXPECT_EQ(run.err, c.err);
    }
  }
  TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
  const HostRun unregistered = Host("name");
  EXPECT_EQ(unregistered.exitCode, 1u);
  EXPECT_EQ(unregistered.err, "hr=0x80040154 REGDB_E_CLASSNOTREG\n");
}

TEST(Host, DeliversTheDisclaimerByteExact) {
  TempFolder folder;
  // The last character before the final line end lies outside the basic plane: its UTF-8 bytes F0
  // 9F 93 A7 become the surrogate pair D83D DCE7, so a conversion that splits pairs would show up
  // in the output.
  const std::string text = "\xEF\xBB\xBFLine one \xE2\x80\x94 caf\xC3\xA9\r\nLine two \xF0\x9F\x93\xA7\r\n";
  const std::string path = folder.Write("d.txt", text);
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", path);
  const std::string dump = folder.Path() + "\\out.bin";
  const HostRun run = Host("text \"" + key.Path() + "\" --utf16le \"" + dump + "\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, text.substr(3)) << "UTF-8 out, without the byte-order mark";
  std::ifstream in(dump, std::ios::binary);
  const std::string bstr((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::wstring expected = TestSupport::Widen(text.substr(3), CP_UTF8);
  // Fatal, because the comparison below reads bstr.size() bytes from both buffers and must not
  // pass the end of the expected text.
  ASSERT_EQ(bstr.size(), expected.size() * 2);
  EXPECT_EQ(memcmp(bstr.data(), expected.data(), bstr.size()), 0) << "the BSTR as received, surrogates included";
}

TEST(Host, RendersATemplateAndFailsOnLogon) {
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%DISC%");
  TempFolder folder;
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", folder.Write("d.txt", "Confidential."));
  // The host replaces the keyword that the class key gives, %DISC% here, at both places, and the
  // output ends without a line end because the template does.
  const std::string templ = folder.Write("t.txt", "Regards,\nDana\n%DISC%\n--\n%DISC%");
  HostRun run = Host("render \"" + templ + "\" \"" + key.Path() + "\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "Regards,\nDana\nConfidential.\n--\nConfidential.");

  const std::string fixture = folder.Write("f.json", R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111"}]})");
  run = Host("text \"" + key.Path() + "\"", fixture);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.err, "hr=0x80004005 E_FAIL\n");
  EXPECT_EQ(run.out, "");
  TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
}

// A key path that names no key of its own (empty: HKEY_CURRENT_USER itself; outside the
// ANSI code page: a look-alike) is refused before any dialog or logon.
TEST(Host, ConfigureRefusesKeyPathsThatNameNoKeyOfTheirOwn) {
  ScratchKey lookAlike("Ca?a");
  // Parent path with its backslash, so that the wide path below names a sibling of the look-alike.
  const std::string base = lookAlike.Path().substr(0, lookAlike.Path().rfind('\\') + 1);
  for (const std::wstring& path : {std::wstring(), TestSupport::Widen(base) + L"Ca\u010da"}) {
    SCOPED_TRACE(TestSupport::Narrow(path));
    const HostRun run = HostWide(L"configure \"" + path + L"\"");
    EXPECT_EQ(run.exitCode, 1u) << "the host ends by itself: no dialog waits for the user";
    EXPECT_EQ(run.err, "hr=0x80004005 E_FAIL\n");
  }
}

// The class key path comes from the ProgID registered for the class: without it, GetName fails
// with the lookup's own code and gives no keyword. Each host process builds the path afresh.
TEST(Host, NameFailsWithTheProgIdLookupsCode) {
  // Set so that the failure below comes from the missing ProgID and not from a missing class key.
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%PROGID%");
  TestSupport::DeleteTree(HKEY_CLASSES_ROOT, kProgIdKey);
  LPOLESTR progId = nullptr;
  CLSID clsid = {};
  CLSIDFromString(L"{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}", &clsid);
  // Asked in this process while the ProgID is gone, to learn the code the host must pass on; it
  // has to precede the restoring write below.
  const HRESULT lookup = ProgIDFromCLSID(clsid, &progId);
  CoTaskMemFree(progId);
  const HostRun failed = Host("name");
  // The registered ProgID ends in .1 while the class key's name does not; the last run shows that
  // the keyword is still found.
  TestSupport::SetRegString(HKEY_CLASSES_ROOT, kProgIdKey, nullptr, "Brevan.DisclaimerMacro.1");

  EXPECT_TRUE(FAILED(lookup));
  char expected[32];
  snprintf(expected, sizeof(expected), "hr=0x%08lX", static_cast<unsigned long>(lookup));
  EXPECT_EQ(failed.exitCode, 1u);
  // A prefix test: rfind from position 0 matches only at the start, and the host appends the
  // code's name after the number.
  EXPECT_EQ(failed.err.rfind(expected, 0), 0u) << failed.err;
  EXPECT_EQ(failed.out, "");
  const HostRun restored = Host("name");
  EXPECT_EQ(restored.out, "%PROGID%\n");
  TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
}

// A fixture the provider cannot load is the caller's mistake: MAPIInitialize fails and says
// why, instead of the provider carrying on with an empty default profile.
TEST(Host, AFixtureThatDoesNotLoadFailsMapiInitialize) {
  TempFolder folder;
  struct Case {
    const char* name;
    // The table writes ok.json and bad.json as it is built; missing.json is never written.
    std::string fixture;
    DWORD exitCode;
    const char* err;
  } cases[] = {
      {"loads", folder.Write("ok.json", R"({"stores":[{"name":"Archive","default":true}]})"), 0, "hr=0x00000000 S_OK\n"},
      {"missing file", folder.Path() + "\\missing.json", 1, "cannot open"},
      {"not JSON", folder.Write("bad.json", "{\"stores\": [ nope"), 1, "standin mapi32: fixture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = Host("ids", c.fixture);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Searched and not compared whole, because a failed load puts the provider's message and the
    // HRESULT line on the same stream.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.exitCode == 0) {
      EXPECT_NE(run.out.find("store \"Archive\""), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.err.find("hr=0x80004005 E_FAIL"), std::string::npos) << "MAPI_E_CALL_FAILED: " << run.err;
      EXPECT_EQ(run.out.find("Personal Folders"), std::string::npos) << "no fallback profile";
    }
  }
}

// A host that does not end by itself (its settings dialog waits for a user) is ended at the
// runner's deadline, and the run says so.
TEST(Host, AHostThatDoesNotEndIsEndedAtTheDeadline) {
  ScratchKey key;
  key.SetDword("Type", 0);
  TestSupport::ChildOptions options;
  options.deadlineMs = 3000;
  options.deadlineExpected = true;
  const HostRun run =
      TestSupport::RunChild(TestSupport::BinProgram("macrohost.exe") + " configure \"" + key.Path() + "\"", options);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut) << run.err;
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(WAIT_TIMEOUT));
}

// "ids" prints names and subjects in UTF-8 like every other output of the host, also those
// outside the ANSI code page.
TEST(Host, IdsPrintsNamesInUtf8) {
  TempFolder folder;
  const std::string fixture =
      folder.Write("f.json", "{\"stores\":[{\"name\":\"Archivio\",\"default\":true,"
                             "\"folders\":[{\"name\":\"Attivit\xC3\xA0\",\"messages\":[{\"subject\":\"Promemoria \xC3\xA8\"},"
                             "{\"subject\":\"\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0\"}]}]}]}");
  const HostRun run = Host("ids", fixture);
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  for (const char* expected : {"folder \"Attivit\xC3\xA0\"", "message \"Promemoria \xC3\xA8\"",
                               "message \"\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0\""})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in:\n" << run.out;
}

}  // namespace
