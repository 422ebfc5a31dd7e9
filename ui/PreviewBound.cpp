#include "ui/PreviewBound.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Preview {
namespace {

// The end of the shown part of a plain text: after the line end that closes the last line
// within the limits, or at the character limit when one line is longer; npos: all of it.
template <class Char>
size_t TextCut(const std::basic_string<Char>& text) {
  size_t paragraphs = 0;
  size_t lastLineEnd = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i >= kMaxChars) {
      if (lastLineEnd) return lastLineEnd;
      // A UTF-16 pair is not split.
      if (sizeof(Char) == 2 && text[kMaxChars - 1] >= 0xD800 && text[kMaxChars - 1] <= 0xDBFF) return kMaxChars - 1;
      return kMaxChars;
    }
    if (text[i] == Char('\n') || (text[i] == Char('\r') && (i + 1 == text.size() || text[i + 1] != Char('\n')))) {
      if (++paragraphs == kMaxParagraphs) return i + 1 < text.size() ? i + 1 : std::basic_string<Char>::npos;
      lastLineEnd = i + 1;
    }
  }
  return std::basic_string<Char>::npos;
}

template <class Char>
std::basic_string<Char> Cut(const std::basic_string<Char>& text) {
  const size_t end = TextCut(text);
  if (end == std::basic_string<Char>::npos) return text;
  std::basic_string<Char> shown = text.substr(0, end);
  if (!shown.empty() && shown.back() != Char('\n') && shown.back() != Char('\r')) shown += Char('\r');
  shown += Char('\r');
  for (const char* p = kCutNote; *p; ++p) shown += static_cast<Char>(*p);
  return shown;
}

// Destinations whose content is not shown as text.
bool IsHiddenDestination(const std::string& word) {
  static const char* const kHidden[] = {"fonttbl", "colortbl", "stylesheet", "info",      "pict",
                                        "object",  "header",   "footer",     "listtable", "listoverridetable"};
  for (const char* hidden : kHidden)
    if (word == hidden) return true;
  return false;
}

std::string CutRtfAt(const std::string& rtf, size_t end, size_t depth) {
  std::string shown = rtf.substr(0, end);
  shown += "\\par\\pard\\plain ";
  shown += kCutNote;
  shown += "\\par";
  shown.append(depth, '}');
  return shown;
}

}  // namespace

std::string CutText(const std::string& text) { return Cut(text); }
std::u16string CutText(const std::u16string& text) { return Cut(text); }

std::string CutRtf(const std::string& rtf) {
  size_t depth = 0, hiddenDepth = 0;  // hiddenDepth: the depth of the hidden group we are in, 0: none
  size_t paragraphs = 0, chars = 0;
  bool groupStart = false;
  for (size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      if (hiddenDepth == depth) hiddenDepth = 0;
      if (depth > 0) --depth;
      groupStart = false;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '\\') {
      const size_t escape = i++;
      if (i < rtf.size() && !std::isalpha(static_cast<unsigned char>(rtf[i]))) {
        const char symbol = rtf[i++];
        if (symbol == '*' && groupStart && !hiddenDepth) hiddenDepth = depth;
        if (symbol == '\'') i += 2;  // a character in hex
        groupStart = false;
        if (hiddenDepth || symbol == '*') continue;
        if (symbol == '\r' || symbol == '\n') {  // a backslash before a line end is a paragraph mark
          if (++paragraphs >= kMaxParagraphs || chars >= kMaxChars) return CutRtfAt(rtf, i, depth);
        } else if (++chars > kMaxChars) {
          return CutRtfAt(rtf, escape, depth);
        }
        continue;
      }
      size_t wordEnd = i;
      while (wordEnd < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[wordEnd]))) ++wordEnd;
      const std::string word = rtf.substr(i, wordEnd - i);
      i = wordEnd;
      long parameter = 0;
      const size_t numberStart = i;
      if (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
        ++i;
        while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
        parameter = std::strtol(rtf.c_str() + numberStart, nullptr, 10);
      }
      if (i < rtf.size() && rtf[i] == ' ') ++i;
      // Raw bytes, never read as RTF; a count beyond the end ends the text.
      if (word == "bin" && parameter > 0) i += std::min(static_cast<size_t>(parameter), rtf.size() - i);
      if (groupStart && !hiddenDepth && IsHiddenDestination(word)) hiddenDepth = depth;
      groupStart = false;
      if (hiddenDepth) continue;
      if (word == "u" && ++chars > kMaxChars) return CutRtfAt(rtf, escape, depth);
      if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
        if (++paragraphs >= kMaxParagraphs || chars >= kMaxChars) return CutRtfAt(rtf, i, depth);
      }
      continue;
    }
    groupStart = false;
    if (!hiddenDepth && ++chars > kMaxChars) return CutRtfAt(rtf, i, depth);
    ++i;
  }
  return rtf;
}

}  // namespace Preview
