#pragma once
// What the font table of an RTF document says about the characters of its text: the code page
// of a font's character set, and what the symbol fonts show for their bytes.
#include <cstdint>

namespace Utils::RtfFonts {

// The code page of an RTF \fcharset value; 0 for the default set (1), the symbol set (2) and the
// sets without a code page of their own, which take the document's.
std::uint32_t CodePageOfCharset(std::int32_t charset) noexcept;

// How a font's bytes read.
enum class Kind : std::uint8_t {
  Text,     // through the code page
  Symbol,   // the Symbol font: Greek letters, mathematical signs, the bullet
  Bullets,  // Wingdings and Webdings: pictures, which plain text shows as bullets
};

// The kind of a font from its character set and the first letters of its name.
Kind KindOf(std::int32_t charset, const char* name, std::uint32_t nameLength) noexcept;

// What the Symbol font shows for code 0x20 to 0xFF (a byte, or U+F020 to U+F0FF); U+FFFD for a
// code it leaves empty, and the code itself below 0x20.
char16_t SymbolCharacter(std::uint32_t code) noexcept;

}  // namespace Utils::RtfFonts
