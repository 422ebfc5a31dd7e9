// GetText in plain text on the system code page this run was started with (1252, 932 or
// 65001, see codepage-run.sh): documents that carry their own code page, or none but
// Unicode, read the same on every system; only an ANSI text file follows the system.
// Each case goes end to end: a file instance and a stored message, through COM.
#include "macro/MacroTestSupport.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using nlohmann::json;
using TestSupport::ScratchKey;
using TestSupport::TempFolder;

namespace {

const std::string kStoreId = "00000000"
                             "11223344556677889900AABBCCDDEEFF"
                             "0102030405060708";
const std::string kMessageId = "00000000"
                               "11223344556677889900AABBCCDDEEFF"
                               "0000000000000001";

std::wstring FromUtf8(const std::string& s) { return TestSupport::Widen(s, CP_UTF8); }

// The text with every run of white space as one blank and none at either end: paragraph ends
// differ between a plain-text export and GetText (CR LF), the words and their order do not.
std::wstring Words(const std::wstring& text) {
  std::wstring out;
  bool blank = false;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += L' ';
    blank = false;
    out += c;
  }
  return out;
}

// A file of the benchmarks' corpus (a path of this machine, which Wine reaches through Z:).
std::string CorpusBytes(const std::string& relative) {
  std::ifstream in(std::string("Z:") + HALVERN_CORPUS_DIR + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CodePageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMacro(macro), S_OK);
    ASSERT_TRUE(mapi.ok());
  }

  TextResult FromFile(const std::string& path, DWORD format) {
    EXPECT_EQ(mapi.LoadFixture(""), S_OK);
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetDword("ReplFmtType", format);
    key.SetString("Path", path);
    TextResult result = CallGetText(macro.p, key.WidePath());
    ExpectProviderIdle(mapi);
    return result;
  }

  // The RTF (ASCII, as word processors write it) as the compressed body of a stored message.
  TextResult FromMessage(const std::string& rtf, DWORD format) {
    const json message = {{"entryId", kMessageId}, {"subject", "disclaimer"}, {"body", rtf}};
    const json folder = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", {message}}};
    const json fixture = {
        {"stores", {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreId}, {"folders", {folder}}}}}};
    EXPECT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetDword("ReplFmtType", format);
    const std::vector<BYTE> store = TestSupport::HexBytes(kStoreId), id = TestSupport::HexBytes(kMessageId);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(id.size()));
    key.SetBinary("MsgID.lpb", id.data(), static_cast<DWORD>(id.size()));
    TextResult result = CallGetText(macro.p, key.WidePath());
    ExpectProviderIdle(mapi);
    return result;
  }

  // Plain text from the RTF in a file and in a stored message; the RTF format as stored.
  void ExpectRtf(const std::string& rtf, const std::wstring& plain, bool collapseBlanks) {
    const std::string path = folder.Write("disclaimer.rtf", rtf);
    const auto same = [&](const std::wstring& got) {
      return collapseBlanks ? Words(got) == Words(plain) : got == plain;
    };
    const TextResult file = FromFile(path, 0);
    EXPECT_EQ(file.hr, S_OK);
    EXPECT_TRUE(same(file.text)) << "file gives: " << TestSupport::Narrow(file.text, CP_UTF8);
    const TextResult stored = FromMessage(rtf, 0);
    EXPECT_EQ(stored.hr, S_OK);
    EXPECT_TRUE(same(stored.text)) << "message gives: " << TestSupport::Narrow(stored.text, CP_UTF8);
    // The RTF of these documents is ASCII: as stored, on every code page.
    EXPECT_EQ(FromFile(path, 1).text, FromUtf8(rtf)) << "RTF from the file";
    EXPECT_EQ(FromMessage(rtf, 1).text, FromUtf8(rtf)) << "RTF from the message";
  }

  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  StandinMapiApi mapi;
  TempFolder folder;
};

// The run really is on the code page it names: otherwise every case below proves nothing.
TEST(CodePageSystem, AnsiCodePageIsTheOneTheRunAskedFor) {
  const char* expected = std::getenv("HALVERN_EXPECTED_ACP");
  if (!expected) GTEST_SKIP() << "started without codepage-run.sh";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::strtoul(expected, nullptr, 10)));
}

