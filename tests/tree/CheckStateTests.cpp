// Check states: the rules as a table without a window, then the control walking them.
#include "OrvMAPITree/CheckStates.h"
#include "TreeTestFixture.h"

using namespace TreeTesting;

namespace {

// --- The rules, without a window ------------------------------------------------------

TEST(TreeCheckRules, NextState) {
  using OrvTree::ChildCounts;
  // Names for the enabled column, to tell it from the hasSubfolders column beside it, which uses
  // them too.
  constexpr bool kOn = true, kOff = false;
  struct Case {
    // Filled with __LINE__, so a failing check names its own row of the table.
    int line;
    int action;
    int state;
    bool enabled;
    bool hasSubfolders;
    // For example {2, 1, 2, 2} is two active subfolders, one of them full, both marked, out of
    // two: not all are full, so caRecalc turns a checked folder partial. {0, 0, 1, 1} has a marked
    // child that is not active, and an unchecked folder stays unchecked. All zeros with
    // hasSubfolders set stands for subfolders not loaded yet.
    ChildCounts children;  // active, full, marked, children
    // Two questions decide the result: is the folder itself selected, and what do its active
    // subfolders show? An enabled folder that is selected ends as checked if all are full, else
    // partial. One that is not selected ends as csSubfoldersOnly if any is marked, else unchecked;
    // caRecalc never selects it, even at {2, 2, 2, 2}. A disabled folder has no selection of its
    // own, so there full subfolders give csDisabledChecked.
    int expected;
  } cases[] = {
      // caCheck: partial while subfolders are unloaded or not all full.
      {__LINE__, caCheck, csUnchecked, kOn, kOn, {0, 0, 0, 0}, csPartial},
      {__LINE__, caCheck, csUnchecked, kOn, kOff, {0, 0, 0, 0}, csChecked},
      {__LINE__, caCheck, csSubfoldersOnly, kOn, kOn, {2, 1, 1, 2}, csPartial},
      {__LINE__, caCheck, csSubfoldersOnly, kOn, kOn, {2, 2, 2, 2}, csChecked},
      {__LINE__, caCheck, csUnchecked, kOff, kOn, {1, 0, 0, 1}, csDisabledChecked},  // acts as caCheckAll
      // caUncheck: the state caRecalc gives an unchecked folder.
      {__LINE__, caUncheck, csChecked, kOn, kOn, {2, 2, 2, 2}, csSubfoldersOnly},
      {__LINE__, caUncheck, csPartial, kOn, kOn, {2, 0, 1, 2}, csSubfoldersOnly},  // a marked subfolder, none full
      {__LINE__, caUncheck, csPartial, kOn, kOn, {2, 0, 0, 2}, csUnchecked},
      {__LINE__, caUncheck, csPartial, kOn, kOn, {0, 0, 0, 0}, csUnchecked},           // unloaded subfolders
      {__LINE__, caUncheck, csDisabledChecked, kOff, kOn, {1, 1, 1, 1}, csUnchecked},  // acts as caUncheckAll
      {__LINE__, caCheckAll, csUnchecked, kOn, kOn, {1, 0, 0, 1}, csChecked},
      {__LINE__, caCheckAll, csUnchecked, kOff, kOn, {1, 0, 0, 1}, csDisabledChecked},
      {__LINE__, caUncheckAll, csChecked, kOn, kOn, {1, 1, 1, 1}, csUnchecked},
      // caToggle by state.
      {__LINE__, caToggle, csUnchecked, kOn, kOn, {0, 0, 0, 0}, csPartial},
      {__LINE__, caToggle, csPartial, kOn, kOn, {0, 0, 0, 0}, csChecked},
      {__LINE__, caToggle, csChecked, kOn, kOn, {0, 0, 0, 0}, csUnchecked},
      {__LINE__, caToggle, csNone, kOn, kOn, {0, 0, 0, 0}, csNone},
      {__LINE__, caToggle, csDisabledPartial, kOff, kOn, {1, 0, 0, 1}, csDisabledChecked},
      // caRecalc, state by state.
      {__LINE__, caRecalc, csUnchecked, kOn, kOn, {2, 0, 1, 2}, csSubfoldersOnly},
      {__LINE__, caRecalc, csUnchecked, kOn, kOn, {0, 0, 1, 1}, csUnchecked},  // only inactive children marked
      {__LINE__, caRecalc, csUnchecked, kOff, kOn, {2, 2, 2, 2}, csDisabledChecked},
      {__LINE__, caRecalc, csUnchecked, kOff, kOn, {2, 1, 1, 2}, csSubfoldersOnly},
      {__LINE__, caRecalc, csUnchecked, kOff, kOn, {2, 0, 0, 2}, csUnchecked},
      {__LINE__, caRecalc, csPartial, kOn, kOn, {2, 2, 2, 2}, csChecked},
      {__LINE__, caRecalc, csPartial, kOn, kOn, {2, 1, 2, 2}, csPartial},
      {__LINE__, caRecalc, csChecked, kOn, kOn, {2, 1, 2, 2}, csPartial},
      {__LINE__, caRecalc, csSubfoldersOnly, kOn, kOn, {2, 0, 0, 2}, csUnchecked},
      {__LINE__, caRecalc, csSubfoldersOnly, kOn, kOn, {2, 2, 2, 2}, csSubfoldersOnly},
      {__LINE__, caRecalc, csSubfoldersOnly, kOff, kOn, {2, 2, 2, 2}, csDisabledChecked},
      {__LINE__, caRecalc, csDisabledPartial, kOff, kOn, {1, 1, 1, 1}, csDisabledChecked},
      {__LINE__, caRecalc, csDisabledChecked, kOff, kOn, {2, 1, 1, 2}, csSubfoldersOnly},
      {__LINE__, caRecalc, csDisabledChecked, kOff, kOn, {2, 0, 0, 2}, csUnchecked},
      {__LINE__, caRecalc, csNone, kOn, kOn, {2, 2, 2, 2}, csNone},
      // After a descendant walk the item shows what its subfolders now are (as caRecalc).
      {__LINE__, caCheckDescendants, csUnchecked, kOn, kOn, {2, 2, 2, 2}, csSubfoldersOnly},
      {__LINE__, caCheckDescendants, csPartial, kOn, kOn, {2, 2, 2, 2}, csChecked},
      {__LINE__, caCheckDescendants, csUnchecked, kOff, kOn, {2, 2, 2, 2}, csDisabledChecked},
      {__LINE__, caUncheckDescendants, csChecked, kOn, kOn, {2, 0, 0, 2}, csPartial},
      {__LINE__, caUncheckDescendants, csSubfoldersOnly, kOn, kOn, {2, 0, 0, 2}, csUnchecked},
      {__LINE__, caUncheckDescendants, csDisabledChecked, kOff, kOn, {2, 0, 0, 2}, csUnchecked},
  };
  for (const Case& c : cases) {
    // The rule sees just these four values, not the tree, which is why it can be tested without a
    // window.
    OrvTree::CheckItem item;
    item.state = c.state;
    item.enabled = c.enabled;
    item.hasSubfolders = c.hasSubfolders;
    item.children = c.children;
    EXPECT_EQ(OrvTree::NextCheckState(c.action, item), c.expected) << "case of line " << c.line;
  }
}

// Two rules for subfolders: what a walk down from a folder gives to each item it meets, and what a
// subfolder takes from its parent when it is loaded.
TEST(TreeCheckRules, DescendantsAndNewSubfolders) {
  struct Case {
    int line;
    // The action that started the walk; caUncheckAll goes through the same rule as the descendant
    // actions.
    int walk;
    bool enabled;
    bool hasSubfolders;
    // The state before the walk. The first row shows that an item without a box gets one, provided
    // it is enabled.
    int state;
    int expected;
  } walks[] = {
      {__LINE__, caCheckDescendants, true, false, csNone, csChecked},
      {__LINE__, caCheckDescendants, false, true, csUnchecked, csDisabledChecked},
      {__LINE__, caCheckDescendants, false, false, csNone, csNone},  // no box, ever
      {__LINE__, caUncheckDescendants, true, true, csChecked, csUnchecked},
      {__LINE__, caUncheckDescendants, false, true, csDisabledChecked, csUnchecked},
      {__LINE__, caUncheckDescendants, false, false, csNone, csNone},
      {__LINE__, caUncheckAll, false, false, csNone, csNone},
  };
  for (const Case& c : walks)
    EXPECT_EQ(OrvTree::DescendantState(c.walk, c.enabled, c.hasSubfolders, c.state), c.expected)
        << "case of line " << c.line;

  // Only a full parent passes anything on. Which checked state the child gets depends on the
  // child's own enabled flag, not on the parent's: csDisabledChecked above an enabled child gives
  // csChecked. A partial parent gives no box, as it says nothing about the subfolders.
  struct Inherit {
    int parentState;
    bool enabled;
    bool hasSubfolders;
    int expected;
  } inherits[] = {
      {csChecked, true, false, csChecked},
      {csDisabledChecked, true, true, csChecked},
      {csChecked, false, true, csDisabledChecked},
      {csChecked, false, false, csNone},
      {csPartial, true, true, csNone},
      {csNone, true, true, csNone},
  };
  // These rows carry no line number, so the message repeats the inputs to identify the row.
  for (const Inherit& c : inherits)
    EXPECT_EQ(OrvTree::InheritedState(c.parentState, c.enabled, c.hasSubfolders), c.expected)
        << c.parentState << " " << c.enabled << c.hasSubfolders;
}

// --- The control's walks ---------------------------------------------------------------

// --- Check states ----------------------------------------------------------------------

TEST_F(TreeTest, ToggleCyclesAndSpreadsToLoadedSubfolders) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    ASSERT_NE(a, nullptr);
    // Subfolders not loaded: the folder alone is selected first.
    ASSERT_TRUE(Tree().SetCheckState(a, csUnchecked));
    // Taking the count also resets it, which is why the repeated call after this expects 0.
    EXPECT_EQ(TakeStateNotices(), 1);
    EXPECT_TRUE(Tree().SetCheckState(a, csUnchecked));
    EXPECT_EQ(TakeStateNotices(), 0) << "an equal state posts nothing";
    // The order matters, since each toggle starts from the state the last one left. Partial comes
    // before checked because the folder has subfolders that are not loaded, so it cannot claim to
    // be full yet. The round ends at unchecked, which the steps below rely on.
    for (int expected : {csPartial, csChecked, csUnchecked}) {
      EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
      EXPECT_EQ(Tree().GetCheckState(a), expected);
    }
    // Loaded subfolders: the second toggle sets every loaded descendant, the third clears them.
    Expand(a, TVE_EXPAND);
    HTREEITEM a2 = Find({"Mailbox", "A", "A2"});
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    HTREEITEM a2x = Find({"Mailbox", "A", "A2", "A2x"});
    for (HTREEITEM i : {a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csNone) << "unchecked parent: no box";
    // Drops whatever was announced during loading, so the count below covers the two toggles
    // alone.
    TakeStateNotices();
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    // Still partial although the subfolders are now loaded: none of them is full. This toggle
    // changes A and nothing below it.
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    for (HTREEITEM i : {a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csChecked);
    // One notice from the first toggle, for A, and four from the second, one per item that
    // changed: 1 + 4 = 5.
    EXPECT_EQ(TakeStateNotices(), 5) << "A twice, A1, A2, A2x";
    EXPECT_TRUE(Tree().ChangeCheckState(a, caToggle));
    for (HTREEITEM i : {a, a1, a2, a2x}) EXPECT_EQ(Tree().GetCheckState(i), csUnchecked);
    // No item is reported as a refusal by the return value.
    EXPECT_FALSE(Tree().ChangeCheckState(nullptr, caToggle));
  });
}

