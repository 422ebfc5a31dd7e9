// The mail client probe, the module's activation context and the help file path,
// against registrations planted in the prefix.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/MacroExt.h"
#include "macro/ActivationContext.h"
#include "macro/HelpUtils.h"
#include "macro/VersionInfo.h"
#include "support/TestSupport.h"
#include "uidriver/UiDriver.h"

namespace {

const char kMailClientClsid[] = "{0006F03A-0000-0000-C000-000000000046}";
const char kHostClsid[] = "{71F0DA3A-2920-47DA-8CB3-78DF31918D12}";

class MailClientRegistration {
 public:
  explicit MailClientRegistration(const std::string& localServer) {
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, "Outlook.Application\\CLSID", nullptr, kMailClientClsid);
    TestSupport::SetRegString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kMailClientClsid + "\\LocalServer32",
                              nullptr, localServer);
  }
  ~MailClientRegistration() { Remove(); }
  static void Remove() {
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, "Outlook.Application");
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kMailClientClsid);
  }
};

std::string MailClient(int major) {
  return TestSupport::ProgramFolder() + "\\mailclient" + std::to_string(major) + ".exe";
}

TEST(MailClientProbe, FindsTheRegisteredExecutableAndItsVersion) {
  TestSupport::ComApartment apartment;
  MailClientRegistration::Remove();
  // Filled beforehand to show that a failed lookup empties the caller's buffer and does not leave
  // the old text in it.
  char path[kMailClientPathBytes + 1] = "junk";
  EXPECT_FALSE(GetMailClientPath(path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(GetMailClientMajorVersion(), 0);

  // The registered text is used as a file name exactly as it stands. Quotes or arguments around a
  // good path therefore give no version, the same 0 as for a missing file or no registration.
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
    // Succeeds for the unusable paths too: finding the path means reading the registry value, and
    // whether the file exists shows only in the major version.
    ASSERT_TRUE(GetMailClientPath(path));
    EXPECT_EQ(std::string(path), c.localServer);
    EXPECT_EQ(GetMailClientMajorVersion(), c.major);
  }
}

TEST(MailClientProbe, VersionHasBothHalves) {
  DWORD least = 0;
  const DWORD most = GetFileVersionMS(MailClient(16).c_str(), &least);
  // MAKELONG takes the low word first, so this is 16.0, or 0x00100000. The next check is
  // 4213.1000, which makes the full version 16.0.4213.1000.
  EXPECT_EQ(most, MAKELONG(0, 16));
  EXPECT_EQ(least, MAKELONG(1000, 4213));
  EXPECT_EQ(GetFileVersionMS("Z:\\no\\such\\file.exe"), 0u);
}

TEST(MailClientProbe, VersionResourceOverTheLimitGivesNoVersion) {
  const std::string big = TestSupport::ProgramFolder() + "\\bigversion.exe";
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(big.c_str(), &handle);
  // Guards the test itself: with a smaller version resource the checks below would prove nothing
  // about the limit.
  ASSERT_GT(size, 10000u);
  // The version is there and readable with room enough; the probe does not take it.
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(big.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
  EXPECT_EQ(info->dwFileVersionMS, MAKELONG(0, 16));
  // An arbitrary mark. When the version is refused the function returns 0 and leaves the caller's
  // second half as it was.
  DWORD least = 77;
  EXPECT_EQ(GetFileVersionMS(big.c_str(), &least), 0u);
  EXPECT_EQ(least, 77u);
}

TEST(MailClientProbe, OversizedLocalServerValueIsCutInsideTheBuffer) {
  TestSupport::ComApartment apartment;
  MailClientRegistration registration(std::string(700, 'x'));
  // The function's buffer is kMailClientPathBytes + 1 bytes; the 16 after it are a guard zone.
  // Everything is filled with '#', so a write past the end would show there.
  char path[kMailClientPathBytes + 1 + 16];
  memset(path, '#', sizeof(path));
  GetMailClientPath(path);
  // The last byte that belongs to the buffer must be the terminator, which makes the cut value a
  // valid string.
  EXPECT_EQ(path[kMailClientPathBytes], '\0');
  EXPECT_EQ(path[kMailClientPathBytes + 1], '#') << "nothing written past the buffer";
}

TEST(ActivationContext, ComesFromTheManifestAndScopesActivateIt) {
  HMODULE dll = LoadLibraryExA((TestSupport::ProgramFolder() + "\\Halvern.DLL").c_str(), nullptr, 0);
  ASSERT_NE(dll, nullptr);
  {
    // 2 is the resource id of the DLL's manifest, the same one that the manifest test in
    // ServerTests.cpp looks up.
    CModuleActivationContext context(dll, 2);
    ASSERT_NE(context.Handle(), INVALID_HANDLE_VALUE);
    HANDLE current = nullptr;
    {
      CActivationScope scope(&context);
      ASSERT_TRUE(GetCurrentActCtx(&current));
      EXPECT_EQ(current, context.Handle());
      // GetCurrentActCtx() adds a reference to the handle it returns, so each successful query
      // needs its own release.
      ReleaseActCtx(current);
    }
    current = nullptr;
    // The inner scope has ended. What is active now may be nothing, a null handle, or some outer
    // context, but not the module's; hence the check before the release.
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_NE(current, context.Handle());
    if (current) ReleaseActCtx(current);

    // There is no manifest under id 77, so the object exists without a context. Callers can still
    // open a scope on it, or on a null pointer, without testing first.
    CModuleActivationContext missing(dll, 77);
    EXPECT_EQ(missing.Handle(), INVALID_HANDLE_VALUE);
    CActivationScope nothing(&missing);  // activates nothing, and must not fail
    CActivationScope none(nullptr);
  }
  // The contexts live in the block above and are gone before the module they were built from is
  // freed.
  FreeLibrary(dll);
}

// Windows registers the HTML Help control as an expandable path, which LoadLibrary cannot take
// as it is; a plain string value is taken literally.
// The manifest path of the activation context active on this thread; empty when none is.
std::wstring ActiveContextManifest() {
  // The call also succeeds when no context is active and then hands back null, so both have to be
  // tested.
  HANDLE context = nullptr;
  if (!GetCurrentActCtx(&context) || !context) return std::wstring();
  std::vector<BYTE> buffer(4096);
  SIZE_T needed = 0;
  // Stays in place if the query fails, for instance because 4096 bytes are too few. It differs
  // from the empty string, so an active context is not mistaken for none.
  std::wstring manifest = L"<active, not described>";
  if (QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, buffer.data(), buffer.size(), &needed)) {
    const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data());
    // The path lies inside buffer, so it is copied out together with its length.
    if (info->lpRootManifestPath) manifest.assign(info->lpRootManifestPath, info->ulRootManifestPathChars);
  }
  ReleaseActCtx(context);
  return manifest;
}

