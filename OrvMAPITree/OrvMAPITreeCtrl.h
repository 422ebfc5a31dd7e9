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

#include "macro/EntryIdBuffer.h"
#include "macro/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/Gdi.h"
#include "platform/String.h"

namespace OrvTree {
struct ChildCounts;
class CReadableMemory;
}

// Folder types: one per folder (FolderItemData::FolderType), and the bits of the type mask.
enum EOrvFolderType : ULONG {
  ftAll = 0x01,  // mask only: every type is selectable
  ftOther = 0x02,
  ftMail = 0x04,
  ftAppointment = 0x08,
  ftContact = 0x10,
  ftTask = 0x20,
  ftJournal = 0x40,
  ftStickyNote = 0x80,
};

// Special-folder kinds (FolderItemData::SpecialType); values, not flags.
enum EOrvSpecialFolder : ULONG {
  sfNone = 0x00,
  sfInbox = 0x01,
  sfOutbox = 0x02,
  sfStore = 0x04,
  sfDefaultStore = 0x08,
  sfDrafts = 0x10,
  sfDeletedItems = 0x20,
  sfSentItems = 0x30,
};

// Check states: the item's state image index (bits 12 to 15 of the item state).
enum EOrvCheckState : int {
  csNone = 0,
  csUnchecked = 1,
  csPartial = 2,
  csChecked = 3,
  csSubfoldersOnly = 4,
  csDisabledPartial = 5,
  csDisabledChecked = 6,
};

// The external form of a check state (SetFolderChState, GetFolderChState).
enum EOrvCheckFlags : ULONG {
  chFolder = 0x01,
  chSubfolders = 0x02,
};

// Actions of ChangeCheckState.
enum EOrvCheckAction : int {
  caCheck = 0,
  caUncheck = 1,
  caCheckAll = 2,
  caUncheckAll = 3,
  caToggle = 4,
  caRecalc = 5,
  caCheckDescendants = 6,
  caUncheckDescendants = 7,
};

// Posted (never sent). wParam 0.
// To the control itself, lParam = the item: the item's check state changed.
constexpr UINT WM_ORVTREE_CHECKSTATECHANGED = WM_USER + 100;
// To the control's parent, lParam 0: after each check action of the user (mouse or Space).
constexpr UINT WM_ORVTREE_USERCHECKED = WM_USER + 101;

// Image indexes of bitmap 100; image n + kOrvGreyedImageOffset is the greyed form of n.
enum EOrvFolderImage : int {
  fiFolder = 0,
  fiInbox = 1,
  fiJournal = 2,
  fiTask = 3,
  fiStickyNote = 4,
  fiOutbox = 5,
  fiAppointment = 6,
  fiContact = 7,
  fiStore = 8,
  fiSentItems = 9,
  fiDeletedItems = 10,
  fiDefaultStore = 11,
  fiDrafts = 12,
};
constexpr int kOrvGreyedImageOffset = 13;

// The record behind every tree item (the item's data value points to it).
struct FolderItemData {
  CEntryIdBuffer EntryID;       // the folder's PR_ENTRYID; for a root item the store's IPM subtree
  CEntryIdBuffer StoreEntryID;  // the store's entry ID
  CStringA DisplayName;         // also the item's text
  ULONG FolderType = ftOther;
  ULONG SpecialType = sfNone;
  ULONG Key = 0;                // CalcFolderCRC32 of (StoreEntryID, EntryID)
  HTREEITEM TreeItem = nullptr;
  BOOL HasSubfolders = TRUE;    // false only when PR_SUBFOLDERS is present and false
  CStringA Path;                // "\\Store" for a root item, parent's Path + "\" + DisplayName below
  BOOL ChildrenLoaded = FALSE;
};

class COrvMAPITreeCtrl : public CTreeCtrl {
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
  HRESULT AppendSpecialFolder(IMsgStore* store, const SBinary& storeEntryId, const SBinary& folderEntryId,
                              ULONG kind);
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
  // An item's record and check state (read with one message, or known).
  struct ItemView {
    FolderItemData* record = nullptr;
    int state = csNone;
  };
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

  ItemView ReadItem(HTREEITEM item) const noexcept;
  void ApplyCheckAction(HTREEITEM item, int action);
  // Gives every loaded descendant that can carry a box its state for the walk.
  void WalkDescendants(HTREEITEM item, int walk);
  void RecalcAncestors(HTREEITEM item);
  OrvTree::ChildCounts CountChildren(HTREEITEM item) const;
  // SetCheckState for an item whose current state is known.
  void ChangeKnownState(HTREEITEM item, int current, int state);
  void BeginBulkChange() noexcept;
  void EndBulkChange() noexcept;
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