TEST_F(TreeTest, ChildChangesRecalculateTheParents) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    Tree().SetCheckState(a, csUnchecked);
    // Has to happen before A is expanded: subfolders take their state from the parent as they are
    // loaded, and a parent that is merely unchecked gives them no box.
    Tree().ChangeCheckState(a, caCheckAll);  // A = 3
    Expand(a, TVE_EXPAND);                   // A1, A2 inherit 3
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    HTREEITEM a2 = Find({"Mailbox", "A", "A2"}, false);
    ASSERT_EQ(Tree().GetCheckState(a1), csChecked);
    ASSERT_EQ(Tree().GetCheckState(a2), csChecked);
    EXPECT_GT(TakeStateNotices(), 0) << "inherited states are announced";
    // Loaded one level further down, after A2 had become full itself, so inheritance is shown to
    // work from level to level.
    HTREEITEM a2x = Find({"Mailbox", "A", "A2", "A2x"});
    ASSERT_EQ(Tree().GetCheckState(a2x), csChecked);

    // Unchecking the folder itself of A2 (its child stays): A2 4, A becomes 2.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caUncheck));
    // A2x is still full, so A2 shows that something below is selected while the folder itself is
    // not.
    EXPECT_EQ(Tree().GetCheckState(a2), csSubfoldersOnly);
    // A now has two active subfolders of which one, A1, is full. It is selected itself, so it
    // drops to partial, not to unchecked.
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    // Checking A2 again makes it full, and A with it.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caCheck));
    EXPECT_EQ(Tree().GetCheckState(a2), csChecked);
    // The change travels upwards: once A2 is full again, both subfolders of A are, and A returns
    // to checked without being touched directly.
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    // Unchecking one leaf child of a full folder: 2; checking it again: 3.
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caUncheck));
    // A leaf has nothing below to show, so unchecking it gives plain unchecked, where A2 above
    // gave csSubfoldersOnly.
    EXPECT_EQ(Tree().GetCheckState(a1), csUnchecked);
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caCheck));
    EXPECT_EQ(Tree().GetCheckState(a), csChecked);
    // Clearing everything below A while A stays selected.
    EXPECT_TRUE(Tree().ChangeCheckState(a2, caUncheckAll));
    EXPECT_EQ(Tree().GetCheckState(a2x), csUnchecked);
    // Not unchecked: A was never deselected, and recalculation leaves a folder's own selection
    // alone.
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);
  });
}

