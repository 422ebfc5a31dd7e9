#include "macro/ActivationContext.h"

template <class Fn>
static Fn Lookup(HMODULE module, const char* name) noexcept {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

CModuleActivationContext::CModuleActivationContext(HINSTANCE instance, UINT resourceId) noexcept
    : m_instance(instance), m_resourceId(resourceId) {
  // Looked up at run time: systems without activation contexts simply get none.
  m_kernel = GetModuleHandleA("kernel32.dll");
  if (!m_kernel) return;
  m_create = Lookup<CreateFn>(m_kernel, "CreateActCtxA");
  m_release = Lookup<ReleaseFn>(m_kernel, "ReleaseActCtx");
  m_activate = Lookup<ActivateFn>(m_kernel, "ActivateActCtx");
  m_deactivate = Lookup<DeactivateFn>(m_kernel, "DeactivateActCtx");
  if (!m_create || !m_release || !m_activate || !m_deactivate) return;

  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(m_instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || m_handle != INVALID_HANDLE_VALUE) return;

  ACTCTXA context = {};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path;
  context.lpResourceName = MAKEINTRESOURCEA(m_resourceId);
  m_handle = m_create(&context);
}

CModuleActivationContext::~CModuleActivationContext() {
  // Released when the module ends, so a host that unloads the DLL leaks nothing.
  if (m_handle != INVALID_HANDLE_VALUE && m_release) m_release(m_handle);
}

bool CModuleActivationContext::Activate(ULONG_PTR& cookie) const noexcept {
  cookie = 0;
  if (m_handle == INVALID_HANDLE_VALUE || !m_activate) return false;
  return m_activate(m_handle, &cookie) != FALSE;
}

void CModuleActivationContext::Deactivate(ULONG_PTR cookie) const noexcept {
  if (cookie != 0 && m_handle != INVALID_HANDLE_VALUE && m_deactivate) m_deactivate(0, cookie);
}

CActivationScope::CActivationScope(const CModuleActivationContext* context) noexcept : m_context(context) {
  if (m_context) m_context->Activate(m_cookie);
}

CActivationScope::~CActivationScope() {
  if (m_context) m_context->Deactivate(m_cookie);
}
