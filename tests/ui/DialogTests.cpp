// The dialog layer on the component's real templates: what the templates show, how
// messages reach the handlers, keyboard use, the file dialog and the driver itself.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/DialogImpl.h"
#include "platform/FileDialog.h"
#include "platform/Gdi.h"
#include "platform/MessageBox.h"
#include "res/DialogIds.h"
#include "ui/OleRichEditCtrl.h"
#include "uidriver/UiDriver.h"

namespace {

using UiDriver::ControlInfo;

// The tests find a dialog by its exact caption, so these strings have to match the templates; a
// difference shows up as a timeout in WaitForDialog.
constexpr char kSettingsCaption[] = "Settings of %DISCLAIMER% macro";
constexpr char kSelectCaption[] = "Select the message for signature";

// --- What the templates show ----------------------------------------------------------

struct Expected {
  // Controls without an ID of their own, such as the icon and the etched lines, are listed with
  // -1.
  int id;
  const char* className;
  // A null text is not compared at all, while "" demands that the control is empty.
  const char* text;
  DWORD style;  // bits that must be set (beyond WS_CHILD | WS_VISIBLE)
  // These are dialog units, as in a template; ExpectTemplate converts them to pixels for the font
  // of the running dialog.
  int x, y, width, height;
};

// The controls are compared by position, so the expected list must follow the order in which the
// driver lists them. A template whose controls were reordered, and with them the tab order, fails
// here even if nothing else changed.
void ExpectTemplate(HWND dialog, const std::vector<Expected>& expected) {
  const std::vector<ControlInfo> controls = UiDriver::Controls(dialog);
  // A different number of controls would make the index run past one of the lists. The ASSERT
  // leaves only this helper, and the calling test goes on to close its dialog.
  ASSERT_EQ(controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    const ControlInfo& c = controls[i];
    SCOPED_TRACE("control #" + std::to_string(i) + " (id " + std::to_string(e.id) + ")");
    EXPECT_EQ(c.id, e.id);
    EXPECT_STRCASEEQ(c.className.c_str(), e.className);
    if (e.text) {
      EXPECT_EQ(c.text, e.text);
    }
    // The dialog manager and the controls show a border
    // as a client or static edge; a rich edit shows its scroll bars only when its content needs them.
    DWORD style = c.style;
    if (c.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) style |= WS_BORDER;
    if (c.className == "RichEdit20A") style |= WS_VSCROLL | WS_HSCROLL;
    if (c.className == "msctls_progress32") style |= WS_BORDER;  // Wine's bar takes the border into its own frame
    // Only the listed bits are required. Further bits in the real style are accepted, so a row
    // needs to name just what matters.
    EXPECT_EQ(style & e.style, e.style) << std::hex << "style 0x" << c.style;
    // Position and size are converted separately, so the size lands in right and bottom, measured
    // from 0, and the position in left and top.
    const RECT origin = UiDriver::DialogUnitsToPixels(dialog, e.x, e.y, 0, 0);
    const RECT size = UiDriver::DialogUnitsToPixels(dialog, 0, 0, e.width, e.height);
    EXPECT_EQ(c.rect.left, origin.left);
    EXPECT_EQ(c.rect.top, origin.top);
    if ((c.style & SS_TYPEMASK) != SS_ICON || c.className != "Static") {  // an icon takes its picture's size
      // Two pixels of play are allowed for the size, while the position above must be exact.
      EXPECT_NEAR(c.rect.right - c.rect.left, size.right, 2);
      EXPECT_NEAR(c.rect.bottom - c.rect.top, size.bottom, 2);
    }
    // The font is checked where text is drawn with it. Statics without expected text, the icon and
    // the lines, are left out.
    if (c.className == "Button" || c.className == "Edit" || (c.className == "Static" && e.text && *e.text)) {
      const UiDriver::FontInfo font = UiDriver::Font(c.hwnd);
      EXPECT_EQ(font.face, "Tahoma");
      EXPECT_EQ(font.points, 8);
    }
  }
}

void ExpectFrame(HWND dialog, const char* caption, int width, int height) {
  EXPECT_EQ(UiDriver::Text(dialog), caption);
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrA(dialog, GWL_STYLE));
  // The bits are tested one at a time, so a failure names the one that is missing.
  for (DWORD bit : {DWORD(WS_POPUP), DWORD(WS_CAPTION), DWORD(WS_SYSMENU), DWORD(DS_MODALFRAME)})
    EXPECT_EQ(style & bit, bit) << std::hex << "style 0x" << style << " lacks 0x" << bit;
  RECT client{};
  ::GetClientRect(dialog, &client);
  // A template's width and height describe the client area, not the outer window with its caption
  // and frame, so they are compared with GetClientRect.
  const RECT expected = UiDriver::DialogUnitsToPixels(dialog, 0, 0, width, height);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);
  const UiDriver::FontInfo font = UiDriver::Font(dialog);
  EXPECT_EQ(font.face, "Tahoma");
  EXPECT_EQ(font.points, 8);
}

