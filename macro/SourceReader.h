#pragma once
// The two disclaimer sources: a file on a local disk and the body of a stored message.
#include <windows.h>

#include <string>
#include <vector>

#include "errors/Finding.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "mapi/MessageBody.h"
#include "platform/String.h"
#include "text/TextFile.h"

// What a source yields: nothing, RTF bytes as stored, or plain text in UTF-16 (a decoded
// non-RTF file, or the text of an RTF document). Plain text is never narrowed on its way.
struct SourceText {
  enum class Kind { None, Narrow, Wide };
  Kind kind = Kind::None;
  CStringA narrow;         // Kind::Narrow: RTF bytes as stored, up to the first NUL
  Utils::WideText wide;    // Kind::Wide: UTF-16, NUL-terminated; the text ends at its first NUL
  bool fromRtf = false;    // Kind::Wide: the plain text of an RTF document
  Diagnosis::Finding why;  // where the source stopped when it yields nothing
};

namespace Utils {

// The largest disclaimer file read, in both builds: 32 MiB. A real disclaimer, logos
// included, has a few hundred kilobytes; the limit leaves it a hundred times that, and keeps
// a host's every GetText from reading and converting a file of gigabytes.
inline constexpr ULONGLONG kMaxSourceFileBytes = 32ull * 1024 * 1024;

// True when the path names an RTF file: its last four characters are ".rtf" in any ASCII case.
bool IsRtfPath(const CStringA& path) noexcept;

// The path without the double quotes around the whole of it (Explorer's "Copy as path"
// adds them); a quote can never be part of a file name.
std::string WithoutQuotes(const std::string& path);

// The file named by path (quotes around it taken off): ".rtf" files as RTF or converted
// text, any other file decoded.
SourceText ReadFileSource(const CStringA& path, DWORD format);

// A message body as the source gives it: RTF as stored or converted text.
SourceText MessageSourceFromBody(const MessageBody& body, DWORD format);

// The compressed RTF body of the message, as RTF or converted text.
SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format);

}  // namespace Utils
