#include "uidriver/UiDriver.h"

#include <objbase.h>
#include <ole2.h>
#include <richedit.h>
#include <richole.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/MessageBox.h"

namespace UiDriver {
namespace {

constexpr UINT kInvokeMessage = WM_APP + 0x3A1;
constexpr DWORD kPollMs = 10;
constexpr char kInvokerClass[] = "HalvernUiDriverInvoker";

std::string Describe(const WindowQuery& q) {
  std::string text = "a window";
  if (!q.className.empty()) text += " of class \"" + q.className + "\"";
  if (!q.caption.empty()) text += " with caption \"" + q.caption + "\"";
  return text;
}

std::string WindowTextOf(HWND window) {
  char buffer[4096] = {};
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutA(window, WM_GETTEXT, sizeof(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                             kDefaultWaitMs, &copied))
    throw Timeout("the window did not answer WM_GETTEXT within the bound");
  return std::string(buffer, copied);
}

struct InvokeRequest {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void PumpPendingKeyMessages(HWND root) {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    if (!root || !::IsDialogMessageA(root, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
UiThread::UiThread(std::function<INT_PTR()> body) : m_body(std::move(body)) {
  m_thread = std::thread([this] {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &UiThread::InvokeProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kInvokerClass;
    ::RegisterClassA(&wc);  // fails harmlessly when registered already
    HWND invoker = ::CreateWindowExA(0, kInvokerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleA(nullptr), nullptr);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_threadId = ::GetCurrentThreadId();
      m_invoker = invoker;
      m_started = true;
    }
    m_changed.notify_all();
    INT_PTR result = 0;
    std::exception_ptr error;
    try {
      result = m_body();
    } catch (...) {
      error = std::current_exception();
    }
    if (invoker) ::DestroyWindow(invoker);
    ::CoUninitialize();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_result = result;
      m_error = error;
      m_finished = true;
      m_invoker = nullptr;
    }
    m_changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_started; });
}

UiThread::~UiThread() {
  for (int round = 0; round < 3 && !Finished(); ++round) {
    // Cancel every window the body left on its thread, innermost (enabled) first.
    ::EnumThreadWindows(
        m_threadId, [](HWND window, LPARAM) __attribute__((stdcall))->BOOL {
          if (::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
            if (IsMessageBox(window) || ClassName(window) == "#32770")
              ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
            else
              ::PostMessageA(window, WM_CLOSE, 0, 0);
          }
          return TRUE;
        },
        0);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(3000), [this] { return m_finished; });
  }
  if (Finished()) {
    m_thread.join();
  } else {
    std::fprintf(stderr, "UiDriver: the dialog thread did not end; abandoned\n");
    m_thread.detach();
  }
}

bool UiThread::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

INT_PTR UiThread::Join(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
    throw Timeout("the dialog did not end within " + std::to_string(timeoutMs) + " ms");
  if (m_error) std::rethrow_exception(m_error);
  return m_result;
}

LRESULT CALLBACK UiThread::InvokeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kInvokeMessage) return ::DefWindowProcA(window, message, wParam, lParam);
  auto* request = reinterpret_cast<InvokeRequest*>(lParam);
  try {
    (*request->fn)();
  } catch (...) {
    request->error = std::current_exception();
  }
  return 1;
}

void UiThread::Invoke(const std::function<void()>& fn, DWORD timeoutMs) {
  HWND invoker = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    invoker = m_invoker;
  }
  if (!invoker) throw std::logic_error("UiThread::Invoke: the dialog thread has ended");
  InvokeRequest request{&fn, nullptr};
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutA(invoker, kInvokeMessage, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, timeoutMs,
                             &answer))
    throw Timeout("the dialog thread did not run the request within " + std::to_string(timeoutMs) + " ms");
  if (request.error) std::rethrow_exception(request.error);
}

