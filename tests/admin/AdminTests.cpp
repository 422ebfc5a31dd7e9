// halvern-admin.exe as an administrator runs it, against the stand-in provider: every
// diagnosis of "show" next to the debug-output line of GetText in the stand-in host (the two
// must name the same reason), "set", "list", "export" with "reg import", and bad arguments.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "res/Version.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

using TestSupport::ScratchKey;
using TestSupport::TempFolder;

namespace {

using ProgramRun = TestSupport::ChildRun;
using TestSupport::DebugOutputViewer;

// Runs a program of the bin folder; the fixture and the provider's report go through the
// environment, which the child inherits.
ProgramRun Start(const std::string& program, const std::string& arguments, const std::string& fixture = "",
                 DebugOutputViewer* viewer = nullptr, const std::string& report = "") {
  TestSupport::ChildOptions options;
  options.environment = {{"STANDIN_MAPI_FIXTURE", fixture}, {"STANDIN_MAPI_REPORT", report}};
  options.viewer = viewer;
  return TestSupport::RunChild(TestSupport::BinProgram(program) + " " + arguments, options);
}

// A system program found on the search path; its exit code.
DWORD SystemCommand(const std::string& command) {
  const ProgramRun run = TestSupport::RunChild(command);
  EXPECT_EQ(run.exitCode, 0u) << command << "\n" << run.out << run.err;
  return run.exitCode;
}

ProgramRun Admin(const std::string& arguments, const std::string& fixture = "", const std::string& report = "") {
  return Start("halvern-admin.exe", arguments, fixture, nullptr, report);
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The "[reason]" that ends the GetText line of "show" or the debug line.
std::string ReasonOf(const std::string& text) {
  static const std::regex reason(R"(\[([a-z-]+)\]\s*$)");
  std::smatch match;
  return std::regex_search(text, match, reason) ? match[1].str() : "(none in: " + text + ")";
}

std::string GetTextLine(const std::string& show) {
  const size_t at = show.find("GetText: ");
  return at == std::string::npos ? show : show.substr(at, show.find('\n', at) - at);
}

void SetWideString(const ScratchKey& key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.WidePath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

void SetId(const ScratchKey& key, const char* prefix, const std::vector<BYTE>& id, int count = -1) {
  key.SetDword((std::string(prefix) + ".cb").c_str(),
               count < 0 ? static_cast<DWORD>(id.size()) : static_cast<DWORD>(count));
  key.SetBinary((std::string(prefix) + ".lpb").c_str(), id.data(), static_cast<DWORD>(id.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AdminTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo = TestSupport::FixturePath("mapi\\demo.json");
    const ProgramRun list = Admin("list --messages", demo);
    ASSERT_EQ(list.exitCode, 0u) << list.err;
    listing = list.out;
  }
  // The hex identifier that "list" prints on the line holding what.
  static std::vector<BYTE> IdOn(const std::string& what, const char* value) {
    const size_t line = listing.find(what);
    const size_t at = listing.find(std::string(value) + "=", line);
    if (line == std::string::npos || at == std::string::npos) return {};
    const size_t start = at + strlen(value) + 1;
    return FromHex(listing.substr(start, listing.find_first_of("\r\n", start) - start));
  }
  static inline std::string demo, listing;
};

TEST_F(AdminTest, ShowAndTheDebugOutputOfGetTextNameTheSameReason) {
  DebugOutputViewer viewer;
  ASSERT_TRUE(viewer.ok());
  TempFolder folder;
  const std::string text = folder.Write("notice.txt", "Confidential.");
  const std::string empty = folder.Write("empty.txt", "");
  const std::string nulRtf = folder.Write("nulbyte.rtf", std::string("\0{\\rtf1 x}", 10));
  const std::string locked = folder.Write("locked.rtf", "{\\rtf1 Locked.}");
  // A file that exists under a name the ANSI code page cannot spell.
  const std::wstring omega = TestSupport::Widen(folder.Path()) + L"\\\x03A9mega.txt";
  { std::ofstream(omega.c_str()) << "Omega."; }
  char temp[MAX_PATH];
  GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  const std::string expandable = "%TEMP%" + folder.Path().substr(strlen(temp)) + "\\notice.txt";
  const std::string bodyless = folder.Write("bodyless.json", R"({"stores":[{"name":"S","default":true,
      "folders":[{"name":"F","messages":[{"subject":"Empty","body":""}]}]}]})");
  const std::string logonFails = folder.Write("logon.json", R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111"}]})");

  const std::vector<BYTE> store = IdOn("store \"Mailbox - Dana Whitfield\"", "StoreID.lpb");
  const std::vector<BYTE> standard = IdOn("message \"Standard disclaimer\"", "MsgID.lpb");
  ASSERT_FALSE(store.empty());
  ASSERT_FALSE(standard.empty());
  std::vector<BYTE> stale = standard;
  stale.back() ^= 0xFF;
  std::vector<BYTE> foreign = store;
  foreign[5] ^= 0xFF;  // another provider's identifier
  std::vector<BYTE> longId = store;
  longId.resize(46, 0);

  struct Case {
    const char* label;
    std::function<void(const ScratchKey&)> configure;
    std::string reason;
    std::string fixture;
  } cases[] = {
      {"file delivered",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", text);
       },
       "text", ""},
      {"no Type", [&](const ScratchKey& k) { k.SetString("Path", text); }, "no-type", ""},
      {"Type as a string", [&](const ScratchKey& k) { k.SetString("Type", "0"); }, "no-type", ""},
      {"Type 3", [&](const ScratchKey& k) { k.SetDword("Type", 3); }, "unknown-type", ""},
      {"no Path", [&](const ScratchKey& k) { k.SetDword("Type", 0); }, "no-path", ""},
      {"Path of 520 characters",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", "C:\\" + std::string(517, 'a'));
       },
       "path-too-long", ""},
      {"Path outside the code page",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         SetWideString(k, L"Path", omega);
       },
       "path-not-ansi", ""},
      {"REG_EXPAND_SZ Path",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", expandable, REG_EXPAND_SZ);
       },
       "path-expand-literal", ""},
      {"file missing",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", "C:\\nowhere.rtf");
       },
       "file-missing", ""},
      {"file locked",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", locked);
       },
       "file-locked", ""},
      {"folder as Path",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", folder.Path());
       },
       "path-is-folder", ""},
      {"relative Path",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", "nowhere.txt");
       },
       "path-relative", ""},
      {"empty text file",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", empty);
       },
       "file-empty", ""},
      {"RTF starting with NUL",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetDword("ReplFmtType", 1);
         k.SetString("Path", nulRtf);
       },
       "no-text", ""},
      {"logon fails, file source",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 0);
         k.SetString("Path", text);
       },
       "mapi-logon", logonFails},
      {"message delivered",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store);
         SetId(k, "MsgID", standard);
       },
       "text", demo},
      {"no message identifier",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store);
       },
       "ids-incomplete", demo},
      {"StoreID.cb of 0",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store, 0);
         SetId(k, "MsgID", standard);
       },
       "ids-incomplete", demo},
      {"StoreID.lpb longer than StoreID.cb",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", longId, 40);
         SetId(k, "MsgID", standard);
       },
       "id-lengths", demo},
      {"store not in the profile",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", foreign);
         SetId(k, "MsgID", standard);
       },
       "store-not-in-profile", demo},
      {"message deleted",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store);
         SetId(k, "MsgID", stale);
       },
       "message-not-found", demo},
      {"plain-text message",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store);
         SetId(k, "MsgID", IdOn("message \"Quarterly figures\"", "MsgID.lpb"));
       },
       "no-rtf-body", demo},
      {"damaged body",
       [&](const ScratchKey& k) {
         k.SetDword("Type", 1);
         SetId(k, "StoreID", store);
         SetId(k, "MsgID", IdOn("message \"Damaged disclaimer\"", "MsgID.lpb"));
       },
       "body-corrupt", demo},
  };

  HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const std::string report = folder.Path() + "\\report.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    c.configure(key);
    const ProgramRun show = Admin("show " + Quote(key.Path()), c.fixture, report);
    EXPECT_EQ(ReasonOf(GetTextLine(show.out)), c.reason) << show.out;
    EXPECT_EQ(show.exitCode, c.reason == "text" ? 0u : 1u);
    const auto counts = nlohmann::json::parse(ReadFileBytes(report), nullptr, false);
    EXPECT_EQ(counts.value("liveObjects", -1), 0) << "show returns every provider object";
    EXPECT_EQ(counts.value("liveBuffers", -1), 0);

    const ProgramRun host = Start("macrohost.exe", "text " + Quote(key.Path()), c.fixture, &viewer);
    if (c.reason == "text") {
      EXPECT_TRUE(host.debugLines.empty()) << host.debugLines.front();
      EXPECT_FALSE(host.out.empty());
      continue;
    }
    ASSERT_EQ(host.debugLines.size(), 1u) << "one line for each text call that gives nothing";
    EXPECT_EQ(host.debugLines[0].rfind("Halvern: GetText \"" + key.Path() + "\" gives no text: ", 0), 0u)
        << host.debugLines[0];
    EXPECT_EQ(ReasonOf(host.debugLines[0]), c.reason);
    EXPECT_EQ(host.out, "") << "the diagnosis changes no result";
    EXPECT_EQ(host.err, c.reason == "mapi-logon" ? "hr=0x80004005 E_FAIL\n" : "hr=0x00000000 S_OK\n");
  }
  CloseHandle(lock);

  // A body that decompresses to nothing, configured unchecked by "set": written as asked,
  // with a warning that names the reason.
  ScratchKey key;
  ProgramRun set = Admin("set " + Quote(key.Path()) + " --message S F Empty --no-check", bodyless);
  EXPECT_EQ(set.exitCode, 0u) << set.err;
  EXPECT_EQ(set.err.rfind("halvern-admin: warning: GetText gives no text here: ", 0), 0u) << set.err;
  EXPECT_EQ(ReasonOf(set.err), "body-empty");
  EXPECT_EQ(ReasonOf(Admin("show " + Quote(key.Path()), bodyless).out), "body-empty");
}

