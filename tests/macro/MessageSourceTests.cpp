// The message source through the macro object and the stand-in provider: bodies as
// stored or converted, the read sizes, identifiers that do not lead to a body, corrupt
// bodies and injected faults; nothing of the provider's may be left behind.
#include "macro/MacroTestSupport.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <vector>

#include "standins/mapi32/codec/CompressedRtf.h"
#include "support/TestSupport.h"

using nlohmann::json;
using TestSupport::ScratchKey;

namespace {

// Laid out as a MAPI entry identifier: 4 flag bytes, the 16-byte identifier of the provider, then
// 8 bytes of its own data. MessageId uses the same 16 bytes.
const std::string kStoreId = "00000000"
                             "11223344556677889900AABBCCDDEEFF"
                             "0102030405060708";  // 28 bytes
// Differs from kStoreId in the 16 provider bytes alone, so it is well formed but belongs to no
// loaded store.
const std::string kOtherStoreId = "00000000"
                                  "FFEEDDCCBBAA00998877665544332211"
                                  "0102030405060708";
const std::string kBody = "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0 Confidential: for the addressee only.\\par}";

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Builds 8 + 32 + 16 = 56 hex digits, which is 28 bytes, and fits the buffer with its NUL. The
// number is padded, so 1 ends in 0000000000000001. AsksMapiWithTheDocumentedFlags looks for this
// exact text in the call log, so the upper-case digits matter.
std::string MessageId(int n) {
  char id[64];
  snprintf(id, sizeof(id),
           "00000000"
           "11223344556677889900AABBCCDDEEFF"
           "%016X",
           n);
  return id;
}

// An RTF body of exactly `size` bytes.
std::string BodyOfSize(size_t size) {
  // The opening takes 7 characters and the brace 1, so size 100 gets 92 letters between them; a
  // size below 8 would still give 8 characters. The letters follow their position modulo 26, and
  // 8192 leaves a remainder of 2, so a chunk put in the wrong place shows up in a comparison.
  std::string body = "{\\rtf1 ";
  while (body.size() + 1 < size) body += static_cast<char>('a' + body.size() % 26);
  body += "}";
  return body;
}

class MessageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMacro(macro), S_OK);
    ASSERT_TRUE(mapi.ok());
  }

  // One store with one folder holding the given messages; ids are MessageId(1), (2), ...
  void Load(const std::vector<json>& messages, const json& extra = json::object()) {
    json folder = {{"name", "Inbox"}, {"containerClass", "IPF.Note"}, {"messages", json::array()}};
    int n = 1;
    // Copied because the loop adds fields to it. The number advances even when a message brings
    // its own entryId, so subjects and default identifiers keep matching the position in the list.
    for (json m : messages) {
      if (!m.contains("entryId")) m["entryId"] = MessageId(n);
      m["subject"] = "message " + std::to_string(n++);
      folder["messages"].push_back(m);
    }
    // nlohmann turns a brace list of pairs that start with a string into an object. The additional
    // pair of braces is what makes stores an array with one object in it.
    json fixture = {{"stores", {{{"name", "Mailbox"}, {"default", true}, {"entryId", kStoreId}, {"folders", {folder}}}}}};
    // Copied last, so extra can add top-level entries such as faults and would replace stores if
    // it named it.
    for (auto& [k, v] : extra.items()) fixture[k] = v;
    ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();
  }

  // Writes the settings for one message and makes the text call. A negative cb stores the true
  // length of the identifier; another value is stored as given while the bytes stay complete,
  // which lets a test make the two disagree.
  TextResult Text(const std::string& storeId, const std::string& messageId, DWORD format, int storeCb = -1,
                  int messageCb = -1) {
    ScratchKey key;
    key.SetDword("Type", 1);
    key.SetDword("ReplFmtType", format);
    const std::vector<BYTE> store = TestSupport::HexBytes(storeId), message = TestSupport::HexBytes(messageId);
    key.SetDword("StoreID.cb", storeCb < 0 ? static_cast<DWORD>(store.size()) : static_cast<DWORD>(storeCb));
    key.SetBinary("StoreID.lpb", store.data(), static_cast<DWORD>(store.size()));
    key.SetDword("MsgID.cb", messageCb < 0 ? static_cast<DWORD>(message.size()) : static_cast<DWORD>(messageCb));
    key.SetBinary("MsgID.lpb", message.data(), static_cast<DWORD>(message.size()));
    // Cleared just before the call, so CallLog and BodyReads describe this call alone and must be
    // looked at before the next Text.
    mapi.ClearCallLog();
    TextResult result = CallGetText(macro.p, key.WidePath());
    ExpectProviderIdle(mapi);
    return result;
  }

  // The sizes asked of the decompressed body stream, in order.
  std::vector<unsigned long> BodyReads() const {
    std::vector<unsigned long> sizes;
    const std::string log = mapi.CallLog();
    // Anchored at the start so that RawRead lines do not count. The log is cut into lines first,
    // which makes the anchor mean the start of a line.
    static const std::regex line(R"(^Read .*:rtf cb=(\d+))");
    size_t start = 0;
    while (start < log.size()) {
      const size_t end = log.find('\n', start);
      const std::string text = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::smatch match;
      if (std::regex_search(text, match, line)) sizes.push_back(std::stoul(match[1]));
      // The last line may have no line break; without this exit, npos + 1 would wrap to 0 and the
      // scan would start over.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return sizes;
  }

  TestSupport::ComApartment apartment;
  Owned<IMacroExt2> macro;
  StandinMapiApi mapi;
};

