#include "ui/MessageFolderPath.h"

#include <cstring>
#include <vector>

#include "platform/ComPtr.h"
#include "platform/MapiMemory.h"

namespace {

// Folders are at most this deep below the store's top: a loop in a broken store ends.
constexpr int kMaxDepth = 64;

std::vector<BYTE> BinaryProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue raw = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &raw))) return {};
  Platform::MapiBuffer<SPropValue> value(raw);
  if (PROP_TYPE(value->ulPropTag) != PT_BINARY || !value->Value.bin.lpb) return {};
  return std::vector<BYTE>(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
}

bool StringProp(IMAPIProp* object, ULONG tag, CStringA& text) {
  LPSPropValue raw = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &raw))) return false;
  Platform::MapiBuffer<SPropValue> value(raw);
  if (PROP_TYPE(value->ulPropTag) != PT_STRING8 || !value->Value.lpszA) return false;
  text = value->Value.lpszA;
  return true;
}

}  // namespace

CStringA MessageFolderPath(IMsgStore* store, IMessage* message) {
  if (!store || !message) return CStringA();
  try {
    CStringA storeName;
    if (!StringProp(store, PR_DISPLAY_NAME_A, storeName)) return CStringA();
    const std::vector<BYTE> top = BinaryProp(store, PR_IPM_SUBTREE_ENTRYID);
    std::vector<BYTE> id = BinaryProp(message, PR_PARENT_ENTRYID);
    CStringA below;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      if (id.empty()) return CStringA();
      if (id == top) return CStringA("\\\\") + storeName + below;
      CComPtr<IMAPIFolder> folder;
      ULONG type = 0;
      if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                  &__uuidof(IMAPIFolder), MAPI_BEST_ACCESS, &type,
                                  reinterpret_cast<LPUNKNOWN*>(&folder))) ||
          !folder)
        return CStringA();
      CStringA name;
      if (!StringProp(folder, PR_DISPLAY_NAME_A, name)) return CStringA();
      below = CStringA("\\") + name + below;
      std::vector<BYTE> parent = BinaryProp(folder, PR_PARENT_ENTRYID);
      if (parent == id) return CStringA();  // the store's root, and no top folder on the way
      id = std::move(parent);
    }
  } catch (...) {
  }
  return CStringA();
}
