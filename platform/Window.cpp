#include "platform/Window.h"

#include <algorithm>
#include <vector>

namespace {
// The child that sent a WM_COMMAND/WM_NOTIFY, or null for menus, accelerators and the like.
HWND SenderOf(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_COMMAND) return reinterpret_cast<HWND>(lParam);
  if (message == WM_NOTIFY && lParam) return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
  return nullptr;
}

bool Matches(const Platform::MessageEntry& entry, UINT message, WPARAM wParam, LPARAM lParam, bool reflected) {
  using Platform::EntryKind;
  switch (entry.kind) {
    case EntryKind::Message: return !reflected && entry.message == message;
    case EntryKind::Command:
      return !reflected && message == WM_COMMAND && HIWORD(wParam) == entry.code && LOWORD(wParam) == entry.id;
    case EntryKind::Notify: {
      if (reflected || message != WM_NOTIFY || !lParam) return false;
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      return header->code == entry.code && header->idFrom == entry.id;
    }
    case EntryKind::ReflectNotify:
      return reflected && message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == entry.code;
  }
  return false;
}

bool Dispatch(const Platform::MessageMap* map, CWnd& self, UINT message, WPARAM wParam, LPARAM lParam, bool reflected,
              LRESULT* result) {
  for (; map; map = map->base) {
    for (const Platform::MessageEntry& entry : map->entries) {
      if (Matches(entry, message, wParam, lParam, reflected)) {
        *result = 0;
        if (entry.invoke(self, wParam, lParam, result)) return true;
      }
    }
  }
  return false;
}

// The subclassed windows of one thread: each window's object (null once the object has
// gone while another subclass on top keeps ours in the chain) and the procedure ours
// replaced. A handful of windows per dialog: a flat table, the last hit tried first.
struct SubclassEntry {
  HWND hwnd;
  WNDPROC previous;
  CWnd* object;
  bool unicode;
};

class SubclassTable {
 public:
  SubclassEntry* Find(HWND hwnd) noexcept {
    if (m_last < m_entries.size() && m_entries[m_last].hwnd == hwnd) return &m_entries[m_last];
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].hwnd == hwnd) {
        m_last = i;
        return &m_entries[i];
      }
    }
    return nullptr;
  }
  // Room for one more entry, so that Add cannot fail after the procedure is swapped.
  void Reserve() { m_entries.reserve(m_entries.size() + 1); }
  void Add(const SubclassEntry& entry) noexcept {
    m_entries.push_back(entry);
    m_last = m_entries.size() - 1;
  }
  void Remove(HWND hwnd) noexcept {
    std::erase_if(m_entries, [hwnd](const SubclassEntry& e) { return e.hwnd == hwnd; });
    m_last = 0;
  }
  bool Empty() const noexcept { return m_entries.empty(); }

 private:
  std::vector<SubclassEntry> m_entries;
  size_t m_last = 0;
};

// Created with the thread's first subclass, freed with its last.
thread_local SubclassTable* t_subclasses = nullptr;

SubclassEntry* FindSubclass(HWND hwnd) noexcept { return t_subclasses ? t_subclasses->Find(hwnd) : nullptr; }

void FreeTableIfEmpty() noexcept {
  if (t_subclasses && t_subclasses->Empty()) {
    delete t_subclasses;
    t_subclasses = nullptr;
  }
}

void RemoveSubclass(HWND hwnd) noexcept {
  if (t_subclasses) t_subclasses->Remove(hwnd);
  FreeTableIfEmpty();
}

// Asks a window's own thread to take an object out of its table: sent when the object
// goes on another thread while its window lives on.
UINT DetachMessage() noexcept {
  static const UINT message = ::RegisterWindowMessageW(L"Halvern.Platform.Unsubclass");
  return message;
}

// Asks whether our procedure is still in a window's chain: ours answers kInChain; a
// window whose chain lost ours (another party restored a procedure saved beneath ours)
// answers what its own procedure gives an unknown message.
UINT InChainMessage() noexcept {
  static const UINT message = ::RegisterWindowMessageW(L"Halvern.Platform.InChain");
  return message;
}
constexpr LRESULT kInChain = 0x48564E;

// The message an object is handling, on the stack of the window procedure: Default()
// finds the innermost one of its object, and nothing of the object is written when the
// message ends (a handler may have ended the object's life).
struct MessageFrame {
  const CWnd* self;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  const MessageFrame* outer;
};
thread_local const MessageFrame* t_innermost = nullptr;

class FrameScope {
 public:
  explicit FrameScope(const MessageFrame& frame) noexcept { t_innermost = &frame; }
  ~FrameScope() { t_innermost = m_outer; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  const MessageFrame* m_outer = t_innermost;
};

// Takes `object` out of the table of this thread (the window's): the window gets its
// procedure back, or, under another subclass, ours stays and passes the messages on.
void Detach(HWND hwnd, const CWnd* object) noexcept;

LRESULT CallPrevious(const SubclassEntry& entry, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  return entry.unicode ? ::CallWindowProcW(entry.previous, hwnd, message, wParam, lParam)
                       : ::CallWindowProcA(entry.previous, hwnd, message, wParam, lParam);
}
}  // namespace

