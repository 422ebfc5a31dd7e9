// RTF to plain text: tables of (RTF bytes, UTF-16 text), run from a buffer that ends at an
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
std::u16string Convert(const std::string& rtf, std::int32_t* result = nullptr) {
  GuardedBytes bytes(rtf);
  std::u16string out = u"stale";
  const std::int32_t r = Utils::GetTextFromRTF(bytes.data(), bytes.size(), out);
  EXPECT_EQ(r, static_cast<std::int32_t>(out.size())) << rtf;
  EXPECT_EQ(out.find(u'\0'), std::u16string::npos) << rtf;
  if (result) *result = r;
  return out;
}

std::string Utf8(const std::u16string& text) {
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int n = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct Case {
  const char* what;
  std::string rtf;
  std::u16string text;
};

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Utf8(Convert(c.rtf)), Utf8(c.text)) << c.what << ": " << c.rtf;
}

TEST(RtfToText, TextAndMarks) {
  RunTable({
      {"font table skipped", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}Hello\par World})", u"Hello\r\nWorld"},
      {"\\* destination skipped", R"({\rtf1{\*\generator Writer;}Text})", u"Text"},
      {"after the document", R"({\rtf1 a}b)", u"a"},
      {"no closing brace", R"({\rtf1 abc)", u"abc"},
      {"word at the very end", R"({\rtf1 a\par)", u"a\r\n"},
      {"marks", R"({\rtf1 a\tab b\cell c\row d\line e\~f\\\{\}})", u"a\tb c\r\nd\r\ne\u00A0f\\{}"},
      {"raw control bytes dropped", "{\\rtf1 a\r\nb\tc\0d\x1F}"s, u"abcd"},
      {"high bytes through the code page", "{\\rtf1\\ansicpg1252 \x80\xE9\xFF}", u"\u20AC\u00E9\u00FF"},
      {"hex bytes", R"({\rtf1\ansicpg1252 \'e9\'C9\'00\'41})", u"\u00E9\u00C9A"},
      {"other words, parameters, one space", R"({\rtf1\b1 bold\b0  x\fs-24y\pard;z})", u"bold xy;z"},
      {"group of an unknown word is text", R"({\rtf1{\field{\fldrslt link}}})", u"link"},
      {"* with letters is an ordinary word", R"({\rtf1{\*foo x}y})", u"xy"},
      {"text before the first group", R"(ab{\rtf1 c})", u"abc"},
      {"parameter wraps at 32 bits", R"({\rtf1\uc0\u4294967361})", u"A"},
  });
}

// Control symbols that are not letters consume only themselves; a backslash before a line end
// is a paragraph mark; an extra closing brace ends the text.
TEST(RtfToText, ControlSymbolsAndStrayBraces) {
  RunTable({
      {"optional hyphen", R"({\rtf1 hy\-phen})", u"hyphen"},
      {"non-breaking hyphen", R"({\rtf1 non\_breaking})", u"non-breaking"},
      {"index and formula symbols", R"({\rtf1 a\:b\|c})", u"abc"},
      {"digit symbol", R"({\rtf1 a\12b})", u"a2b"},
      {"high byte symbol", "{\\rtf1 a\\\xE9z}", u"az"},
      {"NUL symbol", "{\\rtf1 a\\\0z}"s, u"az"},
      {"symbol before a delimiter", R"({\rtf1 a\-\par})", u"a\r\n"},
      {"symbol as the last bytes", R"({\rtf1 a\-)", u"a"},
      {"backslash LF", "{\\rtf1 a\\\nb}", u"a\r\nb"},
      {"backslash CR", "{\\rtf1 a\\\rb}", u"a\r\nb"},
      {"backslash CR LF once", "{\\rtf1 a\\\r\nb}", u"a\r\nb"},
      {"backslash LF then raw LF", "{\\rtf1 a\\\n\nb}", u"a\r\nb"},
      {"backslash LF in a skipped group", "{\\rtf1{\\info a\\\n}b}", u"b"},
      {"brace at depth 0 first", "}abc", u""},
      {"brace at depth 0 later", "ab}cd{e}", u"ab"},
  });
}

