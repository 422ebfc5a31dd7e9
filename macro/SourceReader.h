#pragma once
// The two disclaimer sources: a file on a local disk and the body of a stored message.
#include <windows.h>

#include <vector>

#include "errors/Finding.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/String.h"
#include "text/TextFile.h"

// What a source yields: nothing, a narrow text (RTF bytes or plain text in the ANSI code
// page) or a wide text (a decoded non-RTF file).
struct SourceText {
  enum class Kind { None, Narrow, Wide };
  Kind kind = Kind::None;
  CStringA narrow;
  Utils::WideText wide;  // UTF-16, NUL-terminated; the text ends at its first NUL
  Diagnosis::Finding why;  // where the source stopped when it yields nothing
};

namespace Utils {

// True when the path names an RTF file: its last four characters are ".rtf" in any ASCII case.
bool IsRtfPath(const CStringA& path) noexcept;

// The file named by path: ".rtf" files as RTF or converted text, any other file decoded.
SourceText ReadFileSource(const CStringA& path, DWORD format);

// The compressed RTF body of the message, as RTF or converted text.
SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format);

}  // namespace Utils
