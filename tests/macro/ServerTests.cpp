// The DLL as a COM server: class object, creation, unload rules, and what registration
// writes to and removes from the registry.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macro/MacroTestSupport.h"
#include "res/Halvern.h"
#include "res/Version.h"
#include "support/ChildProcess.h"

namespace {

// Text forms of the class, application and type library identifiers, as the registry is expected
// to spell them. The comparisons are exact, so braces and capitals count.
const char kClsid[] = "{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}";
const char kAppId[] = "{EB3C8D83-F3CB-4879-9405-03336190A36C}";
const char kLibId[] = "{3CE46CA3-6077-49CF-AAAA-BF49D82CB974}";

std::string DllPath() { return TestSupport::ProgramFolder() + "\\Halvern.DLL"; }

struct Exports {
  HMODULE module = LoadLibraryA(DllPath().c_str());
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using SimpleFn = HRESULT(WINAPI*)();
  GetClassObjectFn getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  SimpleFn canUnloadNow = reinterpret_cast<SimpleFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  SimpleFn registerServer =
      reinterpret_cast<SimpleFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  ~Exports() {
    if (module) FreeLibrary(module);
  }
};

// The DLL is declared after the apartment and so is freed before COM is shut down. Interface
// pointers held in a test's body are released earlier still, while the DLL is loaded.
class ServerTest : public ::testing::Test {
 protected:
  TestSupport::ComApartment apartment;
  Exports dll;
};

TEST_F(ServerTest, ExportsTheServerEntryPoints) {
  ASSERT_NE(dll.module, nullptr);
  ASSERT_NE(dll.getClassObject, nullptr);
  ASSERT_NE(dll.canUnloadNow, nullptr);
  ASSERT_NE(dll.registerServer, nullptr);
  EXPECT_NE(GetProcAddress(dll.module, "DllUnregisterServer"), nullptr);
}

TEST_F(ServerTest, ClassObjectIsCachedAndRefusesAggregation) {
  Owned<IClassFactory> first, second;
  ASSERT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, first.putVoid()), S_OK);
  ASSERT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, second.putVoid()), S_OK);
  // Two requests give one and the same object: the class object is made once and kept by the
  // module.
  EXPECT_EQ(first.p, second.p);

  // A value that is not null, so that the checks below can tell whether a failed call cleared the
  // output. It is set again before each call that is expected to do so or to fail early.
  void* out = reinterpret_cast<void*>(1);
  // A non-null outer object is enough to ask for aggregation; the factory itself serves because
  // the request is refused.
  IUnknown* outer = reinterpret_cast<IUnknown*>(first.p);
  EXPECT_EQ(first->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // With nowhere to put the result the call is refused, and no object may be left behind.
  EXPECT_EQ(first->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(1);
  // The macro object is not a class factory, so creation fails at the interface query, and the
  // output must still be cleared.
  EXPECT_EQ(first->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  out = reinterpret_cast<void*>(1);
  // An interface identifier passed as a class identifier: valid in form, but no class of this DLL.
  EXPECT_EQ(dll.getClassObject(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ServerTest, UnloadWaitsForObjectsAndLocks) {
  // The starting point must be an unlocked module, or the later answers would say nothing about
  // the references taken here.
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
  Owned<IClassFactory> factory;
  ASSERT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, factory.putVoid()), S_OK);
  EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "an extra reference to the class object locks the module";
  {
    Owned<IMacroExt2> macro;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMacroExt2, macro.putVoid()), S_OK);
    // Released by hand so that the macro object alone keeps the module. The pointer is cleared
    // because Owned would otherwise release it a second time, and because putVoid() does not
    // release what it overwrites.
    factory.p->Release();
    factory.p = nullptr;
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a live object locks the module";
  }
  // The macro was released at the end of the block, and with it the last reason to stay loaded.
  EXPECT_EQ(dll.canUnloadNow(), S_OK);

  ASSERT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, factory.putVoid()), S_OK);
  // A lock outlives the pointer it was made through: the factory is released next, and the module
  // must still refuse to unload.
  factory->LockServer(TRUE);
  factory.p->Release();
  factory.p = nullptr;
  EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
  ASSERT_EQ(dll.getClassObject(CLSID_HalvernMacro, IID_IClassFactory, factory.putVoid()), S_OK);
  // The lock is taken back through a newly fetched pointer, so it counts for the module and not
  // for one reference.
  factory->LockServer(FALSE);
  factory.p->Release();
  factory.p = nullptr;
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

