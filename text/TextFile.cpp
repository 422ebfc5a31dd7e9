// Text file decoding. See TextFile.h for the contract.
#include "text/TextFile.h"

#include <climits>
#include <fstream>

#include "text/CodePage.h"

namespace Utils {

std::codecvt_base::result utf8_conversion::do_in(state_type&, const extern_type* from, const extern_type* from_end,
                                                 const extern_type*& from_next, intern_type* to,
                                                 intern_type* to_end, intern_type*& to_next) const {
  result status = ok;
  while (to < to_end && from < from_end) {
    const unsigned lead = static_cast<unsigned char>(*from);
    if (lead < 0x80) {
      *to++ = static_cast<char16_t>(lead);
      ++from;
      continue;
    }
    // L is the bit length of the inverted lead byte (1 for 0xFE and 0xFF); 7 - L bytes follow,
    // and the lead byte gives its low L - 1 bits. 0x80 to 0xBF stand alone with their low 6 bits.
    unsigned inverted = ~lead & 0xFFu;
    unsigned bits = 0;
    while (inverted != 0) {
      ++bits;
      inverted >>= 1;
    }
    if (bits == 0) bits = 1;
    const unsigned length = 8 - bits;
    if (static_cast<std::size_t>(from_end - from) < length) {
      status = partial;  // cut off by the end of the input
      break;
    }
    std::uint64_t value = lead & ((1u << (bits - 1)) - 1u);
    for (unsigned k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(from[k]) & 0x3Fu);
    if (value <= 0xFFFF) {
      *to++ = static_cast<char16_t>(value);
    } else if (value <= 0x10FFFF) {
      if (to_end - to < 2) {
        status = partial;  // no room for the pair
        break;
      }
      value -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (value >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      *to++ = u'\xFFFD';  // no such character
    }
    from += length;
  }
  from_next = from;
  to_next = to;
  return status;
}

void DecodeAnsiText(const char* bytes, std::uint32_t count, char16_t* units, bool wholeBuffer) {
  if (wholeBuffer && CodePage::AnsiIsSingleByte() && CodePage::AnsiBufferToWide(bytes, count, units)) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    char16_t unit;
    if (!CodePage::AnsiByteToWide(byte, unit))
      unit = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte)));
    units[i] = unit;
  }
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
      break;  // ok and partial alike: what was decoded stays
    }
    case kTextUtf16LE:
    case kTextUtf16BE:
      text = DecodeUtf16(reinterpret_cast<const unsigned char*>(content), m, kind == kTextUtf16BE);
      break;
    default:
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
