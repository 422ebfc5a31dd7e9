// The settings dialog's preview bound on arbitrary bytes: it must not read past the input,
// crash or hang; a cut keeps the start of the input and ends with the note.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/PreviewBound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string rtf = Preview::CutRtf(input);
  if (rtf != input) {
    const size_t note = rtf.find(std::string("\\par\\pard\\plain ") + Preview::kCutNote + "\\par");
    if (note == std::string::npos || input.compare(0, note, rtf, 0, note) != 0) std::abort();
  }
  const std::string text = Preview::CutText(input);
  if (text != input && text.find(Preview::kCutNote) == std::string::npos) std::abort();
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  Preview::CutText(wide);
  return 0;
}
