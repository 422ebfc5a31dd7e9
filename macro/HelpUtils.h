#pragma once
// The help file beside the host add-in's DLL, opened through HTML Help.
#include <windows.h>

#include "platform/String.h"

namespace Utils {

// The folder of the host add-in's registered DLL plus the help file name; empty when
// it cannot be built.
CStringA GetHelpFilePath();

// HtmlHelpA's form. Tests put a handler of their own in its place (null: the system's);
// the previous handler is returned.
using HtmlHelpHandler = HWND(WINAPI*)(HWND owner, LPCSTR file, UINT command, DWORD_PTR data);
HtmlHelpHandler SetHtmlHelpHandler(HtmlHelpHandler handler) noexcept;

// The registered path of the HTML Help control (hhctrl.ocx), environment references expanded
// when it is stored as REG_EXPAND_SZ; empty when none is registered.
CStringA GetHtmlHelpControlPath();

// Opens the help at a topic; the help window's handle, or 0 without a help file.
INT_PTR ShowHelpContext(HWND owner, DWORD context) noexcept;

}  // namespace Utils