TEST_F(AdminTest, SetWritesWhatTheDialogWritesAndRefusesSourcesWithoutText) {
  TempFolder folder;
  const std::string rtf = folder.Write("d.rtf", "{\\rtf1\\ansi Regards.\\par}");
  ScratchKey key;
  key.SetDword("FirstTime", 1);
  ProgramRun run = Admin("set " + Quote(key.Path()) + " --file " + Quote(rtf) + " --rtf");
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(Start("macrohost.exe", "text " + Quote(key.Path())).out, "{\\rtf1\\ansi Regards.\\par}");
  EXPECT_EQ(Start("macrohost.exe", "format " + Quote(key.Path())).out, "1\n");
  std::string show = Admin("show " + Quote(key.Path())).out;
  EXPECT_NE(show.find("FirstTime     not set"), std::string::npos) << show;

  // The message source: identifiers as "list" shows them, "Folder" as the folder tree's path.
  run = Admin("set " + Quote(key.Path()) +
                  " --message \"Mailbox - Dana Whitfield\" Disclaimers \"Standard disclaimer\" --text",
              demo);
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.out.find("characters of plain text"), std::string::npos) << run.out;
  show = Admin("show " + Quote(key.Path()), demo).out;
  EXPECT_NE(show.find("REG_BINARY 32 bytes " +
                      [] {
                        std::string hex;
                        for (BYTE b : IdOn("message \"Standard disclaimer\"", "MsgID.lpb")) {
                          char two[3];
                          snprintf(two, sizeof two, "%02X", b);
                          hex += two;
                        }
                        return hex;
                      }()),
            std::string::npos)
      << show;
  EXPECT_NE(show.find("REG_SZ \"\\\\Mailbox - Dana Whitfield\\Disclaimers\""), std::string::npos) << show;
  EXPECT_NE(show.find("Path          REG_SZ \"" + rtf + "\""), std::string::npos) << "the file stays, as in the dialog";
  EXPECT_FALSE(Start("macrohost.exe", "text " + Quote(key.Path()), demo).out.empty());

  // Refused, and nothing written: the instance still gives the standard disclaimer.
  struct Refusal {
    std::string arguments, message;
  } refusals[] = {
      {"--file C:\\nowhere.txt", "not written: the file does not exist"},
      {"--file " + Quote(folder.Write("e.txt", "")), "not written: the file is empty"},
      {"--file d.rtf", "not written: \"d.rtf\" is not absolute"},
      {"--file \\d.rtf", "not written: \"\\d.rtf\" is not absolute"},
      {"--file C:d.rtf", "not written: \"C:d.rtf\" is not absolute"},
      {"--message Nobody Inbox x",
       "no store \"Nobody\" in the profile; it has \"Mailbox - Dana Whitfield\", \"Archive 2023\""},
      {"--message \"Mailbox - Dana Whitfield\" Nowhere x", "no folder \"Nowhere\" in \"Mailbox - Dana Whitfield\""},
      {"--message \"Mailbox - Dana Whitfield\" Inbox/Legal Missing",
       "no message \"Missing\" in \"Inbox\\Legal\"; it has \"Legal notice (DE/EN)\""},
      {"--message \"Mailbox - Dana Whitfield\" Outbox Missing", "no message \"Missing\" in \"Outbox\"; it has no messages"},
      {"--message \"Mailbox - Dana Whitfield\" Disclaimers \"Damaged disclaimer\"",
       "not written: the message body is corrupt"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.arguments);
    run = Admin("set " + Quote(key.Path()) + " " + r.arguments, demo);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("halvern-admin: " + r.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line";
  }
  EXPECT_EQ(ReasonOf(GetTextLine(Admin("show " + Quote(key.Path()), demo).out)), "text");
}

