// RTF to plain text: tables of (RTF bytes, text bytes), run from a buffer that ends at an
// inaccessible page so that any read past the count faults.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/TestSupport.h"
#include "text/RtfToText.h"

namespace {

using namespace std::string_literals;

// The bytes of s placed to end exactly at a PAGE_NOACCESS page.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& s) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const SIZE_T page = info.dwPageSize;
    const SIZE_T dataPages = (s.size() + page - 1) / page + 1;
    m_base = static_cast<char*>(VirtualAlloc(nullptr, (dataPages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(m_base + dataPages * page, page, PAGE_NOACCESS, &old);
    m_data = m_base + dataPages * page - s.size();
    s.copy(m_data, s.size());
    m_size = static_cast<std::uint32_t>(s.size());
  }
  ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const char* data() const { return m_data; }
  std::uint32_t size() const { return m_size; }

 private:
  char* m_base = nullptr;
  char* m_data = nullptr;
  std::uint32_t m_size = 0;
};

// Converts into a string that holds stale text, so that emptying it is checked too.
std::string Convert(const std::string& rtf, std::int32_t* result = nullptr) {
  GuardedBytes bytes(rtf);
  std::string out = "stale";
  const std::int32_t r = Utils::GetTextFromRTF(bytes.data(), bytes.size(), out);
  EXPECT_EQ(r, static_cast<std::int32_t>(out.size())) << rtf;
  EXPECT_EQ(out.find('\0'), std::string::npos) << rtf;
  if (result) *result = r;
  return out;
}

struct Case {
  const char* what;
  std::string rtf;
  std::string text;
};

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Convert(c.rtf), c.text) << c.what << ": " << c.rtf;
}

TEST(RtfToText, TextAndMarks) {
  RunTable({
      {"font table skipped", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}Hello\par World})", "Hello\r\nWorld"},
      {"\\* destination skipped", R"({\rtf1{\*\generator Writer;}Text})", "Text"},
      {"after the document", R"({\rtf1 a}b)", "a"},
      {"no closing brace", R"({\rtf1 abc)", "abc"},
      {"word at the very end", R"({\rtf1 a\par)", "a\r\n"},
      {"marks", R"({\rtf1 a\tab b\cell c\row d\line e\~f\\\{\}})", "a\tb c\r\nd\r\ne\xA0" "f\\{}"},
      {"raw control bytes dropped", "{\\rtf1 a\r\nb\tc\0d\x1F}"s, "abcd"},
      {"high bytes copied", "{\\rtf1 \x80\xE9\xFF}", "\x80\xE9\xFF"},
      {"hex bytes", R"({\rtf1 \'e9\'C9\'00\'41})", "\xE9\xC9" "A"},
      {"other words, parameters, one space", R"({\rtf1\b1 bold\b0  x\fs-24y\pard;z})", "bold xy;z"},
      {"group of an unknown word is text", R"({\rtf1{\field{\fldrslt link}}})", "link"},
      {"* with letters is an ordinary word", R"({\rtf1{\*foo x}y})", "xy"},
      {"text before the first group", R"(ab{\rtf1 c})", "abc"},
      {"parameter wraps at 32 bits", R"({\rtf1\uc0\u4294967361})", "A"},
  });
}

// Control symbols that are not letters consume only themselves; a backslash before a line end
// is a paragraph mark; an extra closing brace ends the text.
TEST(RtfToText, ControlSymbolsAndStrayBraces) {
  RunTable({
      {"optional hyphen", R"({\rtf1 hy\-phen})", "hyphen"},
      {"non-breaking hyphen", R"({\rtf1 non\_breaking})", "non-breaking"},
      {"index and formula symbols", R"({\rtf1 a\:b\|c})", "abc"},
      {"digit symbol", R"({\rtf1 a\12b})", "a2b"},
      {"high byte symbol", "{\\rtf1 a\\\xE9z}", "az"},
      {"NUL symbol", "{\\rtf1 a\\\0z}"s, "az"},
      {"symbol before a delimiter", R"({\rtf1 a\-\par})", "a\r\n"},
      {"symbol as the last bytes", R"({\rtf1 a\-)", "a"},
      {"backslash LF", "{\\rtf1 a\\\nb}", "a\r\nb"},
      {"backslash CR", "{\\rtf1 a\\\rb}", "a\r\nb"},
      {"backslash CR LF once", "{\\rtf1 a\\\r\nb}", "a\r\nb"},
      {"backslash LF then raw LF", "{\\rtf1 a\\\n\nb}", "a\r\nb"},
      {"backslash LF in a skipped group", "{\\rtf1{\\info a\\\n}b}", "b"},
      {"brace at depth 0 first", "}abc", ""},
      {"brace at depth 0 later", "ab}cd{e}", "ab"},
  });
}

