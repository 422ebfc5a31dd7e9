// HTML and plain text encapsulated in RTF, as a store answers PR_RTF_COMPRESSED for a
// message that has no RTF body of its own.
#include "BodyEncapsulation.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

// Destination flags of the tag groups: where the fragment stood in the HTML document.
constexpr int kInBody = 0;   // inside <body>
constexpr int kInHead = 1;   // inside <head>
constexpr int kInHtml = 2;   // inside <html>, outside head and body (their own tags too)
constexpr int kOutHtml = 3;  // outside <html> (its own tags)

// One byte as RTF text: the three specials escaped, other than 7-bit ASCII as \'xx.
void AppendEscaped(std::string& out, unsigned char c) {
  if (c == '\\' || c == '{' || c == '}') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x80 || c < 0x20) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\'%02x", c);
    out += hex;
  } else {
    out += static_cast<char>(c);
  }
}

// Text inside a tag group: escaped, its line breaks as \par.
void AppendTagText(std::string& out, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      out += "\\par ";
    } else if (c == '\t') {
      out += "\\tab ";
    } else {
      AppendEscaped(out, c);
    }
  }
}

void AppendTag(std::string& out, int flags, const std::string& content) {
  out += "{\\*\\htmltag" + std::to_string(flags) + " ";
  AppendTagText(out, content);
  out += "}";
}

void AppendRtfOnly(std::string& out, const std::string& rtf) { out += "\\htmlrtf " + rtf + "\\htmlrtf0 "; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name of a tag "<name ...>" or "</name>", in lower case, and whether it closes.
std::string TagName(const std::string& tag, bool& closing) {
  size_t i = 1;
  closing = i < tag.size() && tag[i] == '/';
  if (closing) ++i;
  size_t end = i;
  while (end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[end])) || tag[end] == ':')) ++end;
  return Lower(tag.substr(i, end - i));
}

bool EndsBlock(const std::string& name) {
  static const char* const kBlocks[] = {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "pre"};
  for (const char* b : kBlocks)
    if (name == b) return true;
  return false;
}

// The characters of Windows-1252's bytes 0x80..0x9F: their code points and entity names
// (0 and "": the byte stands for none).
const unsigned short kHighCodePoints[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
const char* const kHighNames[32] = {"euro",  "",       "sbquo",  "fnof",   "bdquo", "hellip", "dagger", "Dagger",
                                    "circ",  "permil", "Scaron", "lsaquo", "OElig", "",       "Zcaron", "",
                                    "",      "lsquo",  "rsquo",  "ldquo",  "rdquo", "bull",   "ndash",  "mdash",
                                    "tilde", "trade",  "scaron", "rsaquo", "oelig", "",       "zcaron", "Yuml"};
// The entity names of the bytes 0xA0..0xFF, the Latin-1 characters.
const char* const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The Windows-1252 byte of a character (0: none). References to 0x80..0x9F stand for the
// characters of those bytes, as browsers read them.
int Cp1252Byte(long c) {
  if (c > 0 && c < 0x100) return static_cast<int>(c);
  for (int b = 0; b < 32; ++b)
    if (kHighCodePoints[b] && kHighCodePoints[b] == c) return 0x80 + b;
  return 0;
}

// A character reference "&...;" at html[i]: its length and the byte it stands for (0:
// none this code page has; length 0: not a reference this code knows).
size_t Reference(const std::string& html, size_t i, int& byte) {
  const size_t semi = html.find(';', i);
  if (semi == std::string::npos || semi - i > 10) return 0;
  const std::string name = html.substr(i + 1, semi - i - 1);
  const size_t length = semi - i + 1;
  struct Named {
    const char* name;
    int byte;
  };
  static const Named kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const Named& n : kNamed)
    if (name == n.name) {
      byte = n.byte;
      return length;
    }
  for (int b = 0; b < 96; ++b)
    if (name == kLatin1Names[b]) {
      byte = 0xA0 + b;
      return length;
    }
  for (int b = 0; b < 32; ++b)
    if (*kHighNames[b] && name == kHighNames[b]) {
      byte = 0x80 + b;
      return length;
    }
  if (name.size() >= 2 && name[0] == '#') {
    char* end = nullptr;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const long v = std::strtol(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
    if (*end) return 0;
    byte = Cp1252Byte(v);
    return length;
  }
  return 0;
}

}  // namespace

