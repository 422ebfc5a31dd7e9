// ANSI code page conversion of the native build: code page 1252 as a table, the code page that
// the product meets under Wine and on Western Windows installations.
#include "text/CodePage.h"

namespace Utils::CodePage {
namespace {

// Units of the bytes 0x80 to 0x9F; the five bytes that 1252 leaves unassigned map to the C1
// control of the same value, as the system conversion does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t ToWide(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

}  // namespace

char WideToAnsiByte(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (unsigned i = 0; i < 32; ++i)
    if (kHigh[i] == unit) return static_cast<char>(0x80 + i);
  return '?';
}

bool AnsiByteToWide(unsigned char byte, char16_t& unit) {
  unit = ToWide(byte);
  return true;
}

bool AnsiIsSingleByte() { return true; }

bool AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units) {
  for (std::uint32_t i = 0; i < count; ++i) units[i] = ToWide(static_cast<unsigned char>(bytes[i]));
  return true;
}

}  // namespace Utils::CodePage
