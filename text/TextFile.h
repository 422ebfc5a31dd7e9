#pragma once
// Text files that are not RTF: the whole file is read and decoded to UTF-16 by its byte-order
// mark (UTF-8, UTF-16 little- or big-endian); a file without one is UTF-8 when it is valid UTF-8,
// and text in the system ANSI code page otherwise.
#include <cstdint>
#include <locale>
#include <vector>

namespace Utils {

// Decoded text: UTF-16 units, always ending with a NUL unit; the text ends at its first NUL.
using WideText = std::vector<char16_t>;

// Results of ReadTextFile and DecodeTextFile: the kind of text found, 0 on failure.
enum : std::int32_t {
  kTextFailed = 0,
  kTextAnsi = 1,
  kTextUtf8 = 2,  // with the mark EF BB BF, or valid UTF-8 beyond ASCII without a mark
  kTextUtf16LE = 3,
  kTextUtf16BE = 4,
};

// UTF-8 to UTF-16 for the standard locale machinery. Only decoding ("in") is ours; it never
// reports an error: a byte that starts no well-formed sequence (a stray continuation byte, a lead
// byte without its continuations, an overlong form, a surrogate, a value past U+10FFFF) gives
// U+FFFD for that byte alone, and a well-formed sequence cut off by the end of the input ends the
// decoding (partial). Characters above U+FFFF become surrogate pairs.
class utf8_conversion : public std::codecvt<char16_t, char, std::mbstate_t> {
 public:
  // refs 0: the locale that receives the facet owns and deletes it.
  explicit utf8_conversion(std::size_t refs = 0) : std::codecvt<char16_t, char, std::mbstate_t>(refs) {}

 protected:
  result do_in(state_type& state, const extern_type* from, const extern_type* from_end, const extern_type*& from_next,
               intern_type* to, intern_type* to_end, intern_type*& to_next) const override;
};

// Reads the whole file (narrow name in the ANSI code page) and decodes it. out is emptied first
// and receives the text only on success. 0 when the file cannot be opened, is shorter than
// minSize bytes, is 2 GB or more, or anything fails while reading or decoding.
std::int32_t ReadTextFile(const char* fileName, WideText& out, std::int32_t minSize = 1,
                          const std::locale& base = std::locale());

// The decoding of ReadTextFile over bytes already in memory (mark included). A UTF-8 sequence cut
// off by the end gives U+FFFD for each of its bytes.
std::int32_t DecodeTextFile(const char* bytes, std::uint32_t size, WideText& out,
                            const std::locale& base = std::locale());

// True when the bytes are well-formed UTF-8 throughout.
bool IsUtf8(const char* bytes, std::uint32_t count) noexcept;

// count bytes of the system ANSI code page to UTF-16; returns the units written (at most count).
// wholeBuffer converts in one call, double-byte characters combined; false converts every byte on
// its own (only for timing against the whole buffer: a lead byte alone gives U+FFFD).
std::uint32_t DecodeAnsiText(const char* bytes, std::uint32_t count, char16_t* units, bool wholeBuffer = true);

}  // namespace Utils