void UiThread::PressKey(HWND target, WORD virtualKey, unsigned modifiers) {
  Invoke([&] {
    BYTE saved[256];
    ::GetKeyboardState(saved);
    BYTE state[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(state));
    auto down = [&](int vk, bool on) { state[vk] = on ? 0x80 : 0; };
    down(VK_SHIFT, modifiers & kShift);
    down(VK_LSHIFT, modifiers & kShift);
    down(VK_CONTROL, modifiers & kCtrl);
    down(VK_LCONTROL, modifiers & kCtrl);
    down(VK_MENU, modifiers & kAlt);
    down(VK_LMENU, modifiers & kAlt);
    state[virtualKey] = 0x80;
    ::SetKeyboardState(state);

    HWND root = ::GetAncestor(target, GA_ROOT);
    HWND focus = ::GetFocus();
    HWND receiver = (target == root && focus && ::GetAncestor(focus, GA_ROOT) == root) ? focus : target;
    const UINT scan = ::MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    const UINT downMessage = (modifiers & kAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT upMessage = (modifiers & kAlt) ? WM_SYSKEYUP : WM_KEYUP;
    MSG msg{receiver,
            downMessage,
            virtualKey,
            static_cast<LPARAM>(1 | (scan << 16) | ((modifiers & kAlt) ? 1u << 29 : 0)),
            static_cast<DWORD>(::GetMessageTime()),
            {}};
    if (!root || !::IsDialogMessageA(root, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    PumpPendingKeyMessages(root);

    state[virtualKey] = 0;
    ::SetKeyboardState(state);
    if (::IsWindow(receiver)) {
      msg = MSG{receiver,
                upMessage,
                virtualKey,
                static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)),
                static_cast<DWORD>(::GetMessageTime()),
                {}};
      if (!root || !::IsWindow(root) || !::IsDialogMessageA(root, &msg)) ::DispatchMessageA(&msg);
      PumpPendingKeyMessages(::IsWindow(root) ? root : nullptr);
    }
    ::SetKeyboardState(saved);
  });
}

void UiThread::Focus(HWND control) {
  Invoke([&] {
    HWND root = ::GetAncestor(control, GA_ROOT);
    if (root && root != control)
      ::SendMessageA(root, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    else
      ::SetFocus(control);
  });
}

HWND UiThread::Focused() const {
  GUITHREADINFO info{sizeof(info)};
  return ::GetGUIThreadInfo(m_threadId, &info) ? info.hwndFocus : nullptr;
}

// ---------------------------------------------------------------------------------------
std::string ClassName(HWND window) {
  char name[256] = {};
  const int length = ::GetClassNameA(window, name, sizeof(name));
  return std::string(name, length > 0 ? static_cast<size_t>(length) : 0);
}

HWND FindWindowNow(const WindowQuery& query) {
  struct Search {
    const WindowQuery* query;
    HWND found;
  } search{&query, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) __attribute__((stdcall))->BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        const DWORD thread = ::GetWindowThreadProcessId(window, &process);
        if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
        if (s->query->threadId && thread != s->query->threadId) return TRUE;
        if (!s->query->className.empty() && ClassName(window) != s->query->className) return TRUE;
        if (!s->query->caption.empty()) {
          char caption[1024] = {};
          ::GetWindowTextA(window, caption, sizeof(caption));  // top-level windows of our process
          if (s->query->caption != caption) return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (::GetTickCount64() >= deadline)
      throw Timeout(what + " did not happen within " + std::to_string(timeoutMs) + " ms");
    ::Sleep(kPollMs);
  }
}

HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindWindowNow(query)) != nullptr; }, Describe(query) + " appearing", timeoutMs);
  return found;
}

HWND WaitForDialog(DWORD threadId, const std::string& caption, DWORD timeoutMs) {
  return WaitForWindow({"#32770", caption, threadId}, timeoutMs);
}

HWND WaitForControl(HWND parent, int id, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = ::GetDlgItem(parent, id)) != nullptr; },
            "control " + std::to_string(id) + " appearing", timeoutMs);
  return found;
}

void WaitForClose(HWND window, DWORD timeoutMs) {
  WaitUntil([&] { return !::IsWindow(window); }, "the window closing", timeoutMs);
}

// ---------------------------------------------------------------------------------------
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result))
    throw Timeout("message 0x" + std::to_string(message) + " to a " + ClassName(window) +
                  " window was not handled within " + std::to_string(timeoutMs) +
                  " ms (a modal window may have opened: use the Async form)");
  return static_cast<LRESULT>(result);
}

namespace {
HWND ButtonOf(HWND dialog, int id) {
  HWND button = ::GetDlgItem(dialog, id);
  if (!button) throw std::logic_error("no control " + std::to_string(id) + " in the dialog");
  if (!::IsWindowEnabled(button)) throw std::logic_error("button " + std::to_string(id) + " is disabled");
  if (!::IsWindowVisible(button)) throw std::logic_error("button " + std::to_string(id) + " is hidden");
  return button;
}
}  // namespace

void Click(HWND dialog, int id, DWORD timeoutMs) { Send(ButtonOf(dialog, id), BM_CLICK, 0, 0, timeoutMs); }

void ClickAsync(HWND dialog, int id) { ::PostMessageA(ButtonOf(dialog, id), BM_CLICK, 0, 0); }

void SelectTreeItem(HWND tree, HTREEITEM item, DWORD timeoutMs) {
  Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), timeoutMs);
}

void ExpandTreeItem(HWND tree, HTREEITEM item, DWORD timeoutMs) {
  Send(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), timeoutMs);
}

