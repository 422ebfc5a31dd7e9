#include "mapi/MessageBody.h"

#include <algorithm>

#include "errors/MAPIErrorName.h"
#include "mapi/MessageAccess.h"
#include "platform/ComPtr.h"

namespace Utils {

namespace {

using Diagnosis::Reason;

MessageBody Unread(Reason reason, std::string detail = std::string()) {
  MessageBody body;
  body.why = {reason, std::move(detail)};
  return body;
}

}  // namespace

MessageBody ReadMessageRtfBody(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId) {
  if (storeId.IsEmpty() || messageId.IsEmpty()) return Unread(Reason::IdsIncomplete);

  CComPtr<IMsgStore> store;
  CComPtr<IMessage> message;
  HRESULT hr =
      OpenMessageByIds(session, storeId.Count(), storeId.View(), messageId.Count(), messageId.View(), store, message);
  if (FAILED(hr) || !message)
    return Unread(store ? Reason::MessageNotFound : Reason::StoreNotInProfile, "OpenEntry: " + GetMAPIErrorName(hr));
  return ReadMessageRtfBody(message);
}

MessageBody ReadMessageRtfBody(IMessage* message) {
  if (!message) return Unread(Reason::MessageNotFound);
  CComPtr<IStream> compressed;
  HRESULT hr = message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS,
                                     reinterpret_cast<LPUNKNOWN*>(&compressed));
  if (FAILED(hr) || !compressed) return Unread(Reason::NoRtfBody, "OpenProperty: " + GetMAPIErrorName(hr));

  CComPtr<IStream> uncompressed;
  hr = WrapCompressedRTFStream(compressed, 0, &uncompressed);
  if (FAILED(hr) || !uncompressed)
    return Unread(Reason::BodyCorrupt, "WrapCompressedRTFStream: " + GetMAPIErrorName(hr));

  std::vector<BYTE> bytes;
  hr = ReadWholeStream(uncompressed, bytes, kDefaultFirstChunk, true);
  if (FAILED(hr)) return Unread(Reason::BodyCorrupt, "Read: " + GetMAPIErrorName(hr));
  if (bytes.empty()) return Unread(Reason::BodyEmpty);

  MessageBody body;
  bytes.erase(std::find(bytes.begin(), bytes.end(), BYTE{0}), bytes.end());
  body.rtf = std::move(bytes);
  return body;
}

}  // namespace Utils
