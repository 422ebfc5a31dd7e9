#include "platform/FileDialog.h"

#include <cstring>

namespace Platform {
namespace {
FileDialogHandler g_fileDialogHandler = nullptr;
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  FileDialogHandler previous = g_fileDialogHandler;
  g_fileDialogHandler = handler;
  return previous;
}
}  // namespace Platform

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, HWND parent, DWORD, BOOL)
    : m_ofn{}, m_open(openFileDialog), m_file{} {
  if (filter && *filter) {
    m_filter = filter;
    for (char& c : m_filter)
      if (c == '|') c = '\0';
    m_filter.push_back('\0');
    m_filter.push_back('\0');
  }
  if (defaultExt) {
    const char* bare = defaultExt;
    if (bare[0] == '*') ++bare;
    if (bare[0] == '.') ++bare;
    m_defaultExt = bare;
  }
  if (fileName) std::strncpy(m_file, fileName, sizeof(m_file) - 1);

  m_ofn.lStructSize = sizeof(m_ofn);
  m_ofn.hwndOwner = parent;
  m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
  m_ofn.nFilterIndex = m_filter.empty() ? 0 : 1;
  m_ofn.lpstrFile = m_file;
  m_ofn.nMaxFile = sizeof(m_file);
  m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
  if (!m_ofn.hwndOwner) m_ofn.hwndOwner = ::GetActiveWindow();
  m_ofn.lpstrFile = m_file;
  m_ofn.nMaxFile = sizeof(m_file);
  bool chosen = false;
  if (Platform::FileDialogHandler handler = Platform::g_fileDialogHandler) {
    chosen = handler(m_ofn);
  } else {
    chosen = m_open ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
  }
  m_file[sizeof(m_file) - 1] = '\0';
  return chosen ? IDOK : IDCANCEL;
}

CStringA CFileDialog::GetPathName() const { return CStringA(m_file); }