TEST_F(MessageSourceTest, BodyComesAsStoredOrAsText) {
  // The same body in both stored forms, the second marked uncompressed. The results must not
  // differ: format 1 gives the bytes widened, format 0 the text, where the \par becomes a line
  // break.
  Load({{{"body", kBody}}, {{"body", kBody}, {"bodyForm", "uncompressed"}}});
  for (int message : {1, 2}) {
    SCOPED_TRACE(message);
    TextResult rtf = Text(kStoreId, MessageId(message), 1);
    EXPECT_EQ(rtf.hr, S_OK);
    EXPECT_EQ(rtf.text, TestSupport::Widen(kBody));
    TextResult plain = Text(kStoreId, MessageId(message), 0);
    EXPECT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.text, L"Confidential: for the addressee only.\r\n");
  }
}

TEST_F(MessageSourceTest, PlainTextSaysWhatTheBodySays) {
  Load({{{"body", kLegalRtf}}});
  // Stays active for both reads. The \'e9 of the body has to be decoded by the code page that the
  // document names, 1252, and not by that of the thread.
  TestSupport::ThreadLocale russian(TestSupport::kRussianLocale);
  const TextResult plain = Text(kStoreId, MessageId(1), 0);
  EXPECT_EQ(plain.hr, S_OK);
  EXPECT_EQ(plain.text, kLegalText);
  EXPECT_EQ(Text(kStoreId, MessageId(1), 1).text, TestSupport::Widen(kLegalRtf)) << "RTF as stored";
}

// One rule for a NUL in a body, in both formats: the body ends there.
TEST_F(MessageSourceTest, ABodyEndsAtItsFirstNul) {
  const std::string before = "{\\rtf1\\ansi Before\\par}";
  // Built with an explicit length because a string made from the literal "\0" would be empty.
  const std::string nul(1, '\0');
  struct Case {
    const char* label;
    std::string body;
    std::wstring rtf, text;
  } cases[] = {
      {"stale bytes after a NUL", before + nul + "{\\rtf1\\ansi After\\par}", TestSupport::Widen(before), L"Before\r\n"},
      {"trailing NULs", before + nul + nul, TestSupport::Widen(before), L"Before\r\n"},
      {"a NUL first", nul + before, L"", L""},
  };
  std::vector<json> messages;
  // The JSON string keeps the NUL because std::string carries its length and dump() escapes the
  // character, so the provider stores the bytes behind it too.
  for (const Case& c : cases) messages.push_back({{"body", c.body}});
  Load(messages);
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Text(kStoreId, MessageId(n), 1).text, c.rtf);
    EXPECT_EQ(Text(kStoreId, MessageId(n), 0).text, c.text);
    ++n;
  }
}

// Every rule of the plain text, end to end from a stored message's compressed body; the RTF
// format stays the bytes.
TEST_F(MessageSourceTest, PlainTextIsWhatTheReaderSees) {
  std::vector<json> messages;
  for (const PlainTextCase& c : kPlainTextCases) messages.push_back({{"body", c.rtf}});
  Load(messages);
  int n = 1;
  for (const PlainTextCase& c : kPlainTextCases) {
    SCOPED_TRACE(c.what);
    const TextResult plain = Text(kStoreId, MessageId(n), 0);
    EXPECT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.text, c.text);
    // The increment belongs to the last use of n: both reads of a case must address the same
    // message.
    EXPECT_EQ(Text(kStoreId, MessageId(n++), 1).text, TestSupport::Widen(c.rtf)) << "RTF as stored";
  }
}

