// The folder tree control: stores and folders of a MAPI session, loaded on demand, with
// optional check boxes and the lookup of a folder by its entry IDs.
#include "OrvMAPITree/OrvMAPITreeCtrl.h"

#include <mbstring.h>
#include <windowsx.h>

#include <cstring>
#include <memory>

#include "errors/Guards.h"
#include "errors/OrvException.h"
#include "errors/SafeRead.h"
#include "res/TreeImageIds.h"
#include "platform/MapiMemory.h"

namespace {

// The source name of the guards and of the raised errors.
constexpr const char kSource[] = "OrvMAPITreeCtrl.cpp";

// OpenMsgStore: MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL.
constexpr ULONG kOpenStoreFlags = MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL;
static_assert(kOpenStoreFlags == 0xB0);

#ifndef PR_IPM_DRAFTS_ENTRYID
#define PR_IPM_DRAFTS_ENTRYID PROP_TAG(PT_BINARY, 0x36D7)  // not in MinGW's mapitags.h
#endif

constexpr COLORREF kMaskColour = RGB(255, 0, 0);
constexpr UINT kStateMask = TVIS_STATEIMAGEMASK;  // bits 12 to 15

// A broken provider could describe a cycle of parents; the climb in ForceLoadFolder stops here.
constexpr int kMaxFolderDepth = 256;

using Platform::MapiBuffer;
using Platform::RowSet;

[[noreturn]] void ThrowSilent(HRESULT hr, int line) { throw COrvHrException(hr, nullptr, kSource, line, TRUE); }
[[noreturn]] void ThrowBadValue(const char* what, int line) {
  throw COrvHrException(MAPI_E_BAD_VALUE, what, kSource, line, FALSE);
}
[[noreturn]] void ThrowInvalid(const char* function, int line) { ThrowInvalidParams(function, kSource, line); }

bool IsErrorValue(const SPropValue& value) noexcept { return PROP_TYPE(value.ulPropTag) == PT_ERROR; }

// A present, readable entry ID of at least one byte.
bool IsReadableEntryId(const SBinary& id) noexcept {
  return id.cb != 0 && id.lpb != nullptr && Errors::IsReadableRange(id.lpb, id.cb);
}

SBinary ViewOf(const CEntryIdBuffer& id) noexcept { return SBinary{id.Count(), id.Bytes()}; }

bool IsReadableRecord(const FolderItemData* record) noexcept {
  return record != nullptr && Errors::IsReadableRange(record, sizeof *record);
}

// HasSubfolders: false only when PR_SUBFOLDERS is present, not an error, and false.
BOOL SubfoldersFlag(const SPropValue& value) noexcept {
  if (PROP_TYPE(value.ulPropTag) != PT_BOOLEAN) return TRUE;
  return value.Value.b ? TRUE : FALSE;
}

// The state image index of an item state.
int StateIndexOf(UINT state) noexcept { return static_cast<int>((state & kStateMask) >> 12); }

// Shows the wait cursor for one scope.
class CWaitCursorScope {
 public:
  CWaitCursorScope() noexcept : m_previous(::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)))) {}
  ~CWaitCursorScope() { ::SetCursor(m_previous); }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  HCURSOR m_previous;
};

// The CRC-32 lookup table, built once from the normal polynomial with reflection of
// index and result (the same table as the reflected polynomial 0xEDB88320 gives).
ULONG Reflect(ULONG value, int bits) noexcept {
  ULONG result = 0;
  for (int i = 0; i < bits; ++i) {
    if (value & (1UL << i)) result |= 1UL << (bits - 1 - i);
  }
  return result;
}

struct CrcTable {
  ULONG entries[256];
  CrcTable() noexcept {
    constexpr ULONG kPolynomial = 0x04C11DB7;
    for (ULONG index = 0; index < 256; ++index) {
      ULONG crc = Reflect(index, 8) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000UL) ? (crc << 1) ^ kPolynomial : (crc << 1);
      entries[index] = Reflect(crc, 32);
    }
  }
};

const CrcTable& Crc32Table() noexcept {
  static const CrcTable table;
  return table;
}

ULONG Crc32Update(ULONG crc, const BYTE* bytes, ULONG count) noexcept {
  const ULONG* table = Crc32Table().entries;
  for (ULONG i = 0; i < count; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

// The text of a string property (empty when it is not one).
CStringA StringOf(const SPropValue& value) {
  if (PROP_TYPE(value.ulPropTag) != PT_STRING8 || value.Value.lpszA == nullptr) return CStringA();
  return CStringA(Errors::ReadableString(value.Value.lpszA));
}

}  // namespace

struct COrvMAPITreeCtrl::Counts {
  int active = 0;    // children whose type is enabled, or which have subfolders
  int full = 0;      // children in state 3 or 6
  int marked = 0;    // children in states 2 to 6
  int children = 0;  // children with a record
};

COrvMAPITreeCtrl::COrvMAPITreeCtrl() noexcept = default;

COrvMAPITreeCtrl::~COrvMAPITreeCtrl() {
  // The window may outlive the object: take the items (whose data values point at the
  // records) and the image lists away from it before they go.
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    DeleteAllItems();
    SetImageList(nullptr, TVSIL_NORMAL);
    SetImageList(nullptr, TVSIL_STATE);
  }
  DeleteRecords();
}

