#include <gtest/gtest.h>

#include <string>

#include "errors/ComError.h"

namespace {

// The system's raw message for hr, empty when it has none.
std::string RawSystemMessage(HRESULT hr) {
  char text[2048] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                                      sizeof text, nullptr);
  return std::string(text, length);
}

TEST(ComError, SystemMessageLosesItsTrailingLineBreakOnly) {
  for (HRESULT hr : {E_OUTOFMEMORY, E_INVALIDARG, E_ACCESSDENIED, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}) {
    const std::string raw = RawSystemMessage(hr);
    ASSERT_FALSE(raw.empty()) << std::hex << hr;
    const std::string text = CComError(hr).ErrorMessage();
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(raw == text + "\r\n" || raw == text + "\n" || raw == text) << raw;
    EXPECT_NE(text.back(), '\n');
  }
}

TEST(ComError, CodesWithoutSystemMessageGetTheFallbackTexts) {
  const struct {
    HRESULT hr;
    const char* expected;
  } cases[] = {
      {static_cast<HRESULT>(0x8004F001), "IDispatch error #60929"},
      {static_cast<HRESULT>(0x8004FFFF), "IDispatch error #65023"},
      {static_cast<HRESULT>(0x80040F00), "IDispatch error #3328"},
      {static_cast<HRESULT>(0x80050000), "Unknown error 0x80050000"},
      {static_cast<HRESULT>(0xA0001234), "Unknown error 0xA0001234"},
      {static_cast<HRESULT>(0x0004FABC), "Unknown error 0x4FABC"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RawSystemMessage(c.hr).empty()) << "the system has a message for " << c.expected;
    EXPECT_EQ(CComError(c.hr).ErrorMessage(), c.expected);
  }
}

TEST(ComError, RangeEdgesOfTheDispatchFallback) {
  // 0x80040200 is outside the range, 0x80040201 its first code; both only when the
  // system has no message of its own for them.
  const struct {
    HRESULT hr;
    const char* expected;
  } cases[] = {
      {static_cast<HRESULT>(0x80040200), "Unknown error 0x80040200"},
      {static_cast<HRESULT>(0x80040201), "IDispatch error #1"},
      {static_cast<HRESULT>(0x80040300), "IDispatch error #256"},
  };
  for (const auto& c : cases) {
    const std::string raw = RawSystemMessage(c.hr);
    EXPECT_EQ(CComError(c.hr).ErrorMessage(), raw.empty() ? c.expected : Errors::WithoutTrailingLineBreak(raw));
  }
}

TEST(ComError, OneTrailingLineBreakIsRemoved) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Not enough memory.\r\n", "Not enough memory."},
      {"Not enough memory.\n", "Not enough memory."},
      {"two\r\n\r\n", "two\r\n"},
      {"cr only\r", "cr only\r"},
      {"none", "none"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors::WithoutTrailingLineBreak(c.in), c.out);
}

}  // namespace