TEST(RtfToText, FailuresEmptyTheResult) {
  const std::vector<std::string> inputs = {
      R"({\rtf1 abc\)",                      // lone backslash at the end
      R"({\rtf1 a\'4g})",                    // bad hex digit
      R"({\rtf1 a\'4)",                      // end inside \'hh
      R"({\rtf1 a\')",                       // end after the apostrophe
      R"({\rtf1 a{\*\x \'zz}b})",            // digits are checked in a skipped destination
      R"({\rtf1 a\bin10 abc})",              // \bin past the end
      R"({\rtf1 a\bin-1 abc})",              // negative \bin is a huge count
      R"({\rtf1 a\bin abc})",                // \bin without digits (-1)
      R"({\rtf1 a\u8364)",                   // replacement missing at the end
      R"({\rtf1\uc a\u65 and the rest...})", // \uc without digits never runs out
      R"({\rtf1 \u65\)",                     // replacement skip reaches a lone backslash
  };
  for (const std::string& rtf : inputs) {
    std::int32_t r = -1;
    EXPECT_EQ(Convert(rtf, &r), "") << rtf;
    EXPECT_EQ(r, 0) << rtf;
  }
}

TEST(RtfToText, FailureTexts) {
  auto what = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no exception";
  };
  EXPECT_EQ(what([] { Utils::GetHexValue('g'); }), "Utils::GetHexValue : invalid hex symbol");
  EXPECT_EQ(what([] { Utils::GetHexValue('\0'); }), "Utils::GetHexValue : invalid hex symbol");
  EXPECT_EQ(what([] { Utils::GetDecValue('a'); }), "Utils::GetDecValue : invalid decimal symbol");
  EXPECT_EQ(what([] { Utils::GetDecValue('/'); }), "Utils::GetDecValue : invalid decimal symbol");
  EXPECT_EQ(what([] {
              Utils::Pos pos("ab", 2);
              pos.Inc(0);
              pos.Inc(2);
              pos.Inc(0);
              EXPECT_EQ(pos.Cur(), '\0');
              pos.Inc(1);
            }),
            "Utils::GetTextFromRTFImpl, Pos::Inc, end of RTF file!");

  const std::string hex = "0123456789ABCDEFabcdef";
  for (std::size_t i = 0; i < hex.size(); ++i)
    EXPECT_EQ(Utils::GetHexValue(hex[i]), i < 16 ? i : i - 6) << hex[i];
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(Utils::GetDecValue(c), c - '0');
}

TEST(RtfToText, UnicodeAndSkipCounts) {
  RunTable({
      {"default count drops one", R"({\rtf1 \u8364?x})", "\x80x"},
      {"uc0 drops none", R"({\rtf1\uc0 \u8364?})", "\x80?"},
      {"uc2 with a hex unit", R"({\rtf1\uc2 \u8364\'80?x})", "\x80x"},
      {"count ends with its group", R"({\rtf1{\uc2 \u8364??}\u8364??})", "\x80\x80?"},
      {"count inherited by nested groups", R"({\rtf1\uc2{{\u65xy}}z})", "Az"},
      {"count set deep, restored outside", R"({\rtf1{{{\uc0\u65}\u66?}\u67?}\u68?})", "ABCD"},
      {"negative parameter", R"({\rtf1\uc0\u-3913})", "?"},  // U+F0B7: not in 1252
      {"character the code page lacks", R"({\rtf1 \u20013?x})", "?x"},
      // The default character, never a best-fit look-alike that changes the meaning.
      {"less-or-equal is no equals sign", R"({\rtf1 Limit \u8804? 5})", "Limit ? 5"},
      {"infinity is no eight", R"({\rtf1 \u8734?})", "?"},
      {"A with macron is no A", R"({\rtf1 \u256?})", "?"},
      {"l with stroke is no l", R"({\rtf1 \u322?})", "?"},
      {"U+0000 gives nothing", R"({\rtf1 \u0?x})", "x"},
      {"word as a unit, its space stays", R"({\rtf1 \u65\b x})", "A x"},
      {"word with parameter as a unit", R"({\rtf1 \u65\f-12 x})", "A x"},
      {"escaped brace as a unit", R"({\rtf1 \u65\{x})", "Ax"},
      {"other symbol: next byte is the unit", R"({\rtf1 \u65\-xy})", "Axy"},
      {"brace counts as a unit", R"({\rtf1{\u65}x})", "Ax"},
      {"switched off: no skip", R"({\rtf1{\*\x \u65 ab}c})", "c"},
  });
}

