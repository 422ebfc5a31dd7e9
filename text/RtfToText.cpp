// RTF to plain text. See RtfToText.h for the contract; the notes here say how.
#include "text/RtfToText.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/CodePage.h"
#include "text/RtfFonts.h"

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

// Byte classes of the text between control words: ASCII text is copied as it is, control bytes
// (below 0x20) are dropped, bytes of 0x80 or more go through the code page, and the three RTF
// delimiters end a run.
enum : unsigned char { kAscii, kHigh, kControl, kDelimiter };
struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0; b < 256; ++b) of[b] = b < 0x20 ? kControl : b < 0x80 ? kAscii : kHigh;
    of[static_cast<unsigned char>('\\')] = kDelimiter;
    of[static_cast<unsigned char>('{')] = kDelimiter;
    of[static_cast<unsigned char>('}')] = kDelimiter;
  }
};
constexpr ByteClasses kClasses;

// The control words that the converter acts on; every other word is consumed and ignored.
enum class Word {
  Other,
  Unicode,
  UnicodeSkip,
  Binary,
  Paragraph,
  Tab,
  Cell,
  Destination,
  Character,
  FontTable,
  FieldInstruction,
  FieldResult,
  Font,
  FontCharset,
  FontCodePage,
  DefaultFont,
  DocumentCodePage,
  Hidden,
  Deleted,
  Plain
};

struct Classified {
  Word word;
  char16_t character;  // of Word::Character
};

template <std::size_t N>
bool Is(const char* word, const char (&name)[N]) {
  return std::memcmp(word, name, N - 1) == 0;
}

// Classifies by length first, then by a comparison of that fixed length.
Classified Classify(const char* w, std::uint32_t length) {
  switch (length) {
    case 1:
      if (*w == 'u') return {Word::Unicode, 0};
      if (*w == '*') return {Word::Destination, 0};
      if (*w == 'f') return {Word::Font, 0};
      if (*w == 'v') return {Word::Hidden, 0};
      break;
    case 2:
      if (Is(w, "uc")) return {Word::UnicodeSkip, 0};
      break;
    case 3:
      if (Is(w, "bin")) return {Word::Binary, 0};
      if (Is(w, "par") || Is(w, "row")) return {Word::Paragraph, 0};
      if (Is(w, "tab")) return {Word::Tab, 0};
      if (Is(w, "cpg")) return {Word::FontCodePage, 0};
      break;
    case 4:
      if (Is(w, "cell")) return {Word::Cell, 0};
      if (Is(w, "line") || Is(w, "page") || Is(w, "sect")) return {Word::Paragraph, 0};
      if (Is(w, "pict") || Is(w, "info")) return {Word::Destination, 0};
      if (Is(w, "deff")) return {Word::DefaultFont, 0};
      break;
    case 5:
      if (Is(w, "plain")) return {Word::Plain, 0};
      break;
    case 6:
      if (Is(w, "header") || Is(w, "footer")) return {Word::Destination, 0};
      if (Is(w, "column")) return {Word::Paragraph, 0};
      if (Is(w, "lquote")) return {Word::Character, u'\u2018'};
      if (Is(w, "rquote")) return {Word::Character, u'\u2019'};
      if (Is(w, "endash")) return {Word::Character, u'\u2013'};
      if (Is(w, "emdash")) return {Word::Character, u'\u2014'};
      if (Is(w, "bullet")) return {Word::Character, u'\u2022'};
      break;
    case 7:
      if (Is(w, "fonttbl")) return {Word::FontTable, 0};
      if (Is(w, "fldinst")) return {Word::FieldInstruction, 0};
      if (Is(w, "fldrslt")) return {Word::FieldResult, 0};
      if (Is(w, "headerf") || Is(w, "headerl") || Is(w, "headerr") || Is(w, "footerf") || Is(w, "footerl") ||
          Is(w, "footerr"))
        return {Word::Destination, 0};
      if (Is(w, "ansicpg")) return {Word::DocumentCodePage, 0};
      if (Is(w, "deleted")) return {Word::Deleted, 0};
      if (Is(w, "nestrow")) return {Word::Paragraph, 0};
      if (Is(w, "emspace")) return {Word::Character, u'\u2003'};
      if (Is(w, "enspace")) return {Word::Character, u'\u2002'};
      if (Is(w, "qmspace")) return {Word::Character, u'\u2005'};
      break;
    case 8:
      if (Is(w, "footnote") || Is(w, "colortbl")) return {Word::Destination, 0};
      if (Is(w, "fcharset")) return {Word::FontCharset, 0};
      if (Is(w, "nestcell")) return {Word::Cell, 0};
      break;
    case 9:
      if (Is(w, "ldblquote")) return {Word::Character, u'\u201C'};
      if (Is(w, "rdblquote")) return {Word::Character, u'\u201D'};
      break;
    case 10:
      if (Is(w, "stylesheet")) return {Word::Destination, 0};
      break;
    case 12:
      // The text that readers without nested tables show in their place.
      if (Is(w, "nonesttables")) return {Word::Destination, 0};
      break;
    default: break;
  }
  return {Word::Other, 0};
}

