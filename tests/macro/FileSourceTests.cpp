// The file source through the macro object: which files count as RTF, what each format
// delivers, and the files that deliver nothing.
#include "macro/MacroTestSupport.h"

using TestSupport::ScratchKey;
using TestSupport::TempFolder;

namespace {

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMacro(macro), S_OK);
    ASSERT_TRUE(mapi.ok());
    // Starts each test from the empty fixture: LogonFailureFailsAFileSourceToo leaves a logon
    // fault loaded, which would otherwise fail the tests that run after it.
    ASSERT_EQ(mapi.LoadFixture(""), S_OK);
  }

  // GetText for a file instance with the given path and format.
  TextResult Text(const std::string& path, DWORD format) {
    // The key is deleted when this returns, so each call reads a new instance. Type 0 selects the
    // file source, and the idle check runs for every outcome, failed calls included.
    ScratchKey key;
    key.SetDword("Type", 0);
    key.SetDword("ReplFmtType", format);
    key.SetString("Path", path);
    TextResult result = CallGetText(macro.p, key.WidePath());
    ExpectProviderIdle(mapi);
    return result;
  }

  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  StandinMapiApi mapi;
  TempFolder folder;
};

// The plain form is one sentence and a line end: \'e9 becomes a single character, \b leaves no
// trace, \par becomes CR LF, and the font name in the font table must not appear in the text.
const std::string kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0 Caf\\'e9 {\\b terms} apply.\\par}";

TEST_F(FileSourceTest, RtfFilesComeAsStoredOrAsText) {
  const std::string upper = folder.Write("Disclaimer.RTF", kRtf);
  struct Case {
    const char* label;
    std::string path;
    DWORD format;
    std::wstring text;
  } cases[] = {
      {"capitals, RTF", upper, 1, TestSupport::Widen(kRtf)},
      {"capitals, plain", upper, 0, L"Caf\u00e9 terms apply.\r\n"},
      {"out-of-range format is plain", upper, 7, L"Caf\u00e9 terms apply.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextResult result = Text(c.path, c.format);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.text, c.text);
  }
}

TEST_F(FileSourceTest, PlainTextSaysWhatTheRtfSays) {
  const std::string path = folder.Write("legal.rtf", kLegalRtf);
  TestSupport::ThreadLocale russian(TestSupport::kRussianLocale);
  const TextResult plain = Text(path, 0);
  EXPECT_EQ(plain.hr, S_OK);
  EXPECT_EQ(plain.text, kLegalText);
  EXPECT_EQ(Text(path, 1).text, TestSupport::Widen(kLegalRtf)) << "RTF as stored";
}

// Every rule of the plain text, end to end from an .rtf file; the RTF format stays the bytes.
TEST_F(FileSourceTest, PlainTextIsWhatTheReaderSees) {
  int n = 0;
  for (const PlainTextCase& c : kPlainTextCases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Write("case" + std::to_string(n++) + ".rtf", c.rtf);
    const TextResult plain = Text(path, 0);
    EXPECT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.text, c.text);
    EXPECT_EQ(Text(path, 1).text, TestSupport::Widen(c.rtf)) << "RTF as stored";
  }
}

// Text files without a mark: valid UTF-8 beyond ASCII is UTF-8; a stray byte in a UTF-8 file
// with a mark is U+FFFD alone.
TEST_F(FileSourceTest, Utf8FilesWithAndWithoutMark) {
  EXPECT_EQ(Text(folder.Write("nomark.txt", "Gr\xC3\xBC\xC3\x9F"
                                            "e \xE2\x89\xA4 5"),
                 0)
                .text,
            L"Gr\u00fc\u00dfe \u2264 5");
  EXPECT_EQ(Text(folder.Write("stray.txt", "\xEF\xBB\xBF"
                                           "Caf\xE9 au lait"),
                 0)
                .text,
            L"Caf\uFFFD au lait");
}

// A thread locale of another code page changes nothing: text files without a mark and raw RTF
// bytes are in the system code page.
TEST_F(FileSourceTest, AnsiFilesAndRawRtfBytesIgnoreTheThreadLocale) {
  TestSupport::ThreadLocale russian(TestSupport::kRussianLocale);
  const std::string text = folder.Write("a.txt", "Caf\xE9 \x92"
                                                 "x\x96");
  EXPECT_EQ(Text(text, 0).text, L"Caf\u00e9 \u2019x\u2013");
  const std::string rtf = folder.Write("raw.rtf", "{\\rtf1 Caf\xE9}");
  EXPECT_EQ(Text(rtf, 1).text, L"{\\rtf1 Caf\u00e9}");
  EXPECT_EQ(Text(rtf, 0).text, L"Caf\u00e9");
}

