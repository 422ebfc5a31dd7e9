#include "mapi/MessageAccess.h"

#include <new>

#include "platform/MapiMemory.h"

namespace Utils {

HRESULT OpenMessageByIds(IMAPISession* session, ULONG storeIdCount, LPENTRYID storeId, ULONG messageIdCount,
                         LPENTRYID messageId, CComPtr<IMsgStore>& store, CComPtr<IMessage>& message) noexcept {
  HRESULT hr = E_FAIL;
  try {
    CComPtr<IMAPISession> hold(session);
    if (!hold) return E_INVALIDARG;
    store.Release();
    message.Release();
    ULONG type = 0;
    hr = hold->OpenEntry(storeIdCount, storeId, &__uuidof(IMsgStore), MAPI_BEST_ACCESS, &type,
                         reinterpret_cast<LPUNKNOWN*>(&store));
    if (FAILED(hr)) return hr;
    hr = store->OpenEntry(messageIdCount, messageId, &__uuidof(IMessage), MAPI_BEST_ACCESS, &type,
                          reinterpret_cast<LPUNKNOWN*>(&message));
    return hr;
  } catch (...) {
    return hr;
  }
}

CStringA GetStringProp(IMessage* message, ULONG propTag) {
  if (!message || PROP_TYPE(propTag) != PT_STRING8) return CStringA();
  SizedSPropTagArray(1, tags) = {1, {propTag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  const HRESULT hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  Platform::MapiBuffer<SPropValue> owner(values);
  if (FAILED(hr) || !values || count < 1 || PROP_TYPE(values[0].ulPropTag) != PT_STRING8 || !values[0].Value.lpszA)
    return CStringA();
  return CStringA(values[0].Value.lpszA);
}

HRESULT GetMessageStringProp(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             CStringA& text, ULONG propTag) noexcept {
  HRESULT hr = E_FAIL;
  try {
    CComPtr<IMAPISession> hold(session);
    CComPtr<IMsgStore> store;
    CComPtr<IMessage> message;
    hr = OpenMessageByIds(hold, storeId.Count(), storeId.View(), messageId.Count(), messageId.View(), store, message);
    if (SUCCEEDED(hr)) text = GetStringProp(message, propTag);
  } catch (...) {
  }
  return hr;
}

HRESULT ReadWholeStream(ISequentialStream* stream, std::vector<BYTE>& data, ULONG firstChunk, bool shrink,
                        size_t maxBytes) noexcept {
  HRESULT hr = E_FAIL;
  CComPtr<ISequentialStream> hold(stream);
  if (!hold) return hr;
  try {
    ULONG request = firstChunk ? firstChunk : kDefaultFirstChunk;
    data.resize(request);
    size_t offset = 0;
    ULONG read = 0;
    hr = hold->Read(data.data(), request, &read);
    while (SUCCEEDED(hr) && read == request) {
      // Each further read fills the new second half of the doubled array.
      const size_t size = data.size();
      if (size > maxBytes / 2 || size > ULONG_MAX) {
        hr = E_OUTOFMEMORY;  // a stream that never ends must not take all memory
        read = 0;
        offset = size;
        break;
      }
      data.resize(size * 2);
      offset = size;
      request = static_cast<ULONG>(size);
      read = 0;
      hr = hold->Read(data.data() + offset, request, &read);
    }
    if (read > request) read = request;  // a stream that claims more than it was asked
    data.resize(offset + read);
  } catch (const std::bad_alloc&) {
    hr = E_FAIL;
  }
  if (shrink) {
    try {
      std::vector<BYTE>(data).swap(data);
    } catch (const std::bad_alloc&) {
    }
  }
  return hr;
}

}  // namespace Utils