// Both ways out of "export" are the same UTF-16 registry file, which "reg import" reads back
// whole (a REG_EXPAND_SZ too) and which deletes the host's first-time marker.
TEST_F(AdminTest, ExportedInstanceImportsToTheSameText) {
  TempFolder folder;
  const std::string text = folder.Write("d.txt", "Sent from \"Head Office\".");
  ScratchKey key;
  ASSERT_EQ(Admin("set " + Quote(key.Path()) + " --file " + Quote(text) + " --text").exitCode, 0u);
  SetWideString(key, L"Folder", L"\\\\Caf\u00E9 \u2014 %USERNAME%", REG_EXPAND_SZ);
  key.SetDword("FirstTime", 1);
  const ProgramRun host = Start("macrohost.exe", "text " + Quote(key.Path()));
  ASSERT_EQ(host.out, "Sent from \"Head Office\".");
  const std::string shown = Admin("show " + Quote(key.Path())).out;

  const std::string named = folder.Path() + "\\instance.reg";
  ASSERT_EQ(Admin("export " + Quote(key.Path()) + " " + Quote(named)).exitCode, 0u);
  const ProgramRun piped = Admin("export " + Quote(key.Path()));
  ASSERT_EQ(piped.exitCode, 0u) << piped.err;
  EXPECT_EQ(piped.out, ReadFileBytes(named)) << "one format wherever it goes";
  const std::wstring reg(reinterpret_cast<const wchar_t*>(piped.out.data()), piped.out.size() / sizeof(wchar_t));
  EXPECT_EQ(reg.rfind(L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + key.WidePath() + L"]\r\n",
                      0),
            0u);
  EXPECT_NE(reg.find(L"\r\n\"FirstTime\"=-\r\n"), std::wstring::npos) << "the host's marker is deleted, not pushed";
  const std::string pipedFile = folder.Write("piped.reg", piped.out);

  for (const std::string& file : {named, pipedFile}) {
    SCOPED_TRACE(file);
    TestSupport::DeleteTree(HKEY_CURRENT_USER, key.Path());
    key.SetDword("FirstTime", 1);  // the host created the instance before the settings arrive
    ASSERT_EQ(SystemCommand("reg.exe import " + Quote(file)), 0u);
    EXPECT_EQ(Start("macrohost.exe", "text " + Quote(key.Path())).out, host.out);
    const std::string imported = Admin("show " + Quote(key.Path())).out;
    EXPECT_NE(imported.find("FirstTime     not set"), std::string::npos) << imported;
    EXPECT_EQ(imported.substr(0, imported.find("FirstTime")), shown.substr(0, shown.find("FirstTime")))
        << "every value as it was, the REG_EXPAND_SZ included";
  }
  const ProgramRun none = Admin("export Software\\HalvernTests\\none");
  EXPECT_EQ(none.exitCode, 1u);
  // A file that cannot be written: its name and the system's reason.
  const ProgramRun unwritable = Admin("export " + Quote(key.Path()) + " " + Quote(folder.Path()));
  EXPECT_EQ(unwritable.exitCode, 1u);
  EXPECT_EQ(unwritable.err.rfind("halvern-admin: cannot write the file \"" + folder.Path() + "\": ", 0), 0u)
      << unwritable.err;
  EXPECT_NE(unwritable.err.find("(error "), std::string::npos) << unwritable.err;
}