TEST_F(TreeTest, DisabledFolderFollowsItsSubfolders) {
  // Only mail folders selectable: "People" (contacts) is disabled, with mail subfolders.
  json fixture = {{"stores",
                   {Store("Mailbox", true, kMailboxId,
                          {Folder("People", "IPF.Contact", {Folder("P1"), Folder("P2"), Folder("Cards", "IPF.Contact")}),
                           Folder("Leaf contacts", "IPF.Contact")})}}};
  // Folder 0 is People and its folder 2 is Cards; the next line is for folder 1, Leaf contacts.
  // Each is a contacts folder without subfolders, so under the mail filter it is disabled and has
  // nothing below that could be selected.
  fixture["stores"][0]["folders"][0]["folders"][2]["subfolders"] = false;
  fixture["stores"][0]["folders"][1]["subfolders"] = false;
  Open(fixture, ftMail);
  Run([&] {
    HTREEITEM people = Find({"Mailbox", "People"});
    HTREEITEM leaf = Find({"Mailbox", "Leaf contacts"}, false);
    // SetCheckState stores the state as given, without applying the rules. That lets the test see
    // that the refused toggle leaves an existing value in place.
    Tree().SetCheckState(leaf, csUnchecked);
    EXPECT_FALSE(Tree().ChangeCheckState(leaf, caToggle)) << "a disabled folder without subfolders never changes";
    EXPECT_EQ(Tree().GetCheckState(leaf), csUnchecked);

    Tree().SetCheckState(people, csUnchecked);
    Expand(people, TVE_EXPAND);
    HTREEITEM p1 = Find({"Mailbox", "People", "P1"}, false);
    HTREEITEM p2 = Find({"Mailbox", "People", "P2"}, false);
    HTREEITEM cards = Find({"Mailbox", "People", "Cards"}, false);
    // Under an unchecked parent the subfolders come without a box, so P1 and P2 are given one
    // here. Cards is left out on purpose, to show that it has none.
    for (HTREEITEM i : {p1, p2}) Tree().SetCheckState(i, csUnchecked);
    EXPECT_EQ(Tree().GetCheckState(cards), csNone);

    EXPECT_TRUE(Tree().ChangeCheckState(p1, caCheck));
    // One of the two active subfolders is full. People cannot be selected itself, so the state
    // speaks for its subfolders only.
    EXPECT_EQ(Tree().GetCheckState(people), csSubfoldersOnly);
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caCheck));
    // Cards has no box and does not count as active. If it did, two full out of three would keep
    // People from ever reaching this state.
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked) << "all active subfolders fully selected";
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caCheckAll));
    // Checking a subfolder that is already full must leave the parent as it is.
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked);
    EXPECT_TRUE(Tree().ChangeCheckState(p2, caUncheck));
    EXPECT_EQ(Tree().GetCheckState(people), csSubfoldersOnly);
    EXPECT_TRUE(Tree().ChangeCheckState(p1, caUncheck));
    // With the last mark gone People falls back to unchecked, which is also the starting point of
    // the toggle below.
    EXPECT_EQ(Tree().GetCheckState(people), csUnchecked);
    // A toggle of the disabled folder selects every subfolder that can carry a box.
    EXPECT_TRUE(Tree().ChangeCheckState(people, caToggle));
    // From unchecked a single toggle goes all the way, unlike for an enabled folder, which stops
    // at partial first: selecting just the folder is not possible here, so the toggle acts as
    // caCheckAll.
    EXPECT_EQ(Tree().GetCheckState(people), csDisabledChecked);
    EXPECT_EQ(Tree().GetCheckState(p1), csChecked);
    EXPECT_EQ(Tree().GetCheckState(cards), csNone) << "a disabled leaf gets no box";
  });
}

