#pragma once
// A second, deliberately plain converter for differential fuzzing: one byte at a time, the
// \uc values as one stack entry per open group, no fast paths. It follows the same rules as
// Utils::GetTextFromRTF; any difference between the two is a bug in one of them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/CodePage.h"

namespace RtfReference {

struct End {};  // the input ran out inside a construct, or a bad digit: the result is empty

class Converter {
 public:
  Converter(const char* p, std::uint32_t n) : m_p(p), m_n(n) {}

  std::string Run() {
    try {
      while (m_i < m_n) {
        const bool on = m_depth == 1 || !m_skipping;
        const char c = Cur();
        if (c == '{') {
          ++m_depth;
          m_uc.push_back(m_uc.back());
          if (m_skipping) ++m_groups;
          Inc(1);
        } else if (c == '}') {
          if (m_depth == 0) break;
          --m_depth;
          m_uc.pop_back();
          if (m_depth == 0) break;
          if (m_skipping && --m_groups <= 0) {
            m_skipping = false;
            m_groups = 0;
          }
          Inc(1);
        } else if (c == '\\') {
          Inc(1);
          Symbol(on);
        } else {
          if (on && static_cast<unsigned char>(c) >= 0x20) Put(c);
          Inc(1);
        }
      }
    } catch (const End&) {
      return std::string();
    }
    return m_out;
  }

 private:
  static bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  static unsigned HexDigit(char c) {
    if (Digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw End{};
  }
  char Cur() const { return m_i < m_n ? m_p[m_i] : '\0'; }
  void Inc(std::uint64_t k) {
    if (k > m_n - m_i) throw End{};
    m_i += static_cast<std::uint32_t>(k);
  }
  void Put(char c) {
    if (c != '\0') m_out += c;
  }

  void Symbol(bool on) {
    const char s = Cur();
    if (s == '\n' || s == '\r') {
      Inc(1);
      if (s == '\r' && Cur() == '\n') Inc(1);
      if (on) m_out += "\r\n";
    } else if (s == '\'') {
      Inc(1);
      const unsigned hi = HexDigit(Cur());
      Inc(1);
      const unsigned lo = HexDigit(Cur());
      if (on) Put(static_cast<char>(hi * 16 + lo));
      Inc(1);
    } else if (s == '\\' || s == '{' || s == '}') {
      if (on) Put(s);
      Inc(1);
    } else if (s == '~') {
      if (on) Put('\xA0');
      Inc(1);
    } else if (s == '_') {
      if (on) Put('-');
      Inc(1);
    } else if (Letter(s) || s == '*') {
      Word(on);
    } else {
      Inc(1);
    }
  }

  void Word(bool on) {
    std::string w(1, Cur());
    Inc(1);
    while (Letter(Cur())) {
      w += Cur();
      Inc(1);
    }
    if (on) {
      if (w == "par" || w == "row" || w == "line" || w == "page" || w == "sect") m_out += "\r\n";
      if (w == "tab") m_out += '\t';
      if (w == "cell") m_out += ' ';
      static const std::pair<const char*, char16_t> kTypographic[] = {
          {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
          {"endash", 0x2013}, {"emdash", 0x2014}, {"bullet", 0x2022}};
      for (const auto& [name, unit] : kTypographic)
        if (w == name) Put(Utils::CodePage::WideToAnsiByte(unit));
    }
    bool negative = false;
    if (Cur() == '-') {
      Inc(1);
      negative = true;
    }
    bool digits = false;
    std::uint32_t v = 0;
    while (Digit(Cur())) {
      v = v * 10u + static_cast<std::uint32_t>(Cur() - '0');
      digits = true;
      Inc(1);
    }
    const std::uint32_t param = !digits ? 0xFFFFFFFFu : negative ? 0u - v : v;
    if (Cur() == ' ') Inc(1);
    static const char* const kDestinations[] = {"*",       "pict",    "info",    "header",   "footer",
                                                "fonttbl", "headerf", "headerl", "headerr",  "footerf",
                                                "footerl", "footerr", "footnote", "colortbl", "stylesheet",
                                                "fldinst"};
    for (const char* d : kDestinations)
      if (w == d && !m_skipping) {
        m_skipping = true;
        m_groups = 1;
      }
    if (w == "uc") m_uc.back() = param;
    if (w == "bin") Inc(param);
    if (w == "u" && on) Unicode(param);
  }

  void Unicode(std::uint32_t param) {
    const char b = Utils::CodePage::WideToAnsiByte(static_cast<char16_t>(param & 0xFFFF));
    std::uint32_t count = m_uc.back();
    while (count != 0) {
      const char c = Cur();
      Inc(1);
      if (c != '\\') {
        --count;
        continue;
      }
      const char d = Cur();
      if (d == '\'') {
        Inc(3);
        --count;
      } else if (d == '\\' || d == '{' || d == '}') {
        Inc(1);
        --count;
      } else if (Letter(d) || d == '*') {
        Inc(1);
        while (Letter(Cur())) Inc(1);
        if (Cur() == '-') Inc(1);
        while (Digit(Cur())) Inc(1);
        --count;
      }
    }
    Put(b);
  }

  const char* m_p;
  std::uint32_t m_n;
  std::uint32_t m_i = 0;
  std::uint32_t m_depth = 0;
  bool m_skipping = false;
  std::int32_t m_groups = 0;
  std::vector<std::uint32_t> m_uc{1};
  std::string m_out;
};

inline std::string Convert(const char* p, std::uint32_t n) { return Converter(p, n).Run(); }

}  // namespace RtfReference
