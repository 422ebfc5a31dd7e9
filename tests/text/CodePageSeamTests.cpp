// The code-page seam of the Windows build: every code page that a font's character set names is
// there, ASCII reads as itself, double-byte code pages name their lead bytes, and UTF-8 (no one-
// or two-byte code page) is refused so that RTF bytes never read in it.
#include <gtest/gtest.h>

#include "text/CodePage.h"
#include "text/RtfFonts.h"

namespace {

using Utils::CodePage::ByteMap;

TEST(CodePageSeam, EveryCharsetsCodePageLoads) {
  for (const int charset : {0, 128, 129, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238}) {
    const std::uint32_t cp = Utils::RtfFonts::CodePageOfCharset(charset);
    ByteMap map;
    ASSERT_TRUE(Utils::CodePage::LoadByteMap(cp, map)) << cp;
    for (unsigned b = 0x20; b < 0x80; ++b) EXPECT_EQ(map.unit[b], b) << cp;
    const bool doubleByte = cp == 932 || cp == 936 || cp == 949 || cp == 950;
    EXPECT_EQ(map.lead[0x93], doubleByte) << cp;
  }
  EXPECT_EQ(Utils::RtfFonts::CodePageOfCharset(1), 0u);
  EXPECT_EQ(Utils::RtfFonts::CodePageOfCharset(2), 0u);
}

TEST(CodePageSeam, PairsAndRefusals) {
  char16_t unit = 0;
  EXPECT_TRUE(Utils::CodePage::DecodePair(932, 0x93, 0xFA, unit));
  EXPECT_EQ(unit, u'\u65E5');
  EXPECT_FALSE(Utils::CodePage::DecodePair(932, 0x93, 0x0A, unit)) << "no trail byte";
  ByteMap map;
  EXPECT_FALSE(Utils::CodePage::LoadByteMap(65001, map));
  EXPECT_FALSE(Utils::CodePage::LoadByteMap(4321, map));
}

}  // namespace
