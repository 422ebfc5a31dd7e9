// Text file decoding. See TextFile.h for the contract.
#include "text/TextFile.h"

#include <climits>
#include <fstream>

#include "text/CodePage.h"

namespace Utils {

namespace {

// The length of the UTF-8 sequence that starts at from (at most n bytes there): 1 to 4 for a
// well-formed one, 0 when it is cut off by the end but well-formed so far, -1 when the lead byte
// starts no character or a byte after it is no continuation of it (overlong forms, surrogates
// and values past U+10FFFF included).
int SequenceLength(const unsigned char* from, std::size_t n) {
  const unsigned lead = from[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0)
    length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC)
    length = 3;
  else if (lead == 0xED)
    length = 3, high = 0x9F;
  else if (lead >= 0xEE && lead <= 0xEF)
    length = 3;
  else if (lead == 0xF0)
    length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else if (lead == 0xF4)
    length = 4, high = 0x8F;
  else
    return -1;
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= n) return 0;
    const unsigned b = from[k];
    if (b < (k == 1 ? low : 0x80u) || b > (k == 1 ? high : 0xBFu)) return -1;
  }
  return length;
}

}  // namespace

std::codecvt_base::result utf8_conversion::do_in(state_type&, const extern_type* from, const extern_type* from_end,
                                                 const extern_type*& from_next, intern_type* to, intern_type* to_end,
                                                 intern_type*& to_next) const {
  result status = ok;
  while (to < to_end && from < from_end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(from);
    const int length = SequenceLength(bytes, static_cast<std::size_t>(from_end - from));
    if (length == 0) {
      status = partial;  // cut off by the end of the input
      break;
    }
    if (length < 0) {
      *to++ = u'\xFFFD';  // this byte only; the next one starts afresh
      ++from;
      continue;
    }
    std::uint32_t value = length == 1 ? bytes[0] : bytes[0] & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) value = (value << 6) | (bytes[k] & 0x3Fu);
    if (value <= 0xFFFF) {
      *to++ = static_cast<char16_t>(value);
    } else {
      if (to_end - to < 2) {
        status = partial;  // no room for the pair
        break;
      }
      value -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (value >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
    from += length;
  }
  from_next = from;
  to_next = to;
  return status;
}

bool IsUtf8(const char* bytes, std::uint32_t count) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::uint32_t i = 0;
  while (i < count) {
    if (b[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = SequenceLength(b + i, count - i);
    if (length <= 0) return false;
    i += static_cast<std::uint32_t>(length);
  }
  return true;
}

std::uint32_t DecodeAnsiText(const char* bytes, std::uint32_t count, char16_t* units, bool wholeBuffer) {
  if (wholeBuffer) return CodePage::AnsiBufferToWide(bytes, count, units);
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    char16_t unit[2] = {};
    if (CodePage::AnsiBufferToWide(bytes + i, 1, unit) != 1) unit[0] = u'\xFFFD';
    units[written++] = unit[0];
  }
  return written;
}

namespace {

// UTF-16 content, two bytes to a unit; an odd last byte is the low byte of one more unit.
WideText DecodeUtf16(const unsigned char* content, std::uint32_t m, bool bigEndian) {
  WideText text((m + 1u) / 2u + 1u, u'\0');
  const std::uint32_t pairs = m / 2u;
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const unsigned first = content[2 * i];
    const unsigned second = content[2 * i + 1];
    text[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  if (m % 2u != 0) text[pairs] = content[m - 1];
  return text;
}

}  // namespace

std::int32_t DecodeTextFile(const char* bytes, std::uint32_t size, WideText& out, const std::locale& base) {
  out.clear();
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::int32_t kind = kTextAnsi;
  std::uint32_t mark = 0;
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    kind = kTextUtf8;
    mark = 3;
  } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    kind = kTextUtf16BE;
    mark = 2;
  } else if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    kind = kTextUtf16LE;
    mark = 2;
  }
  const std::uint32_t m = size - mark;
  const char* content = bytes + mark;
  // Without a mark, text that is valid UTF-8 and not plain ASCII is UTF-8: text of a single-byte
  // code page with letters beyond ASCII is almost never valid UTF-8.
  if (kind == kTextAnsi && IsUtf8(content, m)) {
    bool ascii = true;
    for (std::uint32_t i = 0; i < m && ascii; ++i) ascii = static_cast<unsigned char>(content[i]) < 0x80;
    if (!ascii) kind = kTextUtf8;
  }

  WideText text;
  switch (kind) {
    case kTextUtf8: {
      // Never more units than bytes: a surrogate pair takes four.
      text.assign(std::size_t{m} + 1u, u'\0');
      const std::locale locale(base, new utf8_conversion);
      const auto& facet = std::use_facet<std::codecvt<char16_t, char, std::mbstate_t>>(locale);
      std::mbstate_t state{};
      const char* fromNext = content;
      char16_t* toNext = text.data();
      facet.in(state, content, content + m, fromNext, text.data(), text.data() + m, toNext);
      // A sequence cut off by the end of the file: U+FFFD for each of its bytes.
      while (fromNext < content + m) {
        *toNext++ = u'\xFFFD';
        ++fromNext;
      }
      break;
    }
    case kTextUtf16LE:
    case kTextUtf16BE:
      text = DecodeUtf16(reinterpret_cast<const unsigned char*>(content), m, kind == kTextUtf16BE);
      break;
    default:
      // The whole text in one conversion, so that double-byte characters are combined.
      text.assign(std::size_t{m} + 1u, u'\0');
      DecodeAnsiText(content, m, text.data());
      break;
  }
  out.swap(text);
  return kind;
}

std::int32_t ReadTextFile(const char* fileName, WideText& out, std::int32_t minSize, const std::locale& base) {
  out.clear();
  try {
    std::ifstream in(fileName, std::ios::binary);
    if (!in.is_open()) return kTextFailed;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // The size is a signed 32-bit count: a file of 2 GB or more is not read at all.
    if (end < 0 || end > INT32_MAX) return kTextFailed;
    const auto size = static_cast<std::int32_t>(end);
    if (size < minSize) return kTextFailed;
    in.seekg(0, std::ios::beg);
    // Zero-filled: a short read leaves the rest as NUL.
    std::vector<char> bytes(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    WideText text;
    const std::int32_t kind = DecodeTextFile(bytes.data(), static_cast<std::uint32_t>(size), text, base);
    out.swap(text);
    return kind;
  } catch (...) {
    out.clear();
    return kTextFailed;
  }
}

}  // namespace Utils
