// The macro object through COM: interface identities, dispatch parts, keyword,
// description, format and the text call's outcomes.
#include "macro/MacroTestSupport.h"

#include <oaidl.h>

#include <chrono>
#include <memory>

#include "res/Halvern.h"

using TestSupport::ScratchKey;

namespace {

// The key under HKEY_CURRENT_USER where GetName looks for the MacroName value. The fixture deletes
// it before and after a test, so GetName answers REGDB_E_CLASSNOTREG until the test itself creates
// the key.
const std::string kClassKey = "Software\\Orvane Ltd\\Tessaly\\Macro\\Brevan.DisclaimerMacro";

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here skips the test body, so tests can use macro without checking it for
    // null. TearDown still runs, so the class key is removed in that case too.
    ASSERT_EQ(CreateMacro(macro), S_OK);
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    ASSERT_EQ(mapi.LoadFixture(""), S_OK);
    TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
  }
  void TearDown() override { TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey); }

  // Checks the result with EXPECT, so the caller still gets a string to compare after a mismatch.
  // A null BSTR and an empty one both come back as L"", so a test that must tell them apart has to
  // look at OwnedBstr::s itself.
  std::wstring Name(HRESULT expected = S_OK) {
    OwnedBstr name;
    EXPECT_EQ(macro->GetName(name.put()), expected);
    return name.str();
  }

  // Declared first so that it is destroyed last: members go in reverse order, and macro must
  // release its interface while COM is still initialised on this thread.
  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  StandinMapiApi mapi;
};

// "flags=... -> hr;" for each MAPIInitialize line of the provider's call log.
std::string InitializeCalls(const std::string& log) {
  // The searched prefix is 17 characters long, so the copy starts right after it and stops before
  // the line break. The line "MAPIInitialize - flags=0x00000008 -> 0x00000000" adds
  // "flags=0x00000008 -> 0x00000000;". On a last line without a break, end is npos and substr cuts
  // the oversized length at the end of the log.
  std::string calls;
  for (size_t pos = log.find("MAPIInitialize - "); pos != std::string::npos;
       pos = log.find("MAPIInitialize - ", pos + 1)) {
    const size_t end = log.find('\n', pos);
    calls += log.substr(pos + 17, end - pos - 17) + ";";
  }
  return calls;
}

// Returns a borrowed pointer for comparing addresses; the caller must not release it. Null means
// that the object refused the interface.
IUnknown* Query(IUnknown* object, REFIID iid) {
  IUnknown* part = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&part)))) return nullptr;
  part->Release();  // the object stays alive through the test's own reference
  return part;
}

