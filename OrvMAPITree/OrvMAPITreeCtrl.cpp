// The folder tree control itself: initialisation, stores, special folders, folders loaded
// on demand, images, drawing suspended for bulk changes, notifications and user input.
// Keys and types, the check-state rules and their walks, and the lookup of folders by
// entry IDs live in files of their own.
#include "OrvMAPITree/OrvMAPITreeCtrl.h"

#include <mbstring.h>
#include <windowsx.h>

#include <memory>
#include <optional>

#include "OrvMAPITree/CheckStates.h"
#include "OrvMAPITree/FolderKeys.h"
#include "OrvMAPITree/ReadableMemory.h"
#include "OrvMAPITree/TreeHelpers.h"
#include "errors/Guards.h"
#include "platform/HResult.h"
#include "errors/SafeRead.h"
#include "platform/DrawingPause.h"
#include "platform/MapiMemory.h"
#include "res/TreeImageIds.h"

using namespace OrvTree;
using Platform::MapiBuffer;
using Platform::RowSet;

namespace {

// The source name of the guards.
constexpr const char kSource[] = "OrvMAPITreeCtrl.cpp";

// OpenMsgStore: MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL.
constexpr ULONG kOpenStoreFlags = MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL;
static_assert(kOpenStoreFlags == 0xB0);

#ifndef PR_IPM_DRAFTS_ENTRYID
#define PR_IPM_DRAFTS_ENTRYID PROP_TAG(PT_BINARY, 0x36D7)  // not in MinGW's mapitags.h
#endif

constexpr COLORREF kMaskColour = RGB(255, 0, 0);

// Posted by the control to itself when a first expansion begins: its drawing resumes at
// the latest when the message arrives.
constexpr UINT WM_ORVTREE_EXPANSIONDONE = WM_USER + 102;

// Creates an image list once and installs it. The bitmaps have 8 bits per pixel, but the
// lists hold 24: an 8-bit list maps the bitmaps' colours wrongly under Wine (frames and
// ticks in the mask colour, pictures missing), a 24-bit one shows them as drawn.
void CreateImages(CTreeCtrl& tree, CImageList& images, int size, UINT bitmapId, int which) {
  if (images.GetSafeHandle()) return;
  if (!images.Create(size, size, ILC_COLOR24 | ILC_MASK, 0, 0)) return;
  CBitmap bitmap;
  if (bitmap.LoadBitmap(bitmapId)) images.Add(bitmap, kMaskColour);
  tree.SetImageList(images, which);
}

// The image of a record: its special kind's picture, else its type's; greyed when disabled.
int ImageOf(const FolderItemData& item, bool disabled) noexcept {
  int index = -1;
  switch (item.SpecialType) {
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
    switch (item.FolderType) {
      case ftJournal: index = fiJournal; break;
      case ftTask: index = fiTask; break;
      case ftStickyNote: index = fiStickyNote; break;
      case ftAppointment: index = fiAppointment; break;
      case ftContact: index = fiContact; break;
      default: index = fiFolder; break;
    }
  }
  return disabled ? index + kOrvGreyedImageOffset : index;
}

}  // namespace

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

FolderItemData* COrvMAPITreeCtrl::FindRecord(ULONG key, const SBinary& storeEntryId,
                                             const SBinary& folderEntryId) const noexcept {
  const auto [first, last] = m_items.equal_range(key);
  for (auto it = first; it != last; ++it) {
    FolderItemData* record = it->second.get();
    if (record && SameBytes(ViewOf(record->StoreEntryID), storeEntryId) &&
        SameBytes(ViewOf(record->EntryID), folderEntryId)) {
      return record;
    }
  }
  return nullptr;
}

ULONG COrvMAPITreeCtrl::FindSpecialKind(ULONG key, const SBinary& storeEntryId,
                                        const SBinary& folderEntryId) const noexcept {
  const auto [first, last] = m_specialFolders.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (SameBytes(it->second.storeEntryId, storeEntryId) && SameBytes(it->second.folderEntryId, folderEntryId)) {
      return it->second.kind;
    }
  }
  return sfNone;
}

