#include "platform/Window.h"

#include <commctrl.h>

#include <vector>

namespace {
// Identifies our subclass among others a window may carry.
constexpr UINT_PTR kSubclassId = 0x48414C56;  // "HALV"

// The child that sent a WM_COMMAND/WM_NOTIFY, or null for menus, accelerators and the like.
HWND SenderOf(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_COMMAND) return reinterpret_cast<HWND>(lParam);
  if (message == WM_NOTIFY && lParam) return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
  return nullptr;
}

bool Matches(const Platform::MessageEntry& entry, UINT message, WPARAM wParam, LPARAM lParam, bool reflected) {
  using Platform::EntryKind;
  switch (entry.kind) {
    case EntryKind::Message:
      return !reflected && entry.message == message;
    case EntryKind::Command:
      return !reflected && message == WM_COMMAND && HIWORD(wParam) == entry.code && LOWORD(wParam) == entry.id;
    case EntryKind::Notify: {
      if (reflected || message != WM_NOTIFY || !lParam) return false;
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      return header->code == entry.code && header->idFrom == entry.id;
    }
    case EntryKind::ReflectCommand:
      return reflected && message == WM_COMMAND && HIWORD(wParam) == entry.code;
    case EntryKind::ReflectNotify:
      return reflected && message == WM_NOTIFY && lParam &&
             reinterpret_cast<const NMHDR*>(lParam)->code == entry.code;
  }
  return false;
}

bool Dispatch(const Platform::MessageMap* map, CWnd& self, UINT message, WPARAM wParam, LPARAM lParam,
              bool reflected, LRESULT* result) {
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
}  // namespace

CStringA CWindow::GetWindowText() const {
  const int length = ::GetWindowTextLengthA(m_hWnd);
  if (length <= 0) return CStringA();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  const int copied = ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
  return CStringA(buffer.data(), copied > 0 ? copied : 0);
}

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
  m_hWnd = hwnd;
  try {
    PreSubclassWindow();
  } catch (...) {
    m_hWnd = nullptr;
    throw;
  }
  if (!::SetWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
    m_hWnd = nullptr;
    return FALSE;
  }
  m_subclassed = true;
  return TRUE;
}

HWND CWnd::UnsubclassWindow() noexcept {
  HWND hwnd = m_hWnd;
  if (m_subclassed && hwnd) ::RemoveWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId);
  m_subclassed = false;
  m_hWnd = nullptr;
  return hwnd;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) noexcept {
  DWORD_PTR refData = 0;
  if (!hwnd || !::GetWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId, &refData)) return nullptr;
  return reinterpret_cast<CWnd*>(refData);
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
  return ::DefSubclassProc(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR refData) noexcept {
  auto* self = reinterpret_cast<CWnd*>(refData);
  if (message == WM_NCDESTROY) {
    // The subclass goes before the window does; the object is free again afterwards.
    ::RemoveWindowSubclass(hwnd, &CWnd::SubclassProc, kSubclassId);
    const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
    self->m_subclassed = false;
    self->m_hWnd = nullptr;
    try {
      self->PostNcDestroy();
    } catch (...) {
      self->OnUnhandledException(message);
    }
    return result;
  }
  const CurrentMessage previous = self->m_current;
  self->m_current = {message, wParam, lParam};
  LRESULT result = 0;
  try {
    result = self->WindowProc(message, wParam, lParam);
  } catch (...) {
    self->OnUnhandledException(message);
    // A paint that failed must not come back at once, forever.
    if (message == WM_PAINT) ::ValidateRect(hwnd, nullptr);
    result = 0;
  }
  self->m_current = previous;
  return result;
}