TEST_F(AdminTest, ExampleRegistryFilesConfigureFileSources) {
  const std::string key = "Software\\Orvane Ltd\\Tessaly\\Example\\Disclaimer";
  struct Case {
    const char* file;
    const char* format;
  } cases[] = {{"file-source-rtf.reg", "ReplFmtType   REG_DWORD 1: RTF"},
               {"file-source-text.reg", "ReplFmtType   REG_DWORD 0: plain text"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HKEY instance = nullptr;  // the marker the host puts into an instance it creates
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &instance, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExA(instance, "FirstTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(instance);
    ASSERT_EQ(SystemCommand("reg.exe import " +
                            Quote(TestSupport::FixturePath(std::string("..\\..\\package\\examples\\") + c.file))),
              0u);
    const std::string show = Admin("show " + Quote(key)).out;
    EXPECT_NE(show.find("Type          REG_DWORD 0: a file"), std::string::npos) << show;
    EXPECT_NE(show.find("FirstTime     not set"), std::string::npos) << "the marker the host put there is deleted";
    EXPECT_NE(show.find(c.format), std::string::npos) << show;
    EXPECT_NE(show.find("Path          REG_SZ \"C:\\ProgramData\\Orvane Ltd\\Disclaimers\\standard."), std::string::npos);
    EXPECT_EQ(ReasonOf(GetTextLine(show)), "file-missing") << "the file is the administrator's to put there";
    TestSupport::DeleteTree(HKEY_CURRENT_USER, "Software\\Orvane Ltd\\Tessaly\\Example");
  }
}

TEST_F(AdminTest, BadArgumentsGiveUsageAndFailuresOneLine) {
  struct Case {
    std::string arguments;
    DWORD exitCode;
  } cases[] = {
      {"", 2},
      {"frobnicate", 2},
      {"show", 2},
      {"show a b", 2},
      {"text k --utf16le", 2},
      {"set k", 2},
      {"set k --file", 2},
      {"set k --rtf --text --file x", 2},
      {"set k --message a b", 2},
      {"list --everything", 2},
      {"export", 2},
      {"show \"\"", 2},
      {"text \"\"", 2},
      {"set \"\" --file C:\\d.txt", 2},
      {"export \"\"", 2},
      {"show \\Software\\x", 2},
      {"show HKCU\\Software\\x", 2},
      {"export hkey_current_user\\Software\\x", 2},
      {"help frobnicate", 2},
      {"help show text", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = Admin(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: halvern-admin "), std::string::npos) << run.err;
  }
  TempFolder folder;
  const std::string logonFails = folder.Write("logon.json", R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111"}]})");
  const ProgramRun list = Admin("list", logonFails);
  EXPECT_EQ(list.exitCode, 1u);
  EXPECT_EQ(list.err.rfind("halvern-admin: MAPI initialisation or logon failed", 0), 0u) << list.err;
  EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1);
}

// Help is never taken as a key path or a value: each command's usage, on standard output,
// exit 0, and nothing written.
TEST_F(AdminTest, HelpOfEachCommand) {
  struct Case {
    std::string arguments, usage;
  } cases[] = {
      {"help", "usage: halvern-admin COMMAND [ARGS]\n"},
      {"--help", "usage: halvern-admin COMMAND [ARGS]\n"},
      {"show --help", "usage: halvern-admin show KEYPATH\n"},
      {"text --help", "usage: halvern-admin text KEYPATH [--utf16le FILE]\n"},
      {"export --help", "usage: halvern-admin export KEYPATH [FILE]\n"},
      {"set --help", "usage: halvern-admin set KEYPATH --file PATH"},
      {"set Software\\HalvernTests\\help --file --help", "usage: halvern-admin set KEYPATH --file PATH"},
      {"list -h", "usage: halvern-admin list [--messages]\n"},
      {"version /?", "usage: halvern-admin version\n"},
      {"help set", "usage: halvern-admin set KEYPATH --file PATH"},
      {"help export", "usage: halvern-admin export KEYPATH [FILE]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = Admin(c.arguments);
    std::string out = run.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(out.rfind(c.usage, 0), 0u) << out;
    EXPECT_NE(run.out.find("Output: "), std::string::npos) << "the output rule is stated";
    EXPECT_EQ(run.err, "");
  }
  for (const char* created : {"--help", "-h", "Software\\HalvernTests\\help"}) {
    HKEY h = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, created, 0, KEY_READ, &h), ERROR_SUCCESS) << created;
    if (h) RegCloseKey(h);
  }
}

// "version": the tool's version, then the version of the DLL that the registration names.
TEST_F(AdminTest, VersionNamesTheToolAndTheRegisteredComponent) {
  ProgramRun run = Admin("version");
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());
  const std::string lines[] = {"halvern-admin " HALVERN_VERSION_STRING "\n", "Halvern.DLL " HALVERN_VERSION_STRING " ("};
  EXPECT_EQ(run.out.rfind(lines[0] + lines[1], 0), 0u) << run.out;
  char registered[MAX_PATH] = {};
  LONG size = sizeof(registered);
  RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}\\InprocServer32", registered, &size);
  EXPECT_NE(run.out.find(std::string(registered) + ")\n"), std::string::npos) << run.out;
}

