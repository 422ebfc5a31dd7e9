// The instance's settings as the host's GetText reads them: one configuration while another
// process switches it between two messages, identifiers sized by what is stored, and the one
// file size above which no source file is read.
#include "macro/MacroTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

#include "macro/SettingsStore.h"
#include "macro/SettingsWriter.h"
#include "macro/SourceReader.h"
#include "mapi32/ProviderAccounting.h"
#include "support/TestSupport.h"
#include "ui/PreviewBound.h"

using TestSupport::ScratchKey;

namespace {

const std::string kStoreA = "00000000"
                            "AAAA3344556677889900AABBCCDDEEFF"
                            "0102030405060708";
const std::string kStoreB = "00000000"
                            "BBBB3344556677889900AABBCCDDEEFF"
                            "0102030405060708";
const std::string kMessageA = "00000000"
                              "AAAA3344556677889900AABBCCDDEEFF"
                              "00000000000000A1";
const std::string kMessageB = "00000000"
                              "BBBB3344556677889900AABBCCDDEEFF"
                              "00000000000000B1";

std::string Store(const std::string& name, const std::string& storeId, const std::string& messageId,
                  const std::string& text) {
  return "{\"name\":\"" + name + "\",\"entryId\":\"" + storeId + "\",\"folders\":[{\"name\":\"Inbox\",\"messages\":[" +
         "{\"subject\":\"" + text + "\",\"entryId\":\"" + messageId + "\",\"body\":\"{\\\\rtf1 " + text + "}\"}]}]}";
}

class SettingsReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded";
    ASSERT_EQ(mapi.LoadFixture("{\"stores\":[" + Store("Alpha", kStoreA, kMessageA, "Alpha notice") + "," +
                               Store("Beta", kStoreB, kMessageB, "Beta notice") + "]}"),
              S_OK)
        << mapi.LastLoadError();
  }
  void TearDown() override { EXPECT_TRUE(mapitest::AllReturned(mapi.Counts())); }

  StandinMapiApi mapi;
  TestSupport::TempFolder files;
};

// Another writer switches the instance between the messages of two stores as fast as the
// registry lets it, as "set" or a policy refresh would; every answer is one message's text,
// never the store of one with the message of the other (which gives nothing), nor the moment
// of a save without "Type".
TEST_F(SettingsReadTest, GetTextReadsOneConfigurationWhileAnotherWriterSwitchesIt) {
  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  ASSERT_EQ(CreateMacro(macro), S_OK);
  for (bool settingsWriter : {false, true}) {
    SCOPED_TRACE(settingsWriter ? "the settings writer, as set uses it" : "raw values, the store first");
    ScratchKey key;
    const std::vector<BYTE> store = TestSupport::HexBytes(kStoreA), message = TestSupport::HexBytes(kMessageA);
    key.SetDword("Type", 1);
    key.SetDword("StoreID.cb", static_cast<DWORD>(store.size()));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", static_cast<DWORD>(message.size()));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    ASSERT_EQ(CallGetText(macro.p, TestSupport::Widen(key.Path())).text, L"Alpha notice");

    std::atomic<bool> stop{false};
    std::atomic<int> switches{0};
    std::thread writer([&] {
      CRegKey open;
      if (Settings::OpenInstanceKey(open, key.Path().c_str()) != ERROR_SUCCESS) return;
      const std::vector<BYTE> ids[2][2] = {{TestSupport::HexBytes(kStoreA), TestSupport::HexBytes(kMessageA)},
                                           {TestSupport::HexBytes(kStoreB), TestSupport::HexBytes(kMessageB)}};
      // Bounded: the reader stops it, or it ends on its own.
      for (int i = 0; i < 20000 && !stop; ++i) {
        const auto& next = ids[(i + 1) % 2];
        if (settingsWriter) {
          // "Type" deleted, both identifiers, "ReplFmtType", "Type" again.
          const CEntryIdBuffer nextStore(static_cast<ULONG>(next[0].size()), next[0].data());
          const CEntryIdBuffer nextMessage(static_cast<ULONG>(next[1].size()), next[1].data());
          if (!Settings::WriteMessageSource(open, nextStore, nextMessage, "\\\\Store\\Inbox", 0).ok()) return;
        } else {
          // The store first, then the message: between the two, the key holds a mix.
          RegSetValueExA(open, "StoreID.lpb", 0, REG_BINARY, next[0].data(), static_cast<DWORD>(next[0].size()));
          RegSetValueExA(open, "MsgID.lpb", 0, REG_BINARY, next[1].data(), static_cast<DWORD>(next[1].size()));
        }
        ++switches;
        Sleep(i % 4 == 0 ? 1 : 0);
      }
    });
    int alpha = 0, beta = 0, other = 0;
    std::wstring odd;
    for (int i = 0; i < 1500; ++i) {
      const TextResult result = CallGetText(macro.p, TestSupport::Widen(key.Path()));
      if (result.text == L"Alpha notice")
        ++alpha;
      else if (result.text == L"Beta notice")
        ++beta;
      else if (++other == 1)
        odd = result.text;
    }
    stop = true;
    writer.join();
    EXPECT_GT(switches.load(), 100) << "the writer ran meanwhile";
    EXPECT_EQ(other, 0) << "e.g. \"" << std::string(odd.begin(), odd.end()) << "\"; Alpha " << alpha << ", Beta " << beta;
  }
}

