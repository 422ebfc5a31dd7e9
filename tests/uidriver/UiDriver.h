#pragma once
// Drives the component's real dialogs from a test, under Wine and Xvfb.
//
// A dialog runs on a UiThread (its own thread, with a single-threaded apartment); the test
// thread waits for its windows, acts on them with window messages and reads them back.
// Every wait is bounded: when a window does not appear, or the dialog's thread does not
// answer, the driver throws UiDriver::Timeout, whose text says what was awaited, so the
// test fails with that message instead of hanging.
//
//   UiDriver::MessageBoxRecorder boxes;                 // every box through the seam
//   boxes.QueueAnswer(IDNO);
//   UiDriver::UiThread ui([&] { CMyDlg dlg; return dlg.DoModal(); });
//   HWND dlg = UiDriver::WaitForDialog(ui.Id(), "Settings of %DISCLAIMER% macro");
//   UiDriver::Click(dlg, 104);                          // handled when it returns
//   EXPECT_FALSE(UiDriver::IsEnabled(dlg, IDOK));
//   EXPECT_EQ(UiDriver::ControlText(dlg, 106), "C:\\x.rtf");
//   ui.PressKey(dlg, VK_ESCAPE);                        // through the dialog manager
//   EXPECT_EQ(ui.Join(), IDCANCEL);
//   EXPECT_EQ(boxes.Count(), 1u);
//
// Clicks whose handler opens a modal window of its own (a real message box, a nested
// dialog) use ClickAsync, then wait for that window.
#include <windows.h>
#include <commctrl.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace UiDriver {

// The bound of every wait unless a call names its own.
constexpr DWORD kDefaultWaitMs = 15000;

struct Timeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------
// The dialog's thread.
class UiThread {
 public:
  // Starts `body` (typically: construct a dialog, return its DoModal()) on a new thread.
  explicit UiThread(std::function<INT_PTR()> body);
  // Closes what the body left open (cancels its dialogs) and joins, bounded; a thread
  // that still does not end is reported on stderr and abandoned.
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  DWORD Id() const noexcept { return m_threadId; }
  bool Finished() const;
  // Waits for the body to return and gives its result; rethrows what the body threw.
  INT_PTR Join(DWORD timeoutMs = kDefaultWaitMs);

  // Runs `fn` on the dialog's thread (it is pumping messages in its modal loop) and
  // returns when it has run; rethrows what `fn` threw.
  void Invoke(const std::function<void()>& fn, DWORD timeoutMs = kDefaultWaitMs);

  // Keyboard input as the dialog's message loop would see it: the message goes through
  // the dialog manager of `target`'s top-level window (Tab, arrows, Enter for the default
  // button, Escape for Cancel), then to `target`; GetKeyState shows the modifiers while
  // it is handled. `target` is the window with the focus for the key (use Focus first),
  // or the dialog itself for the focused control.
  enum Modifiers : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
  void PressKey(HWND target, WORD virtualKey, unsigned modifiers = kNone);
  // Moves the keyboard focus to a control of its dialog, as the dialog manager does.
  void Focus(HWND control);
  // The window with the keyboard focus on the dialog's thread.
  HWND Focused() const;

 private:
  static LRESULT CALLBACK InvokeProc(HWND, UINT, WPARAM, LPARAM);

  std::function<INT_PTR()> m_body;
  std::thread m_thread;
  DWORD m_threadId = 0;
  HWND m_invoker = nullptr;  // message-only window on the dialog's thread
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_started = false;
  bool m_finished = false;
  INT_PTR m_result = 0;
  std::exception_ptr m_error;
};

// ---------------------------------------------------------------------------------------
// Finding windows (visible top-level windows of this process).
struct WindowQuery {
  std::string className;  // empty: any
  std::string caption;    // empty: any
  DWORD threadId = 0;     // 0: any thread
};
HWND FindWindowNow(const WindowQuery& query);
HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs = kDefaultWaitMs);
// A dialog (class "#32770") with this caption.
HWND WaitForDialog(DWORD threadId, const std::string& caption, DWORD timeoutMs = kDefaultWaitMs);
// The control `id` of `parent`, once it exists.
HWND WaitForControl(HWND parent, int id, DWORD timeoutMs = kDefaultWaitMs);
// Waits until `condition` holds (checked every few milliseconds); `what` names it in the Timeout.
void WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD timeoutMs = kDefaultWaitMs);
// Waits until the window is gone.
void WaitForClose(HWND window, DWORD timeoutMs = kDefaultWaitMs);

