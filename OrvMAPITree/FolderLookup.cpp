// Finding folders by their entry IDs: ForceLoadFolder (loading every missing ancestor),
// SelectFolder, the check state by entry IDs, and the recursive load of a subtree.
#include <algorithm>
#include <cstddef>
#include <map>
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

// One folder of the climb in ForceLoadFolder, by its own entry IDs.
struct FolderLink {
  std::vector<BYTE> storeId;
  std::vector<BYTE> folderId;
  ULONG key = 0;
};

SBinary BinaryOf(const std::vector<BYTE>& bytes) noexcept {
  return SBinary{static_cast<ULONG>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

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

HRESULT COrvMAPITreeCtrl::ForceLoadFolder(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item) {
  return ORV_TREE_GUARD_NO_REPORT(kSource, [&]() -> HRESULT {
    if (!IsReadableEntryId(storeEntryId) || !IsReadableEntryId(folderEntryId) || !m_session || item == nullptr) {
      ThrowInvalid("COrvMAPITreeCtrl::ForceLoadFolder");
    }
    *item = nullptr;

    ULONG key = 0;
    ThrowIfFailed(CalcFolderCRC32(storeEntryId, folderEntryId, &key));
    if (const FolderItemData* record = FindRecord(key, storeEntryId, folderEntryId)) {
      *item = record->TreeItem;
      return S_OK;
    }

    CComPtr<IMsgStore> store;
    if (OpenStore(storeEntryId, store) == S_FALSE) return S_FALSE;

    // Up from the folder to the first ancestor the tree shows: the folders on the way, the
    // wanted one first. A folder met twice means a cycle of parents: no shown ancestor.
    std::vector<FolderLink> chain;
    std::multimap<ULONG, std::size_t> visited;  // chain entries by key
    std::vector<BYTE> storeId(storeEntryId.lpb, storeEntryId.lpb + storeEntryId.cb);
    std::vector<BYTE> folderId(folderEntryId.lpb, folderEntryId.lpb + folderEntryId.cb);
    std::vector<BYTE> openedStoreId = storeId;
    HTREEITEM shown = nullptr;
    while (!shown) {
      if (!chain.empty()) {
        // The parent: shown already, or in a store that must be opened for it first.
        ULONG parentKey = 0;
        ThrowIfFailed(CalcFolderCRC32(BinaryOf(storeId), BinaryOf(folderId), &parentKey));
        if (const FolderItemData* record = FindRecord(parentKey, BinaryOf(storeId), BinaryOf(folderId))) {
          shown = record->TreeItem;
          break;
        }
        if (storeId != openedStoreId) {
          store.Release();
          if (OpenStore(BinaryOf(storeId), store) == S_FALSE) return E_FAIL;
          openedStoreId = storeId;
        }
      }
      CComPtr<IMAPIFolder> folder;
      RETURN_IF_FAILED(OpenFolder(store.p, BinaryOf(folderId), folder, "spMsgStore::OpenEntry"));
      const PropAnswer props(folder.p, {PR_ENTRYID, PR_STORE_ENTRYID, PR_PARENT_ENTRYID, PR_SUBFOLDERS});
      const SBinary ownId = props.Require(0, PT_BINARY, nullptr).Value.bin;
      const SBinary ownStoreId = props.Require(1, PT_BINARY, nullptr).Value.bin;
      const SBinary parentId = props.Require(2, PT_BINARY, nullptr).Value.bin;

      // The folder's own entry IDs may differ in form from the ones given.
      ULONG ownKey = 0;
      ThrowIfFailed(CalcFolderCRC32(ownStoreId, ownId, &ownKey));
      if (const FolderItemData* record = FindRecord(ownKey, ownStoreId, ownId)) {
        shown = record->TreeItem;
        break;
      }
      const auto [first, last] = visited.equal_range(ownKey);
      for (auto it = first; it != last; ++it) {
        const FolderLink& seen = chain[it->second];
        if (SameBytes(seen.storeId, ownStoreId) && SameBytes(seen.folderId, ownId)) return E_FAIL;
      }

      ULONG same = 0;
      const HRESULT hr = store->CompareEntryIDs(parentId.cb, reinterpret_cast<LPENTRYID>(parentId.lpb), ownId.cb,
                                                reinterpret_cast<LPENTRYID>(ownId.lpb), 0, &same);
      ThrowIfMapiFailed(hr, store, "CompareEntryIDs");
      if (same) return E_FAIL;  // the store's root folder: outside every shown hierarchy

      visited.emplace(ownKey, chain.size());
      chain.push_back({std::vector<BYTE>(ownStoreId.lpb, ownStoreId.lpb + ownStoreId.cb),
                       std::vector<BYTE>(ownId.lpb, ownId.lpb + ownId.cb), ownKey});
      storeId.assign(ownStoreId.lpb, ownStoreId.lpb + ownStoreId.cb);
      folderId.assign(parentId.lpb, parentId.lpb + parentId.cb);
    }

    // Down again: each level's subfolders read once (none expanded), until the wanted one.
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
      FolderItemData* parentRecord = GetFolderItemData(shown);
      if (!parentRecord) return E_FAIL;
      ThrowIfFailed(UpdateChildFolders(parentRecord));
      const FolderItemData* record = FindRecord(link->key, BinaryOf(link->storeId), BinaryOf(link->folderId));
      if (!record) return E_FAIL;
      shown = record->TreeItem;
    }
    *item = shown;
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
            GuardShowingTheTree(kSource, __LINE__, Errors::SignatureText(__PRETTY_FUNCTION__),
                                [&]() -> HRESULT { return ReadChildFolders(folder.record, folder.state, &children); });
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