// ---- registration ----

std::string ReadString(HKEY root, const std::string& path, const char* name, bool* exists = nullptr) {
  // A null name reads the key's default value. Failures come back as "<no key>" or "<no value>",
  // so a failed comparison shows which of the two was missing, and neither can pass for an empty
  // value.
  HKEY key = nullptr;
  if (exists) *exists = false;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  // One byte is held back, so the zero-filled buffer ends in a terminator even when the stored
  // data has none.
  DWORD size = sizeof(buffer) - 1, type = 0;
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "<no value>";
  if (exists) *exists = true;
  return buffer;
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void CountEntries(const std::string& path, DWORD& subkeys, DWORD& values) {
  HKEY key = nullptr;
  // A key that cannot be opened leaves 999 in both, so a check for 0 or 1 entries also fails when
  // the key is missing.
  subkeys = values = 999;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
}

DWORD RunRegsvr32(const std::string& arguments, const std::string& dll = DllPath()) {
  const TestSupport::ChildRun run = TestSupport::RunChild("regsvr32.exe /s " + arguments + " \"" + dll + "\"");
  return run.started ? run.exitCode : 1;
}

const std::string kClassPath = std::string("CLSID\\") + kClsid;

// Checks the complete registered state. The versioned and the plain ProgID both lead to the class,
// CurVer leads from the plain one to the versioned one, and the class points back at both. The
// tests that change the registration end with it, so it also shows that they left the DLL of the
// build folder registered.
void ExpectRegistered() {
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro.1", nullptr), "DisclaimerMacro Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro.1\\CLSID", nullptr), kClsid);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro", nullptr), "DisclaimerMacro Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro\\CLSID", nullptr), kClsid);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro\\CurVer", nullptr), "Brevan.DisclaimerMacro.1");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath, nullptr), "DisclaimerMacro Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\ProgID", nullptr), "Brevan.DisclaimerMacro.1");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\VersionIndependentProgID", nullptr), "Brevan.DisclaimerMacro");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath, "AppID"), kAppId);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\TypeLib", nullptr), kLibId);
  // Paths are compared without regard to case, since the module may learn its own name in other
  // capitals than the build folder's.
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE,
                           ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\InprocServer32", nullptr).c_str(), -1,
                           DllPath().c_str(), -1),
            CSTR_EQUAL);
  DWORD subkeys = 0, values = 0;
  CountEntries(kClassPath + "\\InprocServer32", subkeys, values);
  // The default value counts as one, so 1 means that nothing stands beside it.
  EXPECT_EQ(values, 1u) << "only the default value: no ThreadingModel";
  // Starts as true, so that the check passes only if ReadString() really reported the value as
  // absent.
  bool threading = true;
  ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\InprocServer32", "ThreadingModel", &threading);
  EXPECT_FALSE(threading);
  CountEntries(kClassPath + "\\Programmable", subkeys, values);
  // The Programmable key must exist and be empty; were it missing, both numbers would be 999.
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);

  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, std::string("AppID\\") + kAppId, nullptr), "Halvern");
  // The application is registered twice, under its identifier and under the DLL's file name, and
  // the second entry refers to the first.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "AppID\\Halvern.DLL", "AppID"), kAppId);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId + "\\1.0"));
}

TEST(Registration, WritesTheScriptsAndReplacesTheClassKeyWhole) {
  // Stale state that registration must clean away.
  TestSupport::SetRegString(HKEY_CLASSES_ROOT, kClassPath + "\\InprocServer32", "ThreadingModel", "Apartment");
  // A stray value in a key that must end up empty. It goes away only if registration deletes the
  // old class key before it writes the new one; adding to it would leave the value behind.
  TestSupport::SetRegString(HKEY_CLASSES_ROOT, kClassPath + "\\Programmable", "Stray", "x");
  ASSERT_EQ(RunRegsvr32(""), 0u);
  ExpectRegistered();
}

TEST(Registration, UnregistrationRemovesWhatTheScriptsOwn) {
  // Counts on the DLL being registered already, which is the state the other registration tests
  // leave.
  ASSERT_EQ(RunRegsvr32("/u"), 0u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassPath));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("AppID\\") + kAppId));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "AppID\\Halvern.DLL"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kLibId + "\\1.0"));
  // The shared parent keys hold other components' entries, so unregistering must stop below them.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "AppID"));
  // Leave the prefix registered for everything else.
  ASSERT_EQ(RunRegsvr32(""), 0u);
  ExpectRegistered();
}

