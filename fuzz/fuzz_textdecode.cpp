// Decoding of whole text files (mark detection, the UTF-8 facet, the UTF-16 and ANSI paths) on
// arbitrary bytes, with the layout of the result checked against the kind found.
#include <cstdlib>
#include <cstring>

#include "GuardedInput.h"
#include "text/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static GuardedInput input;
  const char* bytes = input.Place(data, size);
  Utils::WideText out = {u'x'};
  const std::int32_t kind = Utils::DecodeTextFile(bytes, static_cast<std::uint32_t>(size), out);
  if (out.empty() || out.back() != 0) std::abort();
  switch (kind) {
    case Utils::kTextUtf8: {
      // With its mark, or valid UTF-8 beyond ASCII without one.
      const bool marked = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
      if (!marked && !Utils::IsUtf8(bytes, static_cast<std::uint32_t>(size))) std::abort();
      if (out.size() != size - (marked ? 3 : 0) + 1) std::abort();
      break;
    }
    case Utils::kTextUtf16LE:
    case Utils::kTextUtf16BE: {
      const std::size_t m = size - 2;
      if (out.size() != (m + 1) / 2 + 1) std::abort();
      // Every complete pair is one unit in the order the mark says.
      for (std::size_t i = 0; i < m / 2; ++i) {
        const unsigned a = data[2 + 2 * i], b = data[3 + 2 * i];
        const unsigned unit = kind == Utils::kTextUtf16LE ? (b << 8) | a : (a << 8) | b;
        if (out[i] != unit) std::abort();
      }
      break;
    }
    case Utils::kTextAnsi: {
      if (out.size() != size + 1) std::abort();
      // Text without a mark that is UTF-8 beyond ASCII is read as UTF-8.
      bool ascii = true;
      for (std::size_t i = 0; i < size; ++i) ascii = ascii && data[i] < 0x80;
      if (!ascii && Utils::IsUtf8(bytes, static_cast<std::uint32_t>(size))) std::abort();
      // The native system code page is single-byte: one unit per byte, whole buffer and byte by
      // byte alike.
      Utils::WideText single(size + 1, u'\0');
      Utils::DecodeAnsiText(bytes, static_cast<std::uint32_t>(size), single.data(), false);
      if (single != out) std::abort();
      break;
    }
    default:
      std::abort();
  }
  return 0;
}
