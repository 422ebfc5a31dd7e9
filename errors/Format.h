#pragma once
// Hexadecimal forms of codes, built without fixed buffers.
#include <cstdint>
#include <string>

namespace Errors {

// "0x%08X": eight upper-case digits.
inline std::string HexCode(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// "%lX": upper-case digits without leading zeros.
inline std::string HexDigits(std::uint32_t value) {
  std::string text = HexCode(value).substr(2);
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : text.substr(first);
}

}  // namespace Errors