// Mailbox / A (A1, Cards: contacts without subfolders, A2 / A2x); only mail selectable.
json MixedFixture() {
  json cards = Folder("Cards", "IPF.Contact");
  // A contacts folder without subfolders: under the mail filter it can neither be selected nor
  // lead to anything that can.
  cards["subfolders"] = false;
  return {{"stores",
           {Store("Mailbox", true, kMailboxId,
                  {Folder("A", "IPF.Note", {Folder("A1"), cards, Folder("A2", "IPF.Note", {Folder("A2x")})})})}}};
}

TEST_F(TreeTest, ADisabledFolderWithoutSubfoldersNeverGetsABox) {
  Open(MixedFixture(), ftMail);
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    Tree().SetCheckState(a, csUnchecked);
    Expand(a, TVE_EXPAND);
    HTREEITEM cards = Find({"Mailbox", "A", "Cards"}, false);
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    ASSERT_NE(cards, nullptr);
    // The toggle comes twice because the first, from unchecked, makes A partial and does not go
    // down; the second makes it checked and walks the subfolders.
    for (int action : {caCheckAll, caUncheckAll, caCheckDescendants, caUncheckDescendants, caToggle, caToggle}) {
      SCOPED_TRACE(action);
      EXPECT_TRUE(Tree().ChangeCheckState(a, action));
      EXPECT_EQ(Tree().GetCheckState(cards), csNone);
      // Shows that the walk did reach the subfolders, so the missing box on Cards is a decision
      // and not an item that was never visited.
      EXPECT_NE(Tree().GetCheckState(a1), csNone);
    }
    // Asked directly, the folder refuses and reports it, whereas the walks above pass over it and
    // still succeed for A.
    EXPECT_FALSE(Tree().ChangeCheckState(cards, caCheck));
  });
}

