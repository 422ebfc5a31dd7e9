#include "admin/Profile.h"

#include "platform/ComPtr.h"
#include "platform/MapiMemory.h"

namespace Admin {
namespace {

constexpr int kMaxDepth = 32;

std::string Text(const SPropValue& value) {
  return PROP_TYPE(value.ulPropTag) == PT_STRING8 && value.Value.lpszA ? value.Value.lpszA : "";
}

Bytes Binary(const SPropValue& value) {
  if (PROP_TYPE(value.ulPropTag) != PT_BINARY || !value.Value.bin.lpb) return Bytes();
  return Bytes(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb);
}

HRESULT AllRows(IMAPITable* table, const SPropTagArray* columns, Platform::RowSet& rows) {
  SRowSet* raw = nullptr;
  const HRESULT hr = HrQueryAllRows(table, const_cast<SPropTagArray*>(columns), nullptr, nullptr, 0, &raw);
  rows.reset(raw);
  return hr;
}

void ReadMessages(IMAPIFolder* folder, ProfileFolder& into) {
  CComPtr<IMAPITable> table;
  if (FAILED(folder->GetContentsTable(0, &table)) || !table) return;
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_SUBJECT_A, PR_MESSAGE_CLASS_A}};
  Platform::RowSet rows;
  if (FAILED(AllRows(table, reinterpret_cast<SPropTagArray*>(&columns), rows)) || !rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    if (row.cValues < 3 || !row.lpProps) continue;
    into.messages.push_back({Text(row.lpProps[1]), Text(row.lpProps[2]), Binary(row.lpProps[0])});
  }
}

void ReadFolders(IMsgStore* store, IMAPIFolder* folder, const std::string& path, bool withMessages, int depth,
                 std::vector<ProfileFolder>& into) {
  if (depth > kMaxDepth) return;
  CComPtr<IMAPITable> table;
  if (FAILED(folder->GetHierarchyTable(0, &table)) || !table) return;
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
  Platform::RowSet rows;
  if (FAILED(AllRows(table, reinterpret_cast<SPropTagArray*>(&columns), rows)) || !rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    if (row.cValues < 2 || !row.lpProps) continue;
    ProfileFolder child;
    child.name = Text(row.lpProps[1]);
    child.path = path.empty() ? child.name : path + "\\" + child.name;
    child.id = Binary(row.lpProps[0]);
    CComPtr<IMAPIFolder> opened;
    ULONG type = 0;
    if (!child.id.empty() &&
        SUCCEEDED(store->OpenEntry(static_cast<ULONG>(child.id.size()), reinterpret_cast<LPENTRYID>(child.id.data()),
                                   &__uuidof(IMAPIFolder), MAPI_BEST_ACCESS, &type,
                                   reinterpret_cast<LPUNKNOWN*>(&opened))) &&
        opened) {
      if (withMessages) ReadMessages(opened, child);
      ReadFolders(store, opened, child.path, withMessages, depth + 1, child.folders);
    }
    into.push_back(std::move(child));
  }
}

void ReadStore(IMAPISession* session, ProfileStore& store, bool withMessages) {
  CComPtr<IMsgStore> opened;
  store.hr = session->OpenMsgStore(0, static_cast<ULONG>(store.id.size()), reinterpret_cast<LPENTRYID>(store.id.data()),
                                   nullptr, MAPI_BEST_ACCESS | MDB_NO_DIALOG, &opened);
  if (FAILED(store.hr) || !opened) return;
  SPropValue* raw = nullptr;
  if (SUCCEEDED(HrGetOneProp(opened, PR_ENTRYID, &raw))) {
    Platform::MapiBuffer<SPropValue> own(raw);
    const Bytes id = Binary(*own);
    if (!id.empty()) store.id = id;
  }
  raw = nullptr;
  if (FAILED(HrGetOneProp(opened, PR_IPM_SUBTREE_ENTRYID, &raw))) return;
  Platform::MapiBuffer<SPropValue> subtree(raw);
  CComPtr<IMAPIFolder> top;
  ULONG type = 0;
  if (PROP_TYPE(subtree->ulPropTag) != PT_BINARY) return;
  if (FAILED(opened->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                               &__uuidof(IMAPIFolder), MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&top))) ||
      !top)
    return;
  ReadFolders(opened, top, std::string(), withMessages, 0, store.folders);
}

}  // namespace

HRESULT ReadProfile(IMAPISession* session, bool withMessages, std::vector<ProfileStore>& stores) {
  stores.clear();
  CComPtr<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, &table);
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DEFAULT_STORE}};
  Platform::RowSet rows;
  hr = AllRows(table, reinterpret_cast<SPropTagArray*>(&columns), rows);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    if (row.cValues < 3 || !row.lpProps) continue;
    ProfileStore store;
    store.id = Binary(row.lpProps[0]);
    store.name = Text(row.lpProps[1]);
    store.isDefault = PROP_TYPE(row.lpProps[2].ulPropTag) == PT_BOOLEAN && row.lpProps[2].Value.b;
    if (!store.id.empty()) ReadStore(session, store, withMessages);
    stores.push_back(std::move(store));
  }
  return S_OK;
}

std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace Admin
