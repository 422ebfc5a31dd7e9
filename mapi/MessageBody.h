#pragma once
// The body of a stored message as its compressed RTF property holds it, decompressed.
#include <windows.h>

#include <vector>

#include "errors/Finding.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"

namespace Utils {

struct MessageBody {
  // The decompressed RTF up to its first NUL: a NUL is no RTF content, and what follows it
  // (padding, bytes left over from a longer body) is no part of the document. Empty when
  // the body starts with a NUL.
  std::vector<BYTE> rtf;
  // TextDelivered when the body was read; else why not (ids, store, message, no body,
  // corrupt, nothing at all).
  Diagnosis::Finding why;
};

// Opens the message by its identifiers, its PR_RTF_COMPRESSED property as a stream, the
// decompressing stream over it, and reads that to its end. Raises std::bad_alloc only.
MessageBody ReadMessageRtfBody(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId);
// The same for a message already open (its PR_RTF_COMPRESSED property onwards).
MessageBody ReadMessageRtfBody(IMessage* message);

}  // namespace Utils
