#pragma once
// CStringA: a narrow string in the system ANSI code page, with the members the component uses.
#include <windows.h>

#include <cstdarg>
#include <string>
#include <string_view>

class CStringA {
 public:
  CStringA() = default;
  CStringA(const char* s) : m_s(s ? s : "") {}  // NOLINT: implicit like the original
  CStringA(const char* s, int length) : m_s(s ? std::string(s, static_cast<size_t>(length)) : std::string()) {}
  CStringA(std::string s) : m_s(std::move(s)) {}  // NOLINT
  // Narrows a UTF-16 string with the given code page (the system ANSI one by default).
  static CStringA FromWide(const wchar_t* s, int length = -1, UINT codePage = CP_ACP);

  int GetLength() const noexcept { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const noexcept { return m_s.empty(); }
  void Empty() noexcept { m_s.clear(); }
  const char* GetString() const noexcept { return m_s.c_str(); }
  operator const char*() const noexcept { return m_s.c_str(); }  // NOLINT
  const std::string& str() const noexcept { return m_s; }
  char operator[](int i) const noexcept { return m_s[static_cast<size_t>(i)]; }

  CStringA& operator+=(const CStringA& s) {
    m_s += s.m_s;
    return *this;
  }
  CStringA& operator+=(const char* s) {
    if (s) m_s += s;
    return *this;
  }
  CStringA& operator+=(char c) {
    m_s += c;
    return *this;
  }
  friend CStringA operator+(CStringA a, const CStringA& b) {
    a += b;
    return a;
  }
  friend CStringA operator+(CStringA a, const char* b) {
    a += b;
    return a;
  }
  friend bool operator==(const CStringA& a, const CStringA& b) noexcept { return a.m_s == b.m_s; }
  friend bool operator==(const CStringA& a, const char* b) noexcept { return b && a.m_s == b; }

  CStringA Left(int n) const { return m_s.substr(0, Clamp(n)); }
  CStringA Right(int n) const { return m_s.substr(m_s.size() - Clamp(n)); }
  CStringA Mid(int first, int count = -1) const;
  int Find(char c, int start = 0) const noexcept;
  int Find(const char* s, int start = 0) const noexcept;
  int ReverseFind(char c) const noexcept;
  // Compares without regard to the case of ASCII letters.
  int CompareNoCase(const char* s) const noexcept;

  void Format(const char* format, ...);
  void FormatV(const char* format, va_list args);
  // Loads a string table entry from the current resource module; false when missing.
  bool LoadString(UINT id);
  // The string table entry, empty when missing.
  static CStringA FromResource(UINT id) {
    CStringA text;
    text.LoadString(id);
    return text;
  }

 private:
  size_t Clamp(int n) const noexcept {
    return n < 0 ? 0 : (static_cast<size_t>(n) > m_s.size() ? m_s.size() : static_cast<size_t>(n));
  }
  std::string m_s;
};
