// The compressed-RTF codec: the published worked examples byte for byte, round trips,
// MELA bodies, and every kind of corrupt body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/mapi32/codec/CompressedRtf.h"
#include "standins/mapi32/codec/MailLikeRtf.h"
#include "support/TestSupport.h"

namespace {

using CompressedRtf::Status;
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Compress(const Bytes& raw) { return CompressedRtf::Compress(raw.data(), raw.size()); }

Status Decompress(const Bytes& body, Bytes& out) { return CompressedRtf::Decompress(body.data(), body.size(), out); }

uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void SetLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Makes COMPSIZE and the CRC agree with the contents, as a careful forger would.
Bytes Reseal(Bytes body) {
  SetLe32(body, 0, uint32_t(body.size() - 4));
  SetLe32(body, 12, CompressedRtf::Crc32(body.data() + 16, body.size() - 16));
  return body;
}

// An LZFu body around hand-written contents.
Bytes LzfuBody(uint32_t rawSize, const Bytes& contents) {
  Bytes body(16, 0);
  SetLe32(body, 4, rawSize);
  SetLe32(body, 8, CompressedRtf::kMagicCompressed);
  body.insert(body.end(), contents.begin(), contents.end());
  return Reseal(body);
}

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

const std::string kHelloWorld = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
const Bytes kHelloWorldBody = {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1,
                               0xc5, 0xc7, 0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32,
                               0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62,
                               0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0};

// ---------------------------------------------------------------------------------

struct PublishedExample {
  const char* name;
  std::string raw;
  Bytes body;
};

// The worked examples of the published format description. The second one has a
// reference that starts 4 bytes behind the write offset and copies 16 bytes, reading
// back what it writes.
const PublishedExample kPublished[] = {
    {"simple", kHelloWorld, kHelloWorldBody},
    {"reference_over_write_offset",
     "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}",
     {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
      0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0}},
};

TEST(CompressedRtfPublished, CompressGivesTheExampleBytes) {
  for (const auto& ex : kPublished) {
    SCOPED_TRACE(ex.name);
    EXPECT_EQ(Compress(ToBytes(ex.raw)), ex.body);
  }
}

TEST(CompressedRtfPublished, DecompressGivesTheExampleText) {
  for (const auto& ex : kPublished) {
    SCOPED_TRACE(ex.name);
    Bytes out;
    ASSERT_EQ(Decompress(ex.body, out), Status::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), ex.raw);
  }
}

TEST(CompressedRtfCrc, MatchesTheStandardTableAndChains) {
  const Bytes check = ToBytes("123456789");
  // Same table as the common CRC-32; the format only drops the inversions.
  EXPECT_EQ(CompressedRtf::Crc32(check.data(), check.size(), 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
  const uint32_t whole = CompressedRtf::Crc32(check.data(), check.size());
  EXPECT_EQ(CompressedRtf::Crc32(check.data() + 4, 5, CompressedRtf::Crc32(check.data(), 4)), whole);
  EXPECT_EQ(CompressedRtf::Crc32(nullptr, 0), 0u);
}

// ---------------------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  Bytes raw;
  double maxRatio;  // compressed contents / raw size must stay below this (0: unchecked)
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"empty", {}, 0});
  cases.push_back({"one_byte", {'x'}, 0});
  cases.push_back({"dictionary_prefix",
                   ToBytes("{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman "
                           "\\fswiss \\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes "
                           "New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard"
                           "\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx"),
                   0.25});
  cases.push_back({"tokens_between_literals", ToBytes("{\\rtf1 WXYZaWXYZbWXYZcWXYZd}"), 0});
  // 17 bytes per 2-byte reference: 17 / 136 of the input.
  cases.push_back({"run_wrapping_dictionary", Bytes(20000, 'a'), 0.13});
  {
    // A period longer than the dictionary: matches must come from slots written one
    // lap earlier, and the initial dictionary text is gone after the first lap.
    Bytes raw;
    uint32_t state = 7;
    Bytes period(5000);
    for (auto& b : period) b = uint8_t('a' + NextRandom(state) % 4);
    for (int i = 0; i < 4; ++i) raw.insert(raw.end(), period.begin(), period.end());
    cases.push_back({"period_longer_than_dictionary", raw, 0});
  }
  {
    Bytes raw;
    const std::string unit = "\\par \\pard\\plain\\f0\\fs20 ";
    while (raw.size() < 9000) raw.insert(raw.end(), unit.begin(), unit.end());
    cases.push_back({"dictionary_words_after_wrap", raw, 0.2});
  }
  {
    Bytes raw(65536);
    uint32_t state = 12345;
    for (auto& b : raw) b = uint8_t(NextRandom(state));
    cases.push_back({"random_bytes", raw, 0});
  }
  {
    Bytes raw(256);
    for (int i = 0; i < 256; ++i) raw[i] = uint8_t(i);
    cases.push_back({"every_byte_value", raw, 0});
  }
  cases.push_back({"realistic_rtf_1mb", ToBytes(CompressedRtf::MailLikeRtf(1 << 20, 42)), 0.35});
  return cases;
}

