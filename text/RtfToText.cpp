// RTF to plain text. See RtfToText.h for the contract; the notes here say how.
#include "text/RtfToText.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "text/CodePage.h"

namespace Utils {

void Pos::EndOfInput() { throw std::runtime_error("Utils::GetTextFromRTFImpl, Pos::Inc, end of RTF file!"); }

std::uint16_t GetDecValue(char ch) {
  if (ch >= '0' && ch <= '9') return static_cast<std::uint16_t>(ch - '0');
  throw std::runtime_error("Utils::GetDecValue : invalid decimal symbol");
}

std::uint16_t GetHexValue(char ch) {
  if (ch >= '0' && ch <= '9') return static_cast<std::uint16_t>(ch - '0');
  if (ch >= 'A' && ch <= 'F') return static_cast<std::uint16_t>(ch - 'A' + 10);
  if (ch >= 'a' && ch <= 'f') return static_cast<std::uint16_t>(ch - 'a' + 10);
  throw std::runtime_error("Utils::GetHexValue : invalid hex symbol");
}

namespace {

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Byte classes of the text between control words: ordinary text is copied, control bytes
// (below 0x20) are dropped, and the three RTF delimiters end a run.
enum : unsigned char { kText, kControl, kDelimiter };
struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0; b < 256; ++b) of[b] = b < 0x20 ? kControl : kText;
    of[static_cast<unsigned char>('\\')] = kDelimiter;
    of[static_cast<unsigned char>('{')] = kDelimiter;
    of[static_cast<unsigned char>('}')] = kDelimiter;
  }
};
constexpr ByteClasses kClasses;

// The control words that the converter acts on; every other word is consumed and ignored.
// The typographic words stand for one Unicode character each (Typographic below).
enum class Word {
  Other, Unicode, UnicodeSkip, Binary, Paragraph, Tab, Cell, Destination,
  LeftQuote, RightQuote, LeftDoubleQuote, RightDoubleQuote, EnDash, EmDash, Bullet
};

// The character of a typographic word; 0 for every other word.
char16_t Typographic(Word word) {
  switch (word) {
    case Word::LeftQuote: return u'\u2018';
    case Word::RightQuote: return u'\u2019';
    case Word::LeftDoubleQuote: return u'\u201C';
    case Word::RightDoubleQuote: return u'\u201D';
    case Word::EnDash: return u'\u2013';
    case Word::EmDash: return u'\u2014';
    case Word::Bullet: return u'\u2022';
    default: return 0;
  }
}

template <std::size_t N>
bool Is(const char* word, const char (&name)[N]) {
  return std::memcmp(word, name, N - 1) == 0;
}

// Classifies by length first, then by a comparison of that fixed length.
Word Classify(const char* w, std::uint32_t length) {
  switch (length) {
    case 1:
      if (*w == 'u') return Word::Unicode;
      if (*w == '*') return Word::Destination;
      break;
    case 2:
      if (Is(w, "uc")) return Word::UnicodeSkip;
      break;
    case 3:
      if (Is(w, "bin")) return Word::Binary;
      if (Is(w, "par") || Is(w, "row")) return Word::Paragraph;
      if (Is(w, "tab")) return Word::Tab;
      break;
    case 4:
      if (Is(w, "cell")) return Word::Cell;
      if (Is(w, "line")) return Word::Paragraph;
      if (Is(w, "page") || Is(w, "sect")) return Word::Paragraph;
      if (Is(w, "pict") || Is(w, "info")) return Word::Destination;
      break;
    case 6:
      if (Is(w, "header") || Is(w, "footer")) return Word::Destination;
      if (Is(w, "lquote")) return Word::LeftQuote;
      if (Is(w, "rquote")) return Word::RightQuote;
      if (Is(w, "endash")) return Word::EnDash;
      if (Is(w, "emdash")) return Word::EmDash;
      if (Is(w, "bullet")) return Word::Bullet;
      break;
    case 7:
      if (Is(w, "fonttbl") || Is(w, "fldinst") || Is(w, "headerf") || Is(w, "headerl") || Is(w, "headerr") || Is(w, "footerf") ||
          Is(w, "footerl") || Is(w, "footerr"))
        return Word::Destination;
      break;
    case 8:
      if (Is(w, "footnote") || Is(w, "colortbl")) return Word::Destination;
      break;
    case 9:
      if (Is(w, "ldblquote")) return Word::LeftDoubleQuote;
      if (Is(w, "rdblquote")) return Word::RightDoubleQuote;
      break;
    case 10:
      if (Is(w, "stylesheet")) return Word::Destination;
      break;
    default:
      break;
  }
  return Word::Other;
}

