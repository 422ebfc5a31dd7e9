// The mail client probe, the module's activation context and the help file path,
// against registrations planted in the prefix.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "macro/ActivationContext.h"
#include "macro/HelpUtils.h"
#include "macro/VersionInfo.h"
#include "support/TestSupport.h"

namespace {

const char kMailClientClsid[] = "{0006F03A-0000-0000-C000-000000000046}";
const char kHostClsid[] = "{71F0DA3A-2920-47DA-8CB3-78DF31918D12}";

class MailClientRegistration {
 public:
  explicit MailClientRegistration(const std::string& localServer) {
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, "Outlook.Application\\CLSID", nullptr, kMailClientClsid);
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kMailClientClsid + "\\LocalServer32", nullptr,
                              localServer);
  }
  ~MailClientRegistration() { Remove(); }
  static void Remove() {
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, "Outlook.Application");
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kMailClientClsid);
  }
};

std::string MailClient(int major) { return TestSupport::ProgramFolder() + "\\mailclient" + std::to_string(major) + ".exe"; }

TEST(MailClientProbe, FindsTheRegisteredExecutableAndItsVersion) {
  TestSupport::ComApartment apartment;
  MailClientRegistration::Remove();
  char path[kMailClientPathBytes + 1] = "junk";
  EXPECT_FALSE(GetMailClientPath(path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(GetMailClientMajorVersion(), 0);

  struct Case {
    const char* label;
    std::string localServer;
    WORD major;
  } cases[] = {
      {"version 10", MailClient(10), 10},
      {"version 16", MailClient(16), 16},
      {"quoted path is no file", "\"" + MailClient(16) + "\"", 0},
      {"path with arguments is no file", MailClient(16) + " /automation", 0},
      {"missing file", TestSupport::ProgramFolder() + "\\absent.exe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MailClientRegistration registration(c.localServer);
    ASSERT_TRUE(GetMailClientPath(path));
    EXPECT_EQ(std::string(path), c.localServer);
    EXPECT_EQ(GetMailClientMajorVersion(), c.major);
  }
}

TEST(MailClientProbe, VersionHasBothHalves) {
  DWORD least = 0;
  const DWORD most = GetFileVersionMS(MailClient(16).c_str(), &least);
  EXPECT_EQ(most, MAKELONG(0, 16));
  EXPECT_EQ(least, MAKELONG(1000, 4213));
  EXPECT_EQ(GetFileVersionMS("Z:\\no\\such\\file.exe"), 0u);
}

TEST(MailClientProbe, OversizedLocalServerValueIsCutInsideTheBuffer) {
  TestSupport::ComApartment apartment;
  MailClientRegistration registration(std::string(700, 'x'));
  char path[kMailClientPathBytes + 1 + 16];
  memset(path, '#', sizeof(path));
  GetMailClientPath(path);
  EXPECT_EQ(path[kMailClientPathBytes], '\0');
  EXPECT_EQ(path[kMailClientPathBytes + 1], '#') << "nothing written past the buffer";
}

TEST(ActivationContext, ComesFromTheManifestAndScopesActivateIt) {
  HMODULE dll = LoadLibraryExA((TestSupport::ProgramFolder() + "\\Halvern.DLL").c_str(), nullptr, 0);
  ASSERT_NE(dll, nullptr);
  {
    CModuleActivationContext context(dll, 2);
    ASSERT_NE(context.Handle(), INVALID_HANDLE_VALUE);
    HANDLE current = nullptr;
    {
      CActivationScope scope(&context);
      ASSERT_TRUE(GetCurrentActCtx(&current));
      EXPECT_EQ(current, context.Handle());
      ReleaseActCtx(current);
    }
    current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_NE(current, context.Handle());
    if (current) ReleaseActCtx(current);

    CModuleActivationContext missing(dll, 77);
    EXPECT_EQ(missing.Handle(), INVALID_HANDLE_VALUE);
    CActivationScope nothing(&missing);  // activates nothing, and must not fail
    CActivationScope none(nullptr);
  }
  FreeLibrary(dll);
}

TEST(HelpFile, LivesBesideTheHostAddInsDll) {
  TestSupport::ComApartment apartment;
  const std::string key = std::string("CLSID\\") + kHostClsid;
  struct Case {
    const char* label;
    const char* registered;  // nullptr: no key
    const char* help;
  } cases[] = {
      {"not registered", nullptr, ""},
      {"plain path", "C:\\Program Files\\Tessaly\\TessalyAddin.dll", "C:\\Program Files\\Tessaly\\tsy_eng.chm"},
      {"quoted path", "\"C:\\Program Files\\Tessaly\\TessalyAddin.dll\"", "C:\\Program Files\\Tessaly\\tsy_eng.chm"},
      {"no backslash", "TessalyAddin.dll", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, key);
    if (c.registered) TestSupport::SetRegString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, c.registered);
    EXPECT_EQ(std::string(GetHelpFilePath().GetString()), c.help);
    if (!*c.help) {
      EXPECT_EQ(ShowHelpContext(nullptr, 1), 0);
    }
  }
  TestSupport::DeleteTree(HKEY_CLASSES_ROOT, key);
}

}  // namespace
