// The UTF-8 facet on its own: decoding in slices of output room chosen by the input must give
// the units of one call with room to spare, never write past the room, and always progress.
#include <algorithm>
#include <cstdlib>
#include <locale>
#include <vector>

#include "GuardedInput.h"
#include "text/TextFile.h"

namespace {

using Facet = std::codecvt<char16_t, char, std::mbstate_t>;

const Facet& Utf8() {
  static const std::locale locale(std::locale::classic(), new Utils::utf8_conversion);
  return std::use_facet<Facet>(locale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t slice = data[0] % 8 + 1;  // output room per call
  static GuardedInput input;
  const char* bytes = input.Place(data + 1, size - 1);
  const char* end = bytes + (size - 1);
  const Facet& facet = Utf8();

  // One call with room for everything.
  std::vector<char16_t> whole(size);
  std::mbstate_t state{};
  const char* fromNext = nullptr;
  char16_t* toNext = nullptr;
  const auto result = facet.in(state, bytes, end, fromNext, whole.data(), whole.data() + whole.size(), toNext);
  if (result != std::codecvt_base::ok && result != std::codecvt_base::partial) std::abort();
  if (fromNext < bytes || fromNext > end || (result == std::codecvt_base::ok && fromNext != end)) std::abort();
  whole.resize(static_cast<std::size_t>(toNext - whole.data()));

  // The same input in slices, each into an exact-size buffer (ASan sees a write past it).
  std::vector<char16_t> sliced;
  const char* from = bytes;
  while (from < end) {
    std::vector<char16_t> room(slice);
    const char* next = nullptr;
    char16_t* to = nullptr;
    facet.in(state, from, end, next, room.data(), room.data() + room.size(), to);
    if (next < from || next > end) std::abort();
    sliced.insert(sliced.end(), room.data(), to);
    if (next == from) break;  // a cut sequence at the end, or no room for a pair
    from = next;
  }
  // A pair that did not fit a slice of one unit is the only way slicing may stop early.
  if (from != fromNext && !(slice == 1 && from < fromNext)) std::abort();
  if (slice > 1 && sliced != whole) std::abort();
  if (slice == 1 && (sliced.size() > whole.size() || !std::equal(sliced.begin(), sliced.end(), whole.begin())))
    std::abort();
  return 0;
}