void ExpectRoundTrip(const Bytes& raw, double maxRatio) {
  const Bytes body = Compress(raw);
  ASSERT_GE(body.size(), 16u + 3u);  // header, one control byte, the end marker
  EXPECT_EQ(Le32(body, 0), body.size() - 4);
  EXPECT_EQ(Le32(body, 4), raw.size());
  EXPECT_EQ(Le32(body, 8), CompressedRtf::kMagicCompressed);
  EXPECT_EQ(Le32(body, 12), CompressedRtf::Crc32(body.data() + 16, body.size() - 16));
  if (maxRatio > 0) {
    EXPECT_LT(double(body.size() - 16), maxRatio * double(raw.size()));
  }
  Bytes out{1, 2, 3};  // replaced, not appended to
  ASSERT_EQ(Decompress(body, out), Status::Ok);
  EXPECT_TRUE(out == raw);
}

TEST(CompressedRtfRoundTrip, TableOfInputs) {
  for (const auto& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.raw, c.maxRatio);
  }
}

TEST(CompressedRtfRoundTrip, EveryRtfFixture) {
  const std::filesystem::path root = TestSupport::FixturePath("");
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root.string();
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".rtf") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectRoundTrip(raw, 0);
    ++count;
  }
  EXPECT_GE(count, 1) << "no .rtf fixture under " << root.string();
}

// ---------------------------------------------------------------------------------

TEST(CompressedRtfMela, StoresRawBytesWithZeroCrc) {
  const Bytes raw = ToBytes(kHelloWorld);
  const Bytes body = CompressedRtf::StoreUncompressed(raw.data(), raw.size());
  Bytes expected = {0x37, 0, 0, 0, 0x2b, 0, 0, 0, 'M', 'E', 'L', 'A', 0, 0, 0, 0};
  expected.insert(expected.end(), raw.begin(), raw.end());
  EXPECT_EQ(body, expected);
  Bytes out;
  ASSERT_EQ(Decompress(body, out), Status::Ok);
  EXPECT_EQ(out, raw);
}

TEST(CompressedRtfMela, ReadingRules) {
  const Bytes raw = ToBytes("{\\rtf1 plain}");
  const Bytes stored = CompressedRtf::StoreUncompressed(raw.data(), raw.size());
  struct Case {
    const char* name;
    Bytes body;
    Status status;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"as_stored", stored, Status::Ok, "{\\rtf1 plain}"});
  {
    Bytes b = stored;  // the CRC of a stored body is not a checksum; not checked
    SetLe32(b, 12, 0xDEADBEEF);
    cases.push_back({"nonzero_crc_ignored", b, Status::Ok, "{\\rtf1 plain}"});
  }
  {
    Bytes b = stored;  // contents longer than RAWSIZE: the rest is padding
    SetLe32(b, 4, 6);
    cases.push_back({"rawsize_below_contents", b, Status::Ok, "{\\rtf1"});
  }
  {
    Bytes b = stored;
    SetLe32(b, 4, uint32_t(raw.size() + 1));
    cases.push_back({"rawsize_past_contents", b, Status::Truncated, ""});
  }
  {
    Bytes b = stored;
    b.pop_back();
    cases.push_back({"compsize_past_data", b, Status::Truncated, ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Decompress(c.body, out), c.status);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.text);
  }
}

// ---------------------------------------------------------------------------------

struct CorruptCase {
  const char* name;
  Bytes body;
  Status status;
};