namespace Platform::Detail {
// The window procedure of every subclassed window, in its narrow and its wide form (a
// window keeps the character set its procedures were installed with).
struct SubclassDispatch {
  template <bool Unicode>
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  static WNDPROC ProcOf(bool unicode) noexcept { return unicode ? &Proc<true> : &Proc<false>; }
  static WNDPROC Current(HWND hwnd, bool unicode) noexcept {
    return reinterpret_cast<WNDPROC>(unicode ? ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)
                                             : ::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  }
  static void Install(HWND hwnd, WNDPROC proc, bool unicode) noexcept {
    const auto value = reinterpret_cast<LONG_PTR>(proc);
    if (unicode)
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, value);
    else
      ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, value);
  }
  // Takes our procedure out of the window when it is the current one (another subclass
  // put on top since then keeps calling ours, which then only passes the messages on).
  static bool Uninstall(const SubclassEntry& entry) noexcept {
    if (Current(entry.hwnd, entry.unicode) != ProcOf(entry.unicode)) return false;
    Install(entry.hwnd, entry.previous, entry.unicode);
    return true;
  }
  // Whether our procedure still receives the window's messages, first hand or through
  // subclasses put on top of it.
  static bool InChain(HWND hwnd, bool unicode) noexcept {
    if (Current(hwnd, unicode) == ProcOf(unicode)) return true;
    return ::SendMessageW(hwnd, InChainMessage(), 0, 0) == kInChain;
  }
  static LRESULT Destroyed(SubclassEntry entry, HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept;
};

template <bool Unicode>
LRESULT CALLBACK SubclassDispatch::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  const SubclassEntry* found = FindSubclass(hwnd);
  if (!found) {
    // Not ours any more (the window's last messages after its table entry went).
    return Unicode ? ::DefWindowProcW(hwnd, message, wParam, lParam) : ::DefWindowProcA(hwnd, message, wParam, lParam);
  }
  const SubclassEntry entry = *found;  // the table may change while the message runs
  if (message == WM_NCDESTROY) return Destroyed(entry, hwnd, wParam, lParam);
  if (message == DetachMessage() && message) {
    Detach(hwnd, reinterpret_cast<const CWnd*>(lParam));
    return 0;
  }
  if (message == InChainMessage() && message) return kInChain;
  CWnd* self = entry.object;
  if (!self) return CallPrevious(entry, hwnd, message, wParam, lParam);
  const MessageFrame frame{self, message, wParam, lParam, t_innermost};
  FrameScope scope(frame);
  try {
    return self->WindowProc(message, wParam, lParam);
  } catch (...) {
    // The object is told only while it is still the window's: the handler may have
    // destroyed the window and the object with it.
    if (const SubclassEntry* now = FindSubclass(hwnd); now && now->object == self)
      self->OnUnhandledException(message);
    // A paint that failed must not come back at once, forever.
    if (message == WM_PAINT) ::ValidateRect(hwnd, nullptr);
    return 0;
  }
}

LRESULT SubclassDispatch::Destroyed(SubclassEntry entry, HWND hwnd, WPARAM wParam, LPARAM lParam) noexcept {
  // The subclass goes before the window does; the object is free again afterwards.
  Uninstall(entry);
  RemoveSubclass(hwnd);
  const LRESULT result = CallPrevious(entry, hwnd, WM_NCDESTROY, wParam, lParam);
  if (CWnd* self = entry.object) {
    self->m_subclassed = false;
    self->m_hWnd = nullptr;
    self->m_previousProc = nullptr;
    self->m_thread = 0;
    try {
      self->PostNcDestroy();
    } catch (...) {
      self->OnUnhandledException(WM_NCDESTROY);
    }
  }
  return result;
}
}  // namespace Platform::Detail

using Platform::Detail::SubclassDispatch;

namespace {
void Detach(HWND hwnd, const CWnd* object) noexcept {
  SubclassEntry* entry = FindSubclass(hwnd);
  if (!entry || entry->object != object) return;
  // A window that is gone (its WM_NCDESTROY did not reach ours) leaves no entry behind.
  if (!::IsWindow(hwnd) || SubclassDispatch::Uninstall(*entry))
    RemoveSubclass(hwnd);
  else
    entry->object = nullptr;  // another subclass on top still calls ours
}
}  // namespace