FolderItemData* COrvMAPITreeCtrl::AddItem(std::unique_ptr<FolderItemData> record, HTREEITEM parent, int state) {
  if (record->EntryID.IsEmpty() || record->StoreEntryID.IsEmpty()) throw COrvHrException(E_OUTOFMEMORY);
  const int image = ImageOf(*record, IsFolderTypeDisabled(record->FolderType) != FALSE);
  FolderItemData* data = record.get();
  const auto entry = m_items.emplace(data->Key, std::move(record));

  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(data->DisplayName.GetString());
  insert.item.iImage = image;
  insert.item.iSelectedImage = image;
  insert.item.state = INDEXTOSTATEIMAGEMASK(state);
  insert.item.stateMask = state != csNone ? TVIS_STATEIMAGEMASK : 0;
  insert.item.cChildren = data->HasSubfolders ? 1 : 0;
  insert.item.lParam = reinterpret_cast<LPARAM>(data);
  data->TreeItem = InsertItem(&insert);
  if (!data->TreeItem) {
    m_items.erase(entry);
    throw COrvHrException(E_FAIL, "TVM_INSERTITEM", kSource, __LINE__, FALSE);
  }
  return data;
}

// ---------------------------------------------------------------------------------------
// Initialisation and stores

HRESULT COrvMAPITreeCtrl::Initialize(IMAPISession* session, ULONG typeMask) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (session == nullptr || !Errors::IsReadableRange(session, sizeof(void*))) {
      ThrowInvalid("COrvMAPITreeCtrl::Initialize");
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
    CreateImages(*this, m_folderImages, 16, IDB_TREE_FOLDERS, TVSIL_NORMAL);
    CreateImages(*this, m_checkImages, 13, IDB_TREE_CHECKS, TVSIL_STATE);

    ThrowIfFailed(LoadMsgStorages());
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
    if (!m_session) ThrowInvalid("COrvMAPITreeCtrl::LoadMsgStorages");
    CComPtr<IMAPITable> table;
    HRESULT hr = m_session->GetMsgStoresTable(0, &table);
    ThrowIfMapiFailed(hr, m_session, "GetMsgStoresTable");

    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    SRowSet* raw = nullptr;
    hr = HrQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &raw);
    RowSet rows(raw);
    ThrowIfMapiFailed(hr, table, "HrQueryAllRows");
    if (!rows) return S_OK;

    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SRow& row = rows->aRow[i];
      if (row.cValues < 2 || row.lpProps == nullptr) continue;
      const SPropValue& id = row.lpProps[0];
      const SPropValue& isDefault = row.lpProps[1];
      if (!HasType(id, PT_BINARY)) continue;
      const BOOL defaultStore = HasType(isDefault, PT_BOOLEAN) && isDefault.Value.b;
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
  ThrowIfMapiFailed(hr, m_session, "OpenMsgStore");
  return S_OK;
}

