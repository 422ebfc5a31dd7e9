// ANSI code page conversion through the system (the only file of text/ that sees windows.h).
#include "text/CodePage.h"

#include <windows.h>

#include <climits>

namespace Utils::CodePage {

char WideToAnsiByte(char16_t unit) {
  const wchar_t source = static_cast<wchar_t>(unit);
  char bytes[4] = {};
  // No best fit: a look-alike ("=" for U+2264) would change what the text says. UTF-8 as
  // the ANSI code page has no best fit and refuses the flag.
  const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int written = WideCharToMultiByte(CP_ACP, flags, &source, 1, bytes, sizeof(bytes), nullptr, nullptr);
  if (written == 1) return bytes[0];
  // A double-byte result cannot stand as one byte of narrow text: the default character
  // does, as for any other character that the code page lacks.
  CPINFO info = {};
  if (GetCPInfo(CP_ACP, &info) && info.DefaultChar[0] != 0) return static_cast<char>(info.DefaultChar[0]);
  return '?';
}

bool AnsiByteToWide(unsigned char byte, char16_t& unit) {
  const char source = static_cast<char>(byte);
  wchar_t units[2] = {};
  if (MultiByteToWideChar(CP_ACP, 0, &source, 1, units, 2) <= 0) return false;
  unit = static_cast<char16_t>(units[0]);
  return true;
}

bool AnsiIsSingleByte() {
  CPINFO info = {};
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

bool AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units) {
  if (count == 0) return true;
  if (count > static_cast<std::uint32_t>(INT_MAX)) return false;
  const int n = static_cast<int>(count);
  return MultiByteToWideChar(CP_ACP, 0, bytes, n, reinterpret_cast<wchar_t*>(units), n) == n;
}

}  // namespace Utils::CodePage