TEST(RtfToText, FailuresEmptyTheResult) {
  const std::vector<std::string> inputs = {
      R"({\rtf1 abc\)",                       // lone backslash at the end
      R"({\rtf1 a\'4g})",                     // bad hex digit
      R"({\rtf1 a\'4)",                       // end inside \'hh
      R"({\rtf1 a\')",                        // end after the apostrophe
      R"({\rtf1 a{\*\x \'zz}b})",             // digits are checked in a skipped destination
      R"({\rtf1 a\bin10 abc})",               // \bin past the end
      R"({\rtf1 a\bin-1 abc})",               // negative \bin is a huge count
      R"({\rtf1 a\bin abc})",                 // \bin without digits (-1)
      R"({\rtf1 a\u8364)",                    // replacement missing at the end
      R"({\rtf1\uc a\u65 and the rest...})",  // \uc without digits never runs out
      R"({\rtf1 \u65\)",                      // replacement skip reaches a lone backslash
  };
  for (const std::string& rtf : inputs) {
    std::int32_t r = -1;
    EXPECT_EQ(Convert(rtf, &r), u"") << rtf;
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
  for (std::size_t i = 0; i < hex.size(); ++i) EXPECT_EQ(Utils::GetHexValue(hex[i]), i < 16 ? i : i - 6) << hex[i];
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(Utils::GetDecValue(c), c - '0');
}

// \uN gives its own unit, whatever the code pages hold; the replacement units after it are
// skipped by the \uc count of the group.
TEST(RtfToText, UnicodeAndSkipCounts) {
  RunTable({
      {"default count drops one", R"({\rtf1 \u8364?x})", u"\u20ACx"},
      {"uc0 drops none", R"({\rtf1\uc0 \u8364?})", u"\u20AC?"},
      {"uc2 with a hex unit", R"({\rtf1\uc2 \u8364\'80?x})", u"\u20ACx"},
      {"uc2 over a double-byte replacement", R"({\rtf1\uc2 \u26085\'93\'fa\u26412\'96\'7b})", u"\u65E5\u672C"},
      {"count ends with its group", R"({\rtf1{\uc2 \u8364??}\u8364??})", u"\u20AC\u20AC?"},
      {"count inherited by nested groups", R"({\rtf1\uc2{{\u65xy}}z})", u"Az"},
      {"count set deep, restored outside", R"({\rtf1{{{\uc0\u65}\u66?}\u67?}\u68?})", u"ABCD"},
      {"negative parameter", R"({\rtf1\uc0\u-3913})", u"\uF0B7"},
      {"character no ANSI code page holds", R"({\rtf1 \u20013?x})", u"\u4E2Dx"},
      {"less-or-equal stays itself", R"({\rtf1 Limit \u8804? 5})", u"Limit \u2264 5"},
      {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?!})", u"\U0001F600!"},
      {"high surrogate alone", R"({\rtf1 \u-10179?x})", u"\uFFFDx"},
      {"low surrogate alone", R"({\rtf1 x\u-8704?})", u"x\uFFFD"},
      {"U+0000 gives nothing", R"({\rtf1 \u0?x})", u"x"},
      {"word as a unit, its space stays", R"({\rtf1 \u65\b x})", u"A x"},
      {"word with parameter as a unit", R"({\rtf1 \u65\f-12 x})", u"A x"},
      {"escaped brace as a unit", R"({\rtf1 \u65\{x})", u"Ax"},
      {"other symbol: next byte is the unit", R"({\rtf1 \u65\-xy})", u"Axy"},
      {"brace counts as a unit", R"({\rtf1{\u65}x})", u"Ax"},
      {"switched off: no skip", R"({\rtf1{\*\x \u65 ab}c})", u"c"},
  });
}