HRESULT COrvMAPITreeCtrl::LoadMsgStorage(const SBinary& storeEntryId, BOOL isDefault) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !m_session) ThrowInvalid("COrvMAPITreeCtrl::LoadMsgStorage");

    CComPtr<IMsgStore> store;
    if (OpenStore(storeEntryId, store) == S_FALSE) return S_FALSE;

    AppendSpecialFolders(store);  // special folders are a nicety; their failures are ignored

    const PropAnswer props(store.p, {PR_IPM_SUBTREE_ENTRYID, PR_DISPLAY_NAME_A});
    const SBinary subtreeId = props.Require(0, PT_BINARY, "PR_IPM_SUBTREE_ENTRYID").Value.bin;
    const CStringA displayName = StringOf(props.Require(1, PT_STRING8, "PR_DISPLAY_NAME"));

    CComPtr<IMAPIFolder> folder;
    HRESULT hr = OpenFolder(store.p, subtreeId, folder, "spMsgStore::OpenEntry");
    if (FAILED(hr)) return hr;

    SPropValue* rawSubfolders = nullptr;
    hr = HrGetOneProp(folder, PR_SUBFOLDERS, &rawSubfolders);
    MapiBuffer<SPropValue> subfolders(rawSubfolders);
    ThrowIfMapiFailed(hr, folder, "GetProps(PR_SUBFOLDERS)");

    ULONG key = 0;
    ThrowIfFailed(CalcFolderCRC32(storeEntryId, subtreeId, &key));
    if (FindRecord(key, storeEntryId, subtreeId)) return S_FALSE;

    auto record = std::make_unique<FolderItemData>();
    record->EntryID = CEntryIdBuffer(subtreeId.cb, subtreeId.lpb);
    record->StoreEntryID = CEntryIdBuffer(storeEntryId.cb, storeEntryId.lpb);
    record->DisplayName = displayName;
    record->FolderType = ftMail;
    record->SpecialType = isDefault ? sfDefaultStore : sfStore;
    record->HasSubfolders = subfolders ? SubfoldersFlag(*subfolders) : TRUE;
    record->Path = CStringA("\\\\") + displayName;
    record->Key = key;
    AddItem(std::move(record), TVI_ROOT, csNone);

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
      ThrowInvalid("COrvMAPITreeCtrl::AppendSpecialFolders");
    }
    const PropAnswer props(store, {PR_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                   PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_DRAFTS_ENTRYID});
    const SBinary storeId = props.Require(0, PT_BINARY, "PR_ENTRYID").Value.bin;
    constexpr ULONG kKinds[] = {sfOutbox, sfSentItems, sfDeletedItems, sfDrafts};
    for (ULONG i = 0; i < 4; ++i) {
      const SPropValue* value = props.At(i + 1);
      if (value && HasType(*value, PT_BINARY)) AppendSpecialFolder(store, storeId, value->Value.bin, kKinds[i]);
    }

    ULONG inboxCount = 0;
    ENTRYID* rawInbox = nullptr;
    // No explicit-class output: the provider would allocate a string for it.
    const HRESULT hr = store->GetReceiveFolder(nullptr, 0, &inboxCount, &rawInbox, nullptr);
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
      ThrowInvalid("COrvMAPITreeCtrl::AppendSpecialFolder");
    }
    // Every failure here is silent: special folders only choose pictures.
    CComPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    HRESULT hr = store->OpenEntry(folderEntryId.cb, reinterpret_cast<LPENTRYID>(folderEntryId.lpb),
                                  &__uuidof(IMAPIFolder), 0, &objectType, reinterpret_cast<IUnknown**>(&folder));
    if (FAILED(hr)) return hr;
    if (objectType != MAPI_FOLDER || !folder) return MAPI_E_BAD_VALUE;

    // The folder's own PR_ENTRYID, so that the key matches the one of its tree item.
    SPropValue* rawId = nullptr;
    hr = HrGetOneProp(folder, PR_ENTRYID, &rawId);
    MapiBuffer<SPropValue> id(rawId);
    if (FAILED(hr)) return hr;
    if (!id || !HasType(*id, PT_BINARY)) return MAPI_E_BAD_VALUE;
    const SBinary& folderId = id->Value.bin;

    ULONG key = 0;
    hr = CalcFolderCRC32(storeEntryId, folderId, &key);
    if (FAILED(hr)) return hr;
    if (FindSpecialKind(key, storeEntryId, folderId) != sfNone) return S_OK;  // the first kind entered stays
    SpecialFolder entry;
    entry.storeEntryId.assign(storeEntryId.lpb, storeEntryId.lpb + storeEntryId.cb);
    entry.folderEntryId.assign(folderId.lpb, folderId.lpb + folderId.cb);
    entry.kind = kind;
    m_specialFolders.emplace(key, std::move(entry));
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------
// Folders

HRESULT COrvMAPITreeCtrl::UpdateChildFolders(FolderItemData* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!m_session || !IsReadableRecord(item)) ThrowInvalid("COrvMAPITreeCtrl::UpdateChildFolders");
    if (item->ChildrenLoaded) return S_OK;
    // The parent's state decides what every child inherits: read it once.
    return ReadChildFolders(item, GetCheckState(item->TreeItem), nullptr);
  });
}