// A dialog on any template, with nothing of its own.
class CPlainDlg : public CDialog {
 public:
  explicit CPlainDlg(UINT id) : CDialog(id) {}
};

// The dialog runs modally on a thread of its own while the test looks at it from outside. dlg is
// declared before ui, because the lambda uses it by reference and the thread must be gone before
// dlg is destroyed.
TEST(DialogTemplates, SettingsDialogShowsAsDefined) {
  CPlainDlg dlg(IDD_HALVERN_DIALOG);
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSettingsCaption);
  ExpectFrame(window, kSettingsCaption, 256, 251);
  // Shorthand for the three read-only path boxes in the list below.
  const DWORD edit = WS_BORDER | ES_READONLY;
  ExpectTemplate(
      window,
      {
          {223, "Button", "Use RTF for replacement source", BS_AUTOCHECKBOX | WS_TABSTOP, 17, 46, 232, 10},
          {102, "Button", "Use the file on the logical disk", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 72, 188, 10},
          {104, "Button", "Select...", WS_TABSTOP, 199, 72, 50, 14},
          {103, "Button", "Use message body in the store", BS_AUTORADIOBUTTON, 7, 114, 188, 10},
          {105, "Button", "Select...", WS_TABSTOP, 199, 114, 50, 14},
          {IDOK, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 91, 230, 50, 14},
          {IDCANCEL, "Button", "Cancel", WS_TABSTOP, 145, 230, 50, 14},
          {218, "Button", "Help", WS_TABSTOP, 199, 230, 50, 14},
          {-1, "Static", nullptr, SS_ICON, 7, 7, 21, 20},
          {127, "Static",
           "Here you can specify a path to your favorite disclaimer (corporative signature) that will further be "
           "inserted into message body instead of the macro %DISCLAIMER%.",
           0, 33, 7, 216, 27},
          {128, "Static", "Folder:", 0, 17, 124, 178, 8},
          {129, "Static", "Subject:", 0, 17, 148, 178, 8},
          {130, "Static", "Path:", 0, 17, 82, 178, 8},
          {-1, "Static", "", SS_ETCHEDHORZ, 67, 64, 182, 1},
          {131, "Static", "Path to signature", 0, 7, 60, 61, 8},
          {-1, "Static", "", SS_ETCHEDHORZ, 75, 180, 174, 1},
          {132, "Static", "Signature preview", 0, 7, 176, 66, 8},
          {112, "RichEdit20A", nullptr, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, 17, 188, 232, 37},
          {106, "Edit", "", edit, 17, 92, 232, 14},
          {107, "Edit", "", edit, 17, 134, 232, 14},
          {110, "Edit", "", edit, 17, 158, 232, 14},
          {-1, "Static", "", SS_ETCHEDHORZ, 67, 38, 182, 1},
          {133, "Static", "Source format", 0, 7, 34, 61, 8},
      });
  for (const ControlInfo& c : UiDriver::Controls(window)) {
    // The icon's row has no text to compare, so the control is asked for its picture: a zero
    // handle would mean that the template's icon was not loaded.
    if (c.className == "Static" && (c.style & SS_TYPEMASK) == SS_ICON) {
      EXPECT_NE(UiDriver::Send(c.hwnd, STM_GETICON), 0) << "icon 118 is shown";
    }
  }
  // The modal loop must end before Join can return. Join then gives the result of DoModal, here
  // the ID of the button clicked.
  UiDriver::Click(window, IDCANCEL);
  EXPECT_EQ(ui.Join(), IDCANCEL);
}