// Quotes, dashes, the bullet and the special spaces of word processors are their own
// characters; page, section and column breaks are line ends.
TEST(RtfToText, TypographicWordsSpacesAndBreaks) {
  RunTable({
      {"right quote", R"({\rtf1 Don\rquote t})", u"Don\u2019t"},
      {"left quote", R"({\rtf1 \lquote x})", u"\u2018x"},
      {"double quotes", R"({\rtf1 \ldblquote q\rdblquote })", u"\u201Cq\u201D"},
      {"en dash", R"({\rtf1 2020\endash 2024})", u"2020\u20132024"},
      {"em dash", R"({\rtf1 a\emdash b})", u"a\u2014b"},
      {"bullet", R"({\rtf1 \bullet\tab item})", u"\u2022\titem"},
      {"em, en and quarter-em space", R"({\rtf1 a\emspace b\enspace c\qmspace d})", u"a\u2003b\u2002c\u2005d"},
      {"special spaces as \\u", R"({\rtf1 a\u8195?b\u8194?c\u8201?d\u8199?e})", u"a\u2003b\u2002c\u2009d\u2007e"},
      {"page break", R"({\rtf1 one\page two})", u"one\r\ntwo"},
      {"section break", R"({\rtf1 one\sect two})", u"one\r\ntwo"},
      {"column break", R"({\rtf1 one\column two})", u"one\r\ntwo"},
      {"parameter and delimiter consumed", R"({\rtf1 a\rquote-12 b\page3 c})", u"a\u2019b\r\nc"},
      {"nothing while skipping", R"({\rtf1{\*\x \rquote\emdash\bullet\page\sect\emspace}y})", u"y"},
      {"nothing in a header", R"({\rtf1{\header \lquote\page}y})", u"y"},
      {"longer words are other words", R"({\rtf1 a\sectd\pagebb\bulletx\rquotes\columns b})", u"ab"},
      {"as a replacement unit, nothing", R"({\rtf1 \u65\rquote x})", u"A x"},
  });
}

// \'hh reads in the code page of the font in force (its \cpg, else its \fcharset), else in the
// document's \ansicpg; double-byte characters take their lead and trail byte together.
TEST(RtfToText, CodePages) {
  const std::string fonts =
      R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}{\f2\fcharset128 MS Gothic;})"
      R"({\f3\fcharset134 SimSun;}{\f4\fcharset1 Default;}{\f5\fcharset238 Arial CE;}{\f6\fcharset161 Arial Greek;})"
      R"({\f7\fcharset129 Gulim;}{\f8\fcharset136 MingLiU;}{\f9\fcharset0\cpg1251 Cpg;}{\f10\fcharset77 Mac;}})";
  RunTable({
      {"\\ansicpg1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"charset 204 in a Western document", "{\\rtf1\\ansicpg1252" + fonts + R"(\f1 \'cf\'f0\f0 \'e9})",
       u"\u041F\u0440\u00E9"},
      {"charset 238", "{\\rtf1\\ansicpg1252" + fonts + R"(\f5 \'a3\'f3d\'9f})", u"\u0141\u00F3d\u017A"},
      {"charset 161", "{\\rtf1\\ansicpg1252" + fonts + R"(\f6 \'c1\'e8\'de\'ed\'e1})", u"\u0391\u03B8\u03AE\u03BD\u03B1"},
      {"charset 1 takes \\ansicpg", "{\\rtf1\\ansicpg1251" + fonts + R"(\f4 \'cf})", u"\u041F"},
      {"unknown charset takes \\ansicpg", "{\\rtf1\\ansicpg1251" + fonts + R"(\f10 \'cf})", u"\u041F"},
      {"\\cpg before the charset", "{\\rtf1\\ansicpg1252" + fonts + R"(\f9 \'cf})", u"\u041F"},
      {"font of the group only", "{\\rtf1\\ansicpg1252" + fonts + R"({\f1 \'cf}\'cf})", u"\u041F\u00CF"},
      {"\\plain back to the default font", "{\\rtf1\\ansicpg1252\\deff1" + fonts + R"(\f0 \'cf\plain \'cf})",
       u"\u00CF\u041F"},
      {"undefined font: the document's code page", "{\\rtf1\\ansicpg1251" + fonts + R"(\f99 \'cf})", u"\u041F"},
      {"Japanese pairs", "{\\rtf1\\ansicpg1252" + fonts + R"(\f2 \'93\'fa\'96\'7b\'8c\'ea})", u"\u65E5\u672C\u8A9E"},
      {"\\ansicpg932", R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", u"\u65E5\u672C"},
      {"trail byte as text", "{\\rtf1\\ansicpg932 \\'83e\\'83X}", u"\u30C6\u30B9"},
      {"trail byte as escaped backslash", R"({\rtf1\ansicpg932 \'83\'5c\'83\\})", u"\u30BD\u30BD"},
      {"single-byte katakana", R"({\rtf1\ansicpg932 \'b1})", u"\uFF71"},
      {"lead byte without trail", R"({\rtf1\ansicpg932 \'93\par x})", u"\uFFFD\r\nx"},
      {"lead byte at the end", R"({\rtf1\ansicpg932 x\'93})", u"x\uFFFD"},
      {"Chinese (936)", "{\\rtf1\\ansicpg1252" + fonts + R"(\f3 \'d6\'d0\'ce\'c4})", u"\u4E2D\u6587"},
      {"Korean (949)", "{\\rtf1\\ansicpg1252" + fonts + R"(\f7 \'c7\'d1\'b1\'b9})", u"\uD55C\uAD6D"},
      {"Traditional Chinese (950)", "{\\rtf1\\ansicpg1252" + fonts + R"(\f8 \'a4\'a4\'a4\'e5})", u"\u4E2D\u6587"},
      {"unknown \\ansicpg: the system's", R"({\rtf1\ansicpg4321 A})", u"A"},
      {"\\uN beside pairs", R"({\rtf1\ansicpg932\uc1 \u26085?\'96\'7b})", u"\u65E5\u672C"},
  });
}

// Without \ansicpg or a font, \'hh reads in the system code page: a double-byte one takes its
// pairs, and UTF-8, which has no character of one byte beyond ASCII, leaves it to 1252.
TEST(RtfToText, SystemCodePageWithoutAnsicpg) {
  switch (GetACP()) {
    case 932: EXPECT_EQ(Convert(R"({\rtf1\ansi \'83\'65\'e9})"), u"\u30C6\uFFFD"); break;
    case CP_UTF8: EXPECT_EQ(Convert(R"({\rtf1\ansi \'e9})"), u"\u00E9"); break;
    default: {
      const char byte = '\xE9';
      wchar_t unit = 0;
      ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &unit, 1), 1)
          << "a single-byte code page where 0xE9 is a character";
      EXPECT_EQ(Convert(R"({\rtf1\ansi \'e9})"), std::u16string(1, static_cast<char16_t>(unit)));
    }
  }
}

