// The native build's 1252 table (fuzzing, benchmarks) against the system conversion that the
// product uses: the two must give the same bytes, or the fuzzed converter is not the shipped one.
#include <gtest/gtest.h>

#include "text/CodePage.h"

// The native table, compiled here under a namespace of its own.
#define Utils NativeTable
#include "../../text/CodePageNative.cpp"
#undef Utils

namespace {

TEST(CodePageSeam, NativeTableAgreesWithTheSystemForEveryUnitAndByte) {
  int differences = 0;
  for (unsigned u = 0; u < 0x10000; ++u) {
    const auto system = static_cast<unsigned char>(Utils::CodePage::WideToAnsiByte(static_cast<char16_t>(u)));
    const auto native = static_cast<unsigned char>(NativeTable::CodePage::WideToAnsiByte(static_cast<char16_t>(u)));
    if (system != native && ++differences <= 10)
      ADD_FAILURE() << std::hex << "U+" << u << ": system 0x" << unsigned{system} << ", native 0x" << unsigned{native};
  }
  EXPECT_EQ(differences, 0);
  for (unsigned b = 0; b < 256; ++b) {
    char16_t system = 0, native = 0;
    EXPECT_TRUE(Utils::CodePage::AnsiByteToWide(static_cast<unsigned char>(b), system)) << b;
    NativeTable::CodePage::AnsiByteToWide(static_cast<unsigned char>(b), native);
    EXPECT_EQ(system, native) << std::hex << "byte 0x" << b;
  }
}

}  // namespace
