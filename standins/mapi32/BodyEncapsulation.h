#pragma once
// The RTF a store answers for PR_RTF_COMPRESSED on a message that holds only an HTML or a
// plain-text body: the other body encapsulated in RTF (\fromhtml1 or \fromtext), so that an
// RTF reader shows the text and a de-encapsulating reader gets the original back.
#include <string>

namespace standin {

// HTML (bytes in the Windows-1252 code page): every tag, comment, character reference and
// line break in {\*\htmltagN ...} groups, the text between them as RTF text; the RTF-only
// forms of line breaks, paragraph ends and references between \htmlrtf and \htmlrtf0.
// What <head>, <style> and <script> hold, and the source's line breaks outside <body>, go
// into tag groups only; each group's parameter tells where its fragment stood (body, head,
// between them, around <html>).
std::string EncapsulateHtml(const std::string& html);
// Plain text (Windows-1252): each line break a \par, tabs \tab, the rest escaped.
std::string EncapsulateText(const std::string& text);

}  // namespace standin