// Quotes, dashes and the bullet of word processors are characters of the code page (1252
// here); page and section breaks are line ends. Each takes a parameter and a delimiter.
TEST(RtfToText, TypographicWordsAndBreaks) {
  RunTable({
      {"right quote", R"({\rtf1 Don\rquote t})", "Don\x92t"},
      {"left quote", R"({\rtf1 \lquote x})", "\x91x"},
      {"double quotes", R"({\rtf1 \ldblquote q\rdblquote })", "\x93q\x94"},
      {"en dash", R"({\rtf1 2020\endash 2024})", "2020\x96" "2024"},
      {"em dash", R"({\rtf1 a\emdash b})", "a\x97" "b"},
      {"bullet", R"({\rtf1 \bullet\tab item})", "\x95\titem"},
      {"page break", R"({\rtf1 one\page two})", "one\r\ntwo"},
      {"section break", R"({\rtf1 one\sect two})", "one\r\ntwo"},
      {"parameter and delimiter consumed", R"({\rtf1 a\rquote-12 b\page3 c})", "a\x92" "b\r\nc"},
      {"nothing while skipping", R"({\rtf1{\*\x \rquote\emdash\bullet\page\sect}y})", "y"},
      {"nothing in a header", R"({\rtf1{\header \lquote\page}y})", "y"},
      {"longer words are other words", R"({\rtf1 a\sectd\pagebb\bulletx\rquotes b})", "ab"},
      {"as a replacement unit, nothing", R"({\rtf1 \u65\rquote x})", "A x"},
  });
}

TEST(RtfToText, FieldInstructionsAreNoText) {
  RunTable({
      {"hyperlink without *", R"({\rtf1{\field{\fldinst HYPERLINK "https://example.com"}{\fldrslt Example}}})",
       "Example"},
      {"short form", R"({\rtf1{\field{\fldinst HYPERLINK "x"}{\fldrslt Example}}})", "Example"},
      {"with *", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 3}}})", "3"},
      {"groups inside the instruction", R"({\rtf1 a{\field{\fldinst {\b HYPERLINK} "x"\par}{\fldrslt b}}c})", "abc"},
  });
}

TEST(RtfToText, Destinations) {
  RunTable({
      {"skip word in the outermost group", R"({\rtf1 \info Top{\b x}more})", "Topmore"},
      {"\\* in the outermost group", R"({\rtf1 \*\x a{b}c})", "ac"},
      {"word in mid group", R"({\rtf1{a\pict b}c})", "ac"},
      {"nested groups inside a skipped one", R"({\rtf1{\info{\title T}{\*\x y}z}after})", "after"},
      {"marks inside skipped", R"({\rtf1{\footnote x\par\line\row\tab\cell\~\'41}y})", "y"},
      {"tables in a row", R"({\rtf1{\stylesheet{\s0 Normal;}{\s1 H;}}{\colortbl;\red0;}Text})", "Text"},
      {"skipping ends with its group", R"({\rtf1{a{\pict x}b}c})", "abc"},
  });
  for (const char* name : {"header", "footer", "headerf", "headerl", "headerr", "footerf", "footerl", "footerr",
                           "fonttbl", "colortbl", "stylesheet", "footnote", "pict", "info", "fldinst", "*"}) {
    const std::string rtf = std::string("{\\rtf1{\\") + name + " Page\\par{x}}Body}";
    EXPECT_EQ(Convert(rtf), "Body") << rtf;
  }
}

TEST(RtfToText, BinaryData) {
  RunTable({
      {"braces in raw data", R"({\rtf1{\bin3 {}}x})", "x"},
      {"\\bin0", R"({\rtf1 a\bin0 b})", "ab"},
      {"raw data unread", R"({\rtf1{\pict\bin4 \'zz}after})", "after"},
      {"raw data in the text", "{\\rtf1 a\\bin2 \\\0b}"s, "ab"},
  });
}

TEST(RtfToText, DeepNesting) {
  const std::size_t depth = 100000;
  const std::string open(depth, '{'), close(depth, '}');
  EXPECT_EQ(Convert(open + "x" + close + "y"), "x");
  EXPECT_EQ(Convert(open + "x"), "x");
  std::string counts;
  for (std::size_t i = 0; i < depth; ++i) counts += i % 2 ? "{\\uc0" : "{\\uc2";
  EXPECT_EQ(Convert("{\\rtf1" + counts + "\\u65x" + close), "Ax");
  EXPECT_EQ(Convert("{\\rtf1{\\pict" + open + "x" + close + "}y}"), "y");
}

TEST(RtfToText, MailBodyFixture) {
  auto read = [](const std::string& name) {
    std::ifstream in(TestSupport::FixturePath("text\\" + name), std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(Convert(read("notice.rtf")), read("notice.rtf.expected"));
}

}  // namespace
