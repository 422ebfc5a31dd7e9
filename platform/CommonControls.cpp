#include "platform/CommonControls.h"

#include <commctrl.h>

namespace Platform {
namespace {

// riched20.dll is loaded on first use and pinned: its window class must outlive every
// dialog of the process, and freeing a library while the loader lock is held (at our
// own unload) is not allowed.
bool LoadRichEdit() noexcept {
  static const bool loaded = [] {
    HMODULE module = ::LoadLibraryA("riched20.dll");
    if (!module) return false;
    HMODULE pinned = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(module), &pinned);
    ::FreeLibrary(module);  // the pin keeps it; our own reference is given back
    return true;
  }();
  return loaded;
}

}  // namespace

bool EnsureDialogControls() noexcept {
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS |
                                              ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&init);
  return LoadRichEdit();
}

}  // namespace Platform