// The tree, the list and the preview are system controls with text of no interest, so their rows
// check class, style and place only.
TEST(DialogTemplates, MessageSelectionDialogShowsAsDefined) {
  CPlainDlg dlg(IDD_SELECTMSG_DIALOG);
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  ExpectFrame(window, kSelectCaption, 430, 199);
  ExpectTemplate(
      window, {
                  {IDOK, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 319, 178, 50, 14},
                  {109, "SysTreeView32", nullptr,
                   TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_BORDER | WS_TABSTOP, 7, 17, 135, 155},
                  {114, "msctls_progress32", nullptr, PBS_SMOOTH | WS_BORDER, 7, 178, 307, 14},
                  {108, "SysListView32", nullptr, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 146, 17, 277, 80},
                  {IDCANCEL, "Button", "Cancel", WS_TABSTOP, 373, 178, 50, 14},
                  {216, "Static", "Folders Tree:", 0, 7, 7, 135, 8},
                  {217, "Static", "Items with a body:", 0, 146, 7, 277, 8},
                  {272, "Static", "Item preview:", 0, 146, 99, 277, 8},
                  {273, "RichEdit20A", nullptr,
                   ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 146, 109, 277, 63},
              });
  UiDriver::Click(window, IDCANCEL);
  EXPECT_EQ(ui.Join(), IDCANCEL);
}

