// Code page conversion through the system (the only file of text/ that sees windows.h).
#include "text/CodePage.h"

#include <windows.h>

#include <climits>

namespace Utils::CodePage {

std::uint32_t SystemAnsi() noexcept { return GetACP(); }

bool LoadByteMap(std::uint32_t cp, ByteMap& map) noexcept {
  CPINFO info = {};
  if (cp == CP_UTF8 || cp == CP_UTF7 || !GetCPInfo(cp, &info) || info.MaxCharSize > 2) return false;
  for (unsigned b = 0; b < 256; ++b) {
    map.lead[b] = info.MaxCharSize == 2 && IsDBCSLeadByteEx(cp, static_cast<BYTE>(b));
    const char source = static_cast<char>(b);
    wchar_t unit = 0;
    map.unit[b] = !map.lead[b] && MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &source, 1, &unit, 1) == 1
                      ? static_cast<char16_t>(unit)
                      : u'\xFFFD';
  }
  // RTF is ASCII: a code page that reads its bytes otherwise (EBCDIC, 7-bit national sets) is
  // none the text routines take.
  for (unsigned b = 0x20; b < 0x80; ++b)
    if (map.lead[b] || map.unit[b] != b) return false;
  return true;
}

bool DecodePair(std::uint32_t cp, unsigned char lead, unsigned char trail, char16_t& unit) noexcept {
  const char source[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t units[2] = {};
  if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, source, 2, units, 2) != 1) return false;
  unit = static_cast<char16_t>(units[0]);
  return true;
}

std::uint32_t AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units) noexcept {
  if (count == 0 || count > static_cast<std::uint32_t>(INT_MAX)) return 0;
  const int n = static_cast<int>(count);
  // Without MB_ERR_INVALID_CHARS the system puts U+FFFD (or the code page's default) for a
  // byte that is no character and goes on.
  const int written = MultiByteToWideChar(CP_ACP, 0, bytes, n, reinterpret_cast<wchar_t*>(units), n);
  return written > 0 ? static_cast<std::uint32_t>(written) : 0;
}

}  // namespace Utils::CodePage
