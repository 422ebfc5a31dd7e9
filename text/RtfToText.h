#pragma once
// RTF to plain text: one forward pass over the bytes of an RTF document, without a parse tree.
// The result is UTF-16, the text as the reader of the document sees it: body text, the marks
// (paragraph, page, section, column, row, line, tab, cell), typographic characters and special
// spaces; \'hh decoded in the code page of the font in force (else \ansicpg, else the
// system's), \uN as its UTF-16 units. Destinations that hold no body text, hidden text and
// tracked deletions are left out; a hyperlink whose shown text is not its target is followed by
// the target in angle brackets. Any malformed construct it detects makes the whole result empty.
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Utils {

// The input cursor of the converter: every read of the RTF bytes goes through it, and it never
// looks at a byte at or past the count.
class Pos {
 public:
  Pos(const char* data, std::uint32_t length) noexcept : m_cur(data), m_left(length) {}

  std::uint32_t Left() const noexcept { return m_left; }
  const char* Ptr() const noexcept { return m_cur; }
  // The current byte; NUL once every byte has been consumed.
  char Cur() const noexcept { return m_left != 0 ? *m_cur : '\0'; }
  // The byte k places after the current one; NUL past the end.
  char Peek(std::uint32_t k) const noexcept { return k < m_left ? m_cur[k] : '\0'; }
  // How many bytes from the current one on satisfy pred (at most Left()).
  template <class Pred>
  std::uint32_t Run(Pred pred) const noexcept {
    std::uint32_t n = 0;
    while (n < m_left && pred(static_cast<unsigned char>(m_cur[n]))) ++n;
    return n;
  }
  // How many bytes from the current one on are none of the delimiters \\, { and } (at most
  // Left()); many bytes at a time, for the long runs of skipped picture data: 32 with SSE2,
  // else 8 in a 64-bit word.
  std::uint32_t RunToDelimiter() const noexcept {
    std::uint32_t n = 0;
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    auto delimiters = [&](std::uint32_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_cur + at));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, open)), _mm_cmpeq_epi8(v, close));
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    while (m_left - n >= 32) {
      const unsigned mask = delimiters(n) | (delimiters(n + 16) << 16);
      if (mask != 0) return n + static_cast<std::uint32_t>(__builtin_ctz(mask));
      n += 32;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    auto hasByte = [](std::uint64_t v, unsigned char b) {
      const std::uint64_t x = v ^ (kOnes * b);
      return ((x - kOnes) & ~x & kHighs) != 0;
    };
    while (m_left - n >= 8) {
      std::uint64_t v;
      std::memcpy(&v, m_cur + n, 8);
      if (hasByte(v, '\\') || hasByte(v, '{') || hasByte(v, '}')) break;
      n += 8;
    }
    while (n < m_left && m_cur[n] != '\\' && m_cur[n] != '{' && m_cur[n] != '}') ++n;
    return n;
  }
  // Consumes n bytes; throws std::runtime_error
  // "Utils::GetTextFromRTFImpl, Pos::Inc, end of RTF file!" when fewer remain.
  void Inc(std::uint32_t n) {
    if (n > m_left) EndOfInput();
    m_cur += n;
    m_left -= n;
  }

 private:
  [[noreturn]] static void EndOfInput();

  const char* m_cur;
  std::uint32_t m_left;
};

// 0 to 9 for '0' to '9'; throws std::runtime_error "Utils::GetDecValue : invalid decimal symbol".
std::uint16_t GetDecValue(char ch);
// 0 to 15 for a hexadecimal digit of either case; throws std::runtime_error
// "Utils::GetHexValue : invalid hex symbol".
std::uint16_t GetHexValue(char ch);

// Converts length bytes at data into out (emptied first). Returns out's length in UTF-16 units,
// or 0 after a failure, in which case out is empty. Only a failure of out itself (out of memory)
// escapes. The text never holds a NUL unit or an unpaired surrogate.
std::int32_t GetTextFromRTFImpl(const char* data, std::uint32_t length, std::u16string& out);
// The entry of the component; same contract.
std::int32_t GetTextFromRTF(const char* data, std::uint32_t length, std::u16string& out);

}  // namespace Utils
