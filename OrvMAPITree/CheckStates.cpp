// The check-state rules of the folder tree.
#include "OrvMAPITree/CheckStates.h"

#include "OrvMAPITree/TreeVocabulary.h"

namespace OrvTree {

namespace {

bool IsFull(int state) noexcept { return state == csChecked || state == csDisabledChecked; }

// caRecalc: the item's state recomputed from its children.
int Recalculated(const CheckItem& item) noexcept {
  const int a = item.children.active, f = item.children.full, m = item.children.marked;
  switch (item.state) {
    case csUnchecked:
      if (item.enabled) return (m > 0 && a > 0) ? csSubfoldersOnly : csUnchecked;
      if (f >= a) return csDisabledChecked;
      return m > 0 ? csSubfoldersOnly : csUnchecked;
    case csPartial: return f >= a ? csChecked : csPartial;
    case csChecked: return f < a ? csPartial : csChecked;
    case csSubfoldersOnly:
      if (item.enabled) return m == 0 ? csUnchecked : csSubfoldersOnly;
      if (f >= a) return csDisabledChecked;
      return m == 0 ? csUnchecked : csSubfoldersOnly;
    case csDisabledPartial: return f >= a ? csDisabledChecked : csDisabledPartial;
    case csDisabledChecked:
      if (f >= a) return csDisabledChecked;
      return m > 0 ? csSubfoldersOnly : csUnchecked;
    default: return item.state;
  }
}

}  // namespace

void CountChild(ChildCounts& counts, bool enabled, bool hasSubfolders, int state) noexcept {
  ++counts.children;
  if (CanCarryBox(enabled, hasSubfolders)) ++counts.active;
  if (IsFull(state)) ++counts.full;
  if (state >= csPartial && state <= csDisabledChecked) ++counts.marked;
}

int ToggleAction(int state) noexcept {
  switch (state) {
    case csUnchecked:
    case csSubfoldersOnly: return caCheck;
    case csPartial:
    case csDisabledPartial: return caCheckAll;
    case csChecked:
    case csDisabledChecked: return caUncheckAll;
    default: return -1;
  }
}

int EffectiveAction(int action, const CheckItem& item) noexcept {
  if (action == caToggle) action = ToggleAction(item.state);
  if (!item.enabled) {
    if (action == caCheck) return caCheckAll;
    if (action == caUncheck) return caUncheckAll;
  }
  return (action >= caCheck && action <= caUncheckDescendants) ? action : -1;
}

bool WalksDescendants(int action) noexcept {
  return action == caCheckAll || action == caUncheckAll || action == caCheckDescendants || action == caUncheckDescendants;
}

bool ChangesItself(int action) noexcept {
  // The descendant walks too: the item is recomputed from what its subfolders show now.
  return action == caCheck || action == caUncheck || action == caCheckAll || action == caUncheckAll ||
         action == caRecalc || action == caCheckDescendants || action == caUncheckDescendants;
}

int NextCheckState(int action, const CheckItem& item) noexcept {
  const ChildCounts& c = item.children;
  switch (EffectiveAction(action, item)) {
    case caCheck: {
      const bool unloadedSubfolders = c.children == 0 && item.hasSubfolders;
      return (unloadedSubfolders || c.full < c.active) ? csPartial : csChecked;
    }
    case caUncheck: {
      // What caRecalc gives an unchecked folder: a marked subfolder shows as state 4 at
      // once, not only after the next change next to it.
      CheckItem unchecked = item;
      unchecked.state = csUnchecked;
      return Recalculated(unchecked);
    }
    case caCheckAll: return item.enabled ? csChecked : csDisabledChecked;
    case caUncheckAll: return csUnchecked;
    case caRecalc:
    case caCheckDescendants:
    case caUncheckDescendants: return Recalculated(item);
    default: return item.state;
  }
}

int DescendantState(int walk, bool enabled, bool hasSubfolders, int state) noexcept {
  if (!CanCarryBox(enabled, hasSubfolders)) return state;
  if (walk == caCheckDescendants || walk == caCheckAll) return enabled ? csChecked : csDisabledChecked;
  if (walk == caUncheckDescendants || walk == caUncheckAll) return csUnchecked;
  return state;
}

int InheritedState(int parentState, bool enabled, bool hasSubfolders) noexcept {
  if (!IsFull(parentState) || !CanCarryBox(enabled, hasSubfolders)) return csNone;
  return enabled ? csChecked : csDisabledChecked;
}

}  // namespace OrvTree
