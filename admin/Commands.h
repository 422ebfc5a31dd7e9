#pragma once
// The admin tool's commands. Key paths and file paths are in the ANSI code page, as the
// component reads them; each command returns the process exit code (Console.h).
#include <windows.h>

#include <optional>
#include <string>

namespace Admin {

// The instance's values as the component reads them, and what GetText gives and why.
int Show(const std::string& keyPath);
// The text the host gets, through the registered component; optionally the BSTR's bytes.
int Text(const std::string& keyPath, const std::optional<std::wstring>& utf16File);
// Writes a file source or a message source as the settings dialog does on OK, checked.
// format: 1 RTF, 0 plain text, none: keep the instance's.
int SetFile(const std::string& keyPath, const std::string& path, std::optional<DWORD> format, bool check);
int SetMessage(const std::string& keyPath, const std::string& store, const std::string& folderPath,
               const std::string& subject, std::optional<DWORD> format, bool check);
// The profile's stores and folders (and messages) with their entry identifiers.
int List(bool withMessages);
// The instance's values as a .reg file in UTF-16, as the registry editor writes it, to the
// file or to standard output.
int Export(const std::string& keyPath, const std::optional<std::wstring>& file);
// The tool's version and the registered component's (from its file).
int Version();

}  // namespace Admin
