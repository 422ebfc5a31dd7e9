#pragma once
// The two disclaimer sources: a file on a local disk and the body of a stored message.
#include <windows.h>

#include <vector>

#include "macro/Diagnosis.h"
#include "macro/EntryIdBuffer.h"
#include "macro/MapiHeaders.h"
#include "platform/String.h"
#include "text/TextFile.h"

// What a source yields: nothing, RTF bytes as stored, or plain text in UTF-16 (a decoded
// non-RTF file, or the text of an RTF document). Plain text is never narrowed on its way.
struct SourceText {
  enum class Kind { None, Narrow, Wide };
  Kind kind = Kind::None;
  CStringA narrow;       // Kind::Narrow: RTF bytes as stored, up to the first NUL
  Utils::WideText wide;  // Kind::Wide: UTF-16, NUL-terminated; the text ends at its first NUL
  bool fromRtf = false;  // Kind::Wide: the plain text of an RTF document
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
