#pragma once
// Opening a stored message from its identifiers, reading a string property, and reading a
// stream to its end.
#include <windows.h>

#include <vector>

#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/String.h"

namespace Utils {

// Opens the store through the session and the message through the store (best access).
// The caller keeps the store at least as long as it uses the message.
HRESULT OpenMessageByIds(IMAPISession* session, ULONG storeIdCount, LPENTRYID storeId, ULONG messageIdCount,
                         LPENTRYID messageId, CComPtr<IMsgStore>& store, CComPtr<IMessage>& message) noexcept;

// One PT_STRING8 property of the message; empty when it is missing or of another type.
CStringA GetStringProp(IMessage* message, ULONG propTag);
// The subject (or another PT_STRING8 property) of the message with these identifiers.
// The result is that of opening the message; the text is set only when it opened.
HRESULT GetMessageStringProp(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             CStringA& text, ULONG propTag) noexcept;

// The first read of ReadWholeStream when none is asked for.
inline constexpr ULONG kDefaultFirstChunk = 8192;
// ReadWholeStream gives up rather than grow the array past this size.
inline constexpr size_t kMaxStreamBytes = size_t{1} << 31;

// Reads the stream to its end in doubling chunks (first, first, 2 first, 4 first, ...);
// data then holds exactly the bytes read. The result is the last read's HRESULT, E_FAIL
// when memory ran out, E_OUTOFMEMORY when the stream would outgrow maxBytes.
HRESULT ReadWholeStream(ISequentialStream* stream, std::vector<BYTE>& data, ULONG firstChunk = kDefaultFirstChunk,
                        bool shrink = true, size_t maxBytes = kMaxStreamBytes) noexcept;

}  // namespace Utils
