#pragma once
// RTF shaped like a mail body, for the codec's tests and benchmark: font and colour tables,
// then paragraphs of words with formatting changes and escaped characters; about 20% of its
// size once compressed. The same seed gives the same document.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace CompressedRtf {

inline std::string MailLikeRtf(size_t targetSize, uint32_t seed) {
  static const char* const kWords[] = {"the",       "message",    "confidential", "recipient",   "please",
                                       "notify",    "sender",     "attachment",   "information", "intended",
                                       "solely",    "disclosure", "prohibited",   "regards",     "meeting",
                                       "tomorrow",  "project",    "schedule",     "invoice",     "contract",
                                       "signature", "department", "office",       "telephone",   "quarterly",
                                       "report"};
  static const char* const kControls[] = {"\\b ",   "\\b0 ",   "\\i ",    "\\i0 ", "\\ul ", "\\ulnone ", "\\cf2 ",
                                          "\\cf1 ", "\\fs20 ", "\\fs24 ", "\\'e9", "\\'fc", "\\tab "};
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
                    "Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n{\\colortbl ;\\red0\\green0"
                    "\\blue0;\\red31\\green73\\blue125;}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  uint32_t state = seed;
  while (rtf.size() < targetSize) {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 8;
    if (r % 97 == 0) {
      rtf += "\\par\r\n\\pard\\sa200\\sl276\\slmult1 ";
    } else if (r % 11 == 0) {
      rtf += kControls[(r >> 4) % std::size(kControls)];
    } else {
      rtf += kWords[(r >> 4) % std::size(kWords)];
      rtf += (r % 13 == 0) ? ", " : " ";
    }
  }
  rtf += "\\par\r\n}\r\n";
  return rtf;
}

}  // namespace CompressedRtf
