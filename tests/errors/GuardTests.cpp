#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <mapicode.h>

#include "errors/ComError.h"
#include "errors/Guards.h"
#include "errors/OrvException.h"
#include "tests/errors/ErrorsTestSupport.h"

namespace {

constexpr UINT kTreeFlags = MB_OK | MB_ICONERROR;
constexpr UINT kCatchSiteFlags = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;

enum class Raise { Nothing, HrLoud, HrSilent, Runtime, Integer };

// A tree operation; guardLine receives the line of its guard.
HRESULT TreeOperation(Raise raise, int& guardLine, const char* source = "OrvMAPITreeCtrl.cpp", bool report = true) {
  auto body = [&]() -> HRESULT {
    switch (raise) {
      case Raise::Nothing: return S_FALSE;
      case Raise::HrLoud: throw COrvHrException(MAPI_E_BAD_VALUE, "PR_DISPLAY_NAME", "tree.cpp", 31);
      case Raise::HrSilent: throw COrvHrException(MAPI_E_NOT_FOUND, nullptr, nullptr, 0, TRUE);
      case Raise::Runtime: throw std::runtime_error("vector too long");
      case Raise::Integer: throw 42;
    }
    return E_UNEXPECTED;
  };
  if (report) {
    guardLine = __LINE__ + 1;
    return ORV_TREE_GUARD(source, body);
  }
  guardLine = __LINE__ + 1;
  return ORV_TREE_GUARD_NO_REPORT(source, body);
}

TEST(TreeGuard, ReportsEachKindOfExceptionOnceAndReturnsItsCode) {
  const struct {
    Raise raise;
    bool report;
    HRESULT result;
    const char* caption;  // nullptr: no box
    const char* text;     // nullptr: the "Unexpected error" text
  } cases[] = {
      {Raise::Nothing, true, S_FALSE, nullptr, nullptr},
      {Raise::HrLoud, true, MAPI_E_BAD_VALUE, "Error",
       "Code: 0x80040301 Additional: PR_DISPLAY_NAME DebugInfo: File: tree.cpp Line: 31"},
      {Raise::HrSilent, true, MAPI_E_NOT_FOUND, nullptr, nullptr},
      {Raise::Runtime, true, E_FAIL, "Orvane Add-in", nullptr},
      {Raise::Integer, true, E_FAIL, "Orvane Add-in", nullptr},
      // Without Report(): the family's errors only become the result; others still show.
      {Raise::HrLoud, false, MAPI_E_BAD_VALUE, nullptr, nullptr},
      {Raise::Runtime, false, E_FAIL, "Orvane Add-in", nullptr},
  };
  for (const auto& c : cases) {
    BoxRecorder boxes;
    int line = 0;
    EXPECT_EQ(TreeOperation(c.raise, line, "OrvMAPITreeCtrl.cpp", c.report), c.result);
    if (c.caption == nullptr) {
      EXPECT_TRUE(boxes.Boxes().empty());
      continue;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const RecordedBox& box = boxes.Boxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.flags, kTreeFlags);
    const std::string unexpected = "Unexpected error\r\nFile: OrvMAPITreeCtrl.cpp;\r\nLine " + std::to_string(line) + ";";
    EXPECT_EQ(box.text, c.text != nullptr ? std::string(c.text) : unexpected);
  }
}

TEST(TreeGuard, UnexpectedTextIsCutAt519Characters) {
  BoxRecorder boxes;
  const std::string longName(600, 'n');
  int line = 0;
  EXPECT_EQ(TreeOperation(Raise::Integer, line, longName.c_str()), E_FAIL);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, ("Unexpected error\r\nFile: " + longName).substr(0, 519));
}

TEST(TreeGuard, NothingEscapesWhenTheBoxItselfFails) {
  BoxRecorder boxes;
  BoxRecorder::SetThrowing(true);
  int line = 0;
  EXPECT_EQ(TreeOperation(Raise::HrLoud, line), MAPI_E_BAD_VALUE);
  EXPECT_EQ(TreeOperation(Raise::Runtime, line), E_FAIL);
}

}  // namespace

// Entry points with the kinds of signatures the component guards (outside any
// namespace, so that the signature text is the plain qualified name).
struct SampleDialog {
  virtual HRESULT STDMETHODCALLTYPE Configure(long raise, BSTR keyPath, HWND parent);
  void OnBnClickedOK();
  bool completed = false;
  static inline int guardLine = 0;
};