// What a group sets for the text in it, restored when it closes.
struct GroupState {
  std::uint32_t unicodeSkip = 1;  // \uc
  std::int32_t font = -1;         // \f; -1 for the document's default font
  bool hidden = false;            // \v
  bool deleted = false;           // \deleted
  bool operator==(const GroupState& o) const {
    return unicodeSkip == o.unicodeSkip && font == o.font && hidden == o.hidden && deleted == o.deleted;
  }
};

// The state of every open group, as runs of equal states: entering a group extends the top run,
// so deep nesting that changes nothing costs no memory.
class GroupStates {
 public:
  GroupStates() {
    Grow(GroupState());  // the document level, with room for 10 levels
  }
  const GroupState& Top() const { return m_runs.back().state; }
  void Push() {
    if (m_runs.back().levels == UINT32_MAX)
      Grow(m_runs.back().state);  // a run holds 2^32 - 1 levels
    else
      ++m_runs.back().levels;
  }
  void Pop() {
    if (m_runs.size() == 1 && m_runs.back().levels == 1) return;  // the document level stays
    if (--m_runs.back().levels == 0) m_runs.pop_back();
  }
  // Changes the state of the innermost group.
  void SetTop(const GroupState& state) {
    Run& top = m_runs.back();
    if (top.state == state) return;
    if (top.levels > 1) {
      --top.levels;
      Grow(state);
    } else if (m_runs.size() > 1 && m_runs[m_runs.size() - 2].state == state &&
               m_runs[m_runs.size() - 2].levels != UINT32_MAX) {
      m_runs.pop_back();
      ++m_runs.back().levels;
    } else {
      top.state = state;
    }
  }

 private:
  struct Run {
    GroupState state;
    std::uint32_t levels;
  };
  void Grow(const GroupState& state) {
    try {
      if (m_runs.capacity() == 0) m_runs.reserve(10);
      m_runs.push_back({state, 1});
    } catch (const std::exception&) {
      // Counted as a failure of the conversion, unlike a failure of the output string.
      throw std::runtime_error("Utils::GetTextFromRTFImpl, group stack");
    }
  }
  std::vector<Run> m_runs;
};

// A font of the font table, as far as the text needs it.
struct Font {
  std::int32_t charset = -1;
  std::uint32_t codePage = 0;  // \cpg; 0 when not given
  char name[12] = {};          // the first letters of its name: enough to know the symbol fonts
  std::uint32_t nameLength = 0;
  bool nameDone = false;
};

// Fonts a document may define; more are read as the default font (bounded memory).
constexpr std::size_t kMaxFonts = 4096;
// Field instructions longer than this are not hyperlinks we show.
constexpr std::size_t kMaxInstruction = 2048;
// Code pages one conversion keeps maps for.
constexpr std::size_t kMaxCodePages = 64;

// The target of a HYPERLINK field instruction: its first argument that is no switch; empty for
// any other field and for a link to a place inside the document only (\l).
std::string HyperlinkTarget(const std::string& instruction) {
  std::size_t i = 0;
  const std::size_t n = instruction.size();
  auto skipSpaces = [&] {
    while (i < n && (instruction[i] == ' ' || instruction[i] == '\t')) ++i;
  };
  auto argument = [&] {
    std::string value;
    if (i < n && instruction[i] == '"') {
      ++i;
      while (i < n && instruction[i] != '"') value += instruction[i++];
      if (i < n) ++i;
    } else {
      while (i < n && instruction[i] != ' ' && instruction[i] != '\t') value += instruction[i++];
    }
    return value;
  };
  skipSpaces();
  static const char kName[] = "HYPERLINK";
  for (const char* k = kName; *k; ++k, ++i) {
    if (i >= n) return std::string();
    char c = instruction[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *k) return std::string();
  }
  if (i < n && instruction[i] != ' ' && instruction[i] != '\t' && instruction[i] != '"') return std::string();
  for (;;) {
    skipSpaces();
    if (i >= n) return std::string();
    if (instruction[i] == '\\') {
      // A switch: \l, \o and \t take an argument, \m and \n none.
      const char kind = i + 1 < n ? instruction[i + 1] : '\0';
      i += 2;
      if (kind == 'l') return std::string();
      if (kind == 'o' || kind == 't') {
        skipSpaces();
        argument();
      }
      continue;
    }
    return argument();
  }
}