// The object has two parts with different addresses. IUnknown answers with the IHalvernMacro part,
// while IDispatch, IMacroExt and IMacroExt2 share the host's part. COM compares objects by their
// IUnknown pointer, so that answer must stay the same whichever part is asked.
TEST_F(MacroTest, QueryInterfaceAnswersFromItsTable) {
  IUnknown* unknown = Query(macro.p, IID_IUnknown);
  IUnknown* own = Query(macro.p, IID_IHalvernMacro);
  IUnknown* dispatch = Query(macro.p, IID_IDispatch);
  IUnknown* ext = Query(macro.p, IID_IMacroExt);
  IUnknown* ext2 = Query(macro.p, IID_IMacroExt2);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown, own);
  EXPECT_EQ(dispatch, ext2);
  EXPECT_EQ(ext, ext2);
  EXPECT_EQ(ext2, static_cast<IUnknown*>(macro.p));
  EXPECT_NE(own, ext2);

  // Starts as a non-null value so that the check below proves the refused query itself cleared the
  // pointer.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(macro->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(MacroTest, DispatchPartsAnswerFromTheTypeLibrary) {
  // Held as IDispatch although it is asked for as IHalvernMacro; this works as long as that
  // interface derives from IDispatch. Asking for IID_IDispatch instead would return the host's
  // part, which fails the type information calls below.
  Owned<IDispatch> own;
  ASSERT_EQ(macro->QueryInterface(IID_IHalvernMacro, own.putVoid()), S_OK);
  UINT count = 0;
  EXPECT_EQ(own->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // Reset so that the 1 left by the other part cannot satisfy the next check. The host's part also
  // reports one type information, even though fetching it fails.
  count = 0;
  EXPECT_EQ(macro->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  Owned<ITypeInfo> info;
  EXPECT_EQ(own->GetTypeInfo(0, 0, info.put()), S_OK);
  EXPECT_NE(info.p, nullptr);

  // The library does not describe the host's interface: its dispatch part cannot answer.
  ITypeInfo* missing = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(macro->GetTypeInfo(0, 0, &missing), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(missing, nullptr);
  // GetIDsOfNames takes non-const strings, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"GetName")};
  DISPID id = 0;
  EXPECT_EQ(macro->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_ELEMENTNOTFOUND);
  DISPPARAMS none = {};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(macro->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  // The same method through the table works.
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%VIA TABLE%");
  // This is the first GetName on this object, so its keyword cache is still empty and the value
  // just written is the one read.
  EXPECT_EQ(Name(), L"%VIA TABLE%");
}

TEST_F(MacroTest, KeywordComesFromTheClassKey) {
  // The limit counts the terminating NUL: 519 characters take 520 bytes and are read, 520
  // characters take 521 bytes and fall back to the default keyword. The value is neither cut short
  // nor reported as an error.
  const std::string longest(519, 'k'), tooLong(520, 'k');
  const std::wstring longestKeyword(519, L'k');
  struct Case {
    const char* label;
    bool createKey;
    const char* macroName;  // nullptr: no value
    DWORD type;
    HRESULT hr;
    const wchar_t* keyword;
  } cases[] = {
      {"no class key", false, nullptr, REG_SZ, REGDB_E_CLASSNOTREG, L""},
      {"key without MacroName", true, nullptr, REG_SZ, S_OK, L"%DISCLAIMER%"},
      {"empty MacroName", true, "", REG_SZ, S_OK, L"%DISCLAIMER%"},
      {"MacroName of another type", true, "%SIG%", REG_BINARY, S_OK, L"%DISCLAIMER%"},
      {"expandable MacroName, not expanded", true, "%USERNAME%", REG_EXPAND_SZ, S_OK, L"%USERNAME%"},
      {"MacroName set", true, "%SIG%", REG_SZ, S_OK, L"%SIG%"},
      {"MacroName of 519 characters", true, longest.c_str(), REG_SZ, S_OK, longestKeyword.c_str()},
      {"MacroName of 520 characters does not read", true, tooLong.c_str(), REG_SZ, S_OK, L"%DISCLAIMER%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the key of the previous case, whose value would otherwise show up in a case that
    // expects no key or no value.
    TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
    if (c.createKey) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kClassKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                0);
      // The stored size includes the NUL, so an empty name is a value of one byte, unlike a null
      // macroName, which leaves the key without the value.
      if (c.macroName)
        RegSetValueExA(key, "MacroName", 0, c.type, reinterpret_cast<const BYTE*>(c.macroName),
                       static_cast<DWORD>(strlen(c.macroName) + 1));
      RegCloseKey(key);
    }
    Owned<IMacroExt2> fresh;  // each object has its own keyword cache
    ASSERT_EQ(CreateMacro(fresh), S_OK);
    OwnedBstr name;
    EXPECT_EQ(fresh->GetName(name.put()), c.hr);
    EXPECT_EQ(name.str(), c.keyword);
    // Compared as a raw pointer because str() would hide the difference: a failed GetName leaves
    // null, not an empty string.
    if (FAILED(c.hr)) {
      EXPECT_EQ(name.s, nullptr);
    }
  }
}

// The cache belongs to the object and is not checked against the registry again. Even deleting the
// key changes nothing for this object, while a new one would then get REGDB_E_CLASSNOTREG.
TEST_F(MacroTest, KeywordCacheOutlivesARegistryChange) {
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%SIG%");
  EXPECT_EQ(Name(), L"%SIG%");
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%OTHER%");
  EXPECT_EQ(Name(), L"%SIG%");
  TestSupport::DeleteTree(HKEY_CURRENT_USER, kClassKey);
  EXPECT_EQ(Name(), L"%SIG%");

  // An empty read is not cached: the next call reads again.
  Owned<IMacroExt2> fresh;
  ASSERT_EQ(CreateMacro(fresh), S_OK);
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "");
  OwnedBstr name;
  EXPECT_EQ(fresh->GetName(name.put()), S_OK);
  EXPECT_EQ(name.str(), L"%DISCLAIMER%");
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%LATE%");
  // put() frees the string of the previous call first, so one OwnedBstr can take several results
  // without a leak.
  EXPECT_EQ(fresh->GetName(name.put()), S_OK);
  EXPECT_EQ(name.str(), L"%LATE%");
}

// An administrator may fix the keyword for all users by locking the class key read-only.
TEST_F(MacroTest, ReadOnlyClassKeyStillGivesTheKeyword) {
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%LOCKED%");
  {
    // Reading the keyword must not ask for write access to the class key. The instance key is
    // treated differently: ReadOnlyInstanceKeyCannotBeOpened expects E_FAIL there.
    TestSupport::ReadOnlyKey locked(HKEY_CURRENT_USER, kClassKey);
    EXPECT_EQ(Name(), L"%LOCKED%");
  }
}

// The keyword and the text are in the system code page: a thread locale of another code page
// (Russian formats on a Western system) changes nothing.
TEST_F(MacroTest, TextIsWidenedFromTheSystemCodePage) {
  TestSupport::SetRegString(HKEY_CURRENT_USER, kClassKey, "MacroName", "%R\xC9SUM\xC9%");
  TestSupport::ThreadLocale russian(TestSupport::kRussianLocale);
  EXPECT_EQ(Name(), L"%R\u00c9SUM\u00c9%");
}

TEST_F(MacroTest, DescriptionComesFromTheComponentsStrings) {
  OwnedBstr description;
  EXPECT_EQ(macro->GetDescription(description.put()), S_OK);
  EXPECT_EQ(description.str(), L"Insert the corporative signature");
}

TEST_F(MacroTest, NullOutPointersAreRefused) {
  ScratchKey key;
  // The path and the strings are valid, so the missing out pointer is the one reason for a
  // refusal.
  OwnedBstr path(key.WidePath()), empty(L"");
  EXPECT_EQ(macro->GetName(nullptr), E_POINTER);
  EXPECT_EQ(macro->GetDescription(nullptr), E_POINTER);
  EXPECT_EQ(macro->GetText(nullptr, empty.s, empty.s, path.s, nullptr), E_POINTER);
  EXPECT_EQ(macro->GetTextFormat(path.s, nullptr), E_POINTER);
  // GetText creates the instance key when it does not exist, as NewInstanceKeyIsCreatedEmpty
  // shows. The out pointer must therefore be checked before the key is opened, or this key would
  // now exist.
  HKEY probe = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_READ, &probe), ERROR_SUCCESS)
      << "a refused call must not touch the settings";
}