// The please-wait window, as its dialog class will use it: shown and centred by its handler.
class CWaitDlg : public CDialogImpl<CWaitDlg> {
 public:
  // Names the template for this class. Neither the constructor nor Create is given an ID, so it
  // has to come from here.
  enum { IDD = IDD_PLEASEWAIT_DIALOG };
  HWND m_centredOver = nullptr;
  // The entries are chained to the base class's map, so a message without an entry here can still
  // find a handler there. Both objects are static because the returned pointer must stay valid
  // after the call.
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {Platform::OnMessage<&CWaitDlg::OnInitDialog>(WM_INITDIALOG)};
    static const Platform::MessageMap map{CDialogImpl<CWaitDlg>::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  // lParam is the value handed to Create. The handler keeps it so that the test can see that it
  // arrived.
  LRESULT OnInitDialog(WPARAM, LPARAM lParam) {
    m_centredOver = reinterpret_cast<HWND>(lParam);
    ShowWindow(SW_SHOW);
    CenterWindow(m_centredOver);
    // A zero answer to WM_INITDIALOG tells the dialog manager not to set the default focus.
    return 0;
  }
};

// The owner dialog supplies both the message loop and the window to centre over. The wait window
// is modeless, so Create returns while it stays on screen, and the test can then look at it from
// its own thread.
TEST(DialogTemplates, PleaseWaitWindowIsModelessTopmostAndCentred) {
  CPlainDlg owner(IDD_SELECTMSG_DIALOG);
  CWaitDlg wait;
  UiDriver::UiThread ui([&] { return owner.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  HWND list = ::GetDlgItem(window, 108);
  HWND created = nullptr;
  ui.Invoke([&] {
    // Not visible until its handler shows it.
    EXPECT_EQ(wait.m_hWnd, nullptr);
    // Created inside Invoke, because a window belongs to the thread that creates it and needs that
    // thread's message loop. The list is passed twice, as the parent and as the window to centre
    // over.
    created = wait.Create(list, reinterpret_cast<LPARAM>(list));
  });
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(wait.m_centredOver, list);
  EXPECT_TRUE(::IsWindowVisible(created));
  EXPECT_TRUE(::GetWindowLongPtrA(created, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(::GetWindowLongPtrA(created, GWL_STYLE) & WS_CAPTION);
  const std::vector<ControlInfo> controls = UiDriver::Controls(created);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].text, "Please wait...");
  EXPECT_EQ(controls[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_CENTER));
  EXPECT_EQ(UiDriver::Font(created).face, "Tahoma");
  RECT over{}, self{};
  ::GetWindowRect(list, &over);
  ::GetWindowRect(created, &self);
  // left + right is twice the centre, which avoids a division. A difference of up to 2 in the sums
  // therefore means at most one pixel between the centres.
  EXPECT_LE(std::abs((over.left + over.right) - (self.left + self.right)), 2);
  EXPECT_LE(std::abs((over.top + over.bottom) - (self.top + self.bottom)), 2);
  // DestroyWindow works only on the thread that created the window, hence the Invoke.
  ui.Invoke([&] { wait.DestroyWindow(); });
  EXPECT_FALSE(::IsWindow(created));
  // The object must forget its handle when the window goes, or it would keep pointing at a window
  // that no longer exists.
  EXPECT_EQ(wait.m_hWnd, nullptr);
  UiDriver::Click(window, IDCANCEL);
  EXPECT_EQ(ui.Join(), IDCANCEL);
}

// --- Dispatch -------------------------------------------------------------------------

// A tree that handles one notification itself and leaves the others to its dialog.
class CTestTree : public CTreeCtrl {
 public:
  // Counts the expansions that the tree handled itself; the dialog's log shows whether any of them
  // got through to it as well.
  int expanding = 0;
  // The tree view sends TVN_ITEMEXPANDING to its parent. The reflecting entry lets the control's
  // own class take the notification first, and once it is handled here the dialog's handler for
  // the same code is not called.
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnReflectNotify<&CTestTree::OnItemExpanding>(TVN_ITEMEXPANDING)};
    static const Platform::MessageMap map{CTreeCtrl::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  void OnItemExpanding(NMHDR*, LRESULT* result) {
    ++expanding;
    *result = 0;
  }
};

// A dialog whose handlers write what they see into log, in the order of arrival. The tests drive
// it from outside and compare the log at the end. It uses the routes a real dialog has:
// notifications from controls, posted messages, a button command, and the OnCancel override.
class CDispatchDlg : public CDialog {
 public:
  CDispatchDlg() : CDialog(IDD_SELECTMSG_DIALOG) {}
  CTestTree m_tree;
  CListCtrl m_list;
  CButton m_ok;
  COleRichEditCtrl m_preview;
  // Written by handlers on the dialog's thread. Until the dialog has ended, the tests read it
  // through Invoke; after Join it can be read directly.
  std::vector<std::string> log;
  HTREEITEM root = nullptr;

  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnNotify<&CDispatchDlg::OnTreeSelChanged>(IDC_FOLDER_TREE, TVN_SELCHANGED),
        Platform::OnNotify<&CDispatchDlg::OnTreeExpanding>(IDC_FOLDER_TREE, TVN_ITEMEXPANDING),
        Platform::OnNotify<&CDispatchDlg::OnListItemChanged>(IDC_MESSAGE_LIST, LVN_ITEMCHANGED),
        Platform::OnMessage<&CDispatchDlg::OnLoadingDone>(WM_APP + 0x7B),
        Platform::OnMessage<&CDispatchDlg::OnThrow>(WM_APP + 1),
        Platform::OnCommand<&CDispatchDlg::OnBnClickedOK>(IDOK),
    };
    static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 protected:
  // Binds the member objects to the template's windows. Until this has run their m_hWnd is null.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_FOLDER_TREE, m_tree);
    DDX_Control(dx, IDC_MESSAGE_LIST, m_list);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDC_ITEM_PREVIEW, m_preview);
  }
  BOOL OnInitDialog() override {
    // Has to come first: the lines below already use m_tree, m_list and m_ok, which must be bound
    // to their windows by then.
    CDialog::OnInitDialog();
    root = UiDriver::InsertTreeItem(m_tree.m_hWnd, "Mailbox");
    UiDriver::InsertTreeItem(m_tree.m_hWnd, "Inbox", root);
    UiDriver::InsertTreeItem(m_tree.m_hWnd, "Drafts", root);
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, "Subject", LVCFMT_LEFT, 120);
    for (int i = 0; i < 3; ++i) {
      const std::string text = "Message " + std::to_string(i);
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      // The structure wants a non-const pointer, but an insert only reads the text. The list keeps
      // a copy of it, so the string may end with this round of the loop.
      item.pszText = const_cast<char*>(text.c_str());
      m_list.SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    // OK starts disabled and is enabled when a row is selected, which gives the tests a state that
    // changes through a notification.
    m_ok.EnableWindow(FALSE);
    return TRUE;
  }
  void OnCancel() override {
    // Logged before the base class ends the dialog, so the entry is there for both ways of
    // cancelling, the Escape key and WM_CLOSE.
    log.push_back("cancel");
    CDialog::OnCancel();
  }

