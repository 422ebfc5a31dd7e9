#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "errors/Guards.h"
#include "errors/OrvException.h"
#include "tests/errors/ErrorsTestSupport.h"
#include "tests/errors/FakeMapiObject.h"

namespace {

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8004010F);

// Every test here runs under the provider's accounting: all MAPI memory taken by the
// fake provider object and by the exceptions is back when the test ends.
class MapiException : public ::testing::Test {
 protected:
  MapiMemoryCheck m_memory;
};

TEST_F(MapiException, TextHasEachOptionalPartOnlyWhenGiven) {
  const struct {
    const char* name;
    bool withSource;
    std::optional<std::string> errorText;
    std::optional<std::string> component;
    const char* function;
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {"no source object", false, {}, {}, nullptr, nullptr, -1, "MAPI: Code: MAPI_E_NOT_FOUND"},
      {"everything", true, "Folder is gone", "Stand-in store", "OpenEntry", "tree.cpp", 120,
       "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: Folder is gone\r\nComponent: Stand-in store"
       "\r\nDebugInfo: File: tree.cpp Line: 120\r\nFunction: OpenEntry"},
      {"component without error text", true, "", "Stand-in store", nullptr, nullptr, -1, "MAPI: Code: MAPI_E_NOT_FOUND"},
      {"component with null error text", true, {}, "Stand-in store", nullptr, nullptr, -1, "MAPI: Code: MAPI_E_NOT_FOUND"},
      {"error text with null component",
       true,
       "Folder is gone",
       {},
       nullptr,
       nullptr,
       -1,
       "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: Folder is gone"},
      {"error text with empty component", true, "Folder is gone", "", nullptr, nullptr, -1,
       "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: Folder is gone"},
      {"function without source file", true, {}, {}, "GetProps(PR_SUBFOLDERS)", nullptr, 5, "MAPI: Code: MAPI_E_NOT_FOUND"},
      {"function with empty source file", true, {}, {}, "GetProps(PR_SUBFOLDERS)", "", 5, "MAPI: Code: MAPI_E_NOT_FOUND"},
      {"source file without function",
       false,
       {},
       {},
       nullptr,
       "tree.cpp",
       -1,
       "MAPI: Code: MAPI_E_NOT_FOUND\r\nDebugInfo: File: tree.cpp Line: -1"},
  };
  for (const auto& c : cases) {
    FakeMapiObject source;
    source.errorText = c.errorText;
    source.component = c.component;
    const COrvMAPIException error = c.withSource ? COrvMAPIException(kNotFound, &source, c.function, c.file, c.line)
                                                 : COrvMAPIException(kNotFound, nullptr, c.function, c.file, c.line);
    EXPECT_EQ(error.GetErrorText(), c.expected) << c.name;
    EXPECT_EQ(error.GetHResult(), kNotFound) << c.name;
  }
  EXPECT_EQ(COrvMAPIException(static_cast<HRESULT>(0x80040104), nullptr).GetErrorText(), "MAPI: Code: 0x80040104");
}

TEST_F(MapiException, AsksTheSourceForItsLastErrorWithTheCodeIn8BitStrings) {
  FakeMapiObject source;
  source.errorText = "x";
  const COrvMAPIException error(kNotFound, &source, "OpenMsgStore", "tree.cpp", 1);
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(source.askedCode, kNotFound);
  EXPECT_EQ(source.askedFlags, 0u);
  ASSERT_NE(error.ExtendedError(), nullptr);
  EXPECT_EQ(error.ExtendedError()->ulLowLevelError, 0x1234u);
}

TEST_F(MapiException, FailedGetLastErrorLeavesNoExtendedError) {
  FakeMapiObject source;
  source.errorText = "never seen";
  source.getLastErrorResult = MAPI_E_BAD_CHARWIDTH;
  const COrvMAPIException error(kNotFound, &source, "Restrict", "tree.cpp", 3);
  EXPECT_EQ(error.ExtendedError(), nullptr);
  EXPECT_EQ(error.GetErrorText(),
            "MAPI: Code: MAPI_E_NOT_FOUND\r\nDebugInfo: File: tree.cpp Line: 3\r\nFunction: Restrict");
}