class Converter {
 public:
  Converter(const char* data, std::uint32_t length, std::u16string& out) : m_pos(data, length), m_out(out) {}

  void Run() {
    UseFont(-1);
    while (m_pos.Left() != 0) {
      // Text of the outermost group is never suppressed by a destination word in it; hidden
      // text and tracked deletions are suppressed everywhere.
      const bool on = (m_depth == 1 || !m_skipping) && m_visible;
      if (m_resultDepth != 0 && !m_visible && (m_depth == 1 || !m_skipping)) m_resultHidden = true;
      switch (m_pos.Cur()) {
        case '{':
          ++m_depth;
          m_groups.Push();
          if (m_skipping) ++m_skipGroups;
          m_pos.Inc(1);
          break;
        case '}':
          // A brace that closes more groups than were opened ends the text there.
          if (m_depth == 0) return Finish();
          CloseGroup();
          if (m_depth == 0) return Finish();  // the document's closing brace: the rest is ignored
          m_pos.Inc(1);
          break;
        case '\\':
          m_pos.Inc(1);
          ControlSymbol(on);
          break;
        default: Text(on); break;
      }
    }
    Finish();
  }

 private:
  // The text of a code page, looked up once per conversion; the system code page when the
  // platform lacks it, 1252 when the system code page is no one- or two-byte code page (UTF-8).
  struct CodePageMap {
    std::uint32_t cp;
    CodePage::ByteMap map;
  };

  const CodePageMap* MapOf(std::uint32_t cp) {
    if (cp == 0) cp = m_documentCodePage != 0 ? m_documentCodePage : CodePage::SystemAnsi();
    for (const auto& m : m_maps)
      if (m->cp == cp) return m.get();
    for (const std::uint32_t missing : m_missingCodePages)
      if (missing == cp) return StandIn(cp);
    if (m_maps.size() >= kMaxCodePages) return m_maps.front().get();
    auto map = std::make_unique<CodePageMap>();
    map->cp = cp;
    if (!CodePage::LoadByteMap(cp, map->map)) {
      if (m_missingCodePages.size() < kMaxCodePages) m_missingCodePages.push_back(cp);
      return StandIn(cp);
    }
    m_maps.push_back(std::move(map));
    return m_maps.back().get();
  }

  // What reads a code page the platform lacks: the system code page, else 1252, else Latin-1.
  const CodePageMap* StandIn(std::uint32_t cp) {
    const std::uint32_t system = CodePage::SystemAnsi();
    if (cp != system && cp != CodePage::kWestern) return MapOf(system);
    if (cp != CodePage::kWestern) return MapOf(CodePage::kWestern);
    if (!m_latin1) {
      m_latin1 = std::make_unique<CodePageMap>();
      m_latin1->cp = CodePage::kWestern;
      for (unsigned b = 0; b < 256; ++b) {
        m_latin1->map.unit[b] = static_cast<char16_t>(b);
        m_latin1->map.lead[b] = false;
      }
    }
    return m_latin1.get();
  }

  // Makes font number (or -1, the default font) the one the text is read in.
  void UseFont(std::int32_t number) {
    m_fontNumber = number;
    if (number < 0) number = m_defaultFont;
    const auto it = m_fonts.find(number);
    if (it == m_fonts.end()) {
      m_fontKind = RtfFonts::Kind::Text;
      m_map = MapOf(0);
      return;
    }
    const Font& font = it->second;
    m_fontKind = RtfFonts::KindOf(font.charset, font.name, font.nameLength);
    std::uint32_t cp = font.codePage;
    if (cp == 0) cp = RtfFonts::CodePageOfCharset(font.charset);
    m_map = MapOf(cp);
  }