void COrvMAPITreeCtrl::DeleteRecords() noexcept { m_items.clear(); }

FolderItemData* COrvMAPITreeCtrl::GetFolderItemData(HTREEITEM item) const noexcept {
  if (!item || item == TVI_ROOT || !m_hWnd) return nullptr;
  return reinterpret_cast<FolderItemData*>(GetItemData(item));
}

// ---------------------------------------------------------------------------------------
// Initialisation and stores

HRESULT COrvMAPITreeCtrl::Initialize(IMAPISession* session, ULONG typeMask) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (session == nullptr || !Errors::IsReadableRange(session, sizeof(void*))) {
      ThrowInvalid("COrvMAPITreeCtrl::Initialize", __LINE__);
    }
    m_session = session;
    m_typeMask = typeMask;

    if (!m_italicFontCreated) {
      LOGFONTA description{};
      if (CFont::GetLogFontOf(GetFont(), &description)) {
        description.lfItalic = TRUE;
        if (m_italicFont.CreateFontIndirect(&description)) m_italicFontCreated = TRUE;
      }
    }
    if (!m_folderImages.GetSafeHandle()) {
      CBitmap bitmap;
      if (m_folderImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 0)) {
        if (bitmap.LoadBitmap(IDB_TREE_FOLDERS)) m_folderImages.Add(bitmap, kMaskColour);
        SetImageList(m_folderImages, TVSIL_NORMAL);
      }
    }
    if (!m_checkImages.GetSafeHandle()) {
      CBitmap bitmap;
      if (m_checkImages.Create(13, 13, ILC_COLOR8 | ILC_MASK, 0, 0)) {
        if (bitmap.LoadBitmap(IDB_TREE_CHECKS)) m_checkImages.Add(bitmap, kMaskColour);
        SetImageList(m_checkImages, TVSIL_STATE);
      }
    }

    const HRESULT hr = LoadMsgStorages();
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::Clear() {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!DeleteAllItems()) throw COrvHrException(E_FAIL, nullptr, kSource, __LINE__, FALSE);
    DeleteRecords();
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::LoadMsgStorages() {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!m_session) ThrowInvalid("COrvMAPITreeCtrl::LoadMsgStorages", __LINE__);
    CComPtr<IMAPITable> table;
    HRESULT hr = m_session->GetMsgStoresTable(0, &table);
    if (FAILED(hr)) throw COrvMAPIException(hr, m_session, "GetMsgStoresTable", kSource, __LINE__);

    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    SRowSet* raw = nullptr;
    hr = HrQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &raw);
    RowSet rows(raw);
    if (FAILED(hr)) throw COrvMAPIException(hr, table, "HrQueryAllRows", kSource, __LINE__);
    if (!rows) return S_OK;

    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      if (row.cValues < 2 || row.lpProps == nullptr) continue;
      const SPropValue& id = row.lpProps[0];
      const SPropValue& isDefault = row.lpProps[1];
      if (IsErrorValue(id) || PROP_TYPE(id.ulPropTag) != PT_BINARY) continue;
      const BOOL defaultStore = PROP_TYPE(isDefault.ulPropTag) == PT_BOOLEAN && isDefault.Value.b;
      LoadMsgStorage(id.Value.bin, defaultStore);  // one failing store never stops the others
    }
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::OpenStore(const SBinary& storeEntryId, CComPtr<IMsgStore>& store) {
  const HRESULT hr = m_session->OpenMsgStore(reinterpret_cast<ULONG_PTR>(m_hWnd), storeEntryId.cb,
                                             reinterpret_cast<LPENTRYID>(storeEntryId.lpb), &__uuidof(IMsgStore),
                                             kOpenStoreFlags, &store);
  if (hr == MAPI_E_NOT_FOUND || hr == MAPI_E_FAILONEPROVIDER) return S_FALSE;
  if (FAILED(hr)) throw COrvMAPIException(hr, m_session, "OpenMsgStore", kSource, __LINE__);
  return S_OK;
}

HRESULT COrvMAPITreeCtrl::OpenStore(const CEntryIdBuffer& storeEntryId, CComPtr<IMsgStore>& store) {
  return OpenStore(ViewOf(storeEntryId), store);
}