 private:
  void OnTreeSelChanged(NMHDR* header, LRESULT* result) {
    // For this code the header is the first member of a larger structure, so the pointer can be
    // cast to reach the new selection.
    const auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
    log.push_back("tree " + UiDriver::TreeItemText(m_tree.m_hWnd, change->itemNew.hItem));
    *result = 0;
  }
  // Matches the code that CTestTree handles itself, so a line from here in the log would mean that
  // the reflection did not stop the notification.
  void OnTreeExpanding(NMHDR*, LRESULT*) { log.push_back("dialog saw expanding"); }
  void OnListItemChanged(NMHDR* header, LRESULT* result) {
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // One click can send several changes, for example one for the row that loses the selection.
    // Only a state change that sets the selected bit is logged, so choosing row 2 gives the single
    // entry "list 2".
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) {
      log.push_back("list " + std::to_string(change->iItem));
      m_ok.EnableWindow(TRUE);
    }
    *result = 0;
  }
  LRESULT OnLoadingDone(WPARAM, LPARAM) {
    log.push_back("loading done");
    return 0;
  }
  // Throws on purpose, so the test can see what the window procedure does with a handler's
  // exception.
  void OnThrow() { throw std::runtime_error("handler failure"); }
  void OnBnClickedOK() {
    log.push_back("ok");
    CDialog::OnOK();
  }
};

// Goes through each kind of dispatch in one session. The expected log fixes the order: the tree
// selection, the list row, the posted message and at last the button.
TEST(DialogDispatch, NotificationsCommandsAndMessagesReachTheirHandlers) {
  CDispatchDlg dlg;
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  HWND tree = ::GetDlgItem(window, IDC_FOLDER_TREE);
  HWND list = ::GetDlgItem(window, IDC_MESSAGE_LIST);

  // Nothing is selected in the list yet. The driver must refuse the click as a user's mouse would
  // be refused, or a test could press a button that nobody can press.
  EXPECT_FALSE(UiDriver::IsEnabled(window, IDOK));
  EXPECT_THROW(UiDriver::Click(window, IDOK), std::logic_error) << "a disabled button cannot be clicked";

  // Drafts lies below Mailbox, which starts out collapsed, so getting to it and selecting it
  // expands Mailbox once. That is the one expansion counted at the end.
  HTREEITEM drafts = UiDriver::FindTreeItem(tree, {"Mailbox", "Drafts"});
  ASSERT_NE(drafts, nullptr);
  UiDriver::SelectTreeItem(tree, drafts);
  EXPECT_EQ(UiDriver::TreeSelection(tree), drafts);
  UiDriver::SelectListItem(list, 2);
  EXPECT_EQ(UiDriver::ListSelection(list), 2);
  EXPECT_EQ(UiDriver::ListText(list, 2, 0), "Message 2");
  EXPECT_TRUE(UiDriver::IsEnabled(window, IDOK));
  ::PostMessageA(window, WM_APP + 0x7B, 0, 0);
  // PostMessage returns before the message is handled, so the test has to wait for the log entry.
  // It looks at the log inside Invoke, on the thread that writes it, and tests for an empty log
  // before calling back().
  UiDriver::WaitUntil(
      [&] {
        bool done = false;
        ui.Invoke([&] { done = !dlg.log.empty() && dlg.log.back() == "loading done"; });
        return done;
      },
      "the posted message being handled");

  // A handler's exception stays in the window procedure; the dialog lives on.
  EXPECT_EQ(UiDriver::Send(window, WM_APP + 1), 0);
  EXPECT_TRUE(::IsWindow(window));

  UiDriver::Click(window, IDOK);
  EXPECT_EQ(ui.Join(), IDOK);
  // The tree may select its first item when it takes the focus; that is the control's business.
  std::erase(dlg.log, "tree Mailbox");
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"tree Drafts", "list 2", "loading done", "ok"}))
      << "the expansion was the tree's own: the dialog did not see it";
  // One expansion was counted by the tree, and no "dialog saw expanding" is in the log above:
  // together they show that the notification was taken and not passed on.
  EXPECT_EQ(dlg.m_tree.expanding, 1);
  EXPECT_EQ(dlg.m_tree.m_hWnd, nullptr) << "controls are unbound when their windows go";
}