  // Follows the state of the innermost group after it changed.
  void StateChanged() {
    const GroupState& state = m_groups.Top();
    m_visible = !state.hidden && !state.deleted;
    if (state.font != m_fontNumber) UseFont(state.font);
  }

  void CloseGroup() {
    --m_depth;
    m_groups.Pop();
    StateChanged();
    if (m_skipping && --m_skipGroups <= 0) {
      m_skipping = false;
      m_skipGroups = 0;
      EndDestination();
    }
    // The closing brace of a hyperlink's shown text: the target follows unless it says the same.
    if (m_resultDepth != 0 && m_depth < m_resultDepth) {
      m_resultDepth = 0;
      if ((m_depth == 1 || !m_skipping) && m_visible) AppendTarget();
      m_target.clear();
      m_resultHidden = false;
    }
  }

  void EndDestination() {
    if (m_readingInstruction) {
      m_readingInstruction = false;
      m_target = HyperlinkTarget(m_instruction);
      m_instruction.clear();
    }
    if (m_readingFonts) {
      m_readingFonts = false;
      UseFont(m_fontNumber);  // the font table may have changed what the current font reads as
    }
  }

  void AppendTarget() {
    FlushLead();
    // The instruction's bytes read in the document's code page.
    const CodePage::ByteMap& document = MapOf(0)->map;
    std::u16string target;
    for (const char c : m_target)
      if (static_cast<unsigned char>(c) >= 0x20) target.push_back(document.unit[static_cast<unsigned char>(c)]);
    if (target.empty()) return;
    std::size_t first = m_resultStart, last = m_out.size();
    while (first < last && (m_out[first] == u' ' || m_out[first] == u'\t')) ++first;
    while (last > first && (m_out[last - 1] == u' ' || m_out[last - 1] == u'\t')) --last;
    // A link whose shown text the reader does not see (hidden or deleted) is left out whole.
    if (first == last && m_resultHidden) return;
    if (m_out.compare(first, last - first, target) == 0) return;
    if (last != first) m_out.push_back(u' ');
    m_out.push_back(u'<');
    m_out.append(target);
    m_out.push_back(u'>');
  }

