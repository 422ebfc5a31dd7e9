#include "admin/Console.h"

#include <windows.h>

#include <cstdio>

#include "platform/Handles.h"

namespace Admin {
namespace {

// The tool's own lines end with "\n", which redirected output gets as CR LF; text passed on
// as it is (the host's text) keeps its own line ends.
void Write(DWORD which, const std::wstring& text, bool asItIs = false) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0, written = 0;
  if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  std::wstring lines;
  if (!asItIs) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) lines += L'\r';
      lines += text[i];
    }
  }
  const std::wstring& out = asItIs ? text : lines;
  const int size = static_cast<int>(out.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, out.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, out.data(), size, utf8.data(), bytes, nullptr, nullptr);
  // Past the C runtime, whose text mode would turn a CR LF of the text into CR CR LF.
  fflush(which == STD_ERROR_HANDLE ? stderr : stdout);
  WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

std::wstring WidenAnsi(const std::string& ansi) {
  if (ansi.empty()) return std::wstring();
  const int size = static_cast<int>(ansi.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), units);
  return wide;
}

bool NarrowAnsi(const std::wstring& wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  ansi.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), bytes, nullptr, nullptr);
  return WidenAnsi(ansi) == wide;
}

void Out(const std::string& ansi) { Write(STD_OUTPUT_HANDLE, WidenAnsi(ansi)); }
void OutWide(const std::wstring& text) { Write(STD_OUTPUT_HANDLE, text, true); }

int Fail(const std::string& ansi) {
  Write(STD_ERROR_HANDLE, L"halvern-admin: " + WidenAnsi(ansi) + L"\n");
  return kFailed;
}

void Warn(const std::string& ansi) { Write(STD_ERROR_HANDLE, L"halvern-admin: warning: " + WidenAnsi(ansi) + L"\n"); }

std::string SystemMessage(DWORD error) {
  char* words = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  std::string text = length && words ? std::string(words, length) : std::string();
  if (words) LocalFree(words);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return (text.empty() ? "system error" : text) + " (error " + std::to_string(error) + ")";
}

DWORD WriteWholeFile(const std::wstring& path, const void* data, size_t size) {
  const Platform::UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD written = 0;
  if (size && (!WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) || written != size))
    return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  return 0;
}

void OutUtf16File(const std::wstring& text) {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::wstring file = L"\xFEFF" + text;  // the byte-order mark of a UTF-16 registry file
  WriteFile(handle, file.data(), static_cast<DWORD>(file.size() * sizeof(wchar_t)), &written, nullptr);
}

}  // namespace Admin