HRESULT COrvMAPITreeCtrl::LoadMsgStorage(const SBinary& storeEntryId, BOOL isDefault) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !m_session) ThrowInvalid("COrvMAPITreeCtrl::LoadMsgStorage", __LINE__);

    CComPtr<IMsgStore> store;
    if (OpenStore(storeEntryId, store) == S_FALSE) return S_FALSE;

    AppendSpecialFolders(store);  // special folders are a nicety; their failures are ignored

    SizedSPropTagArray(2, tags) = {2, {PR_IPM_SUBTREE_ENTRYID, PR_DISPLAY_NAME_A}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    HRESULT hr = store->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
    MapiBuffer<SPropValue> props(rawProps);
    if (FAILED(hr)) throw COrvMAPIException(hr, store, "GetProps", kSource, __LINE__);
    if (!props || count < 2) ThrowBadValue("PR_IPM_SUBTREE_ENTRYID", __LINE__);
    if (IsErrorValue(props.get()[0]) || PROP_TYPE(props.get()[0].ulPropTag) != PT_BINARY) {
      ThrowBadValue("PR_IPM_SUBTREE_ENTRYID", __LINE__);
    }
    if (IsErrorValue(props.get()[1]) || PROP_TYPE(props.get()[1].ulPropTag) != PT_STRING8) {
      ThrowBadValue("PR_DISPLAY_NAME", __LINE__);
    }
    const SBinary subtreeId = props.get()[0].Value.bin;
    const CStringA displayName = StringOf(props.get()[1]);

    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    hr = store->OpenEntry(subtreeId.cb, reinterpret_cast<LPENTRYID>(subtreeId.lpb), &__uuidof(IMAPIFolder), 0,
                          &objectType, reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) ThrowBadValue("spMsgStore::OpenEntry", __LINE__);

    SPropValue* rawSubfolders = nullptr;
    hr = HrGetOneProp(folder, PR_SUBFOLDERS, &rawSubfolders);
    MapiBuffer<SPropValue> subfolders(rawSubfolders);
    if (FAILED(hr)) throw COrvMAPIException(hr, folder, "GetProps(PR_SUBFOLDERS)", kSource, __LINE__);
    const BOOL hasSubfolders = subfolders ? SubfoldersFlag(*subfolders) : TRUE;

    ULONG key = 0;
    hr = CalcFolderCRC32(storeEntryId, subtreeId, &key);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    if (m_items.count(key)) return S_FALSE;

    auto record = std::make_unique<FolderItemData>();
    record->EntryID = CEntryIdBuffer(subtreeId.cb, subtreeId.lpb);
    record->StoreEntryID = CEntryIdBuffer(storeEntryId.cb, storeEntryId.lpb);
    record->DisplayName = displayName;
    record->FolderType = ftMail;
    record->SpecialType = isDefault ? sfDefaultStore : sfStore;
    record->HasSubfolders = hasSubfolders;
    record->Path = CStringA("\\\\") + displayName;
    record->Key = key;
    if (record->EntryID.IsEmpty() || record->StoreEntryID.IsEmpty()) throw COrvHrException(E_OUTOFMEMORY);

    int image = 0;
    hr = GetFolderImage(record.get(), &image);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);

    FolderItemData* data = record.get();
    m_items.emplace(key, std::move(record));

    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(data->DisplayName.GetString());
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    insert.item.state = 0;
    insert.item.stateMask = 0;
    insert.item.cChildren = data->HasSubfolders ? 1 : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    data->TreeItem = InsertItem(&insert);
    if (!data->TreeItem) {
      m_items.erase(key);
      throw COrvHrException(E_FAIL, "TVM_INSERTITEM", kSource, __LINE__, FALSE);
    }

    TVSORTCB sort{};
    sort.hParent = TVI_ROOT;
    sort.lpfnCompare = &COrvMAPITreeCtrl::CompareRootItemsProc;
    sort.lParam = 0;
    SortChildrenCB(&sort);
    return S_OK;
  });
}