std::vector<CorruptCase> CorruptCases() {
  std::vector<CorruptCase> cases;
  const Bytes good = kHelloWorldBody;
  auto mutated = [&](auto&& change) {
    Bytes b = good;
    change(b);
    return b;
  };
  cases.push_back({"empty_input", {}, Status::Truncated});
  cases.push_back({"header_15_bytes", Bytes(good.begin(), good.begin() + 15), Status::Truncated});
  cases.push_back({"bad_magic", mutated([](Bytes& b) { b[11] = 'U'; }), Status::BadMagic});
  cases.push_back({"magic_of_other_case", mutated([](Bytes& b) { b[8] = 'l'; }), Status::BadMagic});
  cases.push_back(
      {"compsize_past_data", mutated([](Bytes& b) { SetLe32(b, 0, uint32_t(b.size() - 3)); }), Status::Truncated});
  cases.push_back({"compsize_huge", mutated([](Bytes& b) { SetLe32(b, 0, 0xFFFFFFFFu); }), Status::Truncated});
  cases.push_back({"compsize_below_header", mutated([](Bytes& b) { SetLe32(b, 0, 11); }), Status::Truncated});
  cases.push_back({"crc_field_changed", mutated([](Bytes& b) { b[12] ^= 1; }), Status::BadCrc});
  cases.push_back({"contents_changed", mutated([](Bytes& b) { b[25] ^= 0x20; }), Status::BadCrc});
  cases.push_back({"padding_added_without_crc", mutated([](Bytes& b) {
                     b.push_back(0);
                     SetLe32(b, 0, uint32_t(b.size() - 4));
                   }),
                   Status::BadCrc});
  cases.push_back({"rawsize_one_more", mutated([](Bytes& b) { SetLe32(b, 4, 44); }), Status::SizeMismatch});
  cases.push_back({"rawsize_one_less", mutated([](Bytes& b) { SetLe32(b, 4, 42); }), Status::SizeMismatch});
  cases.push_back({"rawsize_huge", mutated([](Bytes& b) { SetLe32(b, 4, 0xFFFFFFFFu); }), Status::SizeMismatch});
  cases.push_back({"rawsize_zero", mutated([](Bytes& b) { SetLe32(b, 4, 0); }), Status::SizeMismatch});
  // Resealed bodies: COMPSIZE and CRC agree, the runs themselves are wrong.
  cases.push_back({"end_marker_missing", Reseal(Bytes(good.begin(), good.end() - 2)), Status::Truncated});
  cases.push_back({"reference_cut_in_half", Reseal(Bytes(good.begin(), good.end() - 1)), Status::Truncated});
  // At the first token the write offset is 207 and slots 207..4095 hold nothing yet.
  cases.push_back({"reference_to_unwritten_slot", LzfuBody(2, {0x01, 0x80, 0x00}), Status::BadReference});
  cases.push_back({"reference_to_next_slot", LzfuBody(2, {0x01, 0x0d, 0x00}), Status::BadReference});
  cases.push_back({"reference_to_last_slot", LzfuBody(2, {0x01, 0xff, 0xf0}), Status::BadReference});
  // After 3 literals the write offset is 210 and slot 211 is unwritten.
  cases.push_back({"reference_just_past_output", LzfuBody(5, {0x08, 'a', 'b', 'c', 0x0d, 0x30, 0x0d, 0x40}),
                   Status::BadReference});
  cases.push_back({"run_without_tokens", LzfuBody(0, {0x00}), Status::Truncated});
  cases.push_back({"literals_past_rawsize", LzfuBody(1, {0x04, 'a', 'b', 0x0c, 0xf0}), Status::SizeMismatch});
  cases.push_back({"reference_past_rawsize", LzfuBody(3, {0x03, 0x00, 0x0f, 0x0c, 0xf0}), Status::SizeMismatch});
  return cases;
}

TEST(CompressedRtfCorrupt, EachKindFailsWithItsStatus) {
  for (const auto& c : CorruptCases()) {
    SCOPED_TRACE(c.name);
    Bytes out{9};
    EXPECT_EQ(Decompress(c.body, out), c.status) << CompressedRtf::StatusText(c.status);
    EXPECT_TRUE(out.empty());
  }
}

TEST(CompressedRtfCorrupt, TruncationAtEveryLength) {
  const Bytes good = kHelloWorldBody;
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(good.begin(), good.begin() + n);
    Bytes out;
    EXPECT_EQ(Decompress(cut, out), Status::Truncated);
    if (n > 16) {
      // Even with COMPSIZE and CRC made to agree, a body cut short never decodes.
      EXPECT_EQ(Decompress(Reseal(cut), out), Status::Truncated);
    }
  }
}

TEST(CompressedRtfReferences, ValidAtTheEdgeOfWrittenData) {
  struct Case {
    const char* name;
    Bytes body;
    std::string text;
  };
  const Case cases[] = {
      // Slot 206 is the last byte of the initial dictionary ("...\tx"); the copy runs
      // over the write offset into the bytes it has just written.
      {"last_dictionary_byte", LzfuBody(3, {0x03, 0x0c, 0xe1, 0x0d, 0x20}), "xxx"},
      // After 3 literals slot 209 holds the last byte written.
      {"last_written_byte", LzfuBody(6, {0x18, 'a', 'b', 'c', 0x0d, 0x11, 0x0d, 0x50}), "abcccc"},
      {"two_behind_the_write_offset", LzfuBody(7, {0x18, 'a', 'b', 'c', 0x0d, 0x02, 0x0d, 0x60}), "abcbcbc"},
      {"nothing_at_all", LzfuBody(0, {0x01, 0x0c, 0xf0}), ""},
      {"longest_from_dictionary", LzfuBody(17, {0x03, 0x00, 0x0f, 0x0e, 0x00}), "{\\rtf1\\ansi\\mac\\d"},
      // 17 bytes from 16 behind: the last byte copied is the first one written.
      {"longest_over_write_offset", LzfuBody(33, {0x00, '0', '1', '2', '3', '4', '5',  '6',  '7',  0x00, '8', '9',
                                                  'a',  'b', 'c', 'd', 'e', 'f', 0x03, 0x0c, 0xff, 0x0f, 0x00}),
       "0123456789abcdef0123456789abcdef0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Decompress(c.body, out), Status::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.text);
  }
}

TEST(CompressedRtfStatus, EveryStatusHasText) {
  for (Status s :
       {Status::Ok, Status::Truncated, Status::BadMagic, Status::BadCrc, Status::BadReference, Status::SizeMismatch}) {
    EXPECT_GT(std::strlen(CompressedRtf::StatusText(s)), 1u);
  }
}

}  // namespace
