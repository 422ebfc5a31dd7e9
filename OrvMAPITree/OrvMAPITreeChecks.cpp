// The check boxes of the folder tree: the control walks its items and applies the rules
// of CheckStates.h. Walks over descendants run with drawing suspended and repaint once.
#include <optional>
#include <vector>

#include "OrvMAPITree/CheckStates.h"
#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "errors/Guards.h"

using namespace OrvTree;

namespace {

int StateIndexOf(UINT state) noexcept { return static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12); }

}  // namespace

void COrvMAPITreeCtrl::BeginBulkChange() noexcept {
  // Only a visible tree repaints; a hidden one is left as it is (WM_SETREDRAW could show it).
  if (m_bulkChanges++ == 0) SuspendDrawing();
}

void COrvMAPITreeCtrl::EndBulkChange() noexcept {
  if (--m_bulkChanges == 0) ResumeDrawing();
}

void COrvMAPITreeCtrl::SuspendDrawing() noexcept {
  if (m_redrawSuspended || !m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  SendMessage(WM_SETREDRAW, FALSE);
  // The default handling of WM_SETREDRAW takes the visible bit away, so that nothing is
  // drawn or measured on the screen per item. A tree view that handles the message
  // without passing it on (Wine's does) would otherwise still update its scroll bars on
  // the screen for every item that changes.
  ::DefWindowProcA(m_hWnd, WM_SETREDRAW, FALSE, 0);
  m_redrawSuspended = true;
}

void COrvMAPITreeCtrl::ResumeDrawing() noexcept {
  if (!m_redrawSuspended) return;
  m_redrawSuspended = false;
  ::DefWindowProcA(m_hWnd, WM_SETREDRAW, TRUE, 0);
  SendMessage(WM_SETREDRAW, TRUE);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

HRESULT COrvMAPITreeCtrl::ReportShowingTheTree(const char* source, int line, const char* function) noexcept {
  // Suspended drawing has the tree hidden: the user would read the box over an empty space.
  const bool suspended = m_redrawSuspended;
  ResumeDrawing();
  const HRESULT hr = Errors::ReportTreeException(source, line, function, Errors::TreeReport::Show);
  if (suspended && m_bulkChanges > 0) SuspendDrawing();
  return hr;
}

COrvMAPITreeCtrl::ItemView COrvMAPITreeCtrl::ReadItem(HTREEITEM item) const noexcept {
  ItemView view;
  if (!item || item == TVI_ROOT || !m_hWnd) return view;
  TVITEMA tvi{};
  tvi.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  tvi.hItem = item;
  tvi.stateMask = TVIS_STATEIMAGEMASK;
  if (!SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tvi))) return view;
  view.record = reinterpret_cast<FolderItemData*>(tvi.lParam);
  view.state = StateIndexOf(tvi.state);
  return view;
}

int COrvMAPITreeCtrl::GetCheckState(HTREEITEM item) const noexcept {
  if (!item || item == TVI_ROOT) return csNone;
  return StateIndexOf(GetItemState(item, TVIS_STATEIMAGEMASK));
}

BOOL COrvMAPITreeCtrl::SetCheckState(HTREEITEM item, int state) {
  if (!item || item == TVI_ROOT || state < 0 || state > 15) return FALSE;
  const int current = GetCheckState(item);
  if (current == state) return TRUE;
  if (!SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK)) return FALSE;
  PostMessage(WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(item));
  return TRUE;
}

void COrvMAPITreeCtrl::ChangeKnownState(HTREEITEM item, int current, int state) {
  if (current == state) return;
  if (SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK)) {
    PostMessage(WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(item));
  }
}

ChildCounts COrvMAPITreeCtrl::CountChildren(HTREEITEM item) const {
  ChildCounts counts;
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    const ItemView view = ReadItem(child);
    if (!view.record) continue;
    CountChild(counts, !IsFolderTypeDisabled(view.record->FolderType), view.record->HasSubfolders != FALSE,
               view.state);
  }
  return counts;
}

BOOL COrvMAPITreeCtrl::ChangeCheckState(HTREEITEM item, int action) {
  try {
    if (!item || item == TVI_ROOT) return FALSE;
    const FolderItemData* record = GetFolderItemData(item);
    if (!record) return FALSE;
    // A disabled folder without subfolders has no box and never changes.
    if (!CanCarryBox(!IsFolderTypeDisabled(record->FolderType), record->HasSubfolders != FALSE)) return FALSE;
    ApplyCheckAction(item, action);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void COrvMAPITreeCtrl::ApplyCheckAction(HTREEITEM item, int action) {
  const ItemView view = ReadItem(item);
  if (!view.record) return;
  CheckItem self;
  self.state = view.state;
  self.enabled = !IsFolderTypeDisabled(view.record->FolderType);
  self.hasSubfolders = view.record->HasSubfolders != FALSE;
  const int effective = EffectiveAction(action, self);
  if (effective < 0) return;

  // A walk over loaded descendants would repaint every item it touches: draw once instead.
  std::optional<CBulkChange> quiet;
  if (WalksDescendants(effective) && view.record->ChildrenLoaded) quiet.emplace(*this);
  if (WalksDescendants(effective)) WalkDescendants(item, effective);
  if (ChangesItself(effective)) {
    self.children = CountChildren(item);
    ChangeKnownState(item, self.state, NextCheckState(effective, self));
    RecalcAncestors(item);
  }
}

void COrvMAPITreeCtrl::WalkDescendants(HTREEITEM item, int walk) {
  // Depth first in tree order, without recursion: deep trees cannot exhaust the stack.
  std::vector<HTREEITEM> pending;  // next siblings still to visit, innermost last
  HTREEITEM next = GetChildItem(item);
  while (next) {
    const ItemView view = ReadItem(next);
    HTREEITEM firstChild = nullptr;
    if (view.record) {
      const bool enabled = !IsFolderTypeDisabled(view.record->FolderType);
      ChangeKnownState(next, view.state,
                       DescendantState(walk, enabled, view.record->HasSubfolders != FALSE, view.state));
      if (view.record->ChildrenLoaded) firstChild = GetChildItem(next);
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
}

void COrvMAPITreeCtrl::RecalcAncestors(HTREEITEM item) {
  for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(parent)) {
    const ItemView view = ReadItem(parent);
    if (!view.record) return;
    CheckItem ancestor;
    ancestor.state = view.state;
    ancestor.enabled = !IsFolderTypeDisabled(view.record->FolderType);
    ancestor.hasSubfolders = view.record->HasSubfolders != FALSE;
    if (!CanCarryBox(ancestor.enabled, ancestor.hasSubfolders)) return;
    if (view.state == csNone) continue;  // no box: nothing to recompute, but those above may have one
    ancestor.children = CountChildren(parent);
    ChangeKnownState(parent, view.state, NextCheckState(caRecalc, ancestor));
  }
}