// What the symbol fonts show: Symbol's characters, and bullets for Wingdings.
TEST(RtfToText, SymbolFonts) {
  const std::string fonts =
      R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fnil\fcharset2 Symbol;})"
      R"({\f2\fnil\fcharset2 Wingdings;}{\f3\fnil\fcharset2{\*\panose 05000000000000000000}Wingdings;}})";
  RunTable({
      {"Symbol bullet", "{\\rtf1" + fonts + R"({\pntext\f1\'b7\tab}Item})", u"\u2022\tItem"},
      {"Symbol signs", "{\\rtf1" + fonts + R"(\f1 \'a3\'b3\'b9\'b1\'d3\'e2\'e4\'a5\'ae})",
       u"\u2264\u2265\u2260\u00B1\u00A9\u00AE\u2122\u221E\u2192"},
      {"Symbol Greek from \\'hh", "{\\rtf1" + fonts + R"(\f1 \'e5})", u"\u2211"},
      {"Symbol private use as \\u", "{\\rtf1" + fonts + R"(\f1 \u-3913?\u61603?)", u"\u2022\u2264"},
      {"ASCII in Symbol stays", "{\\rtf1" + fonts + R"(\f1 a1)", u"a1"},
      {"private use outside a symbol font stays", "{\\rtf1" + fonts + R"(\f0 \u-3913?)", u"\uF0B7"},
      {"Wingdings bullet", "{\\rtf1" + fonts + R"({\listtext\f2\'a7\tab}Item})", u"\u2022\tItem"},
      {"Wingdings letter bullet", "{\\rtf1" + fonts + R"({\listtext\f2 q\tab}Item})", u"\u2022\tItem"},
      {"Wingdings as \\u", "{\\rtf1" + fonts + R"({\f2\u-3929?}x})", u"\u2022x"},
      {"name after a nested group", "{\\rtf1" + fonts + R"({\f3\'d8}x})", u"\u2022x"},
      {"back to text after the group", "{\\rtf1" + fonts + R"({\f2\'fc} done})", u"\u2022 done"},
  });
}