HRESULT COrvMAPITreeCtrl::ReadChildFolders(FolderItemData* item, int state, std::vector<ItemView>* inserted) {
  if (item->ChildrenLoaded) return S_OK;
  CComPtr<IMsgStore> store;
  if (OpenStore(ViewOf(item->StoreEntryID), store) == S_FALSE) return S_FALSE;

  CComPtr<IMAPIFolder> folder;
  RETURN_IF_FAILED(OpenFolder(store.p, ViewOf(item->EntryID), folder, "spMsgStore::OpenEntry"));

  CComPtr<IMAPITable> table;
  HRESULT hr = folder->GetHierarchyTable(0, &table);
  ThrowIfMapiFailed(hr, folder, "GetHierarchyTable");

  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  SRowSet* raw = nullptr;
  hr = HrQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &raw);
  RowSet rows(raw);
  ThrowIfMapiFailed(hr, table, "HrQueryAllRows");

  // New items under an expanded folder are on the screen: draw them once, at the end.
  std::optional<CBulkChange> quiet;
  if (m_bulkChanges == 0 && rows && rows->cRows > 1 && (GetItemState(item->TreeItem, TVIS_EXPANDED) & TVIS_EXPANDED)) {
    quiet.emplace(*this);
  }
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    if (row.cValues < 1 || row.lpProps == nullptr || !HasType(row.lpProps[0], PT_BINARY)) continue;
    const SBinary& childId = row.lpProps[0].Value.bin;
    // Guarded as InsertFolder is: one failing folder is reported and spares its siblings.
    GuardShowingTheTree(kSource, __LINE__, Errors::SignatureText(__PRETTY_FUNCTION__), [&]() -> HRESULT {
      CReadableMemory memory;
      if (!memory.IsReadableEntryId(childId)) ThrowInvalid("COrvMAPITreeCtrl::InsertFolder");
      return InsertChildFolder(item, folder, childId, state, inserted, memory);
    });
  }
  item->ChildrenLoaded = TRUE;
  return S_OK;
}

HRESULT COrvMAPITreeCtrl::InsertFolder(FolderItemData* parent, IMAPIFolder* parentFolder, const SBinary& childEntryId) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(parent) || parentFolder == nullptr ||
        !Errors::IsReadableRange(parentFolder, sizeof(void*)) || !IsReadableEntryId(childEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::InsertFolder");
    }
    CReadableMemory memory;
    return InsertChildFolder(parent, parentFolder, childEntryId, GetCheckState(parent->TreeItem), nullptr, memory);
  });
}

HRESULT COrvMAPITreeCtrl::InsertChildFolder(FolderItemData* parent, IMAPIFolder* parentFolder,
                                            const SBinary& childEntryId, int parentState,
                                            std::vector<ItemView>* inserted, CReadableMemory& memory) {
  CComPtr<IMAPIFolder> folder;
  RETURN_IF_FAILED(OpenFolder(parentFolder, childEntryId, folder, "IMsgStore::OpenEntry"));

  const PropAnswer props(folder.p,
                         {PR_STORE_ENTRYID, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTAINER_CLASS_A});
  const SBinary storeId = props.Require(0, PT_BINARY, "PR_STORE_ENTRYID").Value.bin;
  const SBinary folderId = props.Require(1, PT_BINARY, "PR_ENTRYID").Value.bin;
  const SPropValue& name = props.Require(2, PT_STRING8, "PR_DISPLAY_NAME");
  const SPropValue* subfolders = props.At(3);
  const SPropValue* containerClass = props.At(4);

  // The checks of CalcFolderCRC32 and StringOf, through the memory checks of this child.
  if (!memory.IsReadableEntryId(storeId) || !memory.IsReadableEntryId(folderId)) {
    ThrowInvalid("COrvMAPITreeCtrl::CalcFolderCRC32");
  }
  const ULONG key = FolderKey(storeId, folderId);

  const BOOL hasSubfolders = subfolders ? SubfoldersFlag(*subfolders) : TRUE;
  // The container class is read once (CalcFolderType would check it a second time).
  const ULONG folderType = containerClass && HasType(*containerClass, PT_STRING8) && containerClass->Value.lpszA
                               ? FolderTypeOfClass(memory.String(containerClass->Value.lpszA).c_str())
                               : ULONG(ftOther);
  if (FindRecord(key, storeId, folderId)) return S_FALSE;

  auto record = std::make_unique<FolderItemData>();
  record->EntryID = CEntryIdBuffer(folderId.cb, folderId.lpb);
  record->StoreEntryID = CEntryIdBuffer(storeId.cb, storeId.lpb);
  record->DisplayName = CStringA(memory.String(name.Value.lpszA));
  record->FolderType = folderType;
  record->SpecialType = FindSpecialKind(key, storeId, folderId);
  record->Key = key;
  record->HasSubfolders = hasSubfolders;
  record->Path = parent->Path + "\\" + record->DisplayName;

  // A new folder inherits a fully selected parent's check; a disabled leaf never gets a box.
  const int state = InheritedState(parentState, !IsFolderTypeDisabled(folderType), hasSubfolders != FALSE);
  FolderItemData* data = AddItem(std::move(record), parent->TreeItem, state);
  if (state != csNone) PostMessage(WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(data->TreeItem));
  if (inserted) inserted->push_back({data, state});
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Images and types

HRESULT COrvMAPITreeCtrl::GetFolderImage(const FolderItemData* item, int* image) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(item) || image == nullptr) ThrowInvalid("COrvMAPITreeCtrl::GetFolderImage");
    const int index = ImageOf(*item, IsFolderTypeDisabled(item->FolderType) != FALSE);
    *image = index;
    return S_OK;
  });
}