TEST_F(MacroTest, FormatFollowsReplFmtType) {
  struct Case {
    const char* label;
    int value;  // -1: missing, -2: stored as a string
    long format;
  } cases[] = {{"missing", -1, 0}, {"RTF", 1, 1}, {"plain", 0, 0}, {"out of range", 7, 0}, {"string", -2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    // The negative codes store no DWORD: -1 leaves the value out, and -2 writes the text "1". That
    // text would mean RTF if the call read it without checking the registry type, but the expected
    // format is 0.
    if (c.value >= 0) key.SetDword("ReplFmtType", static_cast<DWORD>(c.value));
    if (c.value == -2) key.SetString("ReplFmtType", "1");
    OwnedBstr path(key.WidePath());
    // 99 is no expected result, so a call that forgets to write the format fails the check.
    long format = 99;
    EXPECT_EQ(macro->GetTextFormat(path.s, &format), S_OK);
    EXPECT_EQ(format, c.format);
  }
}

TEST_F(MacroTest, NewInstanceKeyIsCreatedEmpty) {
  ScratchKey key;
  const TextResult result = CallGetText(macro.p, key.WidePath());
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_FALSE(result.isNull);
  EXPECT_EQ(result.text, L"");
  HKEY created = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_READ, &created), ERROR_SUCCESS);
  // Starts at 99 so that a failed query cannot pass for a key without values. Zero means that
  // GetText created the key but wrote no defaults into it.
  DWORD values = 99;
  RegQueryInfoKeyA(created, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(created);
  EXPECT_EQ(values, 0u);
  ExpectProviderIdle(mapi);
}