// Creates one macro object through the DLL's class object and opens its settings dialog
// (on the calling thread, until the dialog ends).
HRESULT ConfigureThrough(HMODULE dll, const std::wstring& keyPath) {
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  CLSID clsid = {};
  CLSIDFromString(L"{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}", &clsid);
  IClassFactory* factory = nullptr;
  IMacroExt2* macro = nullptr;
  HRESULT hr = getClassObject ? getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) : E_FAIL;
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IMacroExt2, reinterpret_cast<void**>(&macro));
  if (SUCCEEDED(hr)) {
    BSTR empty = SysAllocString(L""), path = SysAllocString(keyPath.c_str());
    hr = macro->Configure(nullptr, nullptr, empty, empty, path);
    SysFreeString(empty);
    SysFreeString(path);
    macro->Release();
  }
  if (factory) factory->Release();
  return hr;
}

// The manifest of the context active in the settings dialog that opens next on the thread;
// the dialog is then closed.
std::wstring ManifestInNextSettingsDialog(UiDriver::UiThread& ui) {
  HWND dialog = UiDriver::WaitForDialog(ui.Id(), "Settings of %DISCLAIMER% macro");
  std::wstring manifest = L"<not asked>";
  ui.Invoke([&] { manifest = ActiveContextManifest(); });
  ui.PressKey(dialog, VK_ESCAPE);
  UiDriver::WaitUntil([&] { return !IsWindow(dialog); }, "the settings dialog closes");
  return manifest;
}

bool SamePath(const std::wstring& a, const std::string& b) {
  return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, TestSupport::Widen(b).c_str(), -1) ==
         CSTR_EQUAL;
}