int COrvMAPITreeCtrl::CompareRootItems(const FolderItemData* first, const FolderItemData* second) {
  if (!first || !second) return 0;
  const bool firstDefault = first->SpecialType == sfDefaultStore;
  const bool secondDefault = second->SpecialType == sfDefaultStore;
  // Two default stores fall through to the name order, so that the order stays consistent.
  if (firstDefault && !secondDefault) return -1;
  if (secondDefault && !firstDefault) return 1;
  std::string a = first->DisplayName.str();
  std::string b = second->DisplayName.str();
  _mbslwr(reinterpret_cast<unsigned char*>(a.data()));
  _mbslwr(reinterpret_cast<unsigned char*>(b.data()));
  if (a == b) return 0;
  const int order =
      _mbscmp(reinterpret_cast<const unsigned char*>(a.c_str()), reinterpret_cast<const unsigned char*>(b.c_str()));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CALLBACK COrvMAPITreeCtrl::CompareRootItemsProc(LPARAM first, LPARAM second, LPARAM) {
  try {
    return CompareRootItems(reinterpret_cast<const FolderItemData*>(first),
                            reinterpret_cast<const FolderItemData*>(second));
  } catch (...) {
    return 0;
  }
}

// ---------------------------------------------------------------------------------------
// Special folders

HRESULT COrvMAPITreeCtrl::AppendSpecialFolders(IMsgStore* store) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (store == nullptr || !Errors::IsReadableRange(store, sizeof(void*))) {
      ThrowInvalid("COrvMAPITreeCtrl::AppendSpecialFolders", __LINE__);
    }
    SizedSPropTagArray(5, tags) = {5,
                                   {PR_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                    PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_DRAFTS_ENTRYID}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    HRESULT hr = store->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
    MapiBuffer<SPropValue> props(rawProps);
    if (FAILED(hr)) throw COrvMAPIException(hr, store, "GetProps", kSource, __LINE__);
    if (!props || count < 5 || IsErrorValue(props.get()[0]) || PROP_TYPE(props.get()[0].ulPropTag) != PT_BINARY) {
      ThrowBadValue("PR_ENTRYID", __LINE__);
    }
    const SBinary storeId = props.get()[0].Value.bin;
    constexpr ULONG kKinds[] = {sfOutbox, sfSentItems, sfDeletedItems, sfDrafts};
    for (int i = 0; i < 4; ++i) {
      const SPropValue& value = props.get()[i + 1];
      if (IsErrorValue(value) || PROP_TYPE(value.ulPropTag) != PT_BINARY) continue;
      AppendSpecialFolder(store, storeId, value.Value.bin, kKinds[i]);
    }

    ULONG inboxCount = 0;
    ENTRYID* rawInbox = nullptr;
    // No explicit-class output: the provider would allocate a string for it.
    hr = store->GetReceiveFolder(nullptr, 0, &inboxCount, &rawInbox, nullptr);
    MapiBuffer<ENTRYID> inbox(rawInbox);
    if (SUCCEEDED(hr) && inbox) {
      AppendSpecialFolder(store, storeId, SBinary{inboxCount, reinterpret_cast<BYTE*>(inbox.get())}, sfInbox);
    }
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::AppendSpecialFolder(IMsgStore* store, const SBinary& storeEntryId,
                                              const SBinary& folderEntryId, ULONG kind) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (store == nullptr || !Errors::IsReadableRange(store, sizeof(void*)) || !IsReadableEntryId(storeEntryId) ||
        !IsReadableEntryId(folderEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::AppendSpecialFolder", __LINE__);
    }
    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    HRESULT hr = store->OpenEntry(folderEntryId.cb, reinterpret_cast<LPENTRYID>(folderEntryId.lpb),
                                  &__uuidof(IMAPIFolder), 0, &objectType, reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) return MAPI_E_BAD_VALUE;

    SPropValue* rawId = nullptr;
    hr = HrGetOneProp(folder, PR_ENTRYID, &rawId);
    MapiBuffer<SPropValue> id(rawId);
    if (FAILED(hr)) return hr;
    if (!id || IsErrorValue(*id) || PROP_TYPE(id->ulPropTag) != PT_BINARY) return MAPI_E_BAD_VALUE;

    ULONG key = 0;
    hr = CalcFolderCRC32(storeEntryId, id->Value.bin, &key);
    if (FAILED(hr)) return hr;
    m_specialFolders.emplace(key, kind);  // the first kind entered for a key stays
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------
// Folders

HRESULT COrvMAPITreeCtrl::UpdateChildFolders(FolderItemData* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!m_session || !IsReadableRecord(item)) ThrowInvalid("COrvMAPITreeCtrl::UpdateChildFolders", __LINE__);
    if (item->ChildrenLoaded) return S_OK;

    CComPtr<IMsgStore> store;
    if (OpenStore(item->StoreEntryID, store) == S_FALSE) return S_FALSE;

    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    HRESULT hr = store->OpenEntry(item->EntryID.Count(), item->EntryID.View(), &__uuidof(IMAPIFolder), 0, &objectType,
                                  reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) ThrowBadValue("spMsgStore::OpenEntry", __LINE__);

    CComPtr<IMAPITable> table;
    hr = folder->GetHierarchyTable(0, &table);
    if (FAILED(hr)) throw COrvMAPIException(hr, folder, "GetHierarchyTable", kSource, __LINE__);

    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    SRowSet* raw = nullptr;
    hr = HrQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &raw);
    RowSet rows(raw);
    if (FAILED(hr)) throw COrvMAPIException(hr, table, "HrQueryAllRows", kSource, __LINE__);

    for (ULONG i = 0; rows && i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      if (row.cValues < 1 || row.lpProps == nullptr) continue;
      const SPropValue& id = row.lpProps[0];
      if (IsErrorValue(id) || PROP_TYPE(id.ulPropTag) != PT_BINARY) continue;
      InsertFolder(item, folder, id.Value.bin);  // one failing folder never stops its siblings
    }
    item->ChildrenLoaded = TRUE;
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::InsertFolder(FolderItemData* parent, IMAPIFolder* parentFolder,
                                       const SBinary& childEntryId) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(parent) || parentFolder == nullptr ||
        !Errors::IsReadableRange(parentFolder, sizeof(void*)) || !IsReadableEntryId(childEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::InsertFolder", __LINE__);
    }
    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    HRESULT hr = parentFolder->OpenEntry(childEntryId.cb, reinterpret_cast<LPENTRYID>(childEntryId.lpb),
                                         &__uuidof(IMAPIFolder), 0, &objectType, reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) ThrowBadValue("IMsgStore::OpenEntry", __LINE__);

    SizedSPropTagArray(5, tags) = {
        5, {PR_STORE_ENTRYID, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTAINER_CLASS_A}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    hr = folder->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
    MapiBuffer<SPropValue> props(rawProps);
    if (FAILED(hr)) throw COrvMAPIException(hr, folder, "GetProps", kSource, __LINE__);
    if (!props || count < 5) ThrowBadValue("PR_STORE_ENTRYID", __LINE__);
    const SPropValue* values = props.get();
    if (IsErrorValue(values[0]) || PROP_TYPE(values[0].ulPropTag) != PT_BINARY) {
      ThrowBadValue("PR_STORE_ENTRYID", __LINE__);
    }
    if (IsErrorValue(values[1]) || PROP_TYPE(values[1].ulPropTag) != PT_BINARY) ThrowBadValue("PR_ENTRYID", __LINE__);
    if (IsErrorValue(values[2]) || PROP_TYPE(values[2].ulPropTag) != PT_STRING8) {
      ThrowBadValue("PR_DISPLAY_NAME", __LINE__);
    }
    const SBinary storeId = values[0].Value.bin;
    const SBinary folderId = values[1].Value.bin;

    ULONG key = 0;
    hr = CalcFolderCRC32(storeId, folderId, &key);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);

    const BOOL hasSubfolders = SubfoldersFlag(values[3]);
    ULONG folderType = ftOther;
    if (PROP_TYPE(values[4].ulPropTag) == PT_STRING8 && values[4].Value.lpszA != nullptr) {
      const std::string containerClass = Errors::ReadableString(values[4].Value.lpszA);
      hr = CalcFolderType(containerClass.c_str(), &folderType);
      if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    }
    const auto special = m_specialFolders.find(key);
    const ULONG specialType = special != m_specialFolders.end() ? special->second : sfNone;

    if (m_items.count(key)) return S_FALSE;

    auto record = std::make_unique<FolderItemData>();
    record->EntryID = CEntryIdBuffer(folderId.cb, folderId.lpb);
    record->StoreEntryID = CEntryIdBuffer(storeId.cb, storeId.lpb);
    record->DisplayName = StringOf(values[2]);
    record->FolderType = folderType;
    record->SpecialType = specialType;
    record->Key = key;
    record->HasSubfolders = hasSubfolders;
    record->Path = parent->Path + "\\" + record->DisplayName;
    if (record->EntryID.IsEmpty() || record->StoreEntryID.IsEmpty()) throw COrvHrException(E_OUTOFMEMORY);

    int image = 0;
    hr = GetFolderImage(record.get(), &image);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);

    // A new folder inherits a fully selected parent's check; a disabled leaf never gets a box.
    int state = csNone;
    const int parentState = GetCheckState(parent->TreeItem);
    const bool disabled = IsFolderTypeDisabled(folderType) != FALSE;
    if ((parentState == csChecked || parentState == csDisabledChecked) && (!disabled || hasSubfolders)) {
      state = disabled ? csDisabledChecked : csChecked;
    }

    FolderItemData* data = record.get();
    m_items.emplace(key, std::move(record));

    TVINSERTSTRUCTA insert{};
    insert.hParent = parent->TreeItem;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(data->DisplayName.GetString());
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    insert.item.state = INDEXTOSTATEIMAGEMASK(state);
    insert.item.stateMask = kStateMask;
    insert.item.cChildren = data->HasSubfolders ? 1 : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    data->TreeItem = InsertItem(&insert);
    if (!data->TreeItem) {
      m_items.erase(key);
      throw COrvHrException(E_FAIL, "TVM_INSERTITEM", kSource, __LINE__, FALSE);
    }
    if (state != csNone) PostMessage(WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(data->TreeItem));
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::CalcFolderCRC32(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* key) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (key == nullptr || !IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::CalcFolderCRC32", __LINE__);
    }
    ULONG crc = 0xFFFFFFFFUL;
    crc = Crc32Update(crc, storeEntryId.lpb, storeEntryId.cb);
    crc = Crc32Update(crc, folderEntryId.lpb, folderEntryId.cb);
    *key = ~crc;
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::CalcFolderType(const char* containerClass, ULONG* folderType) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (containerClass == nullptr || folderType == nullptr || !Errors::IsReadableRange(containerClass, 1)) {
      ThrowInvalid("COrvMAPITreeCtrl::CalcFolderType", __LINE__);
    }
    static constexpr struct {
      const char* prefix;
      ULONG type;
    } kPrefixes[] = {
        {"IPF.Note", ftMail},        {"IPF.Task", ftTask},       {"IPF.StickyNote", ftStickyNote},
        {"IPF.Appointment", ftAppointment}, {"IPF.Contact", ftContact}, {"IPF.Journal", ftJournal},
    };
    const std::string text = Errors::ReadableString(containerClass);
    *folderType = ftOther;
    for (const auto& entry : kPrefixes) {
      if (text.compare(0, std::strlen(entry.prefix), entry.prefix) == 0) {
        *folderType = entry.type;
        break;
      }
    }
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::GetFolderImage(const FolderItemData* item, int* image) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(item) || image == nullptr) ThrowInvalid("COrvMAPITreeCtrl::GetFolderImage", __LINE__);
    int index = -1;
    switch (item->SpecialType) {
      case sfInbox: index = fiInbox; break;
      case sfOutbox: index = fiOutbox; break;
      case sfStore: index = fiStore; break;
      case sfDefaultStore: index = fiDefaultStore; break;
      case sfDrafts: index = fiDrafts; break;
      case sfDeletedItems: index = fiDeletedItems; break;
      case sfSentItems: index = fiSentItems; break;
      default: break;
    }
    if (index < 0) {
      switch (item->FolderType) {
        case ftJournal: index = fiJournal; break;
        case ftTask: index = fiTask; break;
        case ftStickyNote: index = fiStickyNote; break;
        case ftAppointment: index = fiAppointment; break;
        case ftContact: index = fiContact; break;
        default: index = fiFolder; break;
      }
    }
    if (IsFolderTypeDisabled(item->FolderType)) index += kOrvGreyedImageOffset;
    *image = index;
    return S_OK;
  });
}

