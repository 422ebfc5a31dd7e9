// Code page conversion of the native build (fuzzing, benchmarks) through the C library's iconv;
// the system code page is 1252, the one the product meets on Western installations.
#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <memory>

#include "text/CodePage.h"

namespace Utils::CodePage {
namespace {

// One iconv descriptor from code page cp to UTF-16LE, closed with the scope.
class Decoder {
 public:
  explicit Decoder(std::uint32_t cp) {
    char name[16];
    std::snprintf(name, sizeof(name), "CP%u", static_cast<unsigned>(cp));
    m_cd = cp == kUtf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-16LE", name);
  }
  ~Decoder() {
    if (Ok()) iconv_close(m_cd);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts the bytes; the units written (0 to 2), or -1 for an invalid and -2 for an
  // incomplete sequence.
  int Convert(const char* bytes, std::size_t count, char16_t (&units)[2]) {
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    unsigned char out[4];
    char* to = reinterpret_cast<char*>(out);
    std::size_t inLeft = count, outLeft = sizeof(out);
    if (iconv(m_cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return errno == EINVAL ? -2 : -1;
    const int n = static_cast<int>((sizeof(out) - outLeft) / 2);
    for (int i = 0; i < n; ++i) units[i] = static_cast<char16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    return n;
  }

 private:
  iconv_t m_cd;
};

// The maps and descriptors of the code pages a thread has used, kept for the thread: opening
// a descriptor costs far more than one conversion, and the fuzz targets convert byte by byte.
struct Loaded {
  bool ok = false;
  ByteMap map;
  std::unique_ptr<Decoder> decoder;
};

// Code pages that iconv lacks are kept up to this many: a document may name any number.
constexpr std::size_t kMaxUnknown = 256;

Loaded& LoadedOf(std::uint32_t cp) {
  thread_local std::map<std::uint32_t, Loaded> cache;
  thread_local std::size_t unknownKept = 0;
  thread_local Loaded unknown;  // every further code page that iconv lacks
  const auto found = cache.find(cp);
  if (found != cache.end()) return found->second;
  auto decoder = std::make_unique<Decoder>(cp);
  if (!decoder->Ok() && unknownKept >= kMaxUnknown) return unknown;
  Loaded& loaded = cache[cp];
  loaded.decoder = std::move(decoder);
  if (!loaded.decoder->Ok()) {
    ++unknownKept;
    return loaded;
  }
  ByteMap& map = loaded.map;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    char16_t units[2] = {};
    const int n = loaded.decoder->Convert(&byte, 1, units);
    map.lead[b] = n == -2;
    map.unit[b] = n == 1 ? units[0] : u'\xFFFD';
  }
  // RTF is ASCII: a code page that reads its bytes otherwise (EBCDIC, 7-bit national sets) is
  // none the text routines take.
  loaded.ok = true;
  for (unsigned b = 0x20; b < 0x80; ++b)
    if (map.lead[b] || map.unit[b] != b) loaded.ok = false;
  return loaded;
}

}  // namespace

std::uint32_t SystemAnsi() noexcept { return kWestern; }

bool LoadByteMap(std::uint32_t cp, ByteMap& map) noexcept {
  try {
    const Loaded& loaded = LoadedOf(cp);
    if (loaded.ok) map = loaded.map;
    return loaded.ok;
  } catch (...) {
    return false;
  }
}

bool DecodePair(std::uint32_t cp, unsigned char lead, unsigned char trail, char16_t& unit) noexcept {
  try {
    Loaded& loaded = LoadedOf(cp);
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char16_t units[2] = {};
    if (!loaded.ok || loaded.decoder->Convert(bytes, 2, units) != 1) return false;
    unit = units[0];
    return true;
  } catch (...) {
    return false;
  }
}

std::uint32_t AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units) noexcept {
  ByteMap map;
  if (!LoadByteMap(SystemAnsi(), map)) return 0;
  for (std::uint32_t i = 0; i < count; ++i) units[i] = map.unit[static_cast<unsigned char>(bytes[i])];
  return count;
}

}  // namespace Utils::CodePage
