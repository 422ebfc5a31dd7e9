#include "standins/macrohost/HostOutput.h"

#include "standins/macrohost/HResultName.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

void WriteBytes(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done > 65536 ? 65536 : bytes.size() - done);
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

}  // namespace

// "hr=0x80004005 E_FAIL": the hex first (callers parse it), then the name when it is known.
void ReportResult(HRESULT hr) {
  char line[80];
  const char* name = HResultName(hr);
  snprintf(line, sizeof(line), "hr=0x%08lX%s%s\n", static_cast<unsigned long>(hr), name ? " " : "", name ? name : "");
  WriteBytes(GetStdHandle(STD_ERROR_HANDLE), line);
}

void WriteUtf8(const std::wstring& text) { WriteBytes(GetStdHandle(STD_OUTPUT_HANDLE), ToUtf8(text)); }

void WriteUtf8Line(const std::wstring& text) { WriteUtf8(text + L"\n"); }

bool WriteUtf16File(const std::wstring& path, BSTR text) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (text) out.write(reinterpret_cast<const char*>(text), static_cast<std::streamsize>(SysStringByteLen(text)));
  return static_cast<bool>(out);
}

bool ReadUtf8File(const std::wstring& path, std::wstring& text) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.clear();
  if (bytes.empty()) return true;
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  text.resize(static_cast<size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return true;
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with) {
  if (what.empty()) return text;
  for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
  return text;
}