// A path that names no key of its own is a key that cannot be opened: an empty or null one
// would be HKEY_CURRENT_USER itself, and one that the ANSI code page cannot hold (or that holds a
// NUL) would reach a look-alike key of another instance.
TEST_F(MacroTest, KeyPathsThatNameNoKeyOfTheirOwnAreRefused) {
  ScratchKey lookAlike("Ca?a");  // what "Ca\u010da" becomes through the code page
  // These values make a wrong lookup visible. Had the call landed on this key, GetTextFormat would
  // return S_OK with 1, and Type 3 would make GetText return S_OK, where the loop expects E_FAIL
  // from both.
  lookAlike.SetDword("ReplFmtType", 1);
  lookAlike.SetDword("Type", 3);
  // Keeps the path up to and including its last backslash, so that a sibling name can be appended.
  const std::string base = lookAlike.Path().substr(0, lookAlike.Path().rfind('\\') + 1);
  struct Case {
    const char* label;
    bool null;
    std::wstring path;
  } cases[] = {
      {"null", true, L""},
      {"empty", false, L""},
      {"outside the code page", false, TestSupport::Widen(base) + L"Ca\u010da"},
      {"embedded NUL", false, TestSupport::Widen(lookAlike.Path()) + std::wstring(1, L'\0') + L"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OwnedBstr path(c.path), empty(L""), text;
    // OwnedBstr always allocates, even for an empty string; put() frees that and leaves null,
    // which is how the null case passes a real null BSTR.
    if (c.null) path.put();
    long format = 99;
    EXPECT_EQ(macro->GetTextFormat(path.s, &format), E_FAIL);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(macro->GetText(nullptr, empty.s, empty.s, path.s, text.put()), E_FAIL);
    // GetText hands out an empty, non-null string even when it fails, unlike GetName.
    ASSERT_NE(text.s, nullptr);
    EXPECT_EQ(text.str(), L"");
    ExpectProviderIdle(mapi);
  }
  HKEY created = nullptr;
  // Opened with the wide function because the narrow one cannot express this name and would look
  // at another key.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, (TestSupport::Widen(base) + L"Ca\u010da").c_str(), 0, KEY_READ, &created), ERROR_SUCCESS)
      << "no key was created for the path";
  if (created) RegCloseKey(created);
}

TEST_F(MacroTest, ReadOnlyInstanceKeyCannotBeOpened) {
  ScratchKey key;
  // Both values are usable and are written before the lock, so the failures below come from the
  // access rights alone. Both calls fail, so GetTextFormat too needs more than read access to this
  // key.
  key.SetDword("Type", 0);
  key.SetDword("ReplFmtType", 1);
  // Declared after key, so it is destroyed first and the lock is gone before the scratch key is
  // deleted.
  TestSupport::ReadOnlyKey locked(HKEY_CURRENT_USER, key.Path());
  const TextResult result = CallGetText(macro.p, key.WidePath());
  EXPECT_EQ(result.hr, E_FAIL);
  EXPECT_FALSE(result.isNull);
  EXPECT_EQ(result.text, L"");
  OwnedBstr path(key.WidePath());
  long format = 99;
  EXPECT_EQ(macro->GetTextFormat(path.s, &format), E_FAIL);
  EXPECT_EQ(format, 0);
  ExpectProviderIdle(mapi);
}

// The test support deletes scratch keys whatever their subkeys are called.
TEST(TestSupport, DeletesKeysWithNamesTheCodePageLacks) {
  // Held by a pointer so that the test can run the deletion in the middle of its body and then
  // look at what is left.
  auto key = std::make_shared<ScratchKey>("parent");
  key->SetDword("x", 1);
  const std::wstring child = key->WidePath() + L"\\\u043a\u043b\u044e\u0447";
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, child.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr), 0);
  RegCloseKey(created);
  // Copied now because the key object no longer exists when the path is checked.
  const std::string parent = key->Path();
  // The old narrow deletion never returned here (a regression ends at the test's timeout).
  key.reset();
  HKEY left = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_READ, &left), ERROR_SUCCESS);
  if (left) RegCloseKey(left);
}

