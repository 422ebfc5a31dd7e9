#pragma once
// The folder tree's vocabulary: folder types and special kinds, check states, flags and
// actions, the control's notices, image indexes, and the record behind every tree item.
// Shared by the control and by the rules that need no window (check states, keys).
#include <windows.h>
#include <commctrl.h>

#include "mapi/EntryIdBuffer.h"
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

// A folder type is disabled (not selectable) when the type mask lacks ftAll and the type.
constexpr bool IsTypeDisabled(ULONG typeMask, ULONG folderType) noexcept {
  return (typeMask & ftAll) == 0 && (typeMask & folderType) == 0;
}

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
  ULONG Key = 0;  // CalcFolderCRC32 of (StoreEntryID, EntryID)
  HTREEITEM TreeItem = nullptr;
  BOOL HasSubfolders = TRUE;  // false only when PR_SUBFOLDERS is present and false
  CStringA Path;              // "\\Store" for a root item, parent's Path + "\" + DisplayName below
  BOOL ChildrenLoaded = FALSE;
};
