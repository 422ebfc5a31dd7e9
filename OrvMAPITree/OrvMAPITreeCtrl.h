#pragma once
// COrvMAPITreeCtrl: a tree view showing every message store of a MAPI session (one root
// item per store: its IPM subtree) and their folders, read from MAPI on first expansion.
// Every item's data value is a FolderItemData record owned by the control. The control
// keeps no MAPI object open between operations: stores and folders are reopened from the
// entry IDs in the records through the session given to Initialize.
//
// Optional check boxes (state images) with their spreading to subfolders and parents, and
// the lookup of a folder by its entry IDs (loading every missing ancestor).
//
// Every HRESULT operation catches its own errors: one message box at the innermost
// operation that met the failure, the code as the result. Use on the window's thread only.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <vector>

#include "OrvMAPITree/CheckWalks.h"
#include "OrvMAPITree/TreeVocabulary.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/Gdi.h"
#include "platform/String.h"

namespace OrvTree {
class CReadableMemory;
}

class COrvMAPITreeCtrl : public CTreeCtrl, private OrvTree::IBulkDrawing {
 public:
  COrvMAPITreeCtrl() noexcept;
  ~COrvMAPITreeCtrl() override;

  // Takes the session (a counted reference) and the type mask, creates the italic font and
  // the image lists once, and shows every store of the session.
  HRESULT Initialize(IMAPISession* session, ULONG typeMask = ftAll);
  // Deletes every item and record. Session, mask, font, image lists and the special-folder
  // table stay; Initialize may follow again.
  HRESULT Clear();

  HRESULT LoadMsgStorages();
  // S_FALSE: the store was skipped (not found, one provider failing) or is shown already.
  HRESULT LoadMsgStorage(const SBinary& storeEntryId, BOOL isDefault);
  HRESULT AppendSpecialFolders(IMsgStore* store);
  HRESULT AppendSpecialFolder(IMsgStore* store, const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG kind);
  // Reads the subfolders of an item once. S_FALSE: the store is unavailable (tried again later).
  HRESULT UpdateChildFolders(FolderItemData* item);
  // S_FALSE: the folder is in the tree already.
  HRESULT InsertFolder(FolderItemData* parent, IMAPIFolder* parentFolder, const SBinary& childEntryId);

  // CRC-32 (zlib's) over the store entry ID's bytes followed by the folder entry ID's.
  static HRESULT CalcFolderCRC32(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* key);
  // The folder type of a container class (first matching prefix, case-sensitive).
  static HRESULT CalcFolderType(const char* containerClass, ULONG* folderType);
  HRESULT GetFolderImage(const FolderItemData* item, int* image);
  BOOL IsFolderTypeDisabled(ULONG folderType) const noexcept;