TEST_F(MacroTest, UnusableTypeGivesSuccessAndNoText) {
  struct Case {
    const char* label;
    int type;  // -1: missing, -2: stored as the string "0"
  } cases[] = {{"missing", -1}, {"two", 2}, {"three", 3}, {"all bits", -3}, {"string", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchKey key;
    if (c.type >= 0) key.SetDword("Type", static_cast<DWORD>(c.type));
    // -3 is a marker: cast directly it would store 0xFFFFFFFD, so the value with all bits set is
    // written on its own line. The text "0" of the string case would be a valid Type if the
    // registry type were ignored.
    if (c.type == -3) key.SetDword("Type", 0xFFFFFFFFu);
    if (c.type == -2) key.SetString("Type", "0");
    key.SetString("Path", "C:\\nowhere.txt");
    const TextResult result = CallGetText(macro.p, key.WidePath());
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_FALSE(result.isNull);
    EXPECT_EQ(result.text, L"");
    ExpectProviderIdle(mapi);
  }
}

// Type 0 with a file path still goes through MAPI first, so a failed initialisation or logon fails
// the call before the source matters. One error, 0x80040106, leads to a second attempt with flags
// 0, and there is no third; 0x80040605 is final at once.
TEST_F(MacroTest, MapiFailuresFailTheTextCall) {
  struct Case {
    const char* label;
    const char* fixture;
    HRESULT hr;
    const char* initializeCalls;  // what the provider saw, in order
  } cases[] = {
      {"logon fails", R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111"}]})", E_FAIL,
       "flags=0x00000008 -> 0x00000000;"},
      {"initialisation fails", R"({"faults":[{"call":"MAPIInitialize","hr":"0x80040605"}]})", E_FAIL,
       "flags=0x00000008 -> 0x80040605;"},
      {"flag refused, retried without", R"({"rejectInitializeFlags":"0x00000008"})", S_OK,
       "flags=0x00000008 -> 0x80040106;flags=0x00000000 -> 0x00000000;"},
      {"refused twice", R"({"rejectInitializeFlags":"0x00000008","faults":[{"call":"MAPIInitialize","hr":"0x80040106"}]})",
       E_FAIL, "flags=0x00000008 -> 0x80040106;flags=0x00000000 -> 0x80040106;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(mapi.LoadFixture(c.fixture), S_OK) << mapi.LastLoadError();
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetString("Path", "C:\\nowhere.txt");
    const TextResult result = CallGetText(macro.p, key.WidePath());
    EXPECT_EQ(result.hr, c.hr);
    EXPECT_FALSE(result.isNull);
    EXPECT_EQ(result.text, L"");
    // Compares the complete list, so it also proves that no further attempt was made. The log is
    // not cleared here, so this relies on LoadFixture starting a new one for the case.
    EXPECT_EQ(InitializeCalls(mapi.CallLog()), c.initializeCalls);
    ExpectProviderIdle(mapi);
  }
}

TEST_F(MacroTest, OneSessionPerTextCall) {
  ScratchKey key;
  // No StoreID or MsgID is stored, yet the calls succeed and a session is still opened before the
  // identifiers are missed.
  key.SetDword("Type", 1);
  mapi.ClearCallLog();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CallGetText(macro.p, key.WidePath()).hr, S_OK);
  const std::string log = mapi.CallLog();
  size_t logons = 0;
  for (size_t pos = log.find("MAPILogonEx"); pos != std::string::npos; pos = log.find("MAPILogonEx", pos + 1))
    ++logons;
  // Three calls give three logons, so no session is kept in the object between calls; the idle
  // check then shows that they were all given back.
  EXPECT_EQ(logons, 3u) << log;
  EXPECT_NE(log.find("flags=0x00000008"), std::string::npos) << log;
  ExpectProviderIdle(mapi);
}

}  // namespace