BOOL COrvMAPITreeCtrl::IsFolderTypeDisabled(ULONG folderType) const noexcept {
  return IsTypeDisabled(m_typeMask, folderType) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------
// Check boxes (the walks live in CheckWalks) and drawing suspended for bulk changes

OrvTree::ItemView COrvMAPITreeCtrl::ReadItem(HTREEITEM item) const noexcept {
  return OrvTree::CCheckWalks(m_hWnd, m_typeMask).Read(item);
}

int COrvMAPITreeCtrl::GetCheckState(HTREEITEM item) const noexcept { return ReadItem(item).state; }

BOOL COrvMAPITreeCtrl::SetCheckState(HTREEITEM item, int state) {
  return Checks().SetState(item, state) ? TRUE : FALSE;
}

BOOL COrvMAPITreeCtrl::ChangeCheckState(HTREEITEM item, int action) {
  try {
    return Checks().Change(item, action) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

void COrvMAPITreeCtrl::BeginBulkChange() noexcept {
  // Only a visible tree repaints; a hidden one is left as it is (WM_SETREDRAW could show it).
  if (m_bulkChanges++ == 0) SuspendDrawing();
}

void COrvMAPITreeCtrl::EndBulkChange() noexcept {
  if (--m_bulkChanges == 0) ResumeDrawing();
}

void COrvMAPITreeCtrl::SuspendDrawing() noexcept {
  if (!m_redrawSuspended) m_redrawSuspended = Platform::SuspendDrawing(m_hWnd);
}

void COrvMAPITreeCtrl::ResumeDrawing() noexcept {
  if (!m_redrawSuspended) return;
  m_redrawSuspended = false;
  Platform::ResumeDrawing(m_hWnd);
}

HRESULT COrvMAPITreeCtrl::ReportShowingTheTree(const char* source, int line, const char* function) noexcept {
  // Suspended drawing has the tree hidden: the user would read the box over an empty space.
  const bool suspended = m_redrawSuspended;
  ResumeDrawing();
  const HRESULT hr = Errors::ReportTreeException(source, line, function, Errors::TreeReport::Show);
  if (suspended && m_bulkChanges > 0) SuspendDrawing();
  return hr;
}

// ---------------------------------------------------------------------------------------
// Notifications and user input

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
      Platform::OnMessage<&COrvMAPITreeCtrl::OnSetFocus>(WM_SETFOCUS),
      Platform::OnMessage<&COrvMAPITreeCtrl::OnExpansionDone>(WM_ORVTREE_EXPANSIONDONE),
  };
  static const Platform::MessageMap map{CWnd::GetThisMessageMap(), entries};
  return &map;
}

bool COrvMAPITreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  *result = 0;  // the expansion is always allowed
  const auto* view = reinterpret_cast<const NMTREEVIEWA*>(header);
  if ((view->action & TVE_EXPAND) == 0) return false;
  FolderItemData* record = GetFolderItemData(view->itemNew.hItem);
  if (!record) return false;
  // A first expansion shows the new subfolders, scrolls them into view, then sorts them:
  // each step would update and draw the tree. With drawing suspended until the sort (or
  // until the next message, should the expansion not take place) it is drawn once.
  // Without the posted message (a full queue) nothing would end a pause that no sort ends.
  if (!record->ChildrenLoaded && !m_expansionPaused && PostMessage(WM_ORVTREE_EXPANSIONDONE)) {
    BeginBulkChange();
    m_expansionPaused = true;
  }
  UpdateChildFolders(record);
  return false;
}

