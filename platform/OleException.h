#pragma once
// The OLE exception of the framework: an OLE or COM call failed with a status code.
#include <windows.h>

#include <cstdio>
#include <exception>

class COleException : public std::exception {
 public:
  explicit COleException(HRESULT sc) noexcept : m_sc(sc) {
    std::snprintf(m_text, sizeof(m_text), "OLE error 0x%08lX", static_cast<unsigned long>(sc));
  }
  const char* what() const noexcept override { return m_text; }

  HRESULT m_sc;

 private:
  char m_text[32];
};

[[noreturn]] inline void AfxThrowOleException(HRESULT sc) { throw COleException(sc); }
