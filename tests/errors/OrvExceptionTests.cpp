#include <gtest/gtest.h>

#include <stdexcept>

#include "errors/Checks.h"
#include "errors/OrvException.h"
#include "tests/errors/ErrorsTestSupport.h"

namespace {

TEST(OrvHrException, TextHasEachOptionalPartOnlyWhenGiven) {
  const struct {
    HRESULT code;
    const char* additional;
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {E_INVALIDARG, nullptr, nullptr, 0, "Code: 0x80070057"},
      {E_INVALIDARG, "", "", 7, "Code: 0x80070057"},
      {E_FAIL, "PR_DISPLAY_NAME", nullptr, 12, "Code: 0x80004005 Additional: PR_DISPLAY_NAME"},
      {E_INVALIDARG, nullptr, "OrvMAPITreeCtrl.cpp", 42, "Code: 0x80070057 DebugInfo: File: OrvMAPITreeCtrl.cpp Line: 42"},
      {static_cast<HRESULT>(0x80040301), "PR_IPM_SUBTREE_ENTRYID", "tree.cpp", -1,
       "Code: 0x80040301 Additional: PR_IPM_SUBTREE_ENTRYID DebugInfo: File: tree.cpp Line: -1"},
      {0x00ABCDEF, nullptr, nullptr, 0, "Code: 0x00ABCDEF"},
      {S_OK, "x", "f", 2147483647, "Code: 0x00000000 Additional: x DebugInfo: File: f Line: 2147483647"},
  };
  for (const auto& c : cases) {
    const COrvHrException error(c.code, c.additional, c.file, c.line);
    EXPECT_EQ(error.GetErrorText(), c.expected);
    EXPECT_EQ(error.GetHResult(), c.code);
  }
}

TEST(OrvHrException, ReportShowsTheTextUnlessSilent) {
  BoxRecorder boxes;
  COrvHrException(E_FAIL, "GetProps", "tree.cpp", 9).Report();
  const COrvHrException silent(E_FAIL, "GetProps", "tree.cpp", 9, TRUE);
  silent.Report();
  EXPECT_EQ(silent.GetHResult(), E_FAIL);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.Boxes()[0].text, "Code: 0x80004005 Additional: GetProps DebugInfo: File: tree.cpp Line: 9");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
  EXPECT_EQ(boxes.Boxes()[0].flags, UINT(MB_OK | MB_ICONERROR));
}

TEST(OrvHrException, UnreadableTextsLeaveTheirFieldsEmpty) {
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(page, nullptr);
  const COrvHrException error(E_FAIL, static_cast<const char*>(page), static_cast<const char*>(page), 3);
  EXPECT_EQ(error.GetErrorText(), "Code: 0x80004005");
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST(OrvException, BaseShowsNothingAndFailsWithEFail) {
  BoxRecorder boxes;
  const COrvException error;
  error.Report();
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(error.GetErrorText(), "");
  EXPECT_EQ(error.GetHResult(), E_FAIL);
}

TEST(ThrowInvalidParams, RaisesASilentInvalidArgumentNamingTheFunction) {
  const struct {
    const char* function;
    const char* file;
    const char* expected;
  } cases[] = {
      {"COrvMAPITreeCtrl::Initialize", "OrvMAPITreeCtrl.cpp",
       "Code: 0x80070057 Additional: Invalid parameters. Function: COrvMAPITreeCtrl::Initialize DebugInfo: File: "
       "OrvMAPITreeCtrl.cpp Line: 77"},
      {nullptr, nullptr,
       "Code: 0x80070057 Additional: Invalid parameters. Function: Unknown DebugInfo: File: Unknown Line: 77"},
  };
  for (const auto& c : cases) {
    try {
      ThrowInvalidParams(c.function, c.file, 77);
      ADD_FAILURE() << "did not throw";
    } catch (const COrvHrException& error) {
      EXPECT_EQ(error.GetErrorText(), c.expected);
      EXPECT_EQ(error.GetHResult(), E_INVALIDARG);
      EXPECT_TRUE(error.IsSilent());
    }
  }
}

TEST(Checks, SetTheirDetailAndReportFailure) {
  std::string detail;
  EXPECT_TRUE(CheckCondition(true, detail));
  EXPECT_EQ(detail, "necessary condition was violated");
  detail.clear();
  EXPECT_FALSE(CheckCondition(false, detail));
  EXPECT_EQ(detail, "necessary condition was violated");

  const struct {
    HRESULT hr;
    bool failed;
    const char* detail;
  } cases[] = {
      {S_OK, false, "hresult = 0x00000000"},
      {S_FALSE, false, "hresult = 0x00000001"},
      {static_cast<HRESULT>(0x00040380), false, "hresult = 0x00040380"},
      {E_FAIL, true, "hresult = 0x80004005"},
      {static_cast<HRESULT>(0x8004010F), true, "hresult = 0x8004010F"},
      {static_cast<HRESULT>(0xFFFFFFFF), true, "hresult = 0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckHResult(c.hr, detail), c.failed) << c.detail;
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(Checks, FailureRaisesARuntimeErrorWithContextAndDetail) {
  std::string detail;
  try {
    if (CheckHResult(static_cast<HRESULT>(0x80040117), detail))
      ThrowCheckFailure("AddMsg2List::SetColumns, spTable->Restrict", detail);
    ADD_FAILURE() << "did not throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "AddMsg2List::SetColumns, spTable->Restrict\r\nhresult = 0x80040117");
  }
}

}  // namespace