  // Lone surrogates have no character: each becomes U+FFFD (a pair from two \u words stays).
  void Finish() {
    FlushLead();
    const std::size_t n = m_out.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t u = m_out[i];
      if (u < 0xD800 || u > 0xDFFF) continue;
      if (u <= 0xDBFF && i + 1 < n && m_out[i + 1] >= 0xDC00 && m_out[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      m_out[i] = u'\xFFFD';
    }
  }

  // A lead byte whose trail byte never came stands for no character.
  void FlushLead() {
    if (m_lead < 0) return;
    m_lead = -1;
    m_out.push_back(u'\xFFFD');
  }

  // One unit of text that is no byte of the code page.
  void Append(char16_t unit) {
    FlushLead();
    if (unit != 0) m_out.push_back(unit);
  }
  void AppendLineEnd() {
    FlushLead();
    m_out.append(u"\r\n", 2);
  }

  // One byte of text, through the font in force: the code page (a double-byte character takes
  // its lead and trail byte together), or what a symbol font shows.
  void AppendByte(unsigned char byte) {
    if (m_lead >= 0) {
      char16_t unit;
      const unsigned char lead = static_cast<unsigned char>(m_lead);
      m_lead = -1;
      if (CodePage::DecodePair(m_leadCodePage, lead, byte, unit)) {
        m_out.push_back(unit);
        return;
      }
      m_out.push_back(u'\xFFFD');  // the lead byte alone; the byte after it reads on its own
    }
    switch (m_fontKind) {
      case RtfFonts::Kind::Symbol:
        if (byte >= 0x80) return Append(RtfFonts::SymbolCharacter(byte));
        break;
      case RtfFonts::Kind::Bullets:
        if (byte > 0x20) return Append(u'\u2022');
        break;
      case RtfFonts::Kind::Text: break;
    }
    if (m_map->map.lead[byte]) {
      m_lead = byte;
      m_leadCodePage = m_map->cp;
      return;
    }
    if (byte != 0) m_out.push_back(m_map->map.unit[byte]);
  }

  // \uN: its unit, after skipping the replacement units that follow it.
  void AppendUnicode(char16_t unit) {
    if (unit >= 0xF020 && unit <= 0xF0FF) {
      // The symbol fonts' characters, as word processors write them.
      if (m_fontKind == RtfFonts::Kind::Symbol)
        unit = RtfFonts::SymbolCharacter(unit - 0xF000u);
      else if (m_fontKind == RtfFonts::Kind::Bullets)
        unit = u'\u2022';
    }
    Append(unit);
  }

  // Text bytes read inside a skipped destination: the font table's names and a field's
  // instruction; nothing else of them is kept.
  void SkippedText(const char* bytes, std::uint32_t n) {
    if (m_readingInstruction) {
      if (m_instruction.size() + n <= kMaxInstruction)
        m_instruction.append(bytes, n);
      else
        m_instruction.assign(kMaxInstruction + 1, ' ');  // too long: no link of ours
    } else if (m_readingFonts && m_font && !m_font->nameDone && m_depth == m_fontDepth) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == ';') {
          m_font->nameDone = true;
          break;
        }
        if (static_cast<unsigned char>(c) < 0x20 || (c == ' ' && m_font->nameLength == 0)) continue;
        if (m_font->nameLength < sizeof(m_font->name)) m_font->name[m_font->nameLength++] = c;
      }
      UseFont(m_fontNumber);
    }
  }

  // A run of bytes up to the next delimiter: ASCII copied, high bytes through the code page,
  // control bytes dropped.
  void Text(bool on) {
    if (!on) {
      const std::uint32_t n = m_pos.RunToDelimiter();
      if (m_skipping) SkippedText(m_pos.Ptr(), n);
      m_pos.Inc(n);
      return;
    }
    for (;;) {
      if (m_lead < 0 && m_fontKind != RtfFonts::Kind::Bullets) {
        const std::uint32_t ascii = m_pos.Run([](unsigned char b) { return kClasses.of[b] == kAscii; });
        const char* p = m_pos.Ptr();
        const std::size_t at = m_out.size();
        m_out.resize(at + ascii);
        char16_t* to = &m_out[0] + at;
        for (std::uint32_t i = 0; i < ascii; ++i) to[i] = static_cast<unsigned char>(p[i]);
        m_pos.Inc(ascii);
      }
      const unsigned char b = static_cast<unsigned char>(m_pos.Cur());
      if (m_pos.Left() == 0 || kClasses.of[b] == kDelimiter) return;
      if (kClasses.of[b] != kControl) AppendByte(b);
      m_pos.Inc(1);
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
        const char byte = static_cast<char>(high * 16 + low);
        if (on)
          AppendByte(static_cast<unsigned char>(byte));
        else if (m_skipping)
          SkippedText(&byte, 1);
        m_pos.Inc(1);
        return;
      }
      case '\\':
      case '{':
      case '}':
        if (on)
          AppendByte(static_cast<unsigned char>(symbol));
        else if (m_skipping)
          SkippedText(&symbol, 1);
        m_pos.Inc(1);
        return;
      case '~':  // no-break space
        if (on) Append(u'\xA0');
        m_pos.Inc(1);
        return;
      case '_':  // non-breaking hyphen
        if (on) Append(u'-');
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

  void StartDestination() {
    if (!m_skipping) {
      m_skipping = true;
      m_skipGroups = 1;
    }
  }
  // A destination that the converter reads although it shows nothing of it: the font table and
  // a field instruction, when they are the group's own (alone or after \*).
  bool StartsOwnDestination() const { return !m_skipping || m_skipGroups == 1; }

  void ControlWord(bool on) {
    const char* start = m_pos.Ptr();
    m_pos.Inc(1);
    m_pos.Inc(m_pos.Run([](unsigned char b) { return IsLetter(static_cast<char>(b)); }));
    const Classified word = Classify(start, static_cast<std::uint32_t>(m_pos.Ptr() - start));

    if (on) {
      switch (word.word) {
        case Word::Paragraph: AppendLineEnd(); break;
        case Word::Tab: Append(u'\t'); break;
        case Word::Cell: Append(u' '); break;
        case Word::Character: Append(word.character); break;
        default: break;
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
    const auto number = static_cast<std::int32_t>(parameter);
    if (m_pos.Cur() == ' ') m_pos.Inc(1);

    switch (word.word) {
      case Word::Destination: StartDestination(); break;
      case Word::FontTable:
        if (StartsOwnDestination()) m_readingFonts = true;
        StartDestination();
        break;
      case Word::FieldInstruction:
        if (StartsOwnDestination() && m_resultDepth == 0) {
          m_readingInstruction = true;
          m_instruction.clear();
          m_target.clear();
        }
        StartDestination();
        break;
      case Word::FieldResult:
        if (on && !m_target.empty() && m_resultDepth == 0) {
          m_resultDepth = m_depth;
          m_resultStart = m_out.size();
          m_resultHidden = false;
        }
        break;
      case Word::Font:
        if (m_readingFonts) {
          FontEntry(number);
        } else if (!m_skipping || m_depth == 1) {
          SetState([&](GroupState& s) { s.font = number; });
        }
        break;
      case Word::FontCharset:
        if (m_readingFonts && m_font) m_font->charset = number;
        UseFont(m_fontNumber);
        break;
      case Word::FontCodePage:
        if (m_readingFonts && m_font) m_font->codePage = parameter;
        UseFont(m_fontNumber);
        break;
      case Word::DefaultFont:
        m_defaultFont = number;
        if (m_fontNumber < 0) UseFont(-1);
        break;
      case Word::DocumentCodePage:
        if (!m_skipping) {
          m_documentCodePage = parameter;
          UseFont(m_fontNumber);
        }
        break;
      case Word::Hidden: SetState([&](GroupState& s) { s.hidden = parameter != 0; }); break;
      case Word::Deleted: SetState([&](GroupState& s) { s.deleted = parameter != 0; }); break;
      case Word::Plain:
        SetState([&](GroupState& s) {
          s.font = -1;
          s.hidden = false;
          s.deleted = false;
        });
        break;
      case Word::UnicodeSkip: SetState([&](GroupState& s) { s.unicodeSkip = parameter; }); break;
      case Word::Binary:
        m_pos.Inc(parameter);  // raw bytes, unread
        break;
      case Word::Unicode:
        if (on) Unicode(static_cast<char16_t>(parameter & 0xFFFFu));
        break;
      default: break;
    }
  }

  template <class Change>
  void SetState(Change change) {
    GroupState state = m_groups.Top();
    change(state);
    m_groups.SetTop(state);
    StateChanged();
  }

  void FontEntry(std::int32_t number) {
    m_fontDepth = m_depth;
    const auto it = m_fonts.find(number);
    if (it != m_fonts.end()) {
      m_font = &it->second;
    } else if (m_fonts.size() < kMaxFonts) {
      m_font = &m_fonts[number];
    } else {
      m_font = nullptr;
    }
    if (m_font) *m_font = Font();
    UseFont(m_fontNumber);
  }

  // \uN: skips the replacement units that follow it, then appends the unit.
  void Unicode(char16_t unit) {
    std::uint32_t count = m_groups.Top().unicodeSkip;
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
    AppendUnicode(unit);
  }

  Pos m_pos;
  std::u16string& m_out;
  std::uint32_t m_depth = 0;
  bool m_skipping = false;
  std::int32_t m_skipGroups = 0;  // groups open since the skipped destination began, its own included
  GroupStates m_groups;
  bool m_visible = true;  // neither hidden nor deleted

  // Fonts and code pages.
  std::unordered_map<std::int32_t, Font> m_fonts;
  bool m_readingFonts = false;
  Font* m_font = nullptr;  // the font table entry being read
  std::uint32_t m_fontDepth = 0;
  std::int32_t m_defaultFont = 0;
  std::uint32_t m_documentCodePage = 0;  // \ansicpg; 0 when not given
  std::vector<std::unique_ptr<CodePageMap>> m_maps;
  std::vector<std::uint32_t> m_missingCodePages;
  std::unique_ptr<CodePageMap> m_latin1;
  std::int32_t m_fontNumber = -1;
  RtfFonts::Kind m_fontKind = RtfFonts::Kind::Text;
  const CodePageMap* m_map = nullptr;
  int m_lead = -1;  // a lead byte waiting for its trail byte
  std::uint32_t m_leadCodePage = 0;

  // Hyperlinks.
  bool m_readingInstruction = false;
  std::string m_instruction;
  std::string m_target;
  std::uint32_t m_resultDepth = 0;  // depth of the shown text's group; 0 outside one
  std::size_t m_resultStart = 0;
  bool m_resultHidden = false;  // the shown text held hidden or deleted text
};

}  // namespace

std::int32_t GetTextFromRTFImpl(const char* data, std::uint32_t length, std::u16string& out) {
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

std::int32_t GetTextFromRTF(const char* data, std::uint32_t length, std::u16string& out) {
  return GetTextFromRTFImpl(data, length, out);
}

}  // namespace Utils