// Each round needs a new dialog, because the key under test closes it. The tab steps come first
// and leave the focus on the list, so Escape and Return have to reach Cancel and OK without either
// button being focused.
TEST(DialogDispatch, KeyboardNavigationUsesTabOrderDefaultAndCancelButtons) {
  struct Case {
    WORD key;
    INT_PTR result;
    const char* last;
  };
  for (const Case& c : {Case{VK_ESCAPE, IDCANCEL, "cancel"}, Case{VK_RETURN, IDOK, "ok"}}) {
    CDispatchDlg dlg;
    UiDriver::UiThread ui([&] { return dlg.DoModal(); });
    HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
    HWND tree = ::GetDlgItem(window, IDC_FOLDER_TREE);
    HWND list = ::GetDlgItem(window, IDC_MESSAGE_LIST);
    UiDriver::SelectListItem(list, 0);  // enables OK

    // Tab order is the template's: OK, tree, list, Cancel, preview (the progress bar takes no focus).
    ui.Focus(tree);
    EXPECT_EQ(ui.Focused(), tree);
    ui.PressKey(window, VK_TAB);
    EXPECT_EQ(ui.Focused(), list);
    ui.PressKey(window, VK_TAB);
    EXPECT_EQ(ui.Focused(), ::GetDlgItem(window, IDCANCEL));
    // Shift+Tab goes back from Cancel to the list, so the order holds in both directions.
    ui.PressKey(window, VK_TAB, UiDriver::UiThread::kShift);
    EXPECT_EQ(ui.Focused(), list);

    ui.PressKey(window, c.key);
    EXPECT_EQ(ui.Join(), c.result) << "key " << c.key;
    // back() on an empty vector is undefined, so the test stops here if no handler was called.
    ASSERT_FALSE(dlg.log.empty());
    EXPECT_EQ(dlg.log.back(), c.last);
  }
}

// WM_CLOSE must take the same path as the Cancel button, through the OnCancel override, and not
// just destroy the window.
TEST(DialogDispatch, ClosingTheWindowCancels) {
  CDispatchDlg dlg;
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  UiDriver::Send(window, WM_CLOSE);
  EXPECT_EQ(ui.Join(), IDCANCEL);
  EXPECT_EQ(dlg.log.back(), "cancel");
}

// No template has this number, so no window appears and DoModal returns at once. That is why it
// can run on the test's own thread, without a UiThread.
TEST(DialogDispatch, AMissingTemplateGivesMinusOne) {
  CPlainDlg dlg(4711);
  EXPECT_EQ(dlg.DoModal(), -1);
}

// --- File dialog ----------------------------------------------------------------------

struct SeenFileDialog {
  // Holds the filter with its parts joined by "|", because the original is a list with embedded
  // zeros that a plain string comparison would cut off after the first part.
  std::string filter;
  std::string defaultExt;
  std::string initialDir;
  DWORD flags = 0;
  // The path that the handler will give back. An empty one stands for a user who cancels.
  std::string answer;
};
// The handler is installed as a plain function and has no object of its own, so the test and the
// handler exchange their data through this variable.
SeenFileDialog g_seen;

// Takes the place of the system's file dialog: it notes what it was given and then answers with
// g_seen.answer. True means that a file was chosen, false that the dialog was cancelled.
bool AnswerFileDialog(OPENFILENAMEA& ofn) {
  g_seen.filter.assign(ofn.lpstrFilter ? ofn.lpstrFilter : "", 0);
  // The filter is a row of zero-terminated parts closed by an empty one. The loop steps over each
  // part and its zero, so "RTF Files (*.rtf)" and "*.rtf" become "RTF Files (*.rtf)|*.rtf|".
  if (ofn.lpstrFilter)
    for (const char* p = ofn.lpstrFilter; *p; p += std::strlen(p) + 1) g_seen.filter += std::string(p) + "|";
  g_seen.defaultExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
  g_seen.initialDir = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "";
  g_seen.flags = ofn.Flags;
  if (g_seen.answer.empty()) return false;
  // nMaxFile is the size of the caller's buffer. lstrcpynA cuts a longer path and still writes the
  // terminator within that size.
  lstrcpynA(ofn.lpstrFile, g_seen.answer.c_str(), static_cast<int>(ofn.nMaxFile));
  return true;
}