TEST_F(TreeTest, UncheckShowsAMarkedSubfolderAtOnce) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    Tree().SetCheckState(a, csUnchecked);
    Expand(a, TVE_EXPAND);
    HTREEITEM a1 = Find({"Mailbox", "A", "A1"}, false);
    HTREEITEM a2 = Find({"Mailbox", "A", "A2"}, false);
    Find({"Mailbox", "A", "A2", "A2x"});
    // A was unchecked when they were loaded, so they have no boxes yet; the actions below need a
    // state to start from.
    for (HTREEITEM i : {a1, a2}) Tree().SetCheckState(i, csUnchecked);
    ASSERT_TRUE(Tree().ChangeCheckState(a2, caCheckAll));
    ASSERT_TRUE(Tree().ChangeCheckState(a2, caUncheck));  // A2 4: its subfolder stays marked
    ASSERT_EQ(Tree().GetCheckState(a2), csSubfoldersOnly);
    ASSERT_TRUE(Tree().ChangeCheckState(a, caCheck));
    // A2 is marked but not full, so none of the two subfolders is full and A cannot be checked.
    EXPECT_EQ(Tree().GetCheckState(a), csPartial);

    EXPECT_TRUE(Tree().ChangeCheckState(a, caUncheck));
    // Decided in the same call, from the subfolders as they stand: one is marked, so A must not
    // show unchecked until some later change below it.
    EXPECT_EQ(Tree().GetCheckState(a), csSubfoldersOnly) << "a subfolder is marked";
    // A change beside the marked subfolder leaves A as it shows.
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caCheck));
    EXPECT_TRUE(Tree().ChangeCheckState(a1, caUncheck));
    // Checking A1 raises the marked count from 1 to 2 and unchecking it brings it back to 1. It
    // never reaches 0, and A itself is not selected, so A stays at 4.
    EXPECT_EQ(Tree().GetCheckState(a), csSubfoldersOnly);
  });
}

