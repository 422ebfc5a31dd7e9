#pragma once
// Every message box of the component goes through ShowMessageBox, so that tests can
// record what the user would have seen (caption, text, flags) instead of blocking.
#include <windows.h>

namespace Platform {

// Receives the box instead of the screen; returns the button the "user" pressed.
using MessageBoxHandler = int (*)(HWND owner, const char* text, const char* caption, UINT flags);

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT flags);

// Installs a handler (nullptr restores MessageBoxA); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace Platform
