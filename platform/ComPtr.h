#pragma once
// Counted COM references (CComPtr) and an owned BSTR (CComBSTR).
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <memory>
#include <utility>

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}  // NOLINT
  CComPtr(T* p) noexcept : p(p) {      // NOLINT: takes its own reference
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  // Takes the new reference before giving up the old one, so self-assignment is safe.
  CComPtr& operator=(T* other) noexcept {
    if (other) other->AddRef();
    T* old = std::exchange(p, other);
    if (old) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (std::addressof(other) != this) {
      T* old = std::exchange(p, std::exchange(other.p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  CComPtr& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  T* operator->() const noexcept { return p; }
  operator T*() const noexcept { return p; }  // NOLINT
  // Out-parameter slot: gives up what it holds first, so that filling the slot leaks nothing.
  T** operator&() noexcept {
    Release();
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }

  void Release() noexcept {
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }

  T* p = nullptr;
};

class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  explicit CComBSTR(const wchar_t* s) : m_str(s ? SysAllocString(s) : nullptr) {}
  CComBSTR(const wchar_t* s, UINT length) : m_str(SysAllocStringLen(s, length)) {}
  // Widens narrow text with the given code page (the thread's ANSI code page by default).
  static CComBSTR FromNarrow(const char* s, int length = -1, UINT codePage = CP_THREAD_ACP);
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  CComBSTR& operator=(const CComBSTR& other) {
    if (std::addressof(other) != this) Attach(other.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (std::addressof(other) != this) Attach(std::exchange(other.m_str, nullptr));
    return *this;
  }
  ~CComBSTR() { SysFreeString(m_str); }

  operator BSTR() const noexcept { return m_str; }  // NOLINT
  BSTR* operator&() noexcept { return &m_str; }
  void Attach(BSTR s) noexcept {
    BSTR old = std::exchange(m_str, s);
    if (old != s) SysFreeString(old);
  }
  BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
  BSTR Copy() const {
    return m_str ? SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), SysStringByteLen(m_str)) : nullptr;
  }

  BSTR m_str = nullptr;
};

inline CComBSTR CComBSTR::FromNarrow(const char* s, int length, UINT codePage) {
  CComBSTR out;
  if (!s) return out;
  if (length < 0) length = lstrlenA(s);
  const int wide = length ? MultiByteToWideChar(codePage, 0, s, length, nullptr, 0) : 0;
  out.m_str = SysAllocStringLen(nullptr, static_cast<UINT>(wide > 0 ? wide : 0));
  if (out.m_str && wide > 0) MultiByteToWideChar(codePage, 0, s, length, out.m_str, wide);
  return out;
}