  // Check states and folder lookup.
  HRESULT SetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG flags,
                           HTREEITEM* item = nullptr);
  // MAPI_E_NOT_FOUND when the folder is not in the tree; loads nothing.
  HRESULT GetFolderChState(const SBinary& storeEntryId, const SBinary& folderEntryId, ULONG* flags,
                           HTREEITEM* item = nullptr);
  // Finds or loads (with every missing ancestor, none expanded) the folder's item.
  // S_FALSE and no item: the store is unavailable. Shows no box for its own errors.
  HRESULT ForceLoadFolder(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item);
  HRESULT SelectFolder(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item = nullptr);
  HRESULT LoadChildrenFoldersRecursive(FolderItemData* item);

  BOOL ChangeCheckState(HTREEITEM item, int action);
  BOOL SetCheckState(HTREEITEM item, int state);
  int GetCheckState(HTREEITEM item) const noexcept;

  // The record of an item (its data value), or null.
  FolderItemData* GetFolderItemData(HTREEITEM item) const noexcept;

  // Root order: the default store first, the others by name ignoring case (multibyte rules).
  static int CompareRootItems(const FolderItemData* first, const FolderItemData* second);

  static const Platform::MessageMap* GetThisMessageMap();
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  // A special folder by the bytes of its two entry IDs (its key is the table's index).
  struct SpecialFolder {
    std::vector<BYTE> storeEntryId;
    std::vector<BYTE> folderEntryId;
    ULONG kind = sfNone;
  };
  using ItemView = OrvTree::ItemView;
  // Suspends drawing for one scope (when the tree is visible) and repaints once at its
  // end; scopes nest.
  class CBulkChange {
   public:
    explicit CBulkChange(COrvMAPITreeCtrl& tree) noexcept : m_tree(tree) { m_tree.BeginBulkChange(); }
    ~CBulkChange() { m_tree.EndBulkChange(); }
    CBulkChange(const CBulkChange&) = delete;
    CBulkChange& operator=(const CBulkChange&) = delete;

   private:
    COrvMAPITreeCtrl& m_tree;
  };

  // These three do their work and leave the notification to the parent as well.
  bool OnItemExpanding(NMHDR* header, LRESULT* result);
  bool OnItemExpanded(NMHDR* header, LRESULT* result);
  bool OnSelChanging(NMHDR* header, LRESULT* result);
  void OnCustomDraw(NMHDR* header, LRESULT* result);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnExpansionDone(WPARAM wParam, LPARAM lParam);
  // Resumes the drawing suspended for a first expansion, if it still is.
  void EndExpansionPause() noexcept;
  // A check action of the user on an item: applied, then the parent window is told.
  void UserCheck(HTREEITEM item, int action);

  static int CALLBACK CompareRootItemsProc(LPARAM first, LPARAM second, LPARAM context);
  HRESULT OpenStore(const SBinary& storeEntryId, CComPtr<IMsgStore>& store);
  // UpdateChildFolders of an item whose check state is known; the new subfolders are
  // added to `inserted` (when given) in tree order.
  HRESULT ReadChildFolders(FolderItemData* item, int state, std::vector<ItemView>* inserted);
  // InsertFolder with the parent's check state already known (read once per level);
  // `memory` checks the provider's blocks of this one child.
  HRESULT InsertChildFolder(FolderItemData* parent, IMAPIFolder* parentFolder, const SBinary& childEntryId,
                            int parentState, std::vector<ItemView>* inserted, OrvTree::CReadableMemory& memory);
  // Enters a new record in the item table and shows it under `parent` (TVI_ROOT for a
  // store) with a check state; the record goes again when the tree refuses the item.
  FolderItemData* AddItem(std::unique_ptr<FolderItemData> record, HTREEITEM parent, int state);
  // The record of a folder by its key and the bytes of its two entry IDs, or null.
  FolderItemData* FindRecord(ULONG key, const SBinary& storeEntryId, const SBinary& folderEntryId) const noexcept;
  ULONG FindSpecialKind(ULONG key, const SBinary& storeEntryId, const SBinary& folderEntryId) const noexcept;
  HTREEITEM HitStateIcon(LPARAM point) const noexcept;

  // The check boxes of this tree, with the current type mask.
  OrvTree::CCheckWalks Checks() noexcept { return OrvTree::CCheckWalks(m_hWnd, m_typeMask, this); }
  OrvTree::ItemView ReadItem(HTREEITEM item) const noexcept;
  void BeginBulkChange() noexcept override;
  void EndBulkChange() noexcept override;
  void SuspendDrawing() noexcept;
  void ResumeDrawing() noexcept;
  // ORV_TREE_GUARD for a body that may run with drawing suspended: a box that reports a
  // failure is shown over the visible tree (drawing is resumed for it, then suspended again).
  template <class Body>
  HRESULT GuardShowingTheTree(const char* source, int line, const char* function, Body&& body) noexcept {
    try {
      return body();
    } catch (...) {
      return ReportShowingTheTree(source, line, function);
    }
  }
  // Called from inside a catch block: reports the current exception as ORV_TREE_GUARD does.
  HRESULT ReportShowingTheTree(const char* source, int line, const char* function) noexcept;
  void DeleteRecords() noexcept;

  ULONG m_typeMask = 0;
  CComPtr<IMAPISession> m_session;
  CImageList m_folderImages;
  CImageList m_checkImages;
  // Records by folder key; records that share a key are told apart by their entry IDs.
  std::multimap<ULONG, std::unique_ptr<FolderItemData>> m_items;
  std::multimap<ULONG, SpecialFolder> m_specialFolders;
  CFont m_italicFont;
  BOOL m_italicFontCreated = FALSE;
  int m_bulkChanges = 0;
  bool m_redrawSuspended = false;
  // True while the tree view handles WM_SETFOCUS (its own selection then is refused).
  bool m_takingFocus = false;
  // Drawing is suspended from a first expansion's start to its sort.
  bool m_expansionPaused = false;
};
