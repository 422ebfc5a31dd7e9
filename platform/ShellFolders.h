#pragma once
// The shell's per-user folders, through one seam so that tests can name the folder
// instead of the user's profile.
#include <windows.h>

#include <string>

namespace Platform {

// Fills `path` with the folder and returns S_OK, or returns the failure code.
using AppDataFolderHandler = HRESULT (*)(std::string& path);

// The current user's application data folder (SHGetFolderPath with CSIDL_APPDATA, no
// token, the current path), or what the installed handler answers.
HRESULT GetAppDataFolderPath(std::string& path) noexcept;

// Installs a handler (nullptr restores the shell); returns the previous one.
AppDataFolderHandler SetAppDataFolderHandler(AppDataFolderHandler handler) noexcept;

}  // namespace Platform