// A count far above the stored identifier must not size the buffer: the 28 stored bytes are
// read, at their own length, in both builds.
TEST_F(SettingsReadTest, AnIdentifierIsReadAtItsStoredLengthWhateverItsCount) {
  ScratchKey scratch;
  const std::vector<BYTE> store = TestSupport::HexBytes(kStoreA);
  scratch.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
  CRegKey key;
  ASSERT_EQ(Settings::OpenInstanceKey(key, scratch.Path().c_str()), ERROR_SUCCESS);
  struct Case {
    DWORD count;
    bool read;
  } cases[] = {{0xFFFFFFF0u, true}, {0x7FFFFFFFu, true}, {28, true}, {27, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    scratch.SetDword("StoreID.cb", c.count);
    CEntryIdBuffer id;
    ASSERT_EQ(Settings::ReadEntryId(key, "StoreID.cb", "StoreID.lpb", id), c.read);
    if (!c.read) continue;
    ASSERT_EQ(id.Count(), 28u);
    EXPECT_EQ(std::vector<BYTE>(id.Bytes(), id.Bytes() + id.Count()), store);
  }
}

// One limit for both builds, for RTF and for text files alike.
TEST_F(SettingsReadTest, AFileAboveTheSizeLimitIsNeverRead) {
  auto sized = [&](const std::string& name, const std::string& start, ULONGLONG size) {
    const std::string path = files.Write(name, start);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    return path;
  };
  constexpr ULONGLONG kLimit = Utils::kMaxSourceFileBytes;
  static_assert(kLimit == 32ull * 1024 * 1024);
  // The rest of each file is zero bytes: an RTF file as RTF ends at its first NUL.
  const SourceText atLimit = Utils::ReadFileSource(CStringA(sized("at.rtf", "{\\rtf1 x}", kLimit)), 1);
  EXPECT_EQ(atLimit.kind, SourceText::Kind::Narrow);
  EXPECT_EQ(atLimit.narrow.str(), "{\\rtf1 x}");
  for (const char* name : {"above.rtf", "above.txt"}) {
    SCOPED_TRACE(name);
    const SourceText above = Utils::ReadFileSource(CStringA(sized(name, "{\\rtf1 x}", kLimit + 1)), 1);
    EXPECT_EQ(above.kind, SourceText::Kind::None);
    EXPECT_EQ(above.why.reason, Diagnosis::Reason::FileUnreadable);
    EXPECT_NE(above.why.detail.find("33554433 bytes; at most 33554432 are read"), std::string::npos) << above.why.detail;
  }
}

std::string Repeated(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The RTF of a cut preview: text counted outside pictures and tables of fonts, escaped
// characters included, cut after a paragraph mark or before the character beyond the limit,
// with the note in a paragraph of its own and every open group closed. Raw bytes and escapes
// that run past the end are never read as text.
TEST(PreviewBound, RtfIsCutAfterItsParagraphLimitWithItsGroupsClosed) {
  const std::string picture = "{\\pict\\pngblip " + std::string(Preview::kMaxChars * 2, 'a') + "}";
  const size_t tooManyParagraphs = Preview::kMaxParagraphs + 5, tooManyChars = Preview::kMaxChars + 10;
  struct Case {
    const char* label;
    std::string rtf;
    bool cut;
  } cases[] = {
      {"a picture larger than the text limit, whole", "{\\rtf1{\\fonttbl{\\f0 Tahoma;}}" + picture + " logo\\par}", false},
      {"too many paragraphs", "{\\rtf1 {\\i " + Repeated("{\\b w}\\par ", tooManyParagraphs) + "}}", true},
      {"too many sections", "{\\rtf1 " + Repeated("w\\sect ", tooManyParagraphs) + "}", true},
      {"too many paragraphs ended by a backslash and a line end",
       "{\\rtf1 " + Repeated("w\\\n", tooManyParagraphs) + "}", true},
      {"one paragraph too long", "{\\rtf1 " + std::string(tooManyChars, 'w') + "}", true},
      {"one paragraph too long in characters in hex", "{\\rtf1 " + Repeated("\\'77", tooManyChars) + "}", true},
      {"one paragraph too long in Unicode characters", "{\\rtf1\\uc0 " + Repeated("\\u1055 ", tooManyChars) + "}", true},
      {"raw bytes counted beyond the end", "{\\rtf1 \\bin2147483647 " + std::string(tooManyChars, 'w') + "}", false},
      {"a character in hex cut off by the end", "{\\rtf1 w\\'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shown = Preview::CutRtf(c.rtf);
    if (!c.cut) {
      EXPECT_EQ(shown, c.rtf);
      continue;
    }
    const size_t note = shown.find("\\par\\pard\\plain ");
    ASSERT_NE(note, std::string::npos);
    const std::string kept = shown.substr(0, note);
    EXPECT_EQ(c.rtf.compare(0, kept.size(), kept), 0) << "the start of the disclaimer";
    EXPECT_LE(Occurrences(kept, "\\par ") + Occurrences(kept, "\\sect ") + Occurrences(kept, "\\\n"),
              Preview::kMaxParagraphs);
    EXPECT_LE(Occurrences(kept, "w") + Occurrences(kept, "\\'") + Occurrences(kept, "\\u1055"), Preview::kMaxChars);
    int depth = 0;
    for (char ch : shown) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    EXPECT_EQ(depth, 0) << "every group closed";
    EXPECT_NE(shown.find(std::string("\\par\\pard\\plain ") + Preview::kCutNote + "\\par}"), std::string::npos);
  }
}

// Plain text is cut after a line end, or inside a line longer than the limit, never between
// the two halves of a UTF-16 pair.
TEST(PreviewBound, TextIsCutAtALineEndAndNeverSplitsAPair) {
  std::u16string line(Preview::kMaxChars - 1, u'w');
  line += u"\U0001F600";  // its pair straddles the limit
  line += std::u16string(20, u'w');
  const std::u16string shown = Preview::CutText(line);
  ASSERT_EQ(shown.size(), Preview::kMaxChars - 1 + 2 + std::string(Preview::kCutNote).size());
  EXPECT_EQ(shown.substr(Preview::kMaxChars - 1, 2), u"\r\r");
}

}  // namespace
