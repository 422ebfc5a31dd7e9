// "ids": lists the stores, folders and messages of the MAPI profile with their entry IDs
// in hex, so that an instance can be configured by hand.
#include <windows.h>
#include <objbase.h>
#include <mapix.h>
#include <mapidefs.h>
#include <mapiutil.h>
#include <mapitags.h>
#include <mapicode.h>

#include <cstdio>
#include <string>

#include "standins/macrohost/HostOutput.h"

__CRT_UUID_DECL(IMsgStore, 0x00020306, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
__CRT_UUID_DECL(IMAPIFolder, 0x0002030C, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)

namespace {

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  LPUNKNOWN* put() { return reinterpret_cast<LPUNKNOWN*>(&p); }
};

struct Rows {
  LPSRowSet p = nullptr;
  ~Rows() {
    if (p) FreeProws(p);
  }
};

std::string Hex(const SBinary& bin) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (ULONG i = 0; i < bin.cb; ++i) {
    out += digits[bin.lpb[i] >> 4];
    out += digits[bin.lpb[i] & 15];
  }
  return out;
}

// Names and subjects are asked for as Unicode and printed in UTF-8, like every other output
// of the host; a provider that answers in the ANSI code page is converted from it.
std::wstring Text(const SPropValue& value) {
  if (PROP_TYPE(value.ulPropTag) == PT_UNICODE && value.Value.lpszW) return value.Value.lpszW;
  if (PROP_TYPE(value.ulPropTag) != PT_STRING8 || !value.Value.lpszA) return L"";
  const int n = MultiByteToWideChar(CP_ACP, 0, value.Value.lpszA, -1, nullptr, 0);
  std::wstring text(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, value.Value.lpszA, -1, text.data(), n);
  text.resize(text.size() - 1);
  return text;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void Print(const std::wstring& line) { WriteUtf8Line(line); }

void ListMessages(IMAPIFolder* folder, const std::string& indent) {
  Ref<IMAPITable> table;
  if (FAILED(folder->GetContentsTable(0, &table.p))) return;
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_SUBJECT_W, PR_MESSAGE_CLASS_W}};
  Rows rows;
  if (FAILED(HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p)))
    return;
  for (ULONG i = 0; i < rows.p->cRows; ++i) {
    const SPropValue* v = rows.p->aRow[i].lpProps;
    Print(Wide(indent) + L"message \"" + Text(v[1]) + L"\" class=" + Text(v[2]) + L" MsgID.cb=" +
          std::to_wstring(v[0].Value.bin.cb) + L" MsgID.lpb=" + Wide(Hex(v[0].Value.bin)));
  }
}

void ListFolder(IMsgStore* store, IMAPIFolder* folder, const std::string& indent, int depth) {
  ListMessages(folder, indent);
  if (depth > 32) return;
  Ref<IMAPITable> table;
  if (FAILED(folder->GetHierarchyTable(0, &table.p))) return;
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_W}};
  Rows rows;
  if (FAILED(HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p)))
    return;
  for (ULONG i = 0; i < rows.p->cRows; ++i) {
    const SPropValue* v = rows.p->aRow[i].lpProps;
    Print(Wide(indent) + L"folder \"" + Text(v[1]) + L"\"");
    if (PROP_TYPE(v[0].ulPropTag) != PT_BINARY) continue;
    Ref<IMAPIFolder> child;
    ULONG type = 0;
    if (FAILED(store->OpenEntry(v[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(v[0].Value.bin.lpb),
                                &__uuidof(IMAPIFolder), MAPI_BEST_ACCESS, &type, child.put())))
      continue;
    ListFolder(store, child.p, indent + "  ", depth + 1);
  }
}

int ListStores(IMAPISession* session) {
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, &table.p);
  if (FAILED(hr)) return hr;
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DEFAULT_STORE}};
  Rows rows;
  hr = HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows.p);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < rows.p->cRows; ++i) {
    const SPropValue* v = rows.p->aRow[i].lpProps;
    const bool isDefault = PROP_TYPE(v[2].ulPropTag) == PT_BOOLEAN && v[2].Value.b;
    Print(L"store \"" + Text(v[1]) + L"\"" + (isDefault ? L" (default)" : L"") + L" StoreID.cb=" +
          std::to_wstring(v[0].Value.bin.cb) + L" StoreID.lpb=" + Wide(Hex(v[0].Value.bin)));
    Ref<IMsgStore> store;
    ULONG type = 0;
    if (FAILED(session->OpenMsgStore(0, v[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(v[0].Value.bin.lpb), nullptr,
                                     MAPI_BEST_ACCESS, &store.p)))
      continue;
    LPSPropValue subtree = nullptr;
    if (FAILED(HrGetOneProp(store.p, PR_IPM_SUBTREE_ENTRYID, &subtree))) continue;
    Ref<IMAPIFolder> root;
    if (SUCCEEDED(store.p->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                                     &__uuidof(IMAPIFolder), MAPI_BEST_ACCESS, &type, root.put())))
      ListFolder(store.p, root.p, "  ", 0);
    MAPIFreeBuffer(subtree);
  }
  return S_OK;
}

}  // namespace

int ListEntryIds() {
  MAPIINIT_0 init = {MAPI_INIT_VERSION, 0};
  HRESULT hr = MAPIInitialize(&init);
  if (SUCCEEDED(hr)) {
    LPMAPISESSION session = nullptr;
    hr = MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_ALLOW_OTHERS, &session);
    if (SUCCEEDED(hr)) {
      hr = ListStores(session);
      session->Release();
    }
    MAPIUninitialize();
  }
  ReportResult(hr);
  return FAILED(hr) ? 1 : 0;
}
