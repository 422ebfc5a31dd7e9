#pragma once
// Windows as the dialogs see them.
//
// CWindow is a window handle with methods; it owns nothing and copies freely.
// CHandleControl is the base of the control wrappers without messages of their own: it
// binds to a window by taking its handle, and the window's messages go straight to it.
// CWnd adds what a class needs to handle a window's messages: it subclasses an existing
// window (its window procedure is replaced and the previous one called for the default
// processing) and dispatches its messages through a message map of member functions. The
// object of a window is found in a table of the window's thread, the last hit first, so a
// message costs no window-property lookup. A CWnd never owns its window either: the
// dialog manager creates and destroys the windows; the subclass is removed when the window
// goes (WM_NCDESTROY) or when the object goes first. Where another subclass was put on
// top of ours meanwhile, ours stays in the chain and only passes the messages on.
// A party that restores a window procedure it saved before ours was installed (a
// comctl32 subclass beneath ours that is removed does so) unhooks ours: the object then
// gets no more messages, not even WM_NCDESTROY, and is no longer found for the window;
// its UnsubclassWindow or destructor still clears its entry, and a later SubclassWindow
// on that handle installs ours afresh.
// A CWnd is bound on its window's thread; an object that goes on another thread has the
// window's thread unbind it first. Otherwise UnsubclassWindow sends the window's thread
// a message and waits for it, so that thread must be pumping messages; a window that is
// gone by then leaves its entry to that thread's next SubclassWindow of the handle.
//
// Message maps. A class that handles messages declares
//
//   static const Platform::MessageMap* GetThisMessageMap();
//   const Platform::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
//
// and defines the table next to its handlers:
//
//   const Platform::MessageMap* CMyDlg::GetThisMessageMap() {
//     static const Platform::MessageEntry entries[] = {
//         Platform::OnCommand<&CMyDlg::OnBnClickedOK>(IDOK),             // void ()
//         Platform::OnNotify<&CMyDlg::OnTreeSelChanged>(109, TVN_SELCHANGED),  // void (NMHDR*, LRESULT*)
//         Platform::OnMessage<&CMyDlg::OnLoadingDone>(WM_APP + 0x7B),    // LRESULT (WPARAM, LPARAM), void ()
//     };                                                               // or int (CREATESTRUCT*)
//     static const Platform::MessageMap map{CDialog::GetThisMessageMap(), entries};
//     return &map;
//   }
//
// A control class handles the notifications it sends to its parent with
// OnReflectNotify<&X::F>(code): the parent offers every WM_NOTIFY and WM_COMMAND of a
// child to the child's object first. A reflected handler of type void (...) consumes the
// notification; one that returns BOOL/bool consumes it only when it returns true (the
// parent's own map sees it otherwise).
//
// Nothing leaves a window procedure: an exception from a handler ends in
// OnUnhandledException and the message gets a neutral result.
#include <windows.h>

#include <span>
#include <type_traits>

#include "platform/String.h"

class CWnd;

namespace Platform {

enum class EntryKind { Message, Command, Notify, ReflectNotify };

struct MessageEntry {
  EntryKind kind;
  UINT message;  // the message (kind Message)
  UINT code;     // notification code (Command, Notify, ReflectNotify)
  UINT id;       // control id (Command, Notify)
  // Runs the handler; returns false when a reflected handler declines the notification.
  bool (*invoke)(CWnd& self, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct MessageMap {
  const MessageMap* base;
  std::span<const MessageEntry> entries;
};

namespace Detail {
template <class M>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
};
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...) noexcept> : MemberOf<R (C::*)(A...)> {};

struct SubclassDispatch;

template <auto Handler>
using ClassOf = typename MemberOf<decltype(Handler)>::Class;

template <auto Handler>
bool InvokeNotify(CWnd& self, WPARAM, LPARAM lParam, LRESULT* result) {
  auto& object = static_cast<ClassOf<Handler>&>(self);
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if constexpr (std::is_void_v<typename MemberOf<decltype(Handler)>::Result>) {
    (object.*Handler)(header, result);
    return true;
  } else {
    return static_cast<bool>((object.*Handler)(header, result));
  }
}

template <auto Handler>
bool InvokeCommand(CWnd& self, WPARAM, LPARAM, LRESULT* result) {
  auto& object = static_cast<ClassOf<Handler>&>(self);
  *result = 0;
  if constexpr (std::is_void_v<typename MemberOf<decltype(Handler)>::Result>) {
    (object.*Handler)();
    return true;
  } else {
    return static_cast<bool>((object.*Handler)());
  }
}
}  // namespace Detail

// A message of the window itself.
template <auto Handler>
constexpr MessageEntry OnMessage(UINT message) {
  return {EntryKind::Message, message, 0, 0, [](CWnd& self, WPARAM wParam, LPARAM lParam, LRESULT* result) {
            auto& object = static_cast<Detail::ClassOf<Handler>&>(self);
            using H = decltype(Handler);
            if constexpr (std::is_invocable_v<H, decltype(object), WPARAM, LPARAM>) {
              *result = (object.*Handler)(wParam, lParam);
            } else if constexpr (std::is_invocable_v<H, decltype(object), CREATESTRUCTA*>) {
              *result = (object.*Handler)(reinterpret_cast<CREATESTRUCTA*>(lParam));
            } else {
              (object.*Handler)();
              *result = 0;
            }
            return true;
          }};
}

// WM_COMMAND from control `id` with notification `code` (BN_CLICKED by default).
template <auto Handler>
constexpr MessageEntry OnCommand(UINT id, UINT code = BN_CLICKED) {
  return {EntryKind::Command, WM_COMMAND, code, id, &Detail::InvokeCommand<Handler>};
}

// WM_NOTIFY from control `id` with notification `code`.
template <auto Handler>
constexpr MessageEntry OnNotify(UINT id, UINT code) {
  return {EntryKind::Notify, WM_NOTIFY, code, id, &Detail::InvokeNotify<Handler>};
}

// A notification that this control sent to its parent, handled by the control.
template <auto Handler>
constexpr MessageEntry OnReflectNotify(UINT code) {
  return {EntryKind::ReflectNotify, WM_NOTIFY, code, 0, &Detail::InvokeNotify<Handler>};
}

}  // namespace Platform