// The scripts quote the module path: a quote in it must reach the registry whole, not cut it.
TEST(Registration, PathWithAQuoteIsStoredWhole) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // The process id keeps runs apart. A folder left by an earlier run under the same id is accepted
  // below.
  const std::string folder = std::string(temp) + "O'Brien-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string copy = folder + "\\Halvern.DLL";
  const std::string provider = folder + "\\mapi32.dll";  // the stand-in it imports, found beside it
  ASSERT_TRUE(CopyFileA(DllPath().c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((TestSupport::ProgramFolder() + "\\mapi32.dll").c_str(), provider.c_str(), FALSE));

  EXPECT_EQ(RunRegsvr32("", copy), 0u);
  // An exact comparison. Had the quote ended the string in the script, the stored path would be
  // shorter; had it been doubled and left so, longer.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassPath + "\\InprocServer32", nullptr), copy);

  // Everything else uses the DLL of the build folder.
  EXPECT_EQ(RunRegsvr32(""), 0u);
  ExpectRegistered();
  // Possible now because both regsvr32 processes have ended and nothing holds the copies. The
  // folder must be empty before it can be removed, so it goes last.
  DeleteFileA(copy.c_str());
  DeleteFileA(provider.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(Registration, RestoresTheThreadLocale) {
  TestSupport::ComApartment apartment;
  // Registration runs in this process here, not through regsvr32, because the locale of the
  // calling thread has to be looked at afterwards.
  Exports dll;
  ASSERT_NE(dll.registerServer, nullptr);
  // German, 0x0407, so a locale set during registration and not put back would show.
  const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
  const LCID before = GetThreadLocale();
  ASSERT_TRUE(SetThreadLocale(german));
  EXPECT_EQ(dll.registerServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), german);
  // The test's own change is undone before the final check, so that later tests run under the
  // locale they started with.
  SetThreadLocale(before);
  ExpectRegistered();
}

// ---- resources ----

std::wstring Documentation(ITypeLib* library, int index) {
  BSTR text = nullptr;
  if (FAILED(library->GetDocumentation(index, nullptr, &text, nullptr, nullptr))) return L"<none>";
  std::wstring result(text ? text : L"");
  SysFreeString(text);
  return result;
}

TEST(Resources, TypeLibraryDescribesTheComponentsOwnTypes) {
  TestSupport::ComApartment apartment;
  Owned<ITypeLib> library;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
  // is.
  ASSERT_EQ(LoadTypeLibEx(TestSupport::Widen(DllPath()).c_str(), REGKIND_NONE, library.put()), S_OK);
  TLIBATTR* lib = nullptr;
  ASSERT_EQ(library->GetLibAttr(&lib), S_OK);
  EXPECT_TRUE(IsEqualGUID(lib->guid, LIBID_HalvernLib));
  EXPECT_EQ(lib->wMajorVerNum, 1);
  EXPECT_EQ(lib->wMinorVerNum, 0);
  EXPECT_EQ(lib->lcid, 0x0409u);
  // The attributes belong to the type library and must go back through it. The same holds for each
  // GetTypeAttr() below, which is why attr is released before it is used again.
  library->ReleaseTLibAttr(lib);
  EXPECT_EQ(Documentation(library.p, -1), L"Halvern 1.0 Type Library");

  // The dual interface: its own part derives from IDispatch and adds no methods.
  Owned<ITypeInfo> own;
  // For a dual interface the lookup by identifier gives the dispatch view. The view with the
  // function table has to be reached from there.
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IHalvernMacro, own.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(own->GetTypeAttr(&attr), S_OK);
  // Dual, non-extensible and automation-compatible; the dispatch view of it carries the first two.
  const WORD wanted = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE), TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE);
  own->ReleaseTypeAttr(attr);
  BSTR name = nullptr;
  // The third argument receives the help string, so name holds the description and not the type's
  // name.
  own->GetDocumentation(MEMBERID_NIL, nullptr, &name, nullptr, nullptr);
  EXPECT_STREQ(name, L"IHalvernMacro Interface");
  SysFreeString(name);
  HREFTYPE interfaceRef = 0;
  Owned<ITypeInfo> vtable;
  // Index -1 is the documented way from the dispatch view of a dual interface to its function
  // table view.
  ASSERT_EQ(own->GetRefTypeOfImplType(static_cast<UINT>(-1), &interfaceRef), S_OK);
  ASSERT_EQ(own->GetRefTypeInfo(interfaceRef, vtable.put()), S_OK);
  ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->wTypeFlags & wanted, wanted);
  // The interface's own part has no functions, and its single parent, followed next, must be
  // IDispatch.
  EXPECT_EQ(attr->cFuncs, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  vtable->ReleaseTypeAttr(attr);
  HREFTYPE baseRef = 0;
  Owned<ITypeInfo> base;
  ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &baseRef), S_OK);
  ASSERT_EQ(vtable->GetRefTypeInfo(baseRef, base.put()), S_OK);
  ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IDispatch));
  base->ReleaseTypeAttr(attr);

  // The creatable class, with IHalvernMacro as its default interface.
  Owned<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_HalvernMacro, coclass.put()), S_OK);
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attr->cImplTypes, 1);
  coclass->ReleaseTypeAttr(attr);
  coclass->GetDocumentation(MEMBERID_NIL, nullptr, &name, nullptr, nullptr);
  EXPECT_STREQ(name, L"HalvernMacro Class");
  SysFreeString(name);
  INT implFlags = 0;
  // Index 0 is the sole entry, as cImplTypes was 1. The default flag is what lets a client that
  // names just the class get this interface.
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
  EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE defaultRef = 0;
  Owned<ITypeInfo> defaultInterface;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &defaultRef), S_OK);
  ASSERT_EQ(coclass->GetRefTypeInfo(defaultRef, defaultInterface.put()), S_OK);
  ASSERT_EQ(defaultInterface->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IHalvernMacro));
  defaultInterface->ReleaseTypeAttr(attr);

  // The host's interfaces are not in it.
  Owned<ITypeInfo> missing;
  // Both lookups must fail: a client cannot learn the host's interfaces from this library and
  // needs their declarations from elsewhere.
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IMacroExt2, missing.put()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IMacroExt, missing.put()), TYPE_E_ELEMENTNOTFOUND);
}

