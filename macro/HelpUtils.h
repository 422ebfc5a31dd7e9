#pragma once
// The help file beside the host add-in's DLL, opened through HTML Help.
#include <windows.h>

#include "platform/String.h"

namespace Utils {

// The folder of the host add-in's registered DLL plus the help file name; empty when
// it cannot be built.
CStringA GetHelpFilePath();

// Opens the help at a topic; the help window's handle, or 0 without a help file.
INT_PTR ShowHelpContext(HWND owner, DWORD context) noexcept;

}  // namespace Utils