BOOL COrvMAPITreeCtrl::IsFolderTypeDisabled(ULONG folderType) const noexcept {
  return (m_typeMask & ftAll) == 0 && (m_typeMask & folderType) == 0;
}

// ---------------------------------------------------------------------------------------
// Notifications

const Platform::MessageMap* COrvMAPITreeCtrl::GetThisMessageMap() {
  static const Platform::MessageEntry entries[] = {
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnItemExpanding>(TVN_ITEMEXPANDINGA),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnItemExpanding>(TVN_ITEMEXPANDINGW),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnItemExpanded>(TVN_ITEMEXPANDEDA),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnItemExpanded>(TVN_ITEMEXPANDEDW),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnSelChanging>(TVN_SELCHANGINGA),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnSelChanging>(TVN_SELCHANGINGW),
      Platform::OnReflectNotify<&COrvMAPITreeCtrl::OnCustomDraw>(NM_CUSTOMDRAW),
      Platform::OnMessage<&COrvMAPITreeCtrl::OnLButtonDown>(WM_LBUTTONDOWN),
      Platform::OnMessage<&COrvMAPITreeCtrl::OnLButtonDown>(WM_LBUTTONDBLCLK),
      Platform::OnMessage<&COrvMAPITreeCtrl::OnRButtonDown>(WM_RBUTTONDOWN),
      Platform::OnMessage<&COrvMAPITreeCtrl::OnKeyDown>(WM_KEYDOWN),
  };
  static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
  return &map;
}