// The \uc value of every open group, as runs of equal values: entering a group extends the top
// run, so deep nesting without \uc changes costs no memory.
class SkipCounts {
 public:
  SkipCounts() {
    Grow(1);  // the document level, with room for 10 levels
  }
  std::uint32_t Top() const { return m_runs.back().value; }
  void Push() {
    if (m_runs.back().levels == UINT32_MAX) Grow(m_runs.back().value);  // a run holds 2^32 - 1 levels
    else ++m_runs.back().levels;
  }
  void Pop() {
    if (m_runs.size() == 1 && m_runs.back().levels == 1) return;  // the document level stays
    if (--m_runs.back().levels == 0) m_runs.pop_back();
  }
  void SetTop(std::uint32_t value) {
    Run& top = m_runs.back();
    if (top.value == value) return;
    if (top.levels > 1) {
      --top.levels;
      Grow(value);
    } else if (m_runs.size() > 1 && m_runs[m_runs.size() - 2].value == value &&
               m_runs[m_runs.size() - 2].levels != UINT32_MAX) {
      m_runs.pop_back();
      ++m_runs.back().levels;
    } else {
      top.value = value;
    }
  }

 private:
  struct Run {
    std::uint32_t value;
    std::uint32_t levels;
  };
  void Grow(std::uint32_t value) {
    try {
      if (m_runs.capacity() == 0) m_runs.reserve(10);
      m_runs.push_back({value, 1});
    } catch (const std::exception&) {
      // Counted as a failure of the conversion, unlike a failure of the output string.
      throw std::runtime_error("Utils::GetTextFromRTFImpl, Unicode skip stack");
    }
  }
  std::vector<Run> m_runs;
};

class Converter {
 public:
  Converter(const char* data, std::uint32_t length, std::string& out) : m_pos(data, length), m_out(out) {}

  void Run() {
    while (m_pos.Left() != 0) {
      // Text of the outermost group is never suppressed, even by a destination word in it.
      const bool on = m_depth == 1 || !m_skipping;
      switch (m_pos.Cur()) {
        case '{':
          ++m_depth;
          m_skipCounts.Push();
          if (m_skipping) ++m_skipGroups;
          m_pos.Inc(1);
          break;
        case '}':
          // A brace that closes more groups than were opened ends the text there.
          if (m_depth == 0) return;
          --m_depth;
          m_skipCounts.Pop();
          if (m_depth == 0) return;  // the document's closing brace: the rest is ignored
          if (m_skipping && --m_skipGroups <= 0) {
            m_skipping = false;
            m_skipGroups = 0;
          }
          m_pos.Inc(1);
          break;
        case '\\':
          m_pos.Inc(1);
          ControlSymbol(on);
          break;
        default:
          Text(on);
          break;
      }
    }
  }

 private:
  void Append(char c) {
    if (c != '\0') m_out.push_back(c);
  }
  void AppendLineEnd() { m_out.append("\r\n", 2); }

  // A run of bytes up to the next delimiter: printable bytes are copied, control bytes dropped.
  void Text(bool on) {
    if (!on) {
      m_pos.Inc(m_pos.Run([](unsigned char b) { return kClasses.of[b] != kDelimiter; }));
      return;
    }
    for (;;) {
      const std::uint32_t text = m_pos.Run([](unsigned char b) { return kClasses.of[b] == kText; });
      m_out.append(m_pos.Ptr(), text);
      m_pos.Inc(text);
      const std::uint32_t controls = m_pos.Run([](unsigned char b) { return kClasses.of[b] == kControl; });
      if (controls == 0) return;
      m_pos.Inc(controls);
    }
  }

  // After a backslash: the current byte is the symbol.
  void ControlSymbol(bool on) {
    const char symbol = m_pos.Cur();
    switch (symbol) {
      case '\r':
      case '\n':
        // A backslash before a line end is a paragraph mark; CR LF counts as one line end.
        m_pos.Inc(1);
        if (symbol == '\r' && m_pos.Cur() == '\n') m_pos.Inc(1);
        if (on) AppendLineEnd();
        return;
      case '\'': {
        // The digits are checked even in a skipped destination.
        m_pos.Inc(1);
        const unsigned high = GetHexValue(m_pos.Cur());
        m_pos.Inc(1);
        const unsigned low = GetHexValue(m_pos.Cur());
        if (on) Append(static_cast<char>(high * 16 + low));
        m_pos.Inc(1);
        return;
      }
      case '\\':
      case '{':
      case '}':
        if (on) Append(symbol);
        m_pos.Inc(1);
        return;
      case '~':  // no-break space
        if (on) Append('\xA0');
        m_pos.Inc(1);
        return;
      case '_':  // non-breaking hyphen
        if (on) Append('-');
        m_pos.Inc(1);
        return;
      default:
        if (IsLetter(symbol) || symbol == '*') {
          ControlWord(on);
          return;
        }
        // Any other symbol (\-, \:, \|, a digit...) is consumed alone and adds nothing; the
        // byte after it is read as usual. At the end of the input this fails (a lone backslash).
        m_pos.Inc(1);
        return;
    }
  }