// The binaries name the product they belong to, and the tool runs as the invoker, declared
// for the Windows versions it is written for (no file or registry virtualisation).
TEST_F(AdminTest, BinariesNameTheProductAndTheToolHasItsManifest) {
  for (const char* file : {"Halvern.DLL", "halvern-admin.exe"}) {
    SCOPED_TRACE(file);
    const std::string path = TestSupport::ProgramFolder() + "\\" + file;
    std::vector<BYTE> info(GetFileVersionInfoSizeA(path.c_str(), nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    char* name = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&name), &length));
    EXPECT_STREQ(name, HALVERN_PRODUCT_NAME);
  }
  const std::string tool = TestSupport::ProgramFolder() + "\\halvern-admin.exe";
  HMODULE module = LoadLibraryExA(tool.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(resource, nullptr) << "no application manifest";
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, resource))),
                             SizeofResource(module, resource));
  FreeLibrary(module);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos)
      << "Windows 10 and 11 are declared";
}

// Explorer's "Copy as path" puts double quotes around the path: "set" takes them off, and a
// quoted "Path" written by other means gives its file's text, as "show" reports.
TEST_F(AdminTest, QuotesAroundAPathAreTakenOff) {
  TempFolder folder;
  const std::string rtf = folder.Write("quoted.rtf", "{\\rtf1\\ansi Quoted.\\par}");
  ScratchKey key;
  const ProgramRun set = Admin("set " + Quote(key.Path()) + " --file \\\"" + rtf + "\\\" --rtf");
  ASSERT_EQ(set.exitCode, 0u) << set.err;
  EXPECT_NE(Admin("show " + Quote(key.Path())).out.find("Path          REG_SZ \"" + rtf + "\" ("), std::string::npos);

  key.SetString("Path", "\"" + rtf + "\"");
  const ProgramRun show = Admin("show " + Quote(key.Path()));
  EXPECT_EQ(ReasonOf(GetTextLine(show.out)), "text") << show.out;
  EXPECT_EQ(Start("macrohost.exe", "text " + Quote(key.Path())).out, "{\\rtf1\\ansi Quoted.\\par}");
}