bool COrvMAPITreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  *result = 0;  // the expansion is always allowed
  const auto* view = reinterpret_cast<const NMTREEVIEWA*>(header);
  if ((view->action & TVE_EXPAND) == 0) return false;
  if (FolderItemData* record = GetFolderItemData(view->itemNew.hItem)) UpdateChildFolders(record);
  return false;
}

bool COrvMAPITreeCtrl::OnItemExpanded(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* view = reinterpret_cast<const NMTREEVIEWA*>(header);
  if ((view->action & TVE_EXPAND) == 0) return false;
  SortChildren(view->itemNew.hItem);
  return false;
}

bool COrvMAPITreeCtrl::OnSelChanging(NMHDR*, LRESULT* result) {
  *result = 0;  // always allowed
  return false;
}

void COrvMAPITreeCtrl::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      *result = CDRF_NOTIFYITEMDRAW;
      break;
    case CDDS_ITEMPREPAINT: {
      const auto* record = reinterpret_cast<const FolderItemData*>(draw->nmcd.lItemlParam);
      if (record && m_italicFontCreated && IsFolderTypeDisabled(record->FolderType)) {
        ::SelectObject(draw->nmcd.hdc, m_italicFont.GetSafeHandle());
        *result = CDRF_NEWFONT;
      }
      break;
    }
    default:
      break;
  }
}

HTREEITEM COrvMAPITreeCtrl::HitStateIcon(LPARAM point) const noexcept {
  TVHITTESTINFO hit{};
  hit.pt.x = GET_X_LPARAM(point);
  hit.pt.y = GET_Y_LPARAM(point);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return item && (hit.flags & TVHT_ONITEMSTATEICON) ? item : nullptr;
}

LRESULT COrvMAPITreeCtrl::OnLButtonDown(WPARAM, LPARAM lParam) {
  if (HTREEITEM item = HitStateIcon(lParam)) {
    ChangeCheckState(item, caToggle);
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageA(parent, WM_ORVTREE_USERCHECKED, 0, 0);
    return 0;
  }
  return Default();
}

LRESULT COrvMAPITreeCtrl::OnRButtonDown(WPARAM, LPARAM lParam) {
  if (HTREEITEM item = HitStateIcon(lParam)) {
    ChangeCheckState(item, caUncheck);
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageA(parent, WM_ORVTREE_USERCHECKED, 0, 0);
    return 0;
  }
  return Default();
}

LRESULT COrvMAPITreeCtrl::OnKeyDown(WPARAM wParam, LPARAM) {
  if (wParam == VK_SPACE) {
    if (HTREEITEM item = GetSelectedItem()) {
      ChangeCheckState(item, caToggle);
      if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageA(parent, WM_ORVTREE_USERCHECKED, 0, 0);
      return 0;
    }
  }
  return Default();
}

// ---------------------------------------------------------------------------------------
// Check states

int COrvMAPITreeCtrl::GetCheckState(HTREEITEM item) const noexcept {
  if (!item || item == TVI_ROOT) return csNone;
  return StateIndexOf(GetItemState(item, kStateMask));
}

BOOL COrvMAPITreeCtrl::SetCheckState(HTREEITEM item, int state) {
  if (!item || item == TVI_ROOT || state < 0 || state > 15) return FALSE;
  if (GetCheckState(item) == state) return TRUE;
  if (!SetItemState(item, INDEXTOSTATEIMAGEMASK(state), kStateMask)) return FALSE;
  PostMessage(WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(item));
  return TRUE;
}

COrvMAPITreeCtrl::Counts COrvMAPITreeCtrl::CountChildren(HTREEITEM item) const {
  Counts counts;
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    const FolderItemData* record = GetFolderItemData(child);
    if (!record) continue;
    ++counts.children;
    if (!IsFolderTypeDisabled(record->FolderType) || record->HasSubfolders) ++counts.active;
    const int state = GetCheckState(child);
    if (state == csChecked || state == csDisabledChecked) ++counts.full;
    if (state >= csPartial && state <= csDisabledChecked) ++counts.marked;
  }
  return counts;
}