BOOL CWindow::CenterWindow(HWND over) const noexcept {
  if (!over) over = ::GetWindow(m_hWnd, GW_OWNER);
  RECT self{};
  if (!::GetWindowRect(m_hWnd, &self)) return FALSE;
  RECT area{};
  HMONITOR monitor = ::MonitorFromWindow(over ? over : m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{sizeof(info)};
  if (monitor && ::GetMonitorInfoA(monitor, &info)) {
    area = info.rcWork;
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT target = area;
  if (over && ::IsWindowVisible(over)) ::GetWindowRect(over, &target);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  int x = (target.left + target.right - width) / 2;
  int y = (target.top + target.bottom - height) / 2;
  if (x + width > area.right) x = area.right - width;
  if (y + height > area.bottom) y = area.bottom - height;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  // Child windows are positioned in their parent's client coordinates.
  if (::GetWindowLongPtrA(m_hWnd, GWL_STYLE) & WS_CHILD) {
    POINT origin{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &origin);
    x = origin.x;
    y = origin.y;
  }
  return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd::~CWnd() {
  // The object may go before its window (a control wrapper of a window that lives on).
  UnsubclassWindow();
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (m_hWnd || !::IsWindow(hwnd)) return FALSE;
  // The table is the thread's, and the window's messages run on the window's thread.
  if (::GetWindowThreadProcessId(hwnd, nullptr) != ::GetCurrentThreadId()) return FALSE;
  if (const SubclassEntry* entry = FindSubclass(hwnd)) {
    // An entry whose procedure left the window's chain (another party restored what it had
    // saved beneath ours, or the handle is a new window's) is stale: its object, if any,
    // is not this window's any more.
    if (!SubclassDispatch::InChain(hwnd, entry->unicode))
      RemoveSubclass(hwnd);
    else if (entry->object)
      return FALSE;
  }
  m_hWnd = hwnd;
  try {
    PreSubclassWindow();
  } catch (...) {
    m_hWnd = nullptr;
    throw;
  }
  if (SubclassEntry* entry = FindSubclass(hwnd)) {
    // Our procedure is still in the window's chain from an earlier object: it serves this one.
    if (entry->object) {
      m_hWnd = nullptr;
      return FALSE;
    }
    entry->object = this;
    m_thread = ::GetCurrentThreadId();
    m_previousProc = entry->previous;
    m_unicode = entry->unicode;
    m_subclassed = true;
    return TRUE;
  }
  try {
    if (!t_subclasses) t_subclasses = new SubclassTable;
    t_subclasses->Reserve();
  } catch (...) {
    FreeTableIfEmpty();
    m_hWnd = nullptr;
    return FALSE;
  }
  const bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
  const WNDPROC previous = SubclassDispatch::Current(hwnd, unicode);
  if (!previous) {
    FreeTableIfEmpty();
    m_hWnd = nullptr;
    return FALSE;
  }
  // In the table before the procedure is swapped: the first message finds its object.
  t_subclasses->Add({hwnd, previous, this, unicode});
  m_thread = ::GetCurrentThreadId();
  m_previousProc = previous;
  m_unicode = unicode;
  m_subclassed = true;
  SubclassDispatch::Install(hwnd, SubclassDispatch::ProcOf(unicode), unicode);
  return TRUE;
}

HWND CWnd::UnsubclassWindow() noexcept {
  HWND hwnd = m_hWnd;
  if (m_subclassed && hwnd) {
    // The thread that bound the object holds its entry, whether or not the window lives.
    if (m_thread == ::GetCurrentThreadId())
      Detach(hwnd, this);
    else if (::IsWindow(hwnd))
      ::SendMessageW(hwnd, DetachMessage(), 0, reinterpret_cast<LPARAM>(this));  // done before this returns
  }
  m_subclassed = false;
  m_thread = 0;
  m_hWnd = nullptr;
  m_previousProc = nullptr;
  return hwnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) noexcept {
  const SubclassEntry* entry = hwnd ? FindSubclass(hwnd) : nullptr;
  if (!entry || !entry->object) return nullptr;
  // An object whose procedure left the window's chain is not that window's any more.
  return SubclassDispatch::InChain(hwnd, entry->unicode) ? entry->object : nullptr;
}

const Platform::MessageMap* CWnd::GetThisMessageMap() {
  static const Platform::MessageMap map{nullptr, {}};
  return &map;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HWND sender = SenderOf(message, wParam, lParam); sender && sender != m_hWnd && ::GetParent(sender) == m_hWnd) {
    if (CWnd* child = FromHandlePermanent(sender); child && child->OnChildNotify(message, wParam, lParam, &result))
      return result;
  }
  if (DispatchMessageMap(message, wParam, lParam, &result)) return result;
  return Default();
}

bool CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return Dispatch(GetMessageMap(), *this, message, wParam, lParam, true, result);
}

bool CWnd::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return Dispatch(GetMessageMap(), *this, message, wParam, lParam, false, result);
}

LRESULT CWnd::Default() {
  const MessageFrame* frame = t_innermost;
  while (frame && frame->self != this) frame = frame->outer;
  if (!frame || !m_previousProc) return 0;
  return m_unicode ? ::CallWindowProcW(m_previousProc, m_hWnd, frame->message, frame->wParam, frame->lParam)
                   : ::CallWindowProcA(m_previousProc, m_hWnd, frame->message, frame->wParam, frame->lParam);
}
