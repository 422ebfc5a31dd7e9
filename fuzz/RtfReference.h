#pragma once
// A second, deliberately plain converter for differential fuzzing: one byte at a time, the group
// state as one stack entry per open group, fonts in a plain map, no fast paths. It follows the
// same rules as Utils::GetTextFromRTF; any difference between the two is a bug in one of them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text/CodePage.h"
#include "text/RtfFonts.h"

namespace RtfReference {

struct End {};  // the input ran out inside a construct, or a bad digit: the result is empty

class Converter {
 public:
  Converter(const char* p, std::uint32_t n) : m_p(p), m_n(n) {}

  std::u16string Run() {
    try {
      while (m_i < m_n) {
        const bool on = (m_depth == 1 || !m_skipping) && !m_g.back().hidden && !m_g.back().deleted;
        if (m_resultDepth != 0 && (m_depth == 1 || !m_skipping) && (m_g.back().hidden || m_g.back().deleted))
          m_resultHidden = true;
        const char c = Cur();
        if (c == '{') {
          ++m_depth;
          m_g.push_back(m_g.back());
          if (m_skipping) ++m_groups;
          Inc(1);
        } else if (c == '}') {
          if (m_depth == 0) break;
          --m_depth;
          if (m_g.size() > 1) m_g.pop_back();
          if (m_skipping && --m_groups <= 0) {
            m_skipping = false;
            m_groups = 0;
            if (m_inst) {
              m_inst = false;
              m_target = Target(m_instText);
              m_instText.clear();
            }
            m_fontTable = false;
          }
          if (m_resultDepth != 0 && m_depth < m_resultDepth) {
            m_resultDepth = 0;
            if ((m_depth == 1 || !m_skipping) && !m_g.back().hidden && !m_g.back().deleted) Link();
            m_target.clear();
            m_resultHidden = false;
          }
          if (m_depth == 0) break;
          Inc(1);
        } else if (c == '\\') {
          Inc(1);
          Symbol(on);
        } else {
          if (on && static_cast<unsigned char>(c) >= 0x20) Byte(static_cast<unsigned char>(c));
          else if (!on && m_skipping) Skipped(c);
          Inc(1);
        }
      }
    } catch (const End&) {
      return std::u16string();
    }
    Flush();
    for (std::size_t i = 0; i < m_out.size(); ++i) {
      const char16_t u = m_out[i];
      const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
      if (high && i + 1 < m_out.size() && m_out[i + 1] >= 0xDC00 && m_out[i + 1] <= 0xDFFF) ++i;
      else if (high || low) m_out[i] = 0xFFFD;
    }
    return m_out;
  }

 private:
  struct Group {
    std::uint32_t uc = 1;
    std::int32_t font = -1;
    bool hidden = false, deleted = false;
  };
  struct Font {
    std::int32_t charset = -1;
    std::uint32_t cpg = 0;
    std::string name;
    bool named = false;
  };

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

  // The code page and kind of the font in force.
  std::uint32_t CodePageOf(std::uint32_t cp) const {
    if (cp == 0) cp = m_ansicpg != 0 ? m_ansicpg : Utils::CodePage::SystemAnsi();
    Utils::CodePage::ByteMap map;
    if (Utils::CodePage::LoadByteMap(cp, map)) return cp;
    if (Utils::CodePage::LoadByteMap(Utils::CodePage::SystemAnsi(), map)) return Utils::CodePage::SystemAnsi();
    return Utils::CodePage::kWestern;
  }
  const Font* CurrentFont() const {
    const std::int32_t f = m_g.back().font < 0 ? m_deff : m_g.back().font;
    const auto it = m_fonts.find(f);
    return it == m_fonts.end() ? nullptr : &it->second;
  }
  Utils::RtfFonts::Kind Kind() const {
    const Font* f = CurrentFont();
    return f ? Utils::RtfFonts::KindOf(f->charset, f->name.data(), static_cast<std::uint32_t>(f->name.size()))
             : Utils::RtfFonts::Kind::Text;
  }
  std::uint32_t FontCodePage() const {
    const Font* f = CurrentFont();
    if (!f) return CodePageOf(0);
    return CodePageOf(f->cpg != 0 ? f->cpg : Utils::RtfFonts::CodePageOfCharset(f->charset));
  }