TEST_F(AdminTest, TextIsWhatTheHostGets) {
  TempFolder folder;
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", folder.Write("d.txt", "\xEF\xBB\xBF"
                                              "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xA7"));
  const std::string mine = folder.Path() + "\\admin.bin", theirs = folder.Path() + "\\host.bin";
  const ProgramRun admin = Admin("text " + Quote(key.Path()) + " --utf16le " + Quote(mine));
  const ProgramRun host = Start("macrohost.exe", "text " + Quote(key.Path()) + " --utf16le " + Quote(theirs));
  EXPECT_EQ(admin.exitCode, 0u);
  EXPECT_EQ(admin.out, host.out);
  EXPECT_EQ(ReadFileBytes(mine), ReadFileBytes(theirs));
  EXPECT_FALSE(ReadFileBytes(mine).empty());
  // The text's own line ends reach standard output as they are.
  key.SetString("Path", folder.Write("lines.txt", "line one\r\nline two\r\n"));
  EXPECT_EQ(Admin("text " + Quote(key.Path())).out, "line one\r\nline two\r\n");
  // A file that cannot be written: its name and the system's reason.
  const ProgramRun unwritable = Admin("text " + Quote(key.Path()) + " --utf16le " + Quote(folder.Path()));
  EXPECT_EQ(unwritable.exitCode, 1u);
  EXPECT_EQ(unwritable.err.rfind("halvern-admin: cannot write the --utf16le file \"" + folder.Path() + "\": ", 0), 0u)
      << unwritable.err;

  ScratchKey unconfigured;
  const ProgramRun none = Admin("text " + Quote(unconfigured.Path()));
  EXPECT_EQ(none.exitCode, 0u) << "an empty text is a success, as for the host";
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(ReasonOf(none.err), "no-type");
}