// ---------------------------------------------------------------------------------------
// Acting. All of them return once the dialog has handled the action.
// Clicks button `id` (BM_CLICK: push, check box and radio buttons behave as for a user);
// throws std::logic_error when the button is disabled or hidden.
void Click(HWND dialog, int id, DWORD timeoutMs = kDefaultWaitMs);
// The same, returning at once (for handlers that open a modal window).
void ClickAsync(HWND dialog, int id);
// Selects (TVGN_CARET) a tree item; the dialog sees TVN_SELCHANGING/TVN_SELCHANGED.
void SelectTreeItem(HWND tree, HTREEITEM item, DWORD timeoutMs = kDefaultWaitMs);
void ExpandTreeItem(HWND tree, HTREEITEM item, DWORD timeoutMs = kDefaultWaitMs);
// The item reached by texts from the root ({"Store", "Inbox"}), expanding on the way; null if none.
HTREEITEM FindTreeItem(HWND tree, const std::vector<std::string>& path, DWORD timeoutMs = kDefaultWaitMs);
// Selects and focuses list item `index` (-1 clears the selection); the dialog sees LVN_ITEMCHANGED.
void SelectListItem(HWND list, int index, DWORD timeoutMs = kDefaultWaitMs);
// Sends any message to a window of the dialog, bounded.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0, DWORD timeoutMs = kDefaultWaitMs);

// ---------------------------------------------------------------------------------------
// Reading.
std::string Text(HWND window);
std::string ControlText(HWND dialog, int id);
bool Exists(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
bool IsVisible(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
std::string ClassName(HWND window);
// The rich edit control's text (paragraphs end with "\r") and its content as RTF.
std::string RichEditText(HWND richEdit);
std::string RichEditRtf(HWND richEdit);
// Embedded objects in the rich edit control (asked on its own thread).
int RichEditObjectCount(UiThread& ui, HWND richEdit);
// List view: item count, the text of a cell, the selected item (-1: none).
int ListCount(HWND list);
std::string ListText(HWND list, int item, int column);
int ListSelection(HWND list);
std::string TreeItemText(HWND tree, HTREEITEM item);
// A text-only item under `parent` (last among its siblings).
HTREEITEM InsertTreeItem(HWND tree, const char* text, HTREEITEM parent = TVI_ROOT);
HTREEITEM TreeSelection(HWND tree);

// What a dialog is made of, in creation (tab) order.
struct ControlInfo {
  HWND hwnd;
  int id;
  std::string className;
  std::string text;
  DWORD style;
  DWORD exStyle;
  RECT rect;  // in the dialog's client coordinates
};
std::vector<ControlInfo> Controls(HWND dialog);
// A rectangle in dialog units of `dialog`, converted to its client pixels.
RECT DialogUnitsToPixels(HWND dialog, int x, int y, int width, int height);
// The face name and point size of a window's font.
struct FontInfo {
  std::string face;
  int points;
};
FontInfo Font(HWND window);

// ---------------------------------------------------------------------------------------
// Message boxes. A box is recorded with what the user would see and answered with the
// next queued answer, or else with its default button.
struct BoxRecord {
  HWND owner = nullptr;
  std::string caption;
  std::string text;
  UINT flags = 0;            // MB_* flags (seam boxes; 0 for watched windows)
  std::vector<int> buttons;  // button ids offered (IDOK, IDYES...)
  int answer = 0;            // the button pressed
};

class BoxLog {
 public:
  void QueueAnswer(int button);
  std::vector<BoxRecord> Boxes() const;
  size_t Count() const;
  // Waits until at least `count` boxes were recorded and returns the last of them.
  BoxRecord WaitForBox(size_t count, DWORD timeoutMs = kDefaultWaitMs) const;

 protected:
  int Record(BoxRecord record, int defaultAnswer);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<BoxRecord> m_boxes;
  std::vector<int> m_answers;
};

// Every box of the code linked into the test program (Platform::ShowMessageBox); one at a time.
class MessageBoxRecorder : public BoxLog {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

 private:
  static int Handler(HWND owner, const char* text, const char* caption, UINT flags);
  void* m_previous;
};

// Real message-box windows of this process (boxes that do not go through the seam, for
// example those of a DLL loaded with its own copy of it), closed by pressing a button.
class MessageBoxWatcher : public BoxLog {
 public:
  MessageBoxWatcher();
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

 private:
  void Run();
  void Handle(HWND box);

  HANDLE m_stop;
  std::vector<HWND> m_handled;
  std::thread m_thread;
};

// True when `window` is a message box (a "#32770" dialog with the box's text control).
bool IsMessageBox(HWND window);

}  // namespace UiDriver
