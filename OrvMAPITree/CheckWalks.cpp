#include "OrvMAPITree/CheckWalks.h"

#include <optional>
#include <vector>

namespace OrvTree {

namespace {

int StateIndexOf(UINT state) noexcept { return static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12); }

// Drawing suspended while a walk runs.
class CBulkScope {
 public:
  explicit CBulkScope(IBulkDrawing& drawing) noexcept : m_drawing(drawing) { m_drawing.BeginBulkChange(); }
  ~CBulkScope() { m_drawing.EndBulkChange(); }
  CBulkScope(const CBulkScope&) = delete;
  CBulkScope& operator=(const CBulkScope&) = delete;

 private:
  IBulkDrawing& m_drawing;
};

}  // namespace

HTREEITEM CCheckWalks::Next(HTREEITEM item, UINT code) const noexcept {
  return reinterpret_cast<HTREEITEM>(::SendMessageA(m_tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

ItemView CCheckWalks::Read(HTREEITEM item) const noexcept {
  ItemView view;
  if (!item || item == TVI_ROOT || !m_tree) return view;
  TVITEMA tvi{};
  tvi.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  tvi.hItem = item;
  tvi.stateMask = TVIS_STATEIMAGEMASK;
  if (!::SendMessageA(m_tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tvi))) return view;
  view.record = reinterpret_cast<FolderItemData*>(tvi.lParam);
  view.state = StateIndexOf(tvi.state);
  return view;
}

int CCheckWalks::State(HTREEITEM item) const noexcept {
  if (!item || item == TVI_ROOT || !m_tree) return csNone;
  return StateIndexOf(
      static_cast<UINT>(::SendMessageA(m_tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK)));
}

bool CCheckWalks::SetState(HTREEITEM item, int state) noexcept {
  if (!item || item == TVI_ROOT || state < 0 || state > 15) return false;
  const int current = State(item);
  if (current == state) return true;
  TVITEMA tvi{};
  tvi.mask = TVIF_STATE | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.state = INDEXTOSTATEIMAGEMASK(state);
  tvi.stateMask = TVIS_STATEIMAGEMASK;
  if (!::SendMessageA(m_tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tvi))) return false;
  ::PostMessageA(m_tree, WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(item));
  return true;
}

void CCheckWalks::ChangeKnownState(HTREEITEM item, int current, int state) noexcept {
  if (current == state) return;
  TVITEMA tvi{};
  tvi.mask = TVIF_STATE | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.state = INDEXTOSTATEIMAGEMASK(state);
  tvi.stateMask = TVIS_STATEIMAGEMASK;
  if (::SendMessageA(m_tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tvi)))
    ::PostMessageA(m_tree, WM_ORVTREE_CHECKSTATECHANGED, 0, reinterpret_cast<LPARAM>(item));
}

ChildCounts CCheckWalks::CountChildren(HTREEITEM item) const {
  ChildCounts counts;
  for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT)) {
    const ItemView view = Read(child);
    if (!view.record) continue;
    CountChild(counts, Enabled(*view.record), view.record->HasSubfolders != FALSE, view.state);
  }
  return counts;
}

bool CCheckWalks::Change(HTREEITEM item, int action) {
  if (!item || item == TVI_ROOT) return false;
  const ItemView view = Read(item);
  if (!view.record) return false;
  // A disabled folder without subfolders has no box and never changes.
  if (!CanCarryBox(Enabled(*view.record), view.record->HasSubfolders != FALSE)) return false;
  Apply(item, action);
  return true;
}

void CCheckWalks::Apply(HTREEITEM item, int action) {
  const ItemView view = Read(item);
  if (!view.record) return;
  CheckItem self;
  self.state = view.state;
  self.enabled = Enabled(*view.record);
  self.hasSubfolders = view.record->HasSubfolders != FALSE;
  const int effective = EffectiveAction(action, self);
  if (effective < 0) return;

  // A walk over loaded descendants would repaint every item it touches: draw once instead.
  std::optional<CBulkScope> quiet;
  if (WalksDescendants(effective) && view.record->ChildrenLoaded && m_drawing) quiet.emplace(*m_drawing);
  if (WalksDescendants(effective)) WalkDescendants(item, effective);
  if (ChangesItself(effective)) {
    self.children = CountChildren(item);
    ChangeKnownState(item, self.state, NextCheckState(effective, self));
    RecalcAncestors(item);
  }
}

void CCheckWalks::WalkDescendants(HTREEITEM item, int walk) {
  // Depth first in tree order, without recursion: deep trees cannot exhaust the stack.
  std::vector<HTREEITEM> pending;  // next siblings still to visit, innermost last
  HTREEITEM next = Next(item, TVGN_CHILD);
  while (next) {
    const ItemView view = Read(next);
    HTREEITEM firstChild = nullptr;
    if (view.record) {
      ChangeKnownState(next, view.state,
                       DescendantState(walk, Enabled(*view.record), view.record->HasSubfolders != FALSE, view.state));
      if (view.record->ChildrenLoaded) firstChild = Next(next, TVGN_CHILD);
    }
    HTREEITEM sibling = Next(next, TVGN_NEXT);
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

void CCheckWalks::RecalcAncestors(HTREEITEM item) {
  for (HTREEITEM parent = Next(item, TVGN_PARENT); parent; parent = Next(parent, TVGN_PARENT)) {
    const ItemView view = Read(parent);
    if (!view.record) return;
    CheckItem ancestor;
    ancestor.state = view.state;
    ancestor.enabled = Enabled(*view.record);
    ancestor.hasSubfolders = view.record->HasSubfolders != FALSE;
    if (!CanCarryBox(ancestor.enabled, ancestor.hasSubfolders)) return;
    if (view.state == csNone) continue;  // no box: nothing to recompute, but those above may have one
    ancestor.children = CountChildren(parent);
    ChangeKnownState(parent, view.state, NextCheckState(caRecalc, ancestor));
  }
}

}  // namespace OrvTree
