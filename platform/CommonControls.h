#pragma once
// The window classes the dialogs are made of: the common controls (tree view, list view,
// progress bar, standard classes) and the rich edit control version 2 ("RichEdit20A").
#include <windows.h>

namespace Platform {

// Registers the common control classes for the calling context (so the activation
// context that is active decides between version 5 and 6) and loads riched20.dll once
// for the process; the dialogs call it before they create their windows. False when the
// rich edit library cannot be loaded.
bool EnsureDialogControls() noexcept;

}  // namespace Platform