// The text of the nth element <tag ...> (0 first), up to its closing ">".
std::string Element(const std::string& xml, const std::string& tag, int nth = 0) {
  // Each round searches from one character past the last hit. For nth = 1 the first round finds
  // element 0 and the second starts just behind its "<". The tag is matched as a prefix, so a
  // longer tag name beginning the same way would also count.
  size_t start = 0;
  for (int i = 0; i <= nth; ++i) {
    start = xml.find("<" + tag, i == 0 ? 0 : start + 1);
    // Contains none of the attributes the test looks for, so a missing element fails the checks
    // and is shown in their message.
    if (start == std::string::npos) return "<missing>";
  }
  return xml.substr(start, xml.find('>', start) - start + 1);
}

TEST(Resources, ManifestAsksForTheVersion6CommonControls) {
  HMODULE dll = LoadLibraryExA(DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  HRSRC found = FindResourceA(dll, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(dll, found)));
  const std::string xml(bytes, SizeofResource(dll, found));
  FreeLibrary(dll);

  struct Case {
    std::string element;
    std::vector<std::string> attributes;
  } cases[] = {
      {Element(xml, "assemblyIdentity", 0),
       {std::string("version=\"") + HALVERN_VERSION_STRING + "\"", R"(processorArchitecture="*")",
        R"(name="Orvane.Brevan.Halvern")", R"(type="win32")"}},
      {Element(xml, "assemblyIdentity", 1),
       {R"(type="win32")", R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
        R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")"}},
      {Element(xml, "requestedExecutionLevel"), {R"(level="asInvoker")", R"(uiAccess="false")"}},
  };
  for (const Case& c : cases)
    for (const std::string& attribute : c.attributes)
      EXPECT_NE(c.element.find(attribute), std::string::npos) << c.element;
  EXPECT_NE(xml.find("<description>Custom macro for Tessaly.</description>"), std::string::npos) << xml;
  EXPECT_LT(xml.find("<dependentAssembly>"), xml.find("Microsoft.Windows.Common-Controls")) << "a dependency";
}

}  // namespace