// What the component asks of MAPI: the shared session without a profile or user interface,
// the best access to store and message, the compressed body opened read-only as a stream.
TEST_F(MessageSourceTest, AsksMapiWithTheDocumentedFlags) {
  Load({{{"body", kBody}}});
  EXPECT_EQ(Text(kStoreId, MessageId(1), 0).hr, S_OK);
  const std::string log = mapi.CallLog();
  // Looks for each line anywhere in the log, so the order is not checked. The line break at the
  // end of an entry makes the result code match completely.
  for (const std::string& call : std::vector<std::string>{
           "MAPILogonEx - flags=0x00000028 profile=(none) -> 0x00000000\n",
           "OpenEntry Mailbox eid=" + kStoreId + " flags=0x00000010 -> 0x00000000\n",
           "OpenEntry Mailbox/Inbox/message 1 eid=" + MessageId(1) + " flags=0x00000010 -> 0x00000000\n",
           "OpenProperty Mailbox/Inbox/message 1 tag=10090102 flags=0x00000008 -> 0x00000000\n",
           "WrapCompressedRTFStream - flags=0x00000000 -> 0x00000000\n"})
    EXPECT_NE(log.find(call), std::string::npos) << call << "in:\n" << log;
}

TEST_F(MessageSourceTest, BodyIsReadInDoublingChunks) {
  struct Case {
    size_t size;
    // Each request after the first is as large as all that has been read, so the total doubles.
    // For 20000 bytes, two full reads give 16384, and the third asks for 16384 and gets 3616. A
    // short read ends the loop; a body of exactly 8192 bytes fills the first request and needs a
    // second one to find the end.
    std::vector<unsigned long> reads;
  } cases[] = {
      {100, {8192}},
      {8192, {8192, 8192}},
      {20000, {8192, 8192, 16384}},
      {70000, {8192, 8192, 16384, 32768, 65536}},
  };
  std::vector<json> messages;
  for (const Case& c : cases) messages.push_back({{"body", BodyOfSize(c.size)}});
  Load(messages);
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const TextResult result = Text(kStoreId, MessageId(n++), 1);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.text.size(), c.size);
    EXPECT_EQ(result.text, TestSupport::Widen(BodyOfSize(c.size)));
    EXPECT_EQ(BodyReads(), c.reads);
  }
}

TEST_F(MessageSourceTest, LargeBodyArrivesWhole) {
  const std::string big = BodyOfSize(50u << 20);
  Load({{{"body", big}}});
  const TextResult result = Text(kStoreId, MessageId(1), 1);
  EXPECT_EQ(result.hr, S_OK);
  // Stops the test on a wrong length, since back() on an empty text is undefined. The 52428800
  // characters are checked by length and at both ends, because a failed comparison of the whole
  // would print all of them.
  ASSERT_EQ(result.text.size(), big.size());
  EXPECT_EQ(result.text.substr(0, 7), L"{\\rtf1 ");
  EXPECT_EQ(result.text.back(), L'}');
}

