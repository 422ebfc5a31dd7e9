#pragma once
// Deterministic documents for the benchmarks: RTF as mail clients and word processors write it
// (text-heavy, table-heavy, picture-heavy with hex and \bin picture data, deeply nested), and
// text files in every encoding that the decoder reads.
#include <cstdint>
#include <string>
#include <string_view>

namespace RtfCorpus {

enum class Kind { Text, Table, Picture, Nested };
inline constexpr Kind kKinds[] = {Kind::Text, Kind::Table, Kind::Picture, Kind::Nested};

inline const char* Name(Kind k) {
  switch (k) {
    case Kind::Text: return "text";
    case Kind::Table: return "table";
    case Kind::Picture: return "picture";
    case Kind::Nested: return "nested";
  }
  return "?";
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return static_cast<std::uint32_t>(m_state >> 16);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t m_state;
};

namespace detail {

inline constexpr std::string_view kWords[] = {
    "the",      "message",  "and",     "any",        "attachment", "are",   "confidential", "intended",
    "solely",   "for",      "use",     "of",         "recipient",  "if",    "you",          "have",
    "received", "this",     "in",      "error",      "please",     "notify", "sender",      "immediately",
    "delete",   "it",       "from",    "your",       "system",     "company", "registered", "office",
    "Kaiserstra\\'dfe", "K\\'f6ln", "caf\\'e9", "\\u8364\\'80", "na\\'efve", "\\u8220\\'93quoted\\u8221\\'94"};

inline void Words(std::string& out, Random& r, int count) {
  for (int i = 0; i < count; ++i) {
    if (i != 0) out += ' ';
    const std::uint32_t pick = r.Below(100);
    const std::string_view w = kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
    if (pick < 6) {
      out += "{\\b ";
      out += w;
      out += '}';
    } else if (pick < 10) {
      out += "\\i ";
      out += w;
      out += "\\i0 ";
    } else {
      out += w;
    }
  }
}

inline void Header(std::string& out) {
  out +=
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1031{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 "
      "Calibri;}{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
      "{\\colortbl ;\\red31\\green73\\blue125;\\red0\\green0\\blue255;}\r\n"
      "{\\stylesheet{\\s0\\snext0\\sa200\\sl276\\slmult1 Normal;}{\\*\\cs10\\additive Default Paragraph "
      "Font;}{\\s1\\sbasedon0\\snext0\\b\\fs32 heading 1;}}\r\n"
      "{\\*\\generator Riched20 10.0.19041}{\\info{\\author Mail Admin}{\\company Nordwind}"
      "{\\creatim\\yr2024\\mo3\\dy14\\hr9\\min30}}\\viewkind4\\uc1 \r\n";
}

inline void Hex(std::string& out, Random& r, std::uint32_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint32_t b = r.Below(256);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    if (i % 64 == 63) out += "\r\n";
  }
}

}  // namespace detail

// The baseline: counts backslashes and braces, in blocks of 255 bytes with byte-wide counters
// so that the compiler vectorises it.
inline std::size_t CountDelimiters(const char* p, std::size_t n) {
  std::size_t total = 0;
  while (n != 0) {
    const std::size_t block = n < 255 ? n : 255;
    unsigned char count = 0;
    for (std::size_t i = 0; i < block; ++i) count += (p[i] == '\\') | (p[i] == '{') | (p[i] == '}');
    total += count;
    p += block;
    n -= block;
  }
  return total;
}

// An RTF document of about size bytes (a little more: the last block is completed).
inline std::string Make(Kind kind, std::size_t size, std::uint64_t seed = 1) {
  using namespace detail;
  Random r(seed + static_cast<std::uint64_t>(kind) * 7919);
  std::string out;
  out.reserve(size + 65536);
  Header(out);
  while (out.size() < size) {
    switch (kind) {
      case Kind::Text:
        out += "\\pard\\sa200\\sl276\\slmult1\\cf1\\f0\\fs22\\lang1031 ";
        for (int line = 0, lines = 1 + static_cast<int>(r.Below(6)); line < lines; ++line) {
          Words(out, r, 8 + static_cast<int>(r.Below(8)));
          out += " \r\n";
        }
        out += "\\par\r\n";
        break;
      case Kind::Table: {
        const int cells = 3 + static_cast<int>(r.Below(4));
        out += "\\trowd\\trgaph108\\trleft-108\\trbrdrt\\brdrs\\brdrw10 \\trbrdrl\\brdrs\\brdrw10 ";
        for (int c = 0; c < cells; ++c)
          out += "\\clbrdrt\\brdrw15\\brdrs\\clbrdrl\\brdrw15\\brdrs\\clvertalt\\cellx" + std::to_string(1500 * (c + 1));
        out += "\r\n\\pard\\intbl\\widctlpar\\f0\\fs18 ";
        for (int c = 0; c < cells; ++c) {
          Words(out, r, 1 + static_cast<int>(r.Below(3)));
          out += "\\cell ";
        }
        out += "\\row\r\n";
        break;
      }
      case Kind::Picture: {
        out += "\\pard\\f0\\fs22 ";
        Words(out, r, 12);
        out += "\\par\r\n{\\*\\shppict{\\pict{\\*\\picprop}\\pngblip\\picw64\\pich64\\picwgoal960\\pichgoal960\r\n";
        Hex(out, r, 1024 + r.Below(4096));
        out += "}}{\\nonshppict{\\pict\\wmetafile8\\picw64\\pich64\\picwgoal960\\pichgoal960";
        const std::uint32_t raw = 512 + r.Below(2048);
        out += "\\bin" + std::to_string(raw) + ' ';
        for (std::uint32_t i = 0; i < raw; ++i) out += static_cast<char>(r.Below(256));
        out += "}}\\par\r\n";
        break;
      }
      case Kind::Nested: {
        // Formatting and field groups inside each other, some hundreds deep.
        const int depth = 50 + static_cast<int>(r.Below(450));
        static constexpr std::string_view kOpen[] = {"{\\b ", "{\\i ", "{\\ul ", "{\\cf2 ", "{\\fs20 ",
                                                     "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt "};
        int fields = 0;
        for (int d = 0; d < depth; ++d) {
          const std::uint32_t k = r.Below(6);
          out += kOpen[k];
          if (k == 5) ++fields;
          Words(out, r, 1 + static_cast<int>(r.Below(3)));
          out += ' ';
        }
        out.append(static_cast<std::size_t>(depth + fields), '}');
        out += "\\par\r\n";
        break;
      }
    }
  }
  out += "}\r\n";
  return out;
}

// Plain text of about size bytes in UTF-8 (mark included), for the decoder.
inline std::string MakeUtf8Text(std::size_t size, std::uint64_t seed = 1) {
  static constexpr std::string_view kWords[] = {"Nachricht", "vertraulich", "K\xC3\xB6ln", "Stra\xC3\x9F" "e",
                                                "\xE2\x82\xAC", "caf\xC3\xA9", "message", "confidential",
                                                "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80"};
  Random r(seed);
  std::string out = "\xEF\xBB\xBF";
  out.reserve(size + 64);
  while (out.size() < size) {
    out += kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
    out += r.Below(12) == 0 ? "\r\n" : " ";
  }
  return out;
}

// Plain text of about size bytes in code page 1252, no mark.
inline std::string MakeAnsiText(std::size_t size, std::uint64_t seed = 1) {
  static constexpr std::string_view kWords[] = {"Nachricht", "vertraulich", "K\xF6ln", "Stra\xDF" "e", "\x80",
                                                "caf\xE9",   "message",     "confidential", "\x93quoted\x94"};
  Random r(seed);
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    out += kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
    out += r.Below(12) == 0 ? "\r\n" : " ";
  }
  return out;
}

// The same text as UTF-16 little-endian with its mark: each ANSI byte widened (Latin-1 range
// and the few 1252 specials are rare enough not to matter for speed).
inline std::string MakeUtf16Text(std::size_t size, std::uint64_t seed = 1) {
  const std::string ansi = MakeAnsiText(size / 2, seed);
  std::string out = "\xFF\xFE";
  for (const char c : ansi) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace RtfCorpus
