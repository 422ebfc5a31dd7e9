#pragma once
// The file-open dialog: CFileDialog over the system's common dialog.
//
//   CFileDialog dialog(TRUE, "*.rtf", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "RTF Files (*.rtf)|*.rtf||");
//   dialog.m_ofn.lpstrInitialDir = folder;   // optional, kept by the caller
//   if (dialog.DoModal() == IDOK) path = dialog.GetPathName();
//
// The filter is given in the framework's form (description|pattern|...|, '|' separated);
// the default extension may be given with or without "*." ("*.rtf", ".rtf", "rtf"): the
// system wants it bare. Without a parent the dialog is owned by the thread's active window.
//
// Every file dialog goes through a seam: a handler installed with SetFileDialogHandler
// receives the prepared OPENFILENAMEA instead of the screen and answers for the user.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/String.h"

namespace Platform {
// Fills ofn.lpstrFile (ofn.nMaxFile characters) and returns true for "Open", false for "Cancel".
using FileDialogHandler = bool (*)(OPENFILENAMEA& ofn);
// Installs a handler (nullptr restores the system dialog); returns the previous one.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
}  // namespace Platform

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              HWND parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK when the user chose a file, IDCANCEL otherwise.
  INT_PTR DoModal();
  // The full path that was chosen.
  CStringA GetPathName() const;

  OPENFILENAMEA m_ofn;

 private:
  BOOL m_open;
  std::string m_filter;      // with NUL separators and a double NUL at the end
  std::string m_defaultExt;  // bare
  char m_file[MAX_PATH * 4];
};
