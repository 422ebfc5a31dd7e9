#pragma once
// Why a source gave no text: the reason and its detail. The sources record it where they
// stop; the diagnosis describes it.
#include <string>

namespace Diagnosis {

enum class Reason {
  TextDelivered,          // not a failure: the source gave text
  KeyMissing,             // the instance key does not exist (GetText creates it empty)
  KeyNotOpenable,         // the instance key cannot be opened with read and write access
  MapiLogonFailed,        // MAPI initialisation or logon failed: GetText fails, whatever the source
  NoType,                 // "Type" missing or not a REG_DWORD
  UnknownType,            // "Type" is 2 or more
  NoPath,                 // "Path" missing, not a string, or not NUL-terminated
  PathTooLong,            // "Path" over 519 characters
  PathNotAnsi,            // "Path" holds characters the ANSI code page cannot show
  PathExpandLiteral,      // "Path" is REG_EXPAND_SZ with a %VARIABLE%, which is not expanded
  PathRelative,           // "Path" is not absolute: it names a file in the host's current folder
  PathIsFolder,           // "Path" names a folder, not a file
  FileMissing,            // the file (or its folder) does not exist
  FileLocked,             // the file exists but cannot be opened for reading
  FileUnreadable,         // its size cannot be found, or it is too large
  FileEmpty,              // the file has no bytes
  FileNotText,            // a non-RTF file that cannot be decoded as text
  IdsIncomplete,          // a value of the identifier group is missing or 0
  IdLengthsInconsistent,  // an ".lpb" longer than its ".cb" says
  StoreNotInProfile,      // the store identifier does not open a store of the profile
  MessageNotFound,        // the store opens, the message does not
  NoRtfBody,              // the message has no compressed RTF body
  BodyCorrupt,            // the body does not decompress or cannot be read
  BodyEmpty,              // the body decompresses to no bytes
  NoText,                 // the source was read, but its text is empty (RTF the converter rejects,
                          // a NUL at the start, an empty decoded file)
  Unexpected,             // an exception inside GetText
};

struct Finding {
  Reason reason = Reason::TextDelivered;
  std::string detail;  // names, values and codes that explain the reason; may be empty
};

}  // namespace Diagnosis