TEST_F(FileSourceTest, OnlyTheLastFourCharactersDecide) {
  // Needed for the second path below: Windows drops the trailing blank of "a.rtf " and opens this
  // file, so without it that case would return no text.
  folder.Write("a.rtf", kRtf);
  const std::string notRtf = folder.Write("a.rtf.txt", kRtf);
  // "a.rtf " ends in a blank: not RTF, so the file that Windows finds is decoded as text.
  for (const std::string& path : {notRtf, folder.Path() + "\\a.rtf "}) {
    SCOPED_TRACE(path);
    for (DWORD format : {0u, 1u}) {
      const TextResult result = Text(path, format);
      EXPECT_EQ(result.hr, S_OK);
      EXPECT_EQ(result.text, TestSupport::Widen(kRtf)) << "decoded as text, whatever the format";
    }
  }
}

TEST_F(FileSourceTest, TextFilesAreDecodedWhateverTheFormat) {
  const std::string utf8 = folder.Write("note.txt", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                                                    "e \xE2\x82\xAC 5");
  const std::string utf16 = folder.Write("wide.txt", std::string("\xFF\xFEH\0i\0", 6));
  for (DWORD format : {0u, 1u}) {
    EXPECT_EQ(Text(utf8, format).text, L"Gr\u00fc\u00dfe \u20ac 5");
    EXPECT_EQ(Text(utf16, format).text, L"Hi");
  }
}

TEST_F(FileSourceTest, NulCutsTheStoredRtf) {
  std::string bytes = "{\\rtf1 " + std::string(93, 'x');  // 100 bytes
  bytes += std::string(1, '\0') + "tail}";
  const std::string path = folder.Write("cut.rtf", bytes);
  EXPECT_EQ(Text(path, 1).text, TestSupport::Widen(bytes.substr(0, 100)));
}

TEST_F(FileSourceTest, UnreadableFilesGiveSuccessAndNoText) {
  const std::string empty = folder.Write("empty.rtf", "");
  const std::string locked = folder.Write("locked.rtf", kRtf);
  const std::string directory = folder.Path() + "\\folder.rtf";
  CreateDirectoryA(directory.c_str(), nullptr);
  // Share mode 0 makes other opens for reading fail, even from this process, so the handle has to
  // stay open until the loop is done.
  HANDLE exclusive = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);

  // Prefix for the two long paths. With a prefix of 40 characters the first gets 475 n's: 40 + 475
  // + 4 = 519, which with its NUL fills 520 bytes; the second needs 521.
  const std::string longName = folder.Path() + "\\";
  struct Case {
    const char* label;
    std::string path;
  } cases[] = {
      {"missing rtf", folder.Path() + "\\absent.rtf"},
      {"missing text file", folder.Path() + "\\absent.txt"},
      {"empty rtf", empty},
      {"locked against reading", locked},
      {"directory named .rtf", directory},
      {"519 characters", longName + std::string(519 - longName.size() - 4, 'n') + ".rtf"},
      {"520 characters: the value does not read", longName + std::string(520 - longName.size() - 4, 'n') + ".rtf"},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (DWORD format : {0u, 1u}) {
      const TextResult result = Text(c.path, format);
      EXPECT_EQ(result.hr, S_OK);
      EXPECT_FALSE(result.isNull);
      EXPECT_EQ(result.text, L"");
    }
  }
  CloseHandle(exclusive);
  RemoveDirectoryA(directory.c_str());
}

TEST_F(FileSourceTest, UnterminatedPathIsMissing) {
  const std::string path = folder.Write("d.rtf", kRtf);
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetDword("ReplFmtType", 1);
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_SET_VALUE, &handle), ERROR_SUCCESS);
  // The registry adds the NUL itself when the byte after the data is one: give it another.
  const std::string unterminated = path + "X";
  RegSetValueExA(handle, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated.data()),
                 static_cast<DWORD>(path.size()));
  RegCloseKey(handle);
  const TextResult result = CallGetText(macro.p, key.WidePath());
  EXPECT_EQ(result.hr, S_OK);
  // The file exists and holds text, so the empty result comes from the rejected path value and not
  // from a missing file.
  EXPECT_EQ(result.text, L"");
}

TEST_F(FileSourceTest, LogonFailureFailsAFileSourceToo) {
  const std::string path = folder.Write("d.rtf", kRtf);
  ASSERT_EQ(mapi.LoadFixture(R"({"faults":[{"call":"MAPILogonEx","hr":"0x80040111"}]})"), S_OK);
  const TextResult result = Text(path, 1);
  EXPECT_EQ(result.hr, E_FAIL);
  EXPECT_FALSE(result.isNull);
  EXPECT_EQ(result.text, L"");
}

TEST_F(FileSourceTest, ExpandablePathIsUsedLiterally) {
  // With the variable set, a reader that expands it would find x.rtf and return its text, so the
  // empty result shows that the percent signs were kept.
  SetEnvironmentVariableA("HALVERN_DEMO_DIR", folder.Path().c_str());
  folder.Write("x.rtf", kRtf);
  ScratchKey key;
  key.SetDword("Type", 0);
  key.SetDword("ReplFmtType", 1);
  key.SetString("Path", "%HALVERN_DEMO_DIR%\\x.rtf", REG_EXPAND_SZ);
  const TextResult result = CallGetText(macro.p, key.WidePath());
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_EQ(result.text, L"");
}

}  // namespace
