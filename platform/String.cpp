#include "platform/String.h"

#include <cstdio>
#include <vector>

#include "platform/AfxApp.h"

CStringA CStringA::FromWide(const wchar_t* s, int length, UINT codePage) {
  if (!s) return CStringA();
  if (length < 0) length = static_cast<int>(wcslen(s));
  if (length == 0) return CStringA();
  const int needed = WideCharToMultiByte(codePage, 0, s, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return CStringA();
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(codePage, 0, s, length, out.data(), needed, nullptr, nullptr);
  return CStringA(std::move(out));
}

CStringA CStringA::Mid(int first, int count) const {
  const size_t start = Clamp(first);
  if (count < 0) return m_s.substr(start);
  return m_s.substr(start, static_cast<size_t>(count));
}

int CStringA::Find(char c, int start) const noexcept {
  const size_t pos = m_s.find(c, Clamp(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CStringA::Find(const char* s, int start) const noexcept {
  if (!s) return -1;
  const size_t pos = m_s.find(s, Clamp(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CStringA::ReverseFind(char c) const noexcept {
  const size_t pos = m_s.rfind(c);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CStringA::CompareNoCase(const char* s) const noexcept {
  if (!s) s = "";
  const unsigned char* a = reinterpret_cast<const unsigned char*>(m_s.c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  for (;; ++a, ++b) {
    const unsigned char ca = lower(*a), cb = lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

void CStringA::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CStringA::FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    m_s.clear();
    return;
  }
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  m_s = std::move(out);
}

bool CStringA::LoadString(UINT id) {
  // LoadStringW with a zero length hands out a pointer into the resource itself.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) {
    m_s.clear();
    return false;
  }
  *this = FromWide(text, length, CP_ACP);
  return true;
}
