#pragma once
// A visible window's drawing suspended for a bulk change and drawn once after it.
// WM_SETREDRAW alone does not do it for a control that handles the message without
// passing it on (Wine's list and tree views): such a control still updates its scroll
// bars on the screen for every change. The default handling of the message also takes
// the visible bit away, so that nothing is drawn or measured on the screen meanwhile.
//
//   {
//     Platform::CDrawingPause quiet(list);  // nothing for a hidden window
//     ...many changes...
//   }                                       // visible again, drawn once
#include <windows.h>

namespace Platform {

// Suspends the drawing of a visible window; false, with nothing done, for a hidden one
// (resuming would show it).
inline bool SuspendDrawing(HWND window) noexcept {
  if (!window || !::IsWindowVisible(window)) return false;
  ::SendMessageA(window, WM_SETREDRAW, FALSE, 0);
  ::DefWindowProcA(window, WM_SETREDRAW, FALSE, 0);
  return true;
}

// Resumes the drawing SuspendDrawing suspended (visible bit first, so that the control
// measures itself on the screen) and has the whole window drawn again.
inline void ResumeDrawing(HWND window) noexcept {
  ::DefWindowProcA(window, WM_SETREDRAW, TRUE, 0);
  ::SendMessageA(window, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(window, nullptr, TRUE);
}

// Drawing suspended for one scope.
class CDrawingPause {
 public:
  explicit CDrawingPause(HWND window) noexcept : m_window(SuspendDrawing(window) ? window : nullptr) {}
  ~CDrawingPause() {
    if (m_window) ResumeDrawing(m_window);
  }
  CDrawingPause(const CDrawingPause&) = delete;
  CDrawingPause& operator=(const CDrawingPause&) = delete;

 private:
  HWND m_window;
};

}  // namespace Platform