TEST(FileDialog, PassesFilterExtensionFolderAndFlagsAndReturnsThePath) {
  // The handler applies to every file dialog in the process, so the previous one is kept and put
  // back at the end; otherwise later tests would get this one's answers.
  Platform::FileDialogHandler previous = Platform::SetFileDialogHandler(&AnswerFileDialog);
  struct Case {
    const char* filter;
    const char* ext;
    const char* expectedFilter;
    const char* expectedExt;
  };
  // The first row shows two conversions: the closing "||" ends the list, and "*.rtf" is reduced to
  // "rtf" for the default extension. The second row shows that null for both is accepted and
  // arrives as nothing.
  for (const Case& c : {Case{"RTF Files (*.rtf)|*.rtf||", "*.rtf", "RTF Files (*.rtf)|*.rtf|", "rtf"},
                        Case{nullptr, nullptr, "", ""}}) {
    // Cleared before each round so that no value is left from the last one. The answer has to be
    // set after this, or it would be cleared too.
    g_seen = {};
    g_seen.answer = "C:\\Disclaimers\\sig.rtf";
    CFileDialog dialog(TRUE, c.ext, nullptr, 0x1806, c.filter);
    // The dialog structure keeps just the pointer, so this string has to live until DoModal has
    // returned.
    const std::string folder = "C:\\Disclaimers";
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(std::string(dialog.GetPathName()), "C:\\Disclaimers\\sig.rtf");
    EXPECT_EQ(g_seen.filter, c.expectedFilter);
    EXPECT_EQ(g_seen.defaultExt, c.expectedExt);
    EXPECT_EQ(g_seen.initialDir, folder);
    // Only the bits that were passed in are compared, since the dialog class may add flags of its
    // own.
    EXPECT_EQ(g_seen.flags & 0x1806u, 0x1806u);
  }
  // With the answer empty again the handler returns false, which DoModal must report as IDCANCEL.
  g_seen = {};
  CFileDialog cancelled(TRUE);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  Platform::SetFileDialogHandler(previous);
}

// --- GDI objects ----------------------------------------------------------------------

TEST(GdiObjects, ItalicFontFromAControlFontAndMaskedImageList) {
  CPlainDlg dlg(IDD_SELECTMSG_DIALOG);
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);
  // The control and its font belong to the dialog's thread, so the work is done there. A failed
  // ASSERT leaves just the lambda, and the dialog is still closed below.
  ui.Invoke([&] {
    CWindow tree = ::GetDlgItem(window, IDC_FOLDER_TREE);
    LOGFONTA description{};
    ASSERT_TRUE(CFont::GetLogFontOf(tree.GetFont(), &description));
    description.lfItalic = TRUE;
    CFont italic;
    ASSERT_TRUE(italic.CreateFontIndirect(&description));
    LOGFONTA back{};
    // The font is read back from the new object, so the check covers what GDI really created: the
    // italic flag was added and the face name was carried over from the tree.
    ASSERT_TRUE(italic.GetLogFont(&back));
    EXPECT_TRUE(back.lfItalic);
    EXPECT_STREQ(back.lfFaceName, "Tahoma");

    // Three 16x16 images in one strip; red is transparent.
    BITMAPINFO info{};
    // 48 pixels wide and 16 high, one plane, 24 bits per pixel, not compressed.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 48, 16, 1, 24, BI_RGB};
    void* bits = nullptr;
    HBITMAP strip = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(strip, nullptr);
    CBitmap bitmap;
    bitmap.Attach(strip);
    CImageList images;
    // The mask has to be asked for here; without it the list has nowhere to keep which pixels are
    // transparent.
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 0));
    // Add returns the index of the first new image, so 0 for an empty list. It cuts the strip by
    // the list's image width: 48 / 16 = 3 images from one call.
    EXPECT_EQ(images.Add(bitmap, RGB(255, 0, 0)), 0);
    EXPECT_EQ(images.GetImageCount(), 3);
    CTreeCtrl binder;
    binder.m_hWnd = tree;
    binder.SetImageList(images, TVSIL_NORMAL);
    EXPECT_EQ(TreeView_GetImageList(tree, TVSIL_NORMAL), images.GetSafeHandle());
    // The tree must let go of the list before images is destroyed at the end of the block, or it
    // would hold a handle to a list that is gone. The next line likewise drops the window handle,
    // which binder only borrowed from the dialog.
    binder.SetImageList(nullptr, TVSIL_NORMAL);
    binder.m_hWnd = nullptr;
  });
  UiDriver::Click(window, IDCANCEL);
  EXPECT_EQ(ui.Join(), IDCANCEL);
}

