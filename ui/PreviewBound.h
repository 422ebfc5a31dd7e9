#pragma once
// What the settings dialog's preview shows of a long disclaimer: its start. The rich edit
// control lays out every paragraph it holds on the dialog's thread, so a text of megabytes
// would stop the dialog from answering for seconds or minutes; the host still gets it all.
#include <string>

namespace Preview {

// At most this many paragraphs and this many characters of text are shown: a real
// disclaimer fits many times over, and the control takes them in a few milliseconds.
inline constexpr size_t kMaxParagraphs = 100;
inline constexpr size_t kMaxChars = 10000;

// The line that ends a cut preview.
inline constexpr char kCutNote[] = "<The preview shows only the start; the signature gets the whole disclaimer.>";

// Plain text (narrow or UTF-16): the start, cut after a line end, followed by an empty line
// and kCutNote; the text itself when it is within both limits.
std::string CutText(const std::string& text);
std::u16string CutText(const std::u16string& text);

// RTF: the start, cut after a paragraph mark or before text beyond the limits, with a last
// paragraph holding kCutNote and the groups still open closed; the RTF itself when it is
// within both limits. Pictures, fonts and other destinations do not count as text; characters
// in hex and Unicode escapes do; \par, \line, \row, \sect, \page and a backslash before a line
// end count as paragraph marks.
std::string CutRtf(const std::string& rtf);

}  // namespace Preview
