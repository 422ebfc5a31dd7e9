#pragma once
// The check-state rules of the folder tree, as pure functions: from an item's state, its
// enabled flag and the counts over its direct children to the state it takes. The control
// only walks the tree and applies what these give.
namespace OrvTree {

// Counts over the direct children of an item that have a record.
struct ChildCounts {
  int active = 0;    // enabled, or with subfolders
  int full = 0;      // in state 3 or 6
  int marked = 0;    // in a state from 2 to 6
  int children = 0;  // every child with a record
};

// What the rules need of one item.
struct CheckItem {
  int state = 0;              // its state image index
  bool enabled = true;        // its folder type is selectable
  bool hasSubfolders = true;  // its HasSubfolders
  ChildCounts children;       // taken just before the item changes
};

// A folder can carry a box unless it is disabled and has no subfolders.
constexpr bool CanCarryBox(bool enabled, bool hasSubfolders) noexcept { return enabled || hasSubfolders; }

// The state a child counted with these flags and this state adds to its parent's counts.
void CountChild(ChildCounts& counts, bool enabled, bool hasSubfolders, int state) noexcept;

// The action a toggle (caToggle) stands for in a state; -1 when the item has no box.
int ToggleAction(int state) noexcept;

// The action really applied: a disabled folder acts on its subfolders with caCheck
// (as caCheckAll) and caUncheck (as caUncheckAll); caToggle is resolved by the state.
// -1 when nothing is to be done.
int EffectiveAction(int action, const CheckItem& item) noexcept;

// True when the action first walks the item's loaded descendants.
bool WalksDescendants(int action) noexcept;
// True when the action changes the item itself and then recomputes its ancestors (every
// action: after a descendant walk the item is recomputed as by caRecalc).
bool ChangesItself(int action) noexcept;

// The item's own next state under an action (caCheck, caUncheck, caCheckAll,
// caUncheckAll, caRecalc, or caToggle; after the descendant walks, what caRecalc gives).
// The counts are those after any walk over its descendants.
int NextCheckState(int action, const CheckItem& item) noexcept;

// The state a descendant takes in the walk of caCheckDescendants (or, for the other
// actions that select everything, caCheckAll) or caUncheckDescendants (caUncheckAll):
// a folder that cannot carry a box keeps its state.
int DescendantState(int walk, bool enabled, bool hasSubfolders, int state) noexcept;

// The state a new subfolder takes from its parent: a box in state 3 or 6 only under a
// fully selected parent, and never for a folder that cannot carry a box.
int InheritedState(int parentState, bool enabled, bool hasSubfolders) noexcept;

}  // namespace OrvTree
