#pragma once
// The check boxes of the folder tree on its tree view: an item's check state read and
// set, and the check actions walked over the loaded items by the rules of CheckStates.h.
// Works on the tree view's window through its messages; the records are the items' data
// values. A walk over descendants asks its owner to suspend drawing for it.
//
//   OrvTree::CCheckWalks walks(treeWindow, typeMask, &owner);  // owner: an IBulkDrawing
//   walks.Change(item, caToggle);
#include <windows.h>
#include <commctrl.h>

#include "OrvMAPITree/CheckStates.h"
#include "OrvMAPITree/TreeVocabulary.h"

namespace OrvTree {

// Drawing suspended for one walk and drawn once after it; calls nest.
class IBulkDrawing {
 public:
  virtual void BeginBulkChange() noexcept = 0;
  virtual void EndBulkChange() noexcept = 0;

 protected:
  ~IBulkDrawing() = default;
};

// An item's record and check state (read with one message, or known).
struct ItemView {
  FolderItemData* record = nullptr;
  int state = csNone;
};

class CCheckWalks {
 public:
  // `drawing` null: the walks over descendants draw every change.
  CCheckWalks(HWND tree, ULONG typeMask, IBulkDrawing* drawing = nullptr) noexcept
      : m_tree(tree), m_typeMask(typeMask), m_drawing(drawing) {}

  ItemView Read(HTREEITEM item) const noexcept;
  int State(HTREEITEM item) const noexcept;
  // Sets the state and posts WM_ORVTREE_CHECKSTATECHANGED to the tree when it changes.
  bool SetState(HTREEITEM item, int state) noexcept;
  // ChangeCheckState: false for a null item, an item without record, or a disabled item
  // without subfolders (which never changes).
  bool Change(HTREEITEM item, int action);

 private:
  HTREEITEM Next(HTREEITEM item, UINT code) const noexcept;
  bool Enabled(const FolderItemData& record) const noexcept { return !IsTypeDisabled(m_typeMask, record.FolderType); }
  void Apply(HTREEITEM item, int action);
  // Gives every loaded descendant that can carry a box its state for the walk.
  void WalkDescendants(HTREEITEM item, int walk);
  void RecalcAncestors(HTREEITEM item);
  ChildCounts CountChildren(HTREEITEM item) const;
  // SetState for an item whose current state is known.
  void ChangeKnownState(HTREEITEM item, int current, int state) noexcept;

  HWND m_tree;
  ULONG m_typeMask;
  IBulkDrawing* m_drawing;
};

}  // namespace OrvTree