TEST_F(MapiException, ReportAlwaysShowsTheText) {
  BoxRecorder boxes;
  FakeMapiObject source;
  source.errorText = "Folder is gone";
  COrvMAPIException(kNotFound, &source, "OpenEntry").Report();
  COrvMAPIException(E_FAIL, nullptr).Report();
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: Folder is gone");
  EXPECT_EQ(boxes.Boxes()[1].text, "MAPI: Code: MAPI_E_CALL_FAILED");
  for (const RecordedBox& box : boxes.Boxes()) {
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "MAPI Error");
    EXPECT_EQ(box.flags, UINT(MB_OK | MB_ICONERROR));
  }
}

TEST_F(MapiException, CopyOwnsItsOwnExtendedErrorAndOutlivesTheOriginal) {
  FakeMapiObject source;
  source.errorText = "Folder is gone";
  source.component = "Stand-in store";
  const char* expected =
      "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: Folder is gone\r\nComponent: Stand-in store"
      "\r\nDebugInfo: File: tree.cpp Line: 8\r\nFunction: OpenEntry";
  auto original = std::make_unique<COrvMAPIException>(kNotFound, &source, "OpenEntry", "tree.cpp", 8);
  COrvMAPIException copy(*original);
  ASSERT_NE(copy.ExtendedError(), nullptr);
  EXPECT_NE(copy.ExtendedError(), original->ExtendedError());
  EXPECT_NE(copy.ExtendedError()->lpszError, original->ExtendedError()->lpszError);
  EXPECT_EQ(copy.ExtendedError()->ulVersion, ULONG(MAPI_ERROR_VERSION));
  EXPECT_EQ(copy.ExtendedError()->ulLowLevelError, 0x1234u);
  EXPECT_EQ(copy.ExtendedError()->ulContext, 0x5678u);
  original.reset();
  EXPECT_EQ(copy.GetErrorText(), expected);

  // Assignment, a copy of a copy, a move and a throw each hold their own block.
  COrvMAPIException assigned(E_FAIL, nullptr);
  assigned = copy;
  COrvMAPIException copyOfCopy(copy);
  { COrvMAPIException moved(std::move(copy)); }
  EXPECT_EQ(assigned.GetErrorText(), expected);
  try {
    throw copyOfCopy;
  } catch (const COrvMAPIException& caught) {
    EXPECT_NE(caught.ExtendedError(), copyOfCopy.ExtendedError());
    EXPECT_EQ(caught.GetErrorText(), expected);
  }
  EXPECT_EQ(copyOfCopy.GetErrorText(), expected);
}

TEST_F(MapiException, NullStringsStayNullInTheCopy) {
  FakeMapiObject source;
  const COrvMAPIException original(kNotFound, &source);
  const COrvMAPIException copy(original);
  ASSERT_NE(copy.ExtendedError(), nullptr);
  EXPECT_EQ(copy.ExtendedError()->lpszError, nullptr);
  EXPECT_EQ(copy.ExtendedError()->lpszComponent, nullptr);
  EXPECT_EQ(copy.GetErrorText(), "MAPI: Code: MAPI_E_NOT_FOUND");
}

TEST_F(MapiException, HugeStringIsCopiedWhole) {
  FakeMapiObject source;
  const std::string huge(1 << 20, 'x');
  source.errorText = huge;
  const COrvMAPIException original(kNotFound, &source);
  const COrvMAPIException copy(original);
  EXPECT_EQ(copy.GetErrorText(), "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: " + huge);
}