TEST_F(MessageSourceTest, IdentifiersThatLeadNowhereGiveNothing) {
  // A 46-byte store identifier, to check the length rules of the ".cb" values.
  const std::string longStoreId = kStoreId + "AABBCCDDEEFF00112233445566778899AABB";  // 46 bytes
  ASSERT_EQ(TestSupport::HexBytes(longStoreId).size(), 46u);
  // Written out here because Load always uses the 28-byte kStoreId.
  json fixture = {{"stores",
                   {{{"name", "Long"},
                     {"default", true},
                     {"entryId", longStoreId},
                     {"folders", {{{"name", "Inbox"}, {"messages", {{{"entryId", MessageId(1)}, {"body", kBody}}}}}}}}}}};
  ASSERT_EQ(mapi.LoadFixture(fixture.dump()), S_OK) << mapi.LastLoadError();

  EXPECT_EQ(Text(longStoreId, MessageId(1), 1).text, TestSupport::Widen(kBody)) << "the baseline reads";
  // The cb value acts as room for the identifier, not as its exact length: 60 is enough for the 46
  // stored bytes, which are then used at their real size, while the 40 below is too small and
  // gives no text.
  EXPECT_EQ(Text(longStoreId, MessageId(1), 1, 60).text, TestSupport::Widen(kBody)) << "cb 60: the 46 bytes are used";
  struct Case {
    const char* label;
    std::string store, message;
    int storeCb, messageCb;
  } cases[] = {
      {"stored value longer than cb", longStoreId, MessageId(1), 40, -1},
      {"store cb 0", longStoreId, MessageId(1), 0, -1},
      {"message cb 0", longStoreId, MessageId(1), -1, 0},
      {"unknown message", longStoreId, MessageId(99), -1, -1},
      {"foreign store", kOtherStoreId, MessageId(1), -1, -1},
      {"store id given as message", longStoreId, longStoreId, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextResult result = Text(c.store, c.message, 1, c.storeCb, c.messageCb);
    // An identifier that leads nowhere is no error for the host: it gets success and an empty,
    // non-null string.
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_FALSE(result.isNull);
    EXPECT_EQ(result.text, L"");
  }
}

TEST_F(MessageSourceTest, MessagesWithoutAUsableBodyGiveNothing) {
  const std::vector<uint8_t> raw(kBody.begin(), kBody.end());
  // A valid stream to damage. Its header has 16 bytes in little-endian fields: the compressed size
  // at 0, the raw size at 4, the magic at 8 and the CRC at 12. The offsets in the cases below rely
  // on this.
  std::vector<uint8_t> good = CompressedRtf::Compress(raw.data(), raw.size());
  // Works on a copy, so each case differs from the valid stream in one byte.
  auto mutated = [&](size_t offset, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[offset] = value;
    return ToHex(bytes);
  };
  // Half of the stream still holds the complete header, whose sizes now promise more data than
  // there is.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> longSize = good;
  // Changes the lowest byte of the size. This makes it larger only while that byte is below 216;
  // above that the cast wraps and the size shrinks, so check this when kBody changes.
  longSize[0] = static_cast<uint8_t>(longSize[0] + 40);  // COMPSIZE past the data
  struct Case {
    const char* label;
    json message;
  } cases[] = {
      {"plain text body only", {{"text", "no RTF here"}}},
      {"empty body", {{"body", ""}}},
      {"bad magic", {{"bodyHex", mutated(8, 'X')}}},
      {"CRC mismatch", {{"bodyHex", mutated(12, static_cast<uint8_t>(good[12] ^ 0x5A))}}},
      {"COMPSIZE past the data", {{"bodyHex", ToHex(longSize)}}},
      {"truncated", {{"bodyHex", ToHex(truncated)}}},
      {"header only", {{"bodyHex", ToHex(std::vector<uint8_t>(good.begin(), good.begin() + 16))}}},
  };
  std::vector<json> messages;
  for (const Case& c : cases) messages.push_back(c.message);
  Load(messages);
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both formats are tried because a damaged body must not reach the host in part, neither as
    // RTF nor as text.
    for (DWORD format : {0u, 1u}) {
      const TextResult result = Text(kStoreId, MessageId(n), format);
      EXPECT_EQ(result.hr, S_OK);
      EXPECT_FALSE(result.isNull);
      EXPECT_EQ(result.text, L"");
    }
    ++n;
  }
}

TEST_F(MessageSourceTest, InjectedFaultsEndInSuccessWithoutText) {
  const char* calls[] = {"OpenEntry", "OpenProperty", "WrapCompressedRTFStream", "Read", "RawRead"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    // The fault is repeated without end, so another attempt by the component could not hide it.
    // Each Load replaces the fixture, and with it the fault of the previous pass.
    Load({{{"body", kBody}}}, {{"faults", {{{"call", call}, {"hr", "0x8004010F"}, {"times", "always"}}}}});
    const TextResult result = Text(kStoreId, MessageId(1), 1);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_FALSE(result.isNull);
    EXPECT_EQ(result.text, L"");
  }
  // The logon itself failing is the one failure the host hears of.
  Load({{{"body", kBody}}}, {{"faults", {{{"call", "MAPILogonEx"}, {"hr", "0x80040111"}}}}});
  // A failed logon means that no message could be looked for at all, which is reported as an
  // error; the faults above strike after the session is open and count as a message without text.
  EXPECT_EQ(Text(kStoreId, MessageId(1), 1).hr, E_FAIL);
}

}  // namespace