  void ControlWord(bool on) {
    const char* start = m_pos.Ptr();
    m_pos.Inc(1);
    m_pos.Inc(m_pos.Run([](unsigned char b) { return IsLetter(static_cast<char>(b)); }));
    const Word word = Classify(start, static_cast<std::uint32_t>(m_pos.Ptr() - start));

    if (on) {
      switch (word) {
        case Word::Paragraph: AppendLineEnd(); break;
        case Word::Tab: Append('\t'); break;
        case Word::Cell: Append(' '); break;
        default:
          // A typographic character goes through the code page like a \u character.
          if (const char16_t unit = Typographic(word)) Append(CodePage::WideToAnsiByte(unit));
          break;
      }
    }

    // The parameter: optional '-', then any number of digits in 32-bit arithmetic that wraps;
    // -1 when there are no digits.
    bool negative = false;
    if (m_pos.Cur() == '-') {
      m_pos.Inc(1);
      negative = true;
    }
    std::uint32_t digits = 0;
    std::uint32_t value = 0;
    while (IsDigit(m_pos.Peek(digits))) value = value * 10u + GetDecValue(m_pos.Peek(digits++));
    m_pos.Inc(digits);
    const std::uint32_t parameter = digits == 0 ? 0xFFFFFFFFu : negative ? 0u - value : value;
    if (m_pos.Cur() == ' ') m_pos.Inc(1);

    switch (word) {
      case Word::Destination:
        if (!m_skipping) {
          m_skipping = true;
          m_skipGroups = 1;
        }
        break;
      case Word::UnicodeSkip:
        m_skipCounts.SetTop(parameter);
        break;
      case Word::Binary:
        m_pos.Inc(parameter);  // raw bytes, unread
        break;
      case Word::Unicode:
        if (on) Unicode(static_cast<char16_t>(parameter & 0xFFFFu));
        break;
      default:
        break;
    }
  }

  // \uN: the ANSI byte of the unit, after skipping the replacement units that follow it.
  void Unicode(char16_t unit) {
    const char byte = CodePage::WideToAnsiByte(unit);
    std::uint32_t count = m_skipCounts.Top();
    while (count != 0) {
      const char c = m_pos.Cur();
      m_pos.Inc(1);
      if (c != '\\') {
        --count;
        continue;
      }
      const char next = m_pos.Cur();
      if (next == '\'') {
        m_pos.Inc(3);
        --count;
      } else if (next == '\\' || next == '{' || next == '}') {
        m_pos.Inc(1);
        --count;
      } else if (IsLetter(next) || next == '*') {
        m_pos.Inc(1);
        m_pos.Inc(m_pos.Run([](unsigned char b) { return IsLetter(static_cast<char>(b)); }));
        if (m_pos.Cur() == '-') m_pos.Inc(1);
        m_pos.Inc(m_pos.Run([](unsigned char b) { return IsDigit(static_cast<char>(b)); }));
        --count;
      }
      // Any other byte after the backslash is the next unit: only the backslash is consumed.
    }
    Append(byte);
  }

  Pos m_pos;
  std::string& m_out;
  std::uint32_t m_depth = 0;
  bool m_skipping = false;
  std::int32_t m_skipGroups = 0;  // groups open since the skipped destination began, its own included
  SkipCounts m_skipCounts;
};

}  // namespace

std::int32_t GetTextFromRTFImpl(const char* data, std::uint32_t length, std::string& out) {
  out.clear();
  out.reserve(length / 10);
  try {
    Converter(data, length, out).Run();
  } catch (const std::runtime_error&) {
    out.clear();
    return 0;
  }
  return static_cast<std::int32_t>(out.size());
}

std::int32_t GetTextFromRTF(const char* data, std::uint32_t length, std::string& out) {
  return GetTextFromRTFImpl(data, length, out);
}

}  // namespace Utils