// Whether the dialogs get the manifest's context (version 6 common controls) is decided from
// the mail client's major version: a fresh copy of the DLL for each case.
TEST(ActivationContext, DialogsRunInsideItForAMailClientOf11OrMore) {
  TestSupport::TempFolder folder;
  UiDriver::MessageBoxWatcher boxes;  // the DLL's boxes are real windows
  struct Case {
    const char* label;
    int major;  // 0: no mail client registered
    bool inside;
  } cases[] = {{"version 16", 16, true}, {"version 10", 10, false}, {"no mail client", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MailClientRegistration::Remove();
    std::unique_ptr<MailClientRegistration> registration;
    if (c.major) registration = std::make_unique<MailClientRegistration>(MailClient(c.major));
    const std::string copy = folder.Path() + "\\Halvern" + std::to_string(c.major) + ".dll";
    ASSERT_TRUE(CopyFileA((TestSupport::ProgramFolder() + "\\Halvern.DLL").c_str(), copy.c_str(), FALSE));
    TestSupport::ScratchKey key;

    UiDriver::UiThread ui([&]() -> INT_PTR {
      HMODULE dll = LoadLibraryA(copy.c_str());
      if (!dll) return E_UNEXPECTED;
      const HRESULT hr = ConfigureThrough(dll, key.WidePath());
      FreeLibrary(dll);
      return hr;
    });
    const std::wstring manifest = ManifestInNextSettingsDialog(ui);
    EXPECT_EQ(ui.Join(), S_OK);
    EXPECT_EQ(boxes.Count(), 0u);
    if (c.inside)
      EXPECT_TRUE(SamePath(manifest, copy)) << TestSupport::Narrow(manifest);
    else
      EXPECT_EQ(manifest, L"");
  }
  MailClientRegistration::Remove();
}

// The probe does not run while the DLL loads (it loads the client's file and calls COM, which
// the loader lock forbids): the first class object takes the decision, and every later object
// of the process keeps it.
TEST(ActivationContext, TheFirstClassObjectDecidesForEveryLaterOne) {
  TestSupport::TempFolder folder;
  UiDriver::MessageBoxWatcher boxes;
  MailClientRegistration::Remove();
  const std::string copy = folder.Path() + "\\HalvernOnce.dll";
  ASSERT_TRUE(CopyFileA((TestSupport::ProgramFolder() + "\\Halvern.DLL").c_str(), copy.c_str(), FALSE));
  TestSupport::ScratchKey key;
  HRESULT first = E_FAIL, second = E_FAIL;

  UiDriver::UiThread ui([&]() -> INT_PTR {
    HMODULE dll = LoadLibraryA(copy.c_str());  // no mail client yet
    if (!dll) return E_UNEXPECTED;
    {
      MailClientRegistration client(MailClient(16));
      first = ConfigureThrough(dll, key.WidePath());
    }
    second = ConfigureThrough(dll, key.WidePath());  // the client is gone again
    FreeLibrary(dll);
    return S_OK;
  });
  const std::wstring inFirst = ManifestInNextSettingsDialog(ui);
  const std::wstring inSecond = ManifestInNextSettingsDialog(ui);
  EXPECT_EQ(ui.Join(), S_OK);
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, S_OK);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_TRUE(SamePath(inFirst, copy)) << TestSupport::Narrow(inFirst);
  EXPECT_TRUE(SamePath(inSecond, copy)) << TestSupport::Narrow(inSecond);
  MailClientRegistration::Remove();
}

TEST(HelpFile, HtmlHelpControlPathIsExpandedWhenStoredSo) {
  const std::string key = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
  // Keep the prefix's own registration to put it back.
  char original[MAX_PATH + 1] = {};
  DWORD originalType = REG_NONE, originalSize = MAX_PATH;
  HKEY handle = nullptr;
  const bool registered = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS &&
                          RegQueryValueExA(handle, nullptr, nullptr, &originalType, reinterpret_cast<BYTE*>(original),
                                           &originalSize) == ERROR_SUCCESS;
  if (handle) RegCloseKey(handle);

  SetEnvironmentVariableA("HALVERN_HH_DIR", "C:\\windows\\system32");
  struct Case {
    const char* label;
    DWORD type;
    const char* stored;
    const char* path;
  } cases[] = {
      {"expandable", REG_EXPAND_SZ, "%HALVERN_HH_DIR%\\hhctrl.ocx", "C:\\windows\\system32\\hhctrl.ocx"},
      {"plain string, literal", REG_SZ, "%HALVERN_HH_DIR%\\hhctrl.ocx", "%HALVERN_HH_DIR%\\hhctrl.ocx"},
      {"empty", REG_EXPAND_SZ, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              0);
    RegSetValueExA(handle, nullptr, 0, c.type, reinterpret_cast<const BYTE*>(c.stored),
                   static_cast<DWORD>(strlen(c.stored) + 1));
    RegCloseKey(handle);
    EXPECT_EQ(std::string(Utils::GetHtmlHelpControlPath().GetString()), c.path);
  }
  if (registered &&
      RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) == 0) {
    RegSetValueExA(handle, nullptr, 0, originalType, reinterpret_cast<const BYTE*>(original), originalSize);
    RegCloseKey(handle);
  }
}

TEST(HelpFile, LivesBesideTheHostAddInsDll) {
  TestSupport::ComApartment apartment;
  const std::string key = std::string("CLSID\\") + kHostClsid;
  // The help file's path is the DLL's with the last component replaced and enclosing quotes
  // dropped. Without a backslash there is no folder to take, and the result is empty, as it is for
  // a missing or empty registration.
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
    // Deleted on each round, so that the first case finds no key and no case inherits the value of
    // the one before.
    TestSupport::DeleteTree(HKEY_CLASSES_ROOT, key);
    if (c.registered) TestSupport::SetRegString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, c.registered);
    EXPECT_EQ(std::string(Utils::GetHelpFilePath().GetString()), c.help);
    // Without a help file path there is nothing to open, and ShowHelpContext() must report 0.
    // Cases that do have a path are not opened here.
    if (!*c.help) {
      EXPECT_EQ(Utils::ShowHelpContext(nullptr, 1), 0);
    }
  }
  TestSupport::DeleteTree(HKEY_CLASSES_ROOT, key);
}

}  // namespace