// Records the messages a thread sends to one window while a hook is in place.
class CSentMessages {
 public:
  // The window and the pointer are set before the hook is installed, because from then on a
  // message may arrive at once. One object may exist at a time: a second would take over s_self,
  // and its destructor would clear it for both.
  explicit CSentMessages(HWND window) {
    s_self = this;
    m_window = window;
    // WH_CALLWNDPROC sees messages that are sent, not posted ones, before the window gets them.
    // The hook is limited to the current thread, so the tree has to be called from the thread that
    // creates this object.
    m_hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, ::GetCurrentThreadId());
  }
  // The hook is removed first, so no message can come in after s_self is cleared.
  ~CSentMessages() {
    ::UnhookWindowsHookEx(m_hook);
    s_self = nullptr;
  }
  // "off", "on" for WM_SETREDRAW, "set" for a state change, in order.
  std::vector<std::string> events;

 private:
  // Static because Windows calls it as a plain function with no place for an object; s_self is the
  // way back to the instance.
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && s_self && sent->hwnd == s_self->m_window) {
      if (sent->message == WM_SETREDRAW) s_self->events.push_back(sent->wParam ? "on" : "off");
      // Both the ANSI and the Unicode message count, so the record does not depend on which of
      // them the control's code uses.
      if (sent->message == TVM_SETITEMA || sent->message == TVM_SETITEMW) s_self->events.push_back("set");
    }
    // Passed on in every case: other hooks on the thread must still see the message, recorded or
    // not.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline CSentMessages* s_self = nullptr;
  HWND m_window = nullptr;
  HHOOK m_hook = nullptr;
};

TEST_F(TreeTest, WalksOverSubfoldersSuspendDrawingAndRepaintOnce) {
  Open(CheckFixture());
  Run([&] {
    HTREEITEM a = Find({"Mailbox", "A"});
    HTREEITEM b = Find({"Mailbox", "B"}, false);
    Tree().SetCheckState(a, csUnchecked);
    Tree().SetCheckState(b, csUnchecked);
    Expand(a, TVE_EXPAND);
    // Loads the deepest folder, so that a walk from A has four items to set; with A2x missing the
    // lists below would be one "set" too long.
    Find({"Mailbox", "A", "A2", "A2x"});
    // The repaint check below means nothing for a hidden tree, which is not painted anyway.
    ASSERT_TRUE(::IsWindowVisible(tree));
    struct Case {
      HTREEITEM item;
      int action;
      // The whole list is compared, so a second "off" or "on" in the middle of a walk would fail,
      // as would an item set twice. The rows build on each other: caUncheckAll finds all four
      // items checked by the row before, and caCheckDescendants finds them all cleared, so there
      // are four changes each time.
      std::vector<std::string> events;
    } cases[] = {
        {a, caCheckAll, {"off", "set", "set", "set", "set", "on"}},  // A1, A2, A2x, A
        {a, caUncheckAll, {"off", "set", "set", "set", "set", "on"}},
        {a, caCheckDescendants, {"off", "set", "set", "set", "set", "on"}},  // A1, A2, A2x, then A (4)
        {b, caCheck, {"set"}},                                               // one item: drawn as it changes
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.action);
      ::ValidateRect(tree, nullptr);
      // The tree was just marked as fully painted, so any update region found below was caused by
      // this action. The recorder ends with the loop body, which leaves s_self free for the next
      // one.
      CSentMessages sent(tree);
      EXPECT_TRUE(Tree().ChangeCheckState(c.item, c.action));
      EXPECT_EQ(sent.events, c.events);
      RECT update{};
      EXPECT_TRUE(::GetUpdateRect(tree, &update, FALSE)) << "the tree is to be painted again";
    }
    // Recursive loading is held to the same rule as the walks. The mailbox is looked up as part of
    // the recorded statement.
    CSentMessages sent(tree);
    EXPECT_EQ(Tree().LoadChildrenFoldersRecursive(Tree().GetFolderItemData(Find({"Mailbox"}))), S_OK);
    // Stops here if nothing was recorded, since front() and back() need at least one entry.
    ASSERT_FALSE(sent.events.empty());
    EXPECT_EQ(sent.events.front(), "off");
    // Only the two ends are checked: drawing must be on again last, however many state changes
    // loading causes in between.
    EXPECT_EQ(sent.events.back(), "on");
  });
}

}  // namespace