// What the reader does not see: hidden text, tracked deletions, other readers' text.
TEST(RtfToText, HiddenAndDeletedText) {
  RunTable({
      {"hidden group", R"({\rtf1 Price{\v  do not mention the 10% discount} on request.})", u"Price on request."},
      {"\\v to \\v0", R"({\rtf1 a\v hidden\v0 b})", u"ab"},
      {"hidden ends with its group", R"({\rtf1{\v x}y{{\v z}}w})", u"yw"},
      {"hidden marks", R"({\rtf1 a{\v \par\tab\u8364?\'41}b})", u"ab"},
      {"\\plain ends hidden", R"({\rtf1\v x\plain y})", u"y"},
      {"\\v1 is hidden", R"({\rtf1 a\v1 b\v0 c})", u"ac"},
      {"deleted group", R"({\rtf1 This offer is {\deleted not }binding.})", u"This offer is binding."},
      {"\\deleted to \\deleted0", R"({\rtf1 a\deleted\revauthdel1 old\deleted0 b})", u"ab"},
      {"insertions stay", R"({\rtf1 This offer is {\revised\revauth1 now }binding.})", u"This offer is now binding."},
      {"hidden at the outermost level", R"({\rtf1\v secret})", u""},
      {"hidden hyperlink", R"({\rtf1 a{\v{\field{\*\fldinst HYPERLINK "https://x.example"}{\fldrslt t}}}b})", u"ab"},
  });
}

// Nested tables read like tables; the text for readers without nested tables is left out.
TEST(RtfToText, NestedTables) {
  RunTable({
      {"nested cells and rows",
       R"({\rtf1 A\cell {B1\nestcell B2\nestcell{\*\nesttableprops\nestrow}{\nonesttables B1 B2\par}\nestrow}\cell\row})",
       u"A B1 B2 \r\n \r\n"},
      {"\\nestcell is \\cell", R"({\rtf1 a\nestcell b\cell c})", u"a b c"},
      {"\\nestrow is \\row", R"({\rtf1 a\nestrow b\row c})", u"a\r\nb\r\nc"},
  });
}

// A link says where it goes when its text does not; other fields give their result only.
TEST(RtfToText, Fields) {
  RunTable({
      {"hyperlink with other text",
       R"({\rtf1 see our {\field{\*\fldinst{HYPERLINK "https://example.com/privacy"}}{\fldrslt{\ul privacy notice}}}.})",
       u"see our privacy notice <https://example.com/privacy>."},
      {"hyperlink without *", R"({\rtf1{\field{\fldinst HYPERLINK "https://example.com"}{\fldrslt Example}}})",
       u"Example <https://example.com>"},
      {"text equal to the target",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "https://example.com"}{\fldrslt https://example.com}}})",
       u"https://example.com"},
      {"spaces around equal text",
       R"({\rtf1{\field{\*\fldinst HYPERLINK https://e.example }{\fldrslt  https://e.example }}})", u" https://e.example "},
      {"switches before the target", R"({\rtf1{\field{\*\fldinst HYPERLINK \\o "tip" "mailto:a@b.example"}{\fldrslt Mail}}})",
       u"Mail <mailto:a@b.example>"},
      {"link inside the document", R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "_Toc1"}{\fldrslt Chapter}}})", u"Chapter"},
      {"lower-case keyword", R"({\rtf1{\field{\*\fldinst hyperlink "x.example"}{\fldrslt X}}})", u"X <x.example>"},
      {"other field", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 3}}})", u"3"},
      {"control bytes in the target", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"a\0b\tc\"}{\\fldrslt T}}}"s, u"T <abc>"},
      {"word that only starts like it", R"({\rtf1{\field{\*\fldinst HYPERLINKS "x"}{\fldrslt X}}})", u"X"},
      {"groups inside the instruction", R"({\rtf1 a{\field{\fldinst {\b HYPERLINK} "x"\par}{\fldrslt b}}c})", u"ab <x>c"},
      {"empty result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x.example"}{\fldrslt }}})", u"<x.example>"},
      {"hidden result", R"({\rtf1 a{\field{\*\fldinst HYPERLINK "x"}{\fldrslt {\v hidden}}}b})", u"ab"},
      {"deleted result", R"({\rtf1 a{\field{\*\fldinst HYPERLINK "x"}{\fldrslt \deleted old}}b})", u"ab"},
      {"partly hidden result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt Go{\v  now}}}})", u"Go <x>"},
      {"no result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x.example"}}{\field{\*\fldinst PAGE}{\fldrslt 2}}})", u"2"},
      {"two links", R"({\rtf1{\field{\*\fldinst HYPERLINK "a"}{\fldrslt A}} {\field{\*\fldinst HYPERLINK "b"}{\fldrslt B}}})",
       u"A <a> B <b>"},
  });
}

