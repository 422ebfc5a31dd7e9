// The RTF converter on arbitrary bytes: it must not read past the count, crash, hang or grow
// without bound, its result must keep its contract and match the plain reference converter.
#include <cstdlib>
#include <string>

#include "GuardedInput.h"
#include "RtfReference.h"
#include "text/RtfToText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static GuardedInput input;
  const char* bytes = input.Place(data, size);
  std::u16string out = u"stale";
  const std::int32_t result = Utils::GetTextFromRTF(bytes, static_cast<std::uint32_t>(size), out);
  // The result is the length; the text holds no NUL; no construct makes more text than input.
  if (result != static_cast<std::int32_t>(out.size())) std::abort();
  if (out.find(u'\0') != std::u16string::npos) std::abort();
  if (out.size() > size) std::abort();
  // The plain second converter agrees unit for unit.
  if (RtfReference::Convert(bytes, static_cast<std::uint32_t>(size)) != out) std::abort();
  return 0;
}