std::string EncapsulateHtml(const std::string& html) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
                    "{\\*\\htmltag64}";
  const std::string lower = Lower(html);
  bool inHead = false;
  // A document without a <body> tag is all body.
  bool inBody = lower.find("<body") == std::string::npos;
  auto here = [&] { return inHead ? kInHead : inBody ? kInBody : kInHtml; };
  std::string text;  // the text run not yet written
  auto flushText = [&] {
    if (text.empty()) return;
    if (inHead || (!inBody && text.find_first_not_of(" \t\r\n") == std::string::npos)) {
      // What the head holds, and the source's line breaks between <html>, <head> and <body>: no text.
      AppendTag(out, here(), text);
    } else {
      for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A line break or tab of the HTML source is kept as such and shows as a space.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
          AppendTag(out, kInBody, "\r\n");
          AppendRtfOnly(out, " ");
          ++i;
        } else if (c == '\r' || c == '\n' || c == '\t') {
          AppendTag(out, kInBody, std::string(1, static_cast<char>(c)));
          AppendRtfOnly(out, " ");
        } else {
          AppendEscaped(out, c);
        }
      }
    }
    text.clear();
  };
  for (size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<' && html.compare(i, 4, "<!--") == 0) {
      flushText();
      size_t end = html.find("-->", i + 4);
      end = end == std::string::npos ? html.size() : end + 3;
      AppendTag(out, here(), html.substr(i, end - i));
      i = end;
    } else if (c == '<' && i + 1 < html.size() &&
               (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' || html[i + 1] == '!')) {
      flushText();
      size_t end = html.find('>', i);
      end = end == std::string::npos ? html.size() : end + 1;
      const std::string tag = html.substr(i, end - i);
      bool closing = false;
      const std::string name = TagName(tag, closing);
      if (!closing && (name == "style" || name == "script")) {
        // Their content is no text of the document: all of it, up to the closing tag, in one group.
        const size_t close = lower.find("</" + name, end);
        const size_t stop = close == std::string::npos ? html.size() : close;
        AppendTag(out, here(), tag + html.substr(end, stop - end));
        i = stop;
        continue;
      }
      AppendTag(out, name == "html" ? kOutHtml : name == "head" || name == "body" ? kInHtml : here(), tag);
      if (name == "head") inHead = !closing;
      if (name == "body") inBody = !closing;
      if (inBody && name == "br") AppendRtfOnly(out, "\\line");
      if (inBody && closing && EndsBlock(name)) AppendRtfOnly(out, "\\par");
      i = end;
    } else if (c == '&' && !inHead) {
      int byte = 0;
      const size_t length = Reference(html, i, byte);
      if (length == 0) {
        text += c;
        ++i;
        continue;
      }
      flushText();
      AppendTag(out, kInBody, html.substr(i, length));
      std::string rtf;
      if (byte)
        AppendEscaped(rtf, static_cast<unsigned char>(byte));
      else
        rtf = "?";
      AppendRtfOnly(out, rtf);
      i += length;
    } else {
      text += c;
      ++i;
    }
  }
  flushText();
  out += "}";
  return out;
}

std::string EncapsulateText(const std::string& text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromtext \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      out += "\\par\r\n";
    } else if (c == '\t') {
      out += "\\tab ";
    } else {
      AppendEscaped(out, c);
    }
  }
  out += "}";
  return out;
}

}  // namespace standin
