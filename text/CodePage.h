#pragma once
// The one seam between the text routines and the platform: bytes of a code page to UTF-16.
// The Windows build goes through the system conversion (CodePageWin.cpp); the native build,
// used for fuzzing and benchmarks, goes through iconv and takes 1252 as the system code page
// (CodePageNative.cpp).
#include <cstdint>

namespace Utils::CodePage {

constexpr std::uint32_t kWestern = 1252;
constexpr std::uint32_t kUtf8 = 65001;

// The system ANSI code page.
std::uint32_t SystemAnsi() noexcept;

// How every byte of a one- or two-byte code page reads on its own.
struct ByteMap {
  char16_t unit[256];  // the character of the byte alone; U+FFFD when it is none
  bool lead[256];      // the byte leads a two-byte character (double-byte code pages)
};

// Fills map for code page cp. False when the platform lacks cp, when cp is neither a one- nor a
// two-byte code page (UTF-8 among them), or when it does not read 0x20 to 0x7F as ASCII; map
// is then undefined.
bool LoadByteMap(std::uint32_t cp, ByteMap& map) noexcept;

// The character of a lead and a trail byte of double-byte code page cp; false when the two are
// no character of it.
bool DecodePair(std::uint32_t cp, unsigned char lead, unsigned char trail, char16_t& unit) noexcept;

// count bytes of the system ANSI code page to UTF-16 in one conversion, so that double-byte
// characters are combined; bytes that are no character give U+FFFD. Returns the units written,
// never more than count.
std::uint32_t AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units) noexcept;

}  // namespace Utils::CodePage