HRESULT STDMETHODCALLTYPE SampleDialog::Configure(long raise, BSTR, HWND) {
  HRESULT hr = E_FAIL;
  guardLine = __LINE__ + 1;
  completed = HALVERN_CATCH_SITE("HalvernMacro", [&] {
    if (raise == 10) throw 10;
    hr = S_FALSE;
    static char mutableText[] = "plain mutable text";
    switch (raise) {
      case 1:
        throw std::runtime_error("CHalvernDlg::OnBnClickedOK, rkMacro.Create() != ERROR_SUCCESS\r\n"
                                 "necessary condition was violated");
      case 2: throw std::bad_alloc();
      case 3: throw CComError(E_OUTOFMEMORY);
      case 4: throw CComError(static_cast<HRESULT>(0x8004F001));
      case 5: throw "Plain text, \"quoted\"\r\nsecond line";
      case 6: throw static_cast<char*>(mutableText);
      case 7: throw 7;
      case 8: throw std::wstring(L"wide");
      case 9: throw static_cast<const char*>(nullptr);
    }
    hr = S_OK;
  });
  return hr;
}

void SampleDialog::OnBnClickedOK() {
  guardLine = __LINE__ + 1;
  HALVERN_CATCH_SITE("HalvernDlg", [&] { throw std::logic_error("x, y"); });
}

namespace {

TEST(CatchSite, ShowsEachKindInItsFormAndAbsorbsTheRest) {
  SampleDialog().Configure(0, nullptr, nullptr);
  const std::string head = "HalvernMacro, " + std::to_string(SampleDialog::guardLine) +
                           ", HRESULT SampleDialog::Configure(long int, BSTR, HWND)";
  const struct {
    long raise;
    bool box;
    std::string text;
    HRESULT result = S_FALSE;  // as the result stood when the exception was raised
  } cases[] = {
      {1, true,
       head + "\nwhat: \"CHalvernDlg::OnBnClickedOK, rkMacro.Create() != ERROR_SUCCESS\r\n"
              "necessary condition was violated\""},
      {2, true, head + "\nwhat: \"" + std::bad_alloc().what() + "\""},
      {3, true, head + "\nwhat: \"" + CComError(E_OUTOFMEMORY).ErrorMessage() + "\"\nhresult = 0x8007000E"},
      {4, true, head + "\nwhat: \"IDispatch error #60929\"\nhresult = 0x8004F001"},
      {5, true, "Plain text, \"quoted\"\r\nsecond line"},
      {6, true, "plain mutable text"},
      {7, false, ""},
      {8, false, ""},
      {9, true, ""},
      {10, false, "", E_FAIL},
  };
  for (const auto& c : cases) {
    BoxRecorder boxes;
    SampleDialog dialog;
    EXPECT_EQ(dialog.Configure(c.raise, nullptr, nullptr), c.result) << c.raise;
    EXPECT_FALSE(dialog.completed);
    if (!c.box) {
      EXPECT_TRUE(boxes.Boxes().empty()) << c.raise;
      continue;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u) << c.raise;
    EXPECT_EQ(boxes.Boxes()[0].owner, nullptr);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Tessaly");
    EXPECT_EQ(boxes.Boxes()[0].flags, kCatchSiteFlags);
    EXPECT_EQ(boxes.Boxes()[0].text, c.text) << c.raise;
  }
}

TEST(CatchSite, CompletedBodyShowsNothing) {
  BoxRecorder boxes;
  SampleDialog dialog;
  EXPECT_EQ(dialog.Configure(0, nullptr, nullptr), S_OK);
  EXPECT_TRUE(dialog.completed);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(CatchSite, NothingEscapesWhenTheBoxItselfFails) {
  BoxRecorder boxes;
  BoxRecorder::SetThrowing(true);
  SampleDialog dialog;
  for (long raise : {1, 3, 5}) EXPECT_EQ(dialog.Configure(raise, nullptr, nullptr), S_FALSE);
}

TEST(CatchSite, SignatureTextOfAPlainMember) {
  BoxRecorder boxes;
  SampleDialog().OnBnClickedOK();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "HalvernDlg, " + std::to_string(SampleDialog::guardLine) +
                                       ", void SampleDialog::OnBnClickedOK()\nwhat: \"x, y\"");
}

TEST(SignatureText, DropsLeadingStorageWords) {
  static_assert(std::string_view(Errors::SignatureText("virtual HRESULT A::B(long int)")) == "HRESULT A::B(long int)");
  static_assert(std::string_view(Errors::SignatureText("static void A::S()")) == "void A::S()");
  static_assert(std::string_view(Errors::SignatureText("void virtualize()")) == "void virtualize()");
}

}  // namespace