BOOL COrvMAPITreeCtrl::ChangeCheckState(HTREEITEM item, int action) {
  try {
    if (!item || item == TVI_ROOT) return FALSE;
    const FolderItemData* record = GetFolderItemData(item);
    if (!record) return FALSE;
    if (IsFolderTypeDisabled(record->FolderType) && !record->HasSubfolders) return FALSE;
    ApplyCheckAction(item, action);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void COrvMAPITreeCtrl::ApplyCheckAction(HTREEITEM item, int action) {
  const FolderItemData* record = GetFolderItemData(item);
  if (!record) return;
  const bool enabled = !IsFolderTypeDisabled(record->FolderType);
  if (!enabled && !record->HasSubfolders) return;  // a disabled leaf never changes
  const HTREEITEM parent = GetParentItem(item);
  const int state = GetCheckState(item);
  const Counts counts = CountChildren(item);
  const bool unloadedSubfolders = counts.children == 0 && record->HasSubfolders;

  switch (action) {
    case caCheck:
      if (!enabled) return ApplyCheckAction(item, caCheckAll);
      SetCheckState(item, (unloadedSubfolders || counts.full < counts.active) ? csPartial : csChecked);
      if (parent) ApplyCheckAction(parent, caRecalc);
      break;
    case caUncheck:
      if (!enabled) return ApplyCheckAction(item, caUncheckAll);
      SetCheckState(item, (unloadedSubfolders || counts.full == 0) ? csUnchecked : csSubfoldersOnly);
      if (parent) ApplyCheckAction(parent, caRecalc);
      break;
    case caCheckAll:
      ApplyCheckAction(item, caCheckDescendants);
      SetCheckState(item, enabled ? csChecked : csDisabledChecked);
      if (parent) ApplyCheckAction(parent, caRecalc);
      break;
    case caUncheckAll:
      ApplyCheckAction(item, caUncheckDescendants);
      SetCheckState(item, csUnchecked);
      if (parent) ApplyCheckAction(parent, caRecalc);
      break;
    case caToggle:
      switch (state) {
        case csUnchecked:
        case csSubfoldersOnly: ApplyCheckAction(item, caCheck); break;
        case csPartial:
        case csDisabledPartial: ApplyCheckAction(item, caCheckAll); break;
        case csChecked:
        case csDisabledChecked: ApplyCheckAction(item, caUncheckAll); break;
        default: break;
      }
      break;
    case caRecalc: {
      const int a = counts.active, f = counts.full, m = counts.marked;
      int next = state;
      switch (state) {
        case csUnchecked:
          if (enabled) {
            if (m > 0 && a > 0) next = csSubfoldersOnly;
          } else if (f >= a) {
            next = csDisabledChecked;
          } else if (m > 0) {
            next = csSubfoldersOnly;
          }
          break;
        case csPartial:
          if (f >= a) next = csChecked;
          break;
        case csChecked:
          if (f < a) next = csPartial;
          break;
        case csSubfoldersOnly:
          if (enabled) {
            if (m == 0) next = csUnchecked;
          } else if (f >= a) {
            next = csDisabledChecked;
          } else if (m == 0) {
            next = csUnchecked;
          }
          break;
        case csDisabledPartial:
          if (f >= a) next = csDisabledChecked;
          break;
        case csDisabledChecked:
          if (f < a) next = m > 0 ? csSubfoldersOnly : csUnchecked;
          break;
        default:
          break;
      }
      SetCheckState(item, next);
      if (parent) ApplyCheckAction(parent, caRecalc);
      break;
    }
    case caCheckDescendants:
      for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        const FolderItemData* childRecord = GetFolderItemData(child);
        if (!childRecord) continue;
        const bool childEnabled = !IsFolderTypeDisabled(childRecord->FolderType);
        if (childEnabled || childRecord->HasSubfolders) {
          SetCheckState(child, childEnabled ? csChecked : csDisabledChecked);
        }
        ApplyCheckAction(child, caCheckDescendants);
      }
      break;
    case caUncheckDescendants:
      for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        if (!GetFolderItemData(child)) continue;
        SetCheckState(child, csUnchecked);
        ApplyCheckAction(child, caUncheckDescendants);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Folder lookup

HRESULT COrvMAPITreeCtrl::SetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG flags,
                                           HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::SetFolderChState", __LINE__);
    }
    HTREEITEM found = nullptr;
    const HRESULT hr = ForceLoadFolder(storeEntryId, folderEntryId, &found);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    if (found) {
      if (flags & chSubfolders) {
        ChangeCheckState(found, caCheckAll);
      } else if (flags & chFolder) {
        ChangeCheckState(found, caCheck);
      } else {
        ChangeCheckState(found, caUncheck);
      }
    }
    if (item) *item = found;
    return hr;
  });
}