// A "Path" that names a folder is not a locked file: "show" and GetText's debug line say so.
TEST_F(AdminTest, AFolderAsPathIsNotReportedAsALockedFile) {
  DebugOutputViewer viewer;
  ASSERT_TRUE(viewer.ok());
  TempFolder folder;
  const std::string sub = folder.Path() + "\\folder.rtf";
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetString("Path", sub);
  const std::string shown = ReasonOf(GetTextLine(Admin("show " + Quote(key.Path())).out));
  EXPECT_NE(shown, "file-locked");
  const ProgramRun host = Start("macrohost.exe", "text " + Quote(key.Path()), "", &viewer);
  ASSERT_EQ(host.debugLines.size(), 1u);
  EXPECT_EQ(ReasonOf(host.debugLines[0]), shown);
}

// "set --file" checks the file where GetText will look: a relative path names a file in the
// host's current folder, not the tool's, so the check must not pass it as it stands.
TEST_F(AdminTest, SetDoesNotPassARelativePathOnTheToolsFolder) {
  char here[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, here);
  const std::string name = "halvern-relative-probe.txt";
  { std::ofstream(std::string(here) + "\\" + name) << "Only here."; }
  ScratchKey key;
  const ProgramRun run = Admin("set " + Quote(key.Path()) + " --file " + name + " --text");
  const std::string show = Admin("show " + Quote(key.Path())).out;
  DeleteFileA((std::string(here) + "\\" + name).c_str());
  if (run.exitCode == 0) {
    EXPECT_EQ(show.find("Path          REG_SZ \"" + name + "\""), std::string::npos)
        << "a relative path written: " << show;
  }
  EXPECT_EQ(run.exitCode, 1u) << "refused with a reason";
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // Written by hand, it is a fault for "show" even though the file is found here.
  key.SetDword("Type", 0);
  key.SetString("Path", name);
  { std::ofstream(std::string(here) + "\\" + name) << "Only here."; }
  const ProgramRun found = Admin("show " + Quote(key.Path()));
  DeleteFileA((std::string(here) + "\\" + name).c_str());
  EXPECT_EQ(ReasonOf(GetTextLine(found.out)), "path-relative") << found.out;
  EXPECT_EQ(found.exitCode, 1u);
}

// An empty key path: "show" refuses it as a usage error that names the reason GetText's
// debug line names.
TEST_F(AdminTest, ShowAgreesWithGetTextOnAnEmptyKeyPath) {
  DebugOutputViewer viewer;
  ASSERT_TRUE(viewer.ok());
  const ProgramRun show = Admin("show \"\"");
  EXPECT_EQ(show.exitCode, 2u);
  const std::string shown = ReasonOf(show.err.substr(0, show.err.find('\n')));
  const ProgramRun host = Start("macrohost.exe", "text \"\"", "", &viewer);
  ASSERT_EQ(host.debugLines.size(), 1u);
  EXPECT_EQ(ReasonOf(host.debugLines[0]), shown) << host.err;
}

}  // namespace