class CWindow {
 public:
  CWindow(HWND hwnd = nullptr) noexcept : m_hWnd(hwnd) {}  // NOLINT: a handle with methods

  operator HWND() const noexcept { return m_hWnd; }  // NOLINT
  BOOL IsWindow() const noexcept { return ::IsWindow(m_hWnd); }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
  }

  CWindow GetDlgItem(int id) const noexcept { return ::GetDlgItem(m_hWnd, id); }

  BOOL SetWindowText(const char* text) const noexcept { return ::SetWindowTextA(m_hWnd, text ? text : ""); }

  BOOL EnableWindow(BOOL enable = TRUE) const noexcept { return ::EnableWindow(m_hWnd, enable); }
  BOOL ShowWindow(int command) const noexcept { return ::ShowWindow(m_hWnd, command); }
  BOOL DestroyWindow() noexcept { return ::DestroyWindow(m_hWnd); }

  BOOL GetClientRect(RECT* rect) const noexcept { return ::GetClientRect(m_hWnd, rect); }
  // Centres the window over `over` (the owner when null), kept on the work area.
  BOOL CenterWindow(HWND over = nullptr) const noexcept;

  HFONT GetFont() const noexcept { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

  HWND m_hWnd = nullptr;
};

// A control wrapper that holds its window's handle only. The binding calls are named as
// CWnd's, so that a dialog binds either kind of control the same way.
class CHandleControl : public CWindow {
 public:
  // Takes the handle; FALSE when `hwnd` is not a window.
  BOOL SubclassWindow(HWND hwnd) noexcept {
    if (!::IsWindow(hwnd)) return FALSE;
    m_hWnd = hwnd;
    return TRUE;
  }
  // Gives the handle back.
  HWND UnsubclassWindow() noexcept {
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return hwnd;
  }
};

class CWnd : public CWindow {
 public:
  CWnd() noexcept = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Binds the object to an existing window of this thread: PreSubclassWindow, then the
  // subclass. Fails (FALSE) when the object or the window is bound already, the window is
  // not one or belongs to another thread. An exception from PreSubclassWindow leaves the
  // object unbound and propagates.
  BOOL SubclassWindow(HWND hwnd);
  // Removes the subclass and returns the window; the window itself stays.
  HWND UnsubclassWindow() noexcept;

  // The object bound to a window of this thread through SubclassWindow, or null.
  static CWnd* FromHandlePermanent(HWND hwnd) noexcept;

  static const Platform::MessageMap* GetThisMessageMap();
  virtual const Platform::MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

 protected:
  virtual void PreSubclassWindow() {}
  // Dispatches one message: reflected child notifications first, then the message map,
  // then the default processing.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Offered every WM_COMMAND/WM_NOTIFY that this control sent to its parent; true when
  // the control handled it (the parent then returns *result).
  virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A handler raised an exception while processing `message` (the exception is active).
  virtual void OnUnhandledException(UINT message) noexcept {}
  // The window has gone; the object is unbound.
  virtual void PostNcDestroy() {}

  // The processing the window would have had without this object, for the message being handled.
  LRESULT Default();

  // Looks up `message` in the message map chain (own entries, not reflected ones).
  bool DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  friend struct Platform::Detail::SubclassDispatch;

  DWORD m_thread = 0;                // the thread that bound the object, whose table holds it
  WNDPROC m_previousProc = nullptr;  // the window procedure ours replaced
  bool m_unicode = false;            // the window's procedures take the wide messages
  bool m_subclassed = false;
};