std::string TreeItemText(HWND tree, HTREEITEM item) {
  char buffer[1024] = {};
  TVITEMA tvi{};
  tvi.mask = TVIF_TEXT | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.pszText = buffer;
  tvi.cchTextMax = sizeof(buffer);
  Send(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tvi));
  return buffer;
}

HTREEITEM InsertTreeItem(HWND tree, const char* text, HTREEITEM parent) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>(text ? text : "");
  return reinterpret_cast<HTREEITEM>(Send(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

HTREEITEM TreeSelection(HWND tree) { return reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)); }

HTREEITEM FindTreeItem(HWND tree, const std::vector<std::string>& path, DWORD timeoutMs) {
  HTREEITEM parent = nullptr;
  for (const std::string& text : path) {
    if (parent) ExpandTreeItem(tree, parent, timeoutMs);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(
        Send(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent), timeoutMs));
    while (item && TreeItemText(tree, item) != text)
      item = reinterpret_cast<HTREEITEM>(
          Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item), timeoutMs));
    if (!item) return nullptr;
    parent = item;
  }
  return parent;
}

void SelectListItem(HWND list, int index, DWORD timeoutMs) {
  LVITEMA lvi{};
  lvi.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (index < 0) {
    Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&lvi), timeoutMs);
    return;
  }
  lvi.state = LVIS_SELECTED | LVIS_FOCUSED;
  Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&lvi), timeoutMs);
}

// ---------------------------------------------------------------------------------------
std::string Text(HWND window) { return WindowTextOf(window); }

namespace {
HWND ItemOf(HWND dialog, int id) {
  HWND item = ::GetDlgItem(dialog, id);
  if (!item) throw std::logic_error("no control " + std::to_string(id) + " in the dialog");
  return item;
}
}  // namespace

std::string ControlText(HWND dialog, int id) { return WindowTextOf(ItemOf(dialog, id)); }
bool Exists(HWND dialog, int id) { return ::GetDlgItem(dialog, id) != nullptr; }
bool IsEnabled(HWND dialog, int id) { return ::IsWindowEnabled(ItemOf(dialog, id)) != FALSE; }
bool IsVisible(HWND dialog, int id) { return ::IsWindowVisible(ItemOf(dialog, id)) != FALSE; }
bool IsChecked(HWND dialog, int id) { return Send(ItemOf(dialog, id), BM_GETCHECK) == BST_CHECKED; }

std::string RichEditText(HWND richEdit) {
  GETTEXTLENGTHEX lengthQuery{GTL_NUMBYTES | GTL_PRECISE, CP_ACP};
  const LRESULT length = Send(richEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
  std::string buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  GETTEXTEX query{static_cast<DWORD>(buffer.size()), GT_DEFAULT, CP_ACP, nullptr, nullptr};
  const LRESULT copied =
      Send(richEdit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return buffer;
}

std::string RichEditRtf(HWND richEdit) {
  std::string out;
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&out);
  stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG * written) __attribute__((stdcall))->DWORD {
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    *written = size;
    return 0;
  };
  Send(richEdit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return out;
}

int RichEditObjectCount(UiThread& ui, HWND richEdit) {
  int count = -1;
  ui.Invoke([&] {
    IRichEditOle* ole = nullptr;
    ::SendMessageA(richEdit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    if (!ole) return;
    count = static_cast<int>(ole->GetObjectCount());
    ole->Release();
  });
  return count;
}

int ListCount(HWND list) { return static_cast<int>(Send(list, LVM_GETITEMCOUNT)); }

std::string ListText(HWND list, int item, int column) {
  char buffer[1024] = {};
  LVITEMA lvi{};
  lvi.iSubItem = column;
  lvi.pszText = buffer;
  lvi.cchTextMax = sizeof(buffer);
  Send(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi));
  return buffer;
}

int ListSelection(HWND list) {
  return static_cast<int>(Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::vector<ControlInfo> Controls(HWND dialog) {
  std::vector<ControlInfo> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ControlInfo info{};
    info.hwnd = child;
    info.id = static_cast<int>(static_cast<short>(::GetDlgCtrlID(child)));
    info.className = ClassName(child);
    info.text = WindowTextOf(child);
    info.style = static_cast<DWORD>(::GetWindowLongPtrA(child, GWL_STYLE));
    info.exStyle = static_cast<DWORD>(::GetWindowLongPtrA(child, GWL_EXSTYLE));
    ::GetWindowRect(child, &info.rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&info.rect), 2);
    controls.push_back(info);
  }
  return controls;
}

RECT DialogUnitsToPixels(HWND dialog, int x, int y, int width, int height) {
  RECT rect{x, y, x + width, y + height};
  ::MapDialogRect(dialog, &rect);
  return rect;
}

FontInfo Font(HWND window) {
  HFONT font = reinterpret_cast<HFONT>(Send(window, WM_GETFONT));
  LOGFONTA description{};
  if (!font || ::GetObjectA(font, sizeof(description), &description) != sizeof(description)) return {"", 0};
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  const int height = description.lfHeight < 0 ? -description.lfHeight : description.lfHeight;
  return {description.lfFaceName, ::MulDiv(height, 72, dpi)};
}

// ---------------------------------------------------------------------------------------
void BoxLog::QueueAnswer(int button) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back(button);
}