  void Flush() {
    if (m_lead >= 0) m_out += u'\xFFFD';
    m_lead = -1;
  }
  void Put(char16_t u) {
    Flush();
    if (u != 0) m_out += u;
  }
  void Byte(unsigned char b) {
    if (m_lead >= 0) {
      char16_t u;
      const unsigned char lead = static_cast<unsigned char>(m_lead);
      m_lead = -1;
      if (Utils::CodePage::DecodePair(m_leadCp, lead, b, u)) {
        m_out += u;
        return;
      }
      m_out += u'\xFFFD';
    }
    const auto kind = Kind();
    if (kind == Utils::RtfFonts::Kind::Symbol && b >= 0x80) return Put(Utils::RtfFonts::SymbolCharacter(b));
    if (kind == Utils::RtfFonts::Kind::Bullets && b > 0x20) return Put(0x2022);
    Utils::CodePage::ByteMap map;
    const std::uint32_t cp = FontCodePage();
    if (!Utils::CodePage::LoadByteMap(cp, map))
      for (unsigned i = 0; i < 256; ++i) map.unit[i] = static_cast<char16_t>(i), map.lead[i] = false;
    if (map.lead[b]) {
      m_lead = b;
      m_leadCp = cp;
    } else if (b != 0) {
      m_out += map.unit[b];
    }
  }
  void Skipped(char c) {
    if (m_inst) {
      if (m_instText.size() < 2049) m_instText += c;
      if (m_instText.size() > 2048) m_instText.assign(2049, ' ');
    } else if (m_fontTable && m_font && !m_font->named && m_depth == m_fontDepth) {
      if (c == ';') m_font->named = true;
      else if (static_cast<unsigned char>(c) >= 0x20 && !(c == ' ' && m_font->name.empty()) && m_font->name.size() < 12)
        m_font->name += c;
    }
  }

  static std::string Target(const std::string& s) {
    std::size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos || s.size() - i < 9) return std::string();
    for (std::size_t k = 0; k < 9; ++k) {
      char c = s[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != "HYPERLINK"[k]) return std::string();
    }
    i += 9;
    if (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '"') return std::string();
    auto arg = [&] {
      std::string v;
      if (i < s.size() && s[i] == '"') {
        const std::size_t close = s.find('"', i + 1);
        v = s.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        i = close == std::string::npos ? s.size() : close + 1;
      } else {
        const std::size_t stop = s.find_first_of(" \t", i);
        v = s.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
        i = stop == std::string::npos ? s.size() : stop;
      }
      return v;
    };
    for (;;) {
      i = s.find_first_not_of(" \t", i);
      if (i == std::string::npos) return std::string();
      if (s[i] != '\\') return arg();
      const char k = i + 1 < s.size() ? s[i + 1] : '\0';
      i += 2;
      if (k == 'l') return std::string();
      if (k == 'o' || k == 't') {
        i = s.find_first_not_of(" \t", i);
        if (i == std::string::npos) return std::string();
        arg();
      }
    }
  }
  void Link() {
    Flush();
    Utils::CodePage::ByteMap map;
    if (!Utils::CodePage::LoadByteMap(CodePageOf(0), map))
      for (unsigned i = 0; i < 256; ++i) map.unit[i] = static_cast<char16_t>(i);
    std::u16string target;
    for (char c : m_target)
      if (static_cast<unsigned char>(c) >= 0x20) target += map.unit[static_cast<unsigned char>(c)];
    if (target.empty()) return;
    std::u16string shown = m_out.substr(m_resultStart);
    while (!shown.empty() && (shown.front() == u' ' || shown.front() == u'\t')) shown.erase(0, 1);
    while (!shown.empty() && (shown.back() == u' ' || shown.back() == u'\t')) shown.pop_back();
    if (shown == target || (shown.empty() && m_resultHidden)) return;
    if (!shown.empty()) m_out += u' ';
    m_out += u'<' + target + u'>';
  }

