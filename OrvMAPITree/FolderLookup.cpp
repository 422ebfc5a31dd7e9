// Finding folders by their entry IDs: ForceLoadFolder (loading every missing ancestor),
// SelectFolder, the check state by entry IDs, and the recursive load of a subtree.
#include <vector>

#include "OrvMAPITree/FolderKeys.h"
#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "OrvMAPITree/TreeHelpers.h"
#include "errors/Guards.h"

using namespace OrvTree;
using Platform::MapiBuffer;

namespace {

constexpr const char kSource[] = "FolderLookup.cpp";

// A broken provider could describe a cycle of parents; the climb in ForceLoadFolder stops here.
constexpr int kMaxFolderDepth = 256;

}  // namespace

HRESULT COrvMAPITreeCtrl::SetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG flags,
                                           HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId)) {
      ThrowInvalid("COrvMAPITreeCtrl::SetFolderChState");
    }
    HTREEITEM found = nullptr;
    const HRESULT hr = ForceLoadFolder(storeEntryId, folderEntryId, &found);
    ThrowIfFailed(hr);
    if (found) {
      const int action = (flags & chSubfolders) ? caCheckAll : (flags & chFolder) ? caCheck : caUncheck;
      ChangeCheckState(found, action);
    }
    if (item) *item = found;
    return hr;
  });
}

HRESULT COrvMAPITreeCtrl::GetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* flags,
                                           HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId) || flags == nullptr) {
      ThrowInvalid("COrvMAPITreeCtrl::GetFolderChState");
    }
    ULONG key = 0;
    ThrowIfFailed(CalcFolderCRC32(storeEntryId, folderEntryId, &key));
    // This never loads anything: a folder that is not shown is not found.
    const FolderItemData* record = FindRecord(key, storeEntryId, folderEntryId);
    if (!record) return MAPI_E_NOT_FOUND;
    switch (GetCheckState(record->TreeItem)) {
      case csPartial:
      case csDisabledPartial: *flags = chFolder; break;
      case csChecked:
      case csDisabledChecked: *flags = chFolder | chSubfolders; break;
      default: *flags = 0; break;
    }
    if (item) *item = record->TreeItem;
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
      ThrowInvalid("COrvMAPITreeCtrl::ForceLoadFolder");
    }
    *item = nullptr;
    if (depth > kMaxFolderDepth) return E_FAIL;

    ULONG key = 0;
    ThrowIfFailed(CalcFolderCRC32(storeEntryId, folderEntryId, &key));
    if (const FolderItemData* record = FindRecord(key, storeEntryId, folderEntryId)) {
      *item = record->TreeItem;
      return S_OK;
    }

    CComPtr<IMsgStore> store;
    if (OpenStore(storeEntryId, store) == S_FALSE) return S_FALSE;

    CComPtr<IMAPIFolder> folder;
    HRESULT hr = OpenFolder(store.p, folderEntryId, folder, "spMsgStore::OpenEntry");
    if (FAILED(hr)) return hr;

    SizedSPropTagArray(4, tags) = {4, {PR_ENTRYID, PR_STORE_ENTRYID, PR_PARENT_ENTRYID, PR_SUBFOLDERS}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    hr = folder->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
    MapiBuffer<SPropValue> props(rawProps);
    ThrowIfMapiFailed(hr, folder, "GetProps");
    const SBinary ownId = RequireProp(props, count, 0, PT_BINARY, nullptr).Value.bin;
    const SBinary ownStoreId = RequireProp(props, count, 1, PT_BINARY, nullptr).Value.bin;
    const SBinary parentId = RequireProp(props, count, 2, PT_BINARY, nullptr).Value.bin;

    // The folder's own entry IDs may differ in form from the ones given.
    ULONG ownKey = 0;
    ThrowIfFailed(CalcFolderCRC32(ownStoreId, ownId, &ownKey));
    if (const FolderItemData* record = FindRecord(ownKey, ownStoreId, ownId)) {
      *item = record->TreeItem;
      return S_OK;
    }

    ULONG same = 0;
    hr = store->CompareEntryIDs(parentId.cb, reinterpret_cast<LPENTRYID>(parentId.lpb), ownId.cb,
                                reinterpret_cast<LPENTRYID>(ownId.lpb), 0, &same);
    ThrowIfMapiFailed(hr, store, "CompareEntryIDs");
    if (same) return E_FAIL;  // the store's root folder: outside every shown hierarchy

    HTREEITEM parentItem = nullptr;
    ThrowIfFailed(ForceLoadFolderAt(ownStoreId, parentId, &parentItem, depth + 1));
    FolderItemData* parentRecord = GetFolderItemData(parentItem);
    if (!parentRecord) return E_FAIL;
    ThrowIfFailed(UpdateChildFolders(parentRecord));

    const FolderItemData* record = FindRecord(ownKey, ownStoreId, ownId);
    if (!record) return E_FAIL;
    *item = record->TreeItem;
    return S_OK;
  });
}

HRESULT COrvMAPITreeCtrl::SelectFolder(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    HTREEITEM found = nullptr;
    const HRESULT hr = ForceLoadFolder(storeEntryId, folderEntryId, &found);
    ThrowIfFailed(hr);
    SelectItem(found);
    if (item) *item = found;
    return hr;
  });
}

HRESULT COrvMAPITreeCtrl::LoadChildrenFoldersRecursive(FolderItemData* item) {
  return ORV_TREE_GUARD(kSource, [&]() -> HRESULT {
    if (!IsReadableRecord(item)) ThrowInvalid("COrvMAPITreeCtrl::LoadChildrenFoldersRecursive");
    CWaitCursorScope wait;
    CBulkChange quiet(*this);
    // The item's own level; a failure there is the result (reported where it happened).
    const HRESULT hr = UpdateChildFolders(item);
    if (FAILED(hr)) return hr;

    // Then every descendant depth first in tree order. Records loaded already (by a user's
    // expansion, say) are not read again, but their subfolders are still visited; a
    // folder whose level fails keeps no subfolders and the walk goes on beside it.
    std::vector<HTREEITEM> pending;  // next siblings still to visit, innermost last
    HTREEITEM next = GetChildItem(item->TreeItem);
    while (next) {
      HTREEITEM firstChild = nullptr;
      if (FolderItemData* record = GetFolderItemData(next)) {
        if (!record->ChildrenLoaded) UpdateChildFolders(record);
        if (record->ChildrenLoaded) firstChild = GetChildItem(next);
      }
      HTREEITEM sibling = GetNextSiblingItem(next);
      if (firstChild) {
        if (sibling) pending.push_back(sibling);
        next = firstChild;
      } else if (sibling) {
        next = sibling;
      } else if (!pending.empty()) {
        next = pending.back();
        pending.pop_back();
      } else {
        next = nullptr;
      }
    }
    return S_OK;
  });
}