// --- The driver's own promises ---------------------------------------------------------

TEST(UiDriverSelf, AWindowThatNeverAppearsFailsWithItsName) {
  try {
    UiDriver::WaitForDialog(::GetCurrentThreadId(), "No such dialog", 200);
    FAIL() << "no timeout";
  } catch (const UiDriver::Timeout& timeout) {
    EXPECT_NE(std::string(timeout.what()).find("\"No such dialog\""), std::string::npos) << timeout.what();
  }
}

// Shows a message box in two ways, through Platform::ShowMessageBox and directly through
// MessageBoxA, and keeps the answers. OK is mapped to the first box and does not close the dialog,
// so the test ends it with Cancel.
class CBoxDlg : public CDialog {
 public:
  CBoxDlg() : CDialog(IDD_SELECTMSG_DIALOG) {}
  // 0 means that no answer has come yet, since a button's ID is never 0. The wait in the test
  // below depends on this.
  int seamAnswer = 0;
  int realAnswer = 0;
  static const Platform::MessageMap* GetThisMessageMap() {
    static const Platform::MessageEntry entries[] = {
        Platform::OnCommand<&CBoxDlg::OnSeamBox>(IDOK),
        Platform::OnMessage<&CBoxDlg::OnRealBox>(WM_APP + 2),
    };
    static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
    return &map;
  }
  const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  void OnSeamBox() {
    seamAnswer = Platform::ShowMessageBox(m_hWnd, "The following error occured:\r\nx\r\nContinue?", "Tessaly - Error",
                                          MB_YESNO | MB_ICONEXCLAMATION);
  }
  LRESULT OnRealBox(WPARAM, LPARAM) {
    realAnswer = ::MessageBoxA(m_hWnd, "Direct text", "Direct caption", MB_OKCANCEL | MB_DEFBUTTON2);
    return 0;
  }
};

// The recorder takes boxes that go through the platform layer and answers them without a window.
// The watcher deals with real boxes on the screen and closes them. Both exist before the dialog
// thread starts, so no box can come up unattended.
TEST(UiDriverSelf, RecordsAndAnswersMessageBoxesOfTheSeamAndOnScreen) {
  UiDriver::MessageBoxRecorder seam;
  UiDriver::MessageBoxWatcher screen;
  CBoxDlg dlg;
  UiDriver::UiThread ui([&] { return dlg.DoModal(); });
  HWND window = UiDriver::WaitForDialog(ui.Id(), kSelectCaption);

  // The answer must be queued before the click, because the box is answered while the click is
  // still being handled.
  seam.QueueAnswer(IDNO);
  UiDriver::Click(window, IDOK);
  ASSERT_EQ(seam.Count(), 1u);
  const UiDriver::BoxRecord box = seam.Boxes()[0];
  EXPECT_EQ(box.caption, "Tessaly - Error");
  EXPECT_EQ(box.text, "The following error occured:\r\nx\r\nContinue?");
  EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(box.owner, window);
  // The member is written on the dialog's thread, so it is read there as well.
  ui.Invoke([&] { EXPECT_EQ(dlg.seamAnswer, IDNO); });

  ::PostMessageA(window, WM_APP + 2, 0, 0);  // a box that blocks until something closes it
  const UiDriver::BoxRecord real = screen.WaitForBox(1);
  EXPECT_EQ(real.caption, "Direct caption");
  EXPECT_EQ(real.text, "Direct text");
  EXPECT_EQ(real.buttons, (std::vector<int>{IDOK, IDCANCEL}));
  // MB_DEFBUTTON2 makes the second button the default, and in an OK/Cancel box that is Cancel. The
  // watcher is thus seen to choose the default and not simply the first button.
  EXPECT_EQ(real.answer, IDCANCEL) << "the default button";
  // The watcher's record can be ready before MessageBoxA has returned to the handler. Reading
  // realAnswer at once could still give 0, so the test waits until it changes.
  UiDriver::WaitUntil(
      [&] {
        int answer = 0;
        ui.Invoke([&] { answer = dlg.realAnswer; });
        return answer != 0;
      },
      "the box returning");
  ui.Invoke([&] { EXPECT_EQ(dlg.realAnswer, IDCANCEL); });

  UiDriver::Click(window, IDCANCEL);
  EXPECT_EQ(ui.Join(), IDCANCEL);
}

}  // namespace