  void Symbol(bool on) {
    const char s = Cur();
    if (s == '\n' || s == '\r') {
      Inc(1);
      if (s == '\r' && Cur() == '\n') Inc(1);
      if (on) Flush(), m_out += u"\r\n";
    } else if (s == '\'') {
      Inc(1);
      const unsigned hi = HexDigit(Cur());
      Inc(1);
      const unsigned lo = HexDigit(Cur());
      if (on) Byte(static_cast<unsigned char>(hi * 16 + lo));
      else if (m_skipping) Skipped(static_cast<char>(hi * 16 + lo));
      Inc(1);
    } else if (s == '\\' || s == '{' || s == '}') {
      if (on) Byte(static_cast<unsigned char>(s));
      else if (m_skipping) Skipped(s);
      Inc(1);
    } else if (s == '~') {
      if (on) Put(0xA0);
      Inc(1);
    } else if (s == '_') {
      if (on) Put(u'-');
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
      for (const char* mark : {"par", "row", "line", "page", "sect", "column", "nestrow"})
        if (w == mark) Flush(), m_out += u"\r\n";
      if (w == "tab") Put(u'\t');
      if (w == "cell" || w == "nestcell") Put(u' ');
      static const std::map<std::string, char16_t> kCharacters = {
          {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
          {"endash", 0x2013}, {"emdash", 0x2014}, {"bullet", 0x2022},    {"emspace", 0x2003},
          {"enspace", 0x2002}, {"qmspace", 0x2005}};
      if (const auto it = kCharacters.find(w); it != kCharacters.end()) Put(it->second);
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
    const auto number = static_cast<std::int32_t>(param);
    if (Cur() == ' ') Inc(1);
    const bool own = !m_skipping || m_groups == 1;
    if (w == "fonttbl" && own) m_fontTable = true;
    if (w == "fldinst" && own && m_resultDepth == 0) {
      m_inst = true;
      m_instText.clear();
      m_target.clear();
    }
    static const char* const kDestinations[] = {"*",        "pict",     "info",    "header",     "footer",
                                                "fonttbl",  "headerf",  "headerl", "headerr",    "footerf",
                                                "footerl",  "footerr",  "footnote", "colortbl",  "stylesheet",
                                                "fldinst",  "nonesttables"};
    for (const char* d : kDestinations)
      if (w == d && !m_skipping) {
        m_skipping = true;
        m_groups = 1;
      }
    if (w == "fldrslt" && on && !m_target.empty() && m_resultDepth == 0) {
      m_resultDepth = m_depth;
      m_resultStart = m_out.size();
      m_resultHidden = false;
    }
    if (w == "f") {
      if (m_fontTable) {
        m_fontDepth = m_depth;
        m_font = m_fonts.count(number) || m_fonts.size() < 4096 ? &m_fonts[number] : nullptr;
        if (m_font) *m_font = Font();
      } else if (!m_skipping || m_depth == 1) {
        m_g.back().font = number;
      }
    }
    if (w == "fcharset" && m_fontTable && m_font) m_font->charset = number;
    if (w == "cpg" && m_fontTable && m_font) m_font->cpg = param;
    if (w == "deff") m_deff = number;
    if (w == "ansicpg" && !m_skipping) m_ansicpg = param;
    if (w == "v") m_g.back().hidden = param != 0;
    if (w == "deleted") m_g.back().deleted = param != 0;
    if (w == "plain") m_g.back().font = -1, m_g.back().hidden = m_g.back().deleted = false;
    if (w == "uc") m_g.back().uc = param;
    if (w == "bin") Inc(param);
    if (w == "u" && on) Unicode(param);
  }

  void Unicode(std::uint32_t param) {
    std::uint32_t count = m_g.back().uc;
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
    char16_t u = static_cast<char16_t>(param & 0xFFFF);
    if (u >= 0xF020 && u <= 0xF0FF) {
      if (Kind() == Utils::RtfFonts::Kind::Symbol) u = Utils::RtfFonts::SymbolCharacter(u - 0xF000u);
      else if (Kind() == Utils::RtfFonts::Kind::Bullets) u = 0x2022;
    }
    Put(u);
  }

  const char* m_p;
  std::uint32_t m_n;
  std::uint32_t m_i = 0;
  std::uint32_t m_depth = 0;
  bool m_skipping = false;
  std::int32_t m_groups = 0;
  std::vector<Group> m_g{Group()};
  std::map<std::int32_t, Font> m_fonts;
  bool m_fontTable = false;
  Font* m_font = nullptr;
  std::uint32_t m_fontDepth = 0;
  std::int32_t m_deff = 0;
  std::uint32_t m_ansicpg = 0;
  int m_lead = -1;
  std::uint32_t m_leadCp = 0;
  bool m_inst = false;
  std::string m_instText, m_target;
  std::uint32_t m_resultDepth = 0;
  std::size_t m_resultStart = 0;
  bool m_resultHidden = false;
  std::u16string m_out;
};

inline std::u16string Convert(const char* p, std::uint32_t n) { return Converter(p, n).Run(); }

}  // namespace RtfReference