std::vector<BoxRecord> BoxLog::Boxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_boxes;
}

size_t BoxLog::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_boxes.size();
}

BoxRecord BoxLog::WaitForBox(size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_boxes.size() >= count; }))
    throw Timeout("message box number " + std::to_string(count) + " did not appear within " +
                  std::to_string(timeoutMs) + " ms");
  return m_boxes[count - 1];
}

int BoxLog::Record(BoxRecord record, int defaultAnswer) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_answers.empty()) {
      record.answer = m_answers.front();
      m_answers.erase(m_answers.begin());
    } else {
      record.answer = defaultAnswer;
    }
    m_boxes.push_back(record);
  }
  m_changed.notify_all();
  return record.answer;
}

namespace {
MessageBoxRecorder* g_recorder = nullptr;
std::mutex g_recorderMutex;

std::vector<int> ButtonsOf(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  if (g_recorder) throw std::logic_error("MessageBoxRecorder: one at a time");
  g_recorder = this;
  m_previous = reinterpret_cast<void*>(Platform::SetMessageBoxHandler(&MessageBoxRecorder::Handler));
}

MessageBoxRecorder::~MessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  Platform::SetMessageBoxHandler(reinterpret_cast<Platform::MessageBoxHandler>(m_previous));
  g_recorder = nullptr;
}

int MessageBoxRecorder::Handler(HWND owner, const char* text, const char* caption, UINT flags) {
  MessageBoxRecorder* recorder = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    recorder = g_recorder;
  }
  if (!recorder) return IDCANCEL;
  BoxRecord record;
  record.owner = owner;
  record.caption = caption ? caption : "Error";
  record.text = text ? text : "";
  record.flags = flags;
  record.buttons = ButtonsOf(flags);
  const size_t defaultIndex = (flags & MB_DEFMASK) / MB_DEFBUTTON2;
  const int defaultAnswer = record.buttons[std::min(defaultIndex, record.buttons.size() - 1)];
  return recorder->Record(std::move(record), defaultAnswer);
}

// ---------------------------------------------------------------------------------------
bool IsMessageBox(HWND window) {
  if (ClassName(window) != "#32770") return false;
  HWND text = ::GetDlgItem(window, 0xFFFF);
  return text && ClassName(text) == "Static";
}

MessageBoxWatcher::MessageBoxWatcher() : m_stop(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  m_thread = std::thread([this] { Run(); });
}

MessageBoxWatcher::~MessageBoxWatcher() {
  ::SetEvent(m_stop);
  m_thread.join();
  ::CloseHandle(m_stop);
}

void MessageBoxWatcher::Run() {
  while (::WaitForSingleObject(m_stop, kPollMs) == WAIT_TIMEOUT) {
    std::vector<HWND> boxes;
    ::EnumWindows(
        [](HWND window, LPARAM param) __attribute__((stdcall))->BOOL {
          DWORD process = 0;
          ::GetWindowThreadProcessId(window, &process);
          if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && IsMessageBox(window))
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    std::erase_if(m_handled, [](HWND h) { return !::IsWindow(h); });
    for (HWND box : boxes)
      if (std::find(m_handled.begin(), m_handled.end(), box) == m_handled.end()) Handle(box);
  }
}

void MessageBoxWatcher::Handle(HWND box) {
  m_handled.push_back(box);
  BoxRecord record;
  record.owner = ::GetWindow(box, GW_OWNER);
  try {
    record.caption = WindowTextOf(box);
    record.text = WindowTextOf(::GetDlgItem(box, 0xFFFF));
  } catch (const Timeout&) {
  }
  int defaultAnswer = 0;
  for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (ClassName(child) != "Button" || !::IsWindowVisible(child)) continue;
    record.buttons.push_back(::GetDlgCtrlID(child));
    // The default button is drawn as such.
    if ((::GetWindowLongPtrA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      defaultAnswer = ::GetDlgCtrlID(child);
  }
  DWORD_PTR defId = 0;
  if (!defaultAnswer && ::SendMessageTimeoutA(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 2000, &defId) &&
      HIWORD(defId) == DC_HASDEFID)
    defaultAnswer = LOWORD(defId);
  if (!defaultAnswer) defaultAnswer = record.buttons.empty() ? IDCANCEL : record.buttons.front();
  const int answer = Record(std::move(record), defaultAnswer);
  ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
}

}  // namespace UiDriver
