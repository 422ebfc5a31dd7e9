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

#include "macro/EntryIdBuffer.h"
#include "macro/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/Gdi.h"
#include "platform/String.h"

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
  ULONG GetTypeMask() const noexcept { return m_typeMask; }

  // Root order: the default store first, the others by name ignoring case (multibyte rules).
  static int CompareRootItems(const FolderItemData* first, const FolderItemData* second);

  static const Platform::MessageMap* GetThisMessageMap();
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  struct Counts;

  // These three do their work and leave the notification to the parent as well.
  bool OnItemExpanding(NMHDR* header, LRESULT* result);
  bool OnItemExpanded(NMHDR* header, LRESULT* result);
  bool OnSelChanging(NMHDR* header, LRESULT* result);
  void OnCustomDraw(NMHDR* header, LRESULT* result);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);

  static int CALLBACK CompareRootItemsProc(LPARAM first, LPARAM second, LPARAM context);
  HRESULT OpenStore(const CEntryIdBuffer& storeEntryId, CComPtr<IMsgStore>& store);
  HRESULT OpenStore(const SBinary& storeEntryId, CComPtr<IMsgStore>& store);
  HRESULT ForceLoadFolderAt(const SBinary& storeEntryId, const SBinary& folderEntryId, HTREEITEM* item, int depth);
  HRESULT LoadChildrenLevel(FolderItemData* item);
  HTREEITEM HitStateIcon(LPARAM point) const noexcept;
  void ApplyCheckAction(HTREEITEM item, int action);
  Counts CountChildren(HTREEITEM item) const;
  void DeleteRecords() noexcept;

  ULONG m_typeMask = 0;
  CComPtr<IMAPISession> m_session;
  CImageList m_folderImages;
  CImageList m_checkImages;
  std::map<ULONG, std::unique_ptr<FolderItemData>> m_items;
  std::map<ULONG, ULONG> m_specialFolders;
  CFont m_italicFont;
  BOOL m_italicFontCreated = FALSE;
};