bool COrvMAPITreeCtrl::OnItemExpanded(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* view = reinterpret_cast<const NMTREEVIEWA*>(header);
  if ((view->action & TVE_EXPAND) == 0) return false;
  SortChildren(view->itemNew.hItem);
  EndExpansionPause();
  return false;
}

LRESULT COrvMAPITreeCtrl::OnExpansionDone(WPARAM, LPARAM) {
  EndExpansionPause();
  return 0;
}

void COrvMAPITreeCtrl::EndExpansionPause() noexcept {
  if (!m_expansionPaused) return;
  m_expansionPaused = false;
  EndBulkChange();
}

bool COrvMAPITreeCtrl::OnSelChanging(NMHDR* header, LRESULT* result) {
  *result = 0;
  // A tree view that takes the focus without a selected item selects its first one: that
  // is not the user's choice, and choosing a folder may start work (a load) for it.
  const auto* view = reinterpret_cast<const NMTREEVIEWA*>(header);
  if (m_takingFocus && view->itemOld.hItem == nullptr) {
    // Only that first one: a selection the parent makes when told of the focus
    // (NM_SETFOCUS, sent after it) is a real choice.
    m_takingFocus = false;
    *result = TRUE;
    return true;
  }
  return false;
}

LRESULT COrvMAPITreeCtrl::OnSetFocus(WPARAM, LPARAM) {
  m_takingFocus = true;
  const LRESULT result = Default();
  m_takingFocus = false;
  return result;
}

void COrvMAPITreeCtrl::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; break;
    case CDDS_ITEMPREPAINT: {
      const auto* record = reinterpret_cast<const FolderItemData*>(draw->nmcd.lItemlParam);
      if (record && m_italicFontCreated && IsFolderTypeDisabled(record->FolderType)) {
        ::SelectObject(draw->nmcd.hdc, m_italicFont.GetSafeHandle());
        *result = CDRF_NEWFONT;
      }
      break;
    }
    default: break;
  }
}

HTREEITEM COrvMAPITreeCtrl::HitStateIcon(LPARAM point) const noexcept {
  TVHITTESTINFO hit{};
  hit.pt.x = GET_X_LPARAM(point);
  hit.pt.y = GET_Y_LPARAM(point);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return item && (hit.flags & TVHT_ONITEMSTATEICON) ? item : nullptr;
}

void COrvMAPITreeCtrl::UserCheck(HTREEITEM item, int action) {
  ChangeCheckState(item, action);
  if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageA(parent, WM_ORVTREE_USERCHECKED, 0, 0);
}

LRESULT COrvMAPITreeCtrl::OnLButtonDown(WPARAM, LPARAM lParam) {
  if (HTREEITEM item = HitStateIcon(lParam)) {
    UserCheck(item, caToggle);
    return 0;  // no selection, no expansion
  }
  return Default();
}

LRESULT COrvMAPITreeCtrl::OnRButtonDown(WPARAM, LPARAM lParam) {
  if (HTREEITEM item = HitStateIcon(lParam)) {
    UserCheck(item, caUncheck);
    return 0;
  }
  return Default();
}

LRESULT COrvMAPITreeCtrl::OnKeyDown(WPARAM wParam, LPARAM) {
  if (wParam == VK_SPACE) {
    if (HTREEITEM item = GetSelectedItem()) {
      UserCheck(item, caToggle);  // taken even when the item has no box
      return 0;
    }
  }
  switch (wParam) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
      // Nothing selected yet (the focus selects nothing): the first navigation key picks
      // the first item, where a tree view would have started, or for End the last one.
      if (!GetSelectedItem()) {
        if (HTREEITEM start = GetNextItem(nullptr, wParam == VK_END ? TVGN_LASTVISIBLE : TVGN_FIRSTVISIBLE))
          SelectItem(start);
        return 0;
      }
      break;
    default: break;
  }
  return Default();
}