// Word's and LibreOffice's RTF in several scripts reads as LibreOffice's own text export of it.
TEST_F(CodePageTextTest, CorpusDocumentsReadAsTheirWordProcessorShowsThem) {
  for (const char* name : {"western", "russian", "greek", "japanese", "chinese", "word-cyrillic", "word-mixed-fonts",
                           "word-japanese", "word-chinese", "word-symbols"}) {
    SCOPED_TRACE(name);
    const std::string rtf = CorpusBytes(std::string("rtf/") + name + ".rtf");
    const std::string oracle = CorpusBytes(std::string("text/") + name + ".txt");
    ASSERT_FALSE(rtf.empty());
    ASSERT_FALSE(oracle.empty());
    ExpectRtf(rtf, FromUtf8(oracle), true);
  }
}

TEST_F(CodePageTextTest, RtfCharactersDoNotDependOnTheSystemCodePage) {
  struct Case {
    const char* label;
    std::string rtf;
    std::wstring text;
  } cases[] = {
      {"ASCII", R"({\rtf1\ansi Terms apply.})", L"Terms apply."},
      {"a character of no ANSI code page", R"({\rtf1\ansi Limit \u8804? 5})", L"Limit \u2264 5"},
      {"surrogate pair", R"({\rtf1\ansi\uc1 Smile \u-10179?\u-8704?})", L"Smile \U0001F600"},
      {"document code page 1251", R"({\rtf1\ansi\ansicpg1251 \'c2\'e2\'e5\'f1\'f2\'e8 \'ab\'c8\'ec\'ff\'bb})",
       L"Ввести «Имя»"},
      {"document code page 1252", R"({\rtf1\ansi\ansicpg1252 Caf\'e9 \'80 \'96 \'93ok\'94})", L"Café € – “ok”"},
      {"font charset over document code page",
       R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset161 Arial Greek;}}\f0 Caf\'e9 \f1 \'c1\'e8\'DE\'ed\'e1})",
       L"Café Αθήνα"},
      {"Shift-JIS pairs of a charset 128 font",
       R"({\rtf1\ansi\ansicpg932{\fonttbl{\f0\fcharset128 MS Mincho;}}\f0 \'93\'fa\'96\'7b\'8c\'ea})", L"日本語"},
      {"GBK pairs of a charset 134 font",
       R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fcharset134 SimSun;}}\f0 \'d6\'d0\'ce\'c4})", L"中文"},
      {"Symbol bullet", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}}\f0 {\f1 \'b7} item})", L"• item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectRtf(c.rtf, c.text, false);
  }
}

TEST_F(CodePageTextTest, TextFilesWithAMarkOrInUtf8ReadTheSameEverywhere) {
  struct Case {
    const char* label;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"ASCII", "Terms apply.", L"Terms apply."},
      {"UTF-8 without a mark",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x89\xA4 5",
       L"Grüße ≤ 5"},
      {"UTF-8 with a mark",
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5",
       L"Grüße 日"},
      {"UTF-16LE with a mark",
       std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0"
                   "e\0",
                   12),
       L"Grüße"},
      {"UTF-8 with a mark and a stray byte",
       "\xEF\xBB\xBF"
       "Caf\xE9 au lait",
       L"Caf\uFFFD au lait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextResult result = FromFile(folder.Write("disclaimer.txt", c.bytes), 0);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.text, c.text) << TestSupport::Narrow(result.text, CP_UTF8);
  }
}

// A file without a mark that is not UTF-8 is in the system code page, decoded whole
// (double-byte characters included).
TEST_F(CodePageTextTest, AnsiTextFilesFollowTheSystemCodePage) {
  std::string bytes;
  std::wstring text;
  switch (GetACP()) {
    case 1252:
      bytes = "Caf\xE9 \x80 \x96 \x93ok\x94";
      text = L"Café € – “ok”";
      break;
    case 932:
      bytes = "\x93\xfa\x96\x7b\x8c\xea \x83\x65\x83\x58\x83\x67";
      text = L"日本語 テスト";
      break;
    // A byte that UTF-8 cannot hold is lost alone, as the system's conversion replaces it.
    case 65001:
      bytes = "Caf\xE9 au lait";
      text = L"Caf\uFFFD au lait";
      break;
    default: GTEST_SKIP() << "no case for code page " << GetACP();
  }
  const TextResult result = FromFile(folder.Write("disclaimer.txt", bytes), 0);
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_EQ(result.text, text) << TestSupport::Narrow(result.text, CP_UTF8);
}

}  // namespace
