#pragma once
// The module's activation context (from its own manifest, for the version 6 common
// controls) and the scope that activates it around the dialogs.
#include <windows.h>

class CModuleActivationContext {
 public:
  CModuleActivationContext(HINSTANCE instance, UINT resourceId) noexcept;
  ~CModuleActivationContext();
  CModuleActivationContext(const CModuleActivationContext&) = delete;
  CModuleActivationContext& operator=(const CModuleActivationContext&) = delete;

  HANDLE Handle() const noexcept { return m_handle; }
  bool Activate(ULONG_PTR& cookie) const noexcept;
  void Deactivate(ULONG_PTR cookie) const noexcept;

 private:
  using CreateFn = HANDLE(WINAPI*)(const ACTCTXA*);
  using ReleaseFn = void(WINAPI*)(HANDLE);
  using ActivateFn = BOOL(WINAPI*)(HANDLE, ULONG_PTR*);
  using DeactivateFn = BOOL(WINAPI*)(DWORD, ULONG_PTR);

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  HINSTANCE m_instance;
  UINT m_resourceId;
  CreateFn m_create = nullptr;
  ReleaseFn m_release = nullptr;
  ActivateFn m_activate = nullptr;
  DeactivateFn m_deactivate = nullptr;
  HMODULE m_kernel = nullptr;
};

class CActivationScope {
 public:
  explicit CActivationScope(const CModuleActivationContext* context) noexcept;
  ~CActivationScope();
  CActivationScope(const CActivationScope&) = delete;
  CActivationScope& operator=(const CActivationScope&) = delete;

 private:
  ULONG_PTR m_cookie = 0;
  const CModuleActivationContext* m_context;
};