HRESULT COrvMAPITreeCtrl::GetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* flags,
                                           HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId) || flags == nullptr) {
      ThrowInvalid("COrvMAPITreeCtrl::GetFolderChState", __LINE__);
    }
    ULONG key = 0;
    const HRESULT hr = CalcFolderCRC32(storeEntryId, folderEntryId, &key);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    const auto found = m_items.find(key);
    if (found == m_items.end()) return MAPI_E_NOT_FOUND;
    if (!found->second) return E_FAIL;
    const HTREEITEM treeItem = found->second->TreeItem;
    switch (GetCheckState(treeItem)) {
      case csPartial:
      case csDisabledPartial: *flags = chFolder; break;
      case csChecked:
      case csDisabledChecked: *flags = chFolder | chSubfolders; break;
      default: *flags = 0; break;
    }
    if (item) *item = treeItem;
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::ForceLoadFolder(const SBinary& storeEntryId, const SBinary& folderEntryId,
                                          HTREEITEM* item) {
  return ForceLoadFolderAt(storeEntryId, folderEntryId, item, 0);
}

HRESULT COrvMAPITreeCtrl::ForceLoadFolderAt(const SBinary& storeEntryId, const SBinary& folderEntryId,
                                            HTREEITEM* item, int depth) {
  return ORV_TREE_GUARD_NO_REPORT(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId) || !m_session || item == nullptr) {
      ThrowInvalid("COrvMAPITreeCtrl::ForceLoadFolder", __LINE__);
    }
    *item = nullptr;
    if (depth > kMaxFolderDepth) return E_FAIL;

    ULONG key = 0;
    HRESULT hr = CalcFolderCRC32(storeEntryId, folderEntryId, &key);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    if (const auto found = m_items.find(key); found != m_items.end() && found->second) {
      *item = found->second->TreeItem;
      return S_OK;
    }

    CComPtr<IMsgStore> store;
    if (OpenStore(storeEntryId, store) == S_FALSE) return S_FALSE;

    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    hr = store->OpenEntry(folderEntryId.cb, reinterpret_cast<LPENTRYID>(folderEntryId.lpb), &__uuidof(IMAPIFolder), 0,
                          &objectType, reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) ThrowBadValue("spMsgStore::OpenEntry", __LINE__);

    SizedSPropTagArray(4, tags) = {4, {PR_ENTRYID, PR_STORE_ENTRYID, PR_PARENT_ENTRYID, PR_SUBFOLDERS}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    hr = folder->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
    MapiBuffer<SPropValue> props(rawProps);
    if (FAILED(hr)) throw COrvMAPIException(hr, folder, "GetProps", kSource, __LINE__);
    if (!props || count < 4) ThrowBadValue(nullptr, __LINE__);
    const SPropValue* values = props.get();
    for (int i = 0; i < 3; ++i) {
      if (IsErrorValue(values[i]) || PROP_TYPE(values[i].ulPropTag) != PT_BINARY) ThrowBadValue(nullptr, __LINE__);
    }
    const SBinary ownId = values[0].Value.bin;
    const SBinary ownStoreId = values[1].Value.bin;
    const SBinary parentId = values[2].Value.bin;

    ULONG ownKey = 0;
    hr = CalcFolderCRC32(ownStoreId, ownId, &ownKey);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    if (const auto found = m_items.find(ownKey); found != m_items.end() && found->second) {
      *item = found->second->TreeItem;
      return S_OK;
    }

    ULONG same = 0;
    hr = store->CompareEntryIDs(parentId.cb, reinterpret_cast<LPENTRYID>(parentId.lpb), ownId.cb,
                                reinterpret_cast<LPENTRYID>(ownId.lpb), 0, &same);
    if (FAILED(hr)) throw COrvMAPIException(hr, store, "CompareEntryIDs", kSource, __LINE__);
    if (same) return E_FAIL;  // the store's root folder: outside every shown hierarchy

    HTREEITEM parentItem = nullptr;
    hr = ForceLoadFolderAt(ownStoreId, parentId, &parentItem, depth + 1);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    FolderItemData* parentRecord = GetFolderItemData(parentItem);
    if (!parentRecord) return E_FAIL;
    hr = UpdateChildFolders(parentRecord);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);

    const auto found = m_items.find(ownKey);
    if (found == m_items.end() || !found->second) return E_FAIL;
    *item = found->second->TreeItem;
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::SelectFolder(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    HTREEITEM found = nullptr;
    const HRESULT hr = ForceLoadFolder(storeEntryId, folderEntryId, &found);
    if (FAILED(hr)) ThrowSilent(hr, __LINE__);
    SelectItem(found);
    if (item) *item = found;
    return hr;
  });
}

HRESULT COrvMAPITreeCtrl::LoadChildrenFoldersRecursive(FolderItemData* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(item)) ThrowInvalid("COrvMAPITreeCtrl::LoadChildrenFoldersRecursive", __LINE__);
    if (item->ChildrenLoaded) return S_OK;
    CWaitCursorScope wait;
    return LoadChildrenLevel(item);
  });
}

HRESULT COrvMAPITreeCtrl::LoadChildrenLevel(FolderItemData* item) {
  if (item->ChildrenLoaded) return S_OK;
  const HRESULT hr = UpdateChildFolders(item);
  if (FAILED(hr)) return hr;
  for (HTREEITEM child = GetChildItem(item->TreeItem); child; child = GetNextSiblingItem(child)) {
    if (FolderItemData* record = GetFolderItemData(child)) LoadChildrenLevel(record);
  }
  return S_OK;
}
