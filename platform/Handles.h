#pragma once
// One RAII owner per kind of handle: the traits name the invalid value and the close call.
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace Platform {

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle h) noexcept : m_h(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : m_h(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Handle get() const noexcept { return m_h; }
  bool valid() const noexcept { return m_h != Traits::Invalid(); }
  explicit operator bool() const noexcept { return valid(); }
  Handle release() noexcept { return std::exchange(m_h, Traits::Invalid()); }
  void reset(Handle h = Traits::Invalid()) noexcept {
    Handle old = std::exchange(m_h, h);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // For out-parameters: closes the current handle and hands out its slot.
  Handle* put() noexcept {
    reset();
    return &m_h;
  }

 private:
  Handle m_h = Traits::Invalid();
};

// The value that means "no handle": null, or INVALID_HANDLE_VALUE (files, searches).
enum class NoHandle { Null, MinusOne };

// Traits of a handle of type H closed by CloseFn (whatever that returns).
template <class H, auto CloseFn, NoHandle kNone = NoHandle::Null>
struct HandleTraits {
  using Handle = H;
  static Handle Invalid() noexcept {
    if constexpr (kNone == NoHandle::MinusOne)
      return INVALID_HANDLE_VALUE;
    else
      return nullptr;
  }
  static void Close(Handle h) noexcept { CloseFn(h); }
};

using UniqueKernelHandle = UniqueHandle<HandleTraits<HANDLE, ::CloseHandle>>;
using UniqueFileHandle = UniqueHandle<HandleTraits<HANDLE, ::CloseHandle, NoHandle::MinusOne>>;
using UniqueFindHandle = UniqueHandle<HandleTraits<HANDLE, ::FindClose, NoHandle::MinusOne>>;
using UniqueRegKey = UniqueHandle<HandleTraits<HKEY, ::RegCloseKey>>;
using UniqueCoTaskMem = UniqueHandle<HandleTraits<void*, ::CoTaskMemFree>>;
using UniqueGlobal = UniqueHandle<HandleTraits<HGLOBAL, ::GlobalFree>>;

}  // namespace Platform