// Two pages: the first readable, the second not.
class GuardedPages {
 public:
  GuardedPages() {
    m_base = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    if (m_base != nullptr) VirtualProtect(m_base + kPage, kPage, PAGE_NOACCESS, &old);
  }
  ~GuardedPages() {
    if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
  }
  char* Readable() const { return m_base; }
  char* Unreadable() const { return m_base + kPage; }
  static constexpr std::size_t kPage = 4096;

 private:
  char* m_base;
};

TEST_F(MapiException, DamagedStringsAreReadUpToUnreadableMemory) {
  GuardedPages pages;
  ASSERT_NE(pages.Readable(), nullptr);
  // An unterminated error text that runs into the unreadable page, and a component in it.
  std::memset(pages.Readable(), 'A', GuardedPages::kPage);
  FakeMapiObject source;
  source.rawErrorText = pages.Readable() + GuardedPages::kPage - 10;
  source.rawComponent = pages.Unreadable();
  const COrvMAPIException original(kNotFound, &source);
  const std::string expected = "MAPI: Code: MAPI_E_NOT_FOUND\r\nAdditional: MAPIError: " + std::string(10, 'A');
  EXPECT_EQ(original.GetErrorText(), expected);

  const COrvMAPIException copy(original);
  ASSERT_NE(copy.ExtendedError(), nullptr);
  EXPECT_EQ(copy.ExtendedError()->lpszComponent, nullptr);
  EXPECT_EQ(copy.GetErrorText(), expected);
}

TEST_F(MapiException, UnreadableExtendedErrorIsNeitherKeptNorCopied) {
  GuardedPages pages;
  ASSERT_NE(pages.Readable(), nullptr);
  FakeMapiObject source;
  // A block that starts readable and ends in the unreadable page.
  source.rawBlock = reinterpret_cast<MAPIERROR*>(pages.Unreadable() - 4);
  const COrvMAPIException original(kNotFound, &source, "GetProps", "tree.cpp", 4);
  EXPECT_EQ(original.ExtendedError(), nullptr);
  const COrvMAPIException copy(original);
  EXPECT_EQ(copy.ExtendedError(), nullptr);
  EXPECT_EQ(copy.GetErrorText(),
            "MAPI: Code: MAPI_E_NOT_FOUND\r\nDebugInfo: File: tree.cpp Line: 4\r\nFunction: GetProps");
}

TEST_F(MapiException, ThrownThroughTheTreeGuardIsReportedOnceAndFreed) {
  BoxRecorder boxes;
  FakeMapiObject source;
  source.errorText = "Store offline";
  const HRESULT hr = ORV_TREE_GUARD("OrvMAPITreeCtrl.cpp", [&]() -> HRESULT {
    throw COrvMAPIException(MAPI_E_NETWORK_ERROR, &source, "OpenMsgStore", "OrvMAPITreeCtrl.cpp", 55);
  });
  EXPECT_EQ(hr, MAPI_E_NETWORK_ERROR);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].caption, "MAPI Error");
  EXPECT_EQ(boxes.Boxes()[0].text, "MAPI: Code: MAPI_E_NETWORK_ERROR\r\nAdditional: MAPIError: Store offline"
                                   "\r\nDebugInfo: File: OrvMAPITreeCtrl.cpp Line: 55\r\nFunction: OpenMsgStore");
}

TEST_F(MapiException, AcceptsEveryKindOfMapiSource) {
  IMAPISession* session = nullptr;
  IMAPITable* table = nullptr;
  IMsgStore* store = nullptr;
  IMAPIFolder* folder = nullptr;
  EXPECT_EQ(COrvMAPIException(E_FAIL, session).ExtendedError(), nullptr);
  EXPECT_EQ(COrvMAPIException(E_FAIL, table).ExtendedError(), nullptr);
  EXPECT_EQ(COrvMAPIException(E_FAIL, store).ExtendedError(), nullptr);
  EXPECT_EQ(COrvMAPIException(E_FAIL, folder).ExtendedError(), nullptr);
}

}  // namespace
