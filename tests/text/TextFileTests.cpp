// Text file decoding: files of known bytes, the UTF-8 facet on its own, and the ANSI paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "text/TextFile.h"

namespace {

using namespace std::string_literals;
using Units = std::vector<char16_t>;

struct FileCase {
  const char* what;
  std::string bytes;
  std::int32_t kind;
  Units units;  // the whole array, terminating NUL included
};

// The array of an ANSI file: its units as written for Western (1252) systems; on any other
// system the system conversion of the whole file, in an array as long as the 1252 one.
Units AnsiLayout(const std::string& bytes, const Units& western) {
  if (GetACP() == 1252) return western;
  Units units(western.size(), 0);
  const int n = static_cast<int>(bytes.size());
  if (n != 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(units.data()), n);
  return units;
}

TEST(TextFile, ByteOrderMarksAndLayout) {
  const std::vector<FileCase> cases = {
      {"UTF-8 mark alone", "\xEF\xBB\xBF", Utils::kTextUtf8, {0}},
      {"UTF-8", "\xEF\xBB\xBFh\xC3\xA9", Utils::kTextUtf8, {u'h', 0xE9, 0, 0}},
      {"UTF-8 above U+FFFF",
       "\xEF\xBB\xBF"
       "a\xF0\x9F\x98\x80",
       Utils::kTextUtf8,
       {u'a', 0xD83D, 0xDE00, 0, 0, 0}},
      {"UTF-8 cut at the end",
       "\xEF\xBB\xBF"
       "ab\xE2\x82",
       Utils::kTextUtf8,
       {u'a', u'b', 0xFFFD, 0xFFFD, 0}},
      {"UTF-8 with a stray ANSI byte",
       "\xEF\xBB\xBF"
       "Caf\xE9 au lait",
       Utils::kTextUtf8,
       {u'C', u'a', u'f', 0xFFFD, u' ', u'a', u'u', u' ', u'l', u'a', u'i', u't', 0}},
      {"two mark bytes only: ANSI", "\xEF\xBB", Utils::kTextAnsi, {0xEF, 0xBB, 0}},
      {"UTF-8 without mark",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       Utils::kTextUtf8,
       {u'G', u'r', 0xFC, 0xDF, u'e', 0, 0, 0}},
      {"UTF-8 without mark above U+FFFF", "\xF0\x9F\x98\x80", Utils::kTextUtf8, {0xD83D, 0xDE00, 0, 0, 0}},
      {"ASCII without mark: ANSI", "ab", Utils::kTextAnsi, {u'a', u'b', 0}},
      {"UTF-8 cut at the end without mark: ANSI", "\xC3", Utils::kTextAnsi, {0xC3, 0}},
      {"UTF-16 LE",
       "\xFF\xFE"
       "a\0b\0"s,
       Utils::kTextUtf16LE,
       {u'a', u'b', 0}},
      {"UTF-16 LE odd length",
       "\xFF\xFE"
       "a\0\xE9"s,
       Utils::kTextUtf16LE,
       {u'a', 0xE9, 0}},
      {"UTF-16 LE mark alone", "\xFF\xFE", Utils::kTextUtf16LE, {0}},
      {"UTF-16 LE surrogates kept", "\xFF\xFE\x3D\xD8\x00\xDE"s, Utils::kTextUtf16LE, {0xD83D, 0xDE00, 0}},
      {"UTF-16 BE", "\xFE\xFF\0a\x20\xAC"s, Utils::kTextUtf16BE, {u'a', 0x20AC, 0}},
      {"UTF-16 BE odd length", "\xFE\xFF\0ab"s, Utils::kTextUtf16BE, {u'a', u'b', 0}},
      {"UTF-16 BE mark alone", "\xFE\xFF", Utils::kTextUtf16BE, {0}},
      {"FF FE EF: LE, not UTF-8", "\xFF\xFE\xEF", Utils::kTextUtf16LE, {0xEF, 0}},
      {"one byte", "\xFF", Utils::kTextAnsi, {0xFF, 0}},
      {"ANSI 1252", "caf\xE9 \x80\x9F", Utils::kTextAnsi, {u'c', u'a', u'f', 0xE9, u' ', 0x20AC, 0x0178, 0}},
      {"NUL in ANSI kept in the array", "a\0b"s, Utils::kTextAnsi, {u'a', 0, u'b', 0}},
  };
  TestSupport::TempFolder folder;
  int n = 0;
  for (const FileCase& c : cases) {
    const std::string path = folder.Write("case" + std::to_string(n++) + ".txt", c.bytes);
    Utils::WideText out = {u'x'};
    EXPECT_EQ(Utils::ReadTextFile(path.c_str(), out, 1), c.kind) << c.what;
    EXPECT_EQ(out, c.kind == Utils::kTextAnsi ? AnsiLayout(c.bytes, c.units) : c.units) << c.what;
  }
}

TEST(TextFile, FailuresLeaveTheOutputEmpty) {
  TestSupport::TempFolder folder;
  const std::string empty = folder.Write("empty.txt", "");
  const std::string small = folder.Write("small.txt", "abc");
  struct {
    std::string path;
    std::int32_t minSize;
  } cases[] = {{empty, 1}, {folder.Path() + "\\missing.txt", 1}, {small, 4}, {folder.Path(), 1}};
  for (const auto& c : cases) {
    Utils::WideText out = {u'x', 0};
    EXPECT_EQ(Utils::ReadTextFile(c.path.c_str(), out, c.minSize), Utils::kTextFailed) << c.path;
    EXPECT_TRUE(out.empty()) << c.path;
  }
  Utils::WideText out;
  EXPECT_EQ(Utils::ReadTextFile(empty.c_str(), out, 0), Utils::kTextAnsi);
  EXPECT_EQ(out, Units{0});
}

// A disclaimer open in an editor that writes to it: the file is read all the same.
TEST(TextFile, ReadsAFileThatIsOpenForWriting) {
  TestSupport::TempFolder folder;
  const std::string path = folder.Write("open.txt", "\xEF\xBB\xBFok");
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Utils::WideText out;
  EXPECT_EQ(Utils::ReadTextFile(path.c_str(), out, 1), Utils::kTextUtf8);
  EXPECT_EQ(out, (Units{u'o', u'k', 0}));
  CloseHandle(writer);
}

// Sparse files of 2 GB and of 4 GB + 5 bytes: the second would read as 5 bytes if the size
// wrapped at 32 bits.
TEST(TextFile, TwoGigabytesOrMoreIsUnreadable) {
  TestSupport::TempFolder folder;
  for (const LONGLONG size : {0x80000000LL, 0x100000005LL}) {
    const std::string path = folder.Path() + "\\big" + std::to_string(size) + ".txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "abcde", 5, &written, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!sized) GTEST_SKIP() << "no room for a sparse file of " << size;
    Utils::WideText out;
    EXPECT_EQ(Utils::ReadTextFile(path.c_str(), out, 1), Utils::kTextFailed) << size;
    EXPECT_TRUE(out.empty());
    DeleteFileA(path.c_str());
  }
}

TEST(TextFile, FixturesOfEveryKindGiveTheSameText) {
  const std::u16string expected =
      u"Confidentiality notice \u2014 Nordwind & S\u00f6hne GmbH\r\nThis message and any attachment are "
      u"confidential. If you are not the intended recipient, please delete it and notify the sender.\r\n"
      u"Registered office: Kaiserstra\u00dfe 12, K\u00f6ln \u2022 Capital: 25 000 \u20ac\r\n";
  const struct {
    const char* name;
    std::int32_t kind;
  } files[] = {{"notice-utf8.txt", Utils::kTextUtf8},
               {"notice-utf16le.txt", Utils::kTextUtf16LE},
               {"notice-utf16be.txt", Utils::kTextUtf16BE},
               {"notice-ansi.txt", Utils::kTextAnsi}};
  for (const auto& f : files) {
    // The ANSI fixture is Western text (AnsiTextFilesFollowTheSystemCodePage reads others).
    if (f.kind == Utils::kTextAnsi && GetACP() != 1252) continue;
    Utils::WideText out;
    EXPECT_EQ(Utils::ReadTextFile(TestSupport::FixturePath(std::string("text\\") + f.name).c_str(), out, 1), f.kind)
        << f.name;
    ASSERT_FALSE(out.empty()) << f.name;
    EXPECT_EQ(out.back(), 0) << f.name;
    EXPECT_EQ(std::u16string(out.data()), expected) << f.name;
  }
}

struct FacetCase {
  const char* what;
  std::string bytes;
  std::size_t room;  // output units available
  std::codecvt_base::result result;
  std::size_t consumed;
  Units units;
};

TEST(TextFile, Utf8Facet) {
  using R = std::codecvt_base;
  const std::vector<FacetCase> cases = {
      {"ASCII", "Az", 8, R::ok, 2, {u'A', u'z'}},
      {"stray continuation bytes", "\x80\xBF", 8, R::ok, 2, {0xFFFD, 0xFFFD}},
      {"two bytes", "\xC3\xA9", 8, R::ok, 2, {0xE9}},
      {"three bytes", "\xE2\x82\xAC", 8, R::ok, 3, {0x20AC}},
      {"U+1F600 as a pair", "\xF0\x9F\x98\x80", 8, R::ok, 4, {0xD83D, 0xDE00}},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 8, R::ok, 4, {0xDBFF, 0xDFFF}},
      // A byte that starts no well-formed sequence is U+FFFD on its own; the next one starts afresh.
      {"past U+10FFFF", "\xF4\x90\x80\x80", 8, R::ok, 4, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"five bytes", "\xF8\x88\x80\x80\x80", 8, R::ok, 5, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"0xFF",
       "\xFF"
       "a",
       8,
       R::ok,
       2,
       {0xFFFD, u'a'}},
      {"lead byte without continuation",
       "\xC3"
       "A",
       8,
       R::ok,
       2,
       {0xFFFD, u'A'}},
      {"overlong form", "\xC0\xAF", 8, R::ok, 2, {0xFFFD, 0xFFFD}},
      {"overlong three bytes", "\xE0\x80\xAF", 8, R::ok, 3, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate",
       "\xED\xA0\x80"
       "x",
       8,
       R::ok,
       4,
       {0xFFFD, 0xFFFD, 0xFFFD, u'x'}},
      {"cut then a new lead",
       "\xE2\x82"
       "a",
       8,
       R::ok,
       3,
       {0xFFFD, 0xFFFD, u'a'}},
      {"cut sequence", "a\xE2\x82", 8, R::partial, 1, {u'a'}},
      {"output full", "abc", 2, R::ok, 2, {u'a', u'b'}},
      {"no room for the pair", "a\xF0\x9F\x98\x80", 2, R::partial, 1, {u'a'}},
      {"empty input", "", 8, R::ok, 0, {}},
  };
  const std::locale locale(std::locale(), new Utils::utf8_conversion);
  const auto& facet = std::use_facet<std::codecvt<char16_t, char, std::mbstate_t>>(locale);
  for (const FacetCase& c : cases) {
    Units out(c.room, u'#');
    std::mbstate_t state{};
    const char* fromNext = nullptr;
    char16_t* toNext = nullptr;
    const auto result = facet.in(state, c.bytes.data(), c.bytes.data() + c.bytes.size(), fromNext, out.data(),
                                 out.data() + out.size(), toNext);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(static_cast<std::size_t>(fromNext - c.bytes.data()), c.consumed) << c.what;
    EXPECT_EQ(Units(out.data(), toNext), c.units) << c.what;
  }
}

// Converting the whole buffer at once gives the units of byte-by-byte conversion on a
// single-byte system code page, and combines double-byte characters on a double-byte one.
TEST(TextFile, AnsiWholeBuffer) {
  CPINFO info = {};
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  if (info.MaxCharSize == 1) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    Units whole(256), single(256);
    EXPECT_EQ(Utils::DecodeAnsiText(all.data(), 256, whole.data(), true), 256u);
    EXPECT_EQ(Utils::DecodeAnsiText(all.data(), 256, single.data(), false), 256u);
    EXPECT_EQ(whole, single);
  }
  if (GetACP() == 1252) {
    Units units(2);
    Utils::DecodeAnsiText("\x80\xE9", 2, units.data());
    EXPECT_EQ(units, (Units{0x20AC, 0xE9}));
  }
  if (GetACP() == 932) {
    // "Japanese text" in Shift-JIS: the pairs become one character each.
    Utils::WideText out;
    EXPECT_EQ(Utils::DecodeTextFile("\x93\xfa\x96\x7b"
                                    "a\x83\x5c",
                                    7, out),
              Utils::kTextAnsi);
    EXPECT_EQ(std::u16string(out.data()), u"\u65E5\u672Ca\u30BD");
  }
}

}  // namespace
