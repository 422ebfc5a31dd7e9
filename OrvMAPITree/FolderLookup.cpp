// Finding folders by their entry IDs: ForceLoadFolder (loading every missing ancestor),
// SelectFolder, the check state by entry IDs, and the recursive load of a subtree.
#include <algorithm>
#include <vector>

#include "OrvMAPITree/FolderKeys.h"
#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "OrvMAPITree/TreeHelpers.h"
#include "errors/Guards.h"
#include "platform/HResult.h"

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
    RETURN_IF_FAILED(OpenFolder(store.p, folderEntryId, folder, "spMsgStore::OpenEntry"));

    SizedSPropTagArray(4, tags) = {4, {PR_ENTRYID, PR_STORE_ENTRYID, PR_PARENT_ENTRYID, PR_SUBFOLDERS}};
    ULONG count = 0;
    SPropValue* rawProps = nullptr;
    HRESULT hr = folder->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &rawProps);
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
    if (!m_session) ThrowInvalid("COrvMAPITreeCtrl::LoadChildrenFoldersRecursive");
    CWaitCursorScope wait;
    CBulkChange quiet(*this);

    // The subfolders of a record in tree order: read now when they are not loaded yet (a
    // failure is reported where it happens and leaves the record without subfolders), or
    // taken from the tree when they are (a user's expansion, say: not read again).
    HRESULT topResult = S_OK;
    auto subfoldersOf = [&](const ItemView& folder, bool top) {
      std::vector<ItemView> children;
      if (!folder.record->ChildrenLoaded) {
        const HRESULT hr =
            GuardShowingTheTree(kSource, __LINE__, Errors::SignatureText(__PRETTY_FUNCTION__), [&]() -> HRESULT {
              return ReadChildFolders(folder.record, folder.state, &children);
            });
        if (top) topResult = hr;
        return children;
      }
      for (HTREEITEM child = GetChildItem(folder.record->TreeItem); child; child = GetNextSiblingItem(child)) {
        const ItemView view = ReadItem(child);
        if (view.record) children.push_back({view.record, view.state});
      }
      return children;
    };

    // Depth first in tree order, without recursion: deep trees cannot exhaust the stack.
    std::vector<ItemView> pending = subfoldersOf({item, GetCheckState(item->TreeItem)}, true);
    // The item's own level failed, or its store is unavailable (S_FALSE): this is the result.
    if (topResult != S_OK) return topResult;
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
      const ItemView next = pending.back();
      pending.pop_back();
      std::vector<ItemView> children = subfoldersOf(next, false);
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return S_OK;
  });
}