TEST(RtfToText, Destinations) {
  RunTable({
      {"skip word in the outermost group", R"({\rtf1 \info Top{\b x}more})", u"Topmore"},
      {"\\* in the outermost group", R"({\rtf1 \*\x a{b}c})", u"ac"},
      {"word in mid group", R"({\rtf1{a\pict b}c})", u"ac"},
      {"nested groups inside a skipped one", R"({\rtf1{\info{\title T}{\*\x y}z}after})", u"after"},
      {"marks inside skipped", R"({\rtf1{\footnote x\par\line\row\tab\cell\~\'41}y})", u"y"},
      {"tables in a row", R"({\rtf1{\stylesheet{\s0 Normal;}{\s1 H;}}{\colortbl;\red0;}Text})", u"Text"},
      {"skipping ends with its group", R"({\rtf1{a{\pict x}b}c})", u"abc"},
  });
  for (const char* name : {"header", "footer", "headerf", "headerl", "headerr", "footerf", "footerl", "footerr", "fonttbl",
                           "colortbl", "stylesheet", "footnote", "pict", "info", "fldinst", "nonesttables", "*"}) {
    const std::string rtf = std::string("{\\rtf1{\\") + name + " Page\\par{x}}Body}";
    EXPECT_EQ(Convert(rtf), u"Body") << rtf;
  }
  // Skipped runs of every length up to a few scan blocks, ended by each delimiter, and one that
  // the end of the input cuts off.
  for (std::size_t n = 0; n < 70; ++n) {
    const std::string hex(n, 'a');
    EXPECT_EQ(Convert("{\\rtf1{\\pict " + hex + "}x}"), u"x") << n;
    EXPECT_EQ(Convert("{\\rtf1{\\pict " + hex + "{" + hex + "}" + hex + "\\bin1 }}x}"), u"x") << n;
    EXPECT_EQ(Convert("{\\rtf1 y{\\pict " + hex), u"y") << n;
  }
}

TEST(RtfToText, BinaryData) {
  RunTable({
      {"braces in raw data", R"({\rtf1{\bin3 {}}x})", u"x"},
      {"\\bin0", R"({\rtf1 a\bin0 b})", u"ab"},
      {"raw data unread", R"({\rtf1{\pict\bin4 \'zz}after})", u"after"},
      {"raw data in the text", "{\\rtf1 a\\bin2 \\\0b}"s, u"ab"},
  });
}

TEST(RtfToText, DeepNesting) {
  const std::size_t depth = 100000;
  const std::string open(depth, '{'), close(depth, '}');
  EXPECT_EQ(Convert(open + "x" + close + "y"), u"x");
  EXPECT_EQ(Convert(open + "x"), u"x");
  std::string counts;
  for (std::size_t i = 0; i < depth; ++i) counts += i % 2 ? "{\\uc0" : "{\\uc2";
  EXPECT_EQ(Convert("{\\rtf1" + counts + "\\u65x" + close), u"Ax");
  std::string hidden;
  for (std::size_t i = 0; i < depth; ++i) hidden += i % 2 ? "{\\v" : "{\\v0";
  EXPECT_EQ(Convert("{\\rtf1" + hidden + " x" + close + "y}"), u"y");
  EXPECT_EQ(Convert("{\\rtf1{\\pict" + open + "x" + close + "}y}"), u"y");
}

// A mail body of a word processor; the expected text is UTF-8.
TEST(RtfToText, MailBodyFixture) {
  auto read = [](const std::string& name) {
    std::ifstream in(TestSupport::FixturePath("text\\" + name), std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(Utf8(Convert(read("notice.rtf"))), read("notice.rtf.expected"));
}

}  // namespace
