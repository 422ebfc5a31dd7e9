#include "platform/AfxApp.h"

namespace {

AFX_MODULE_STATE g_staticState;   // the component's
AFX_MODULE_STATE g_processState;  // the host program's
thread_local AFX_MODULE_STATE* t_current = nullptr;

AFX_MODULE_STATE* ProcessState() {
  if (!g_processState.instance) {
    g_processState.instance = GetModuleHandleA(nullptr);
    g_processState.resource = g_processState.instance;
  }
  return &g_processState;
}

}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() {
  // Before the entry point recorded it (or in a program, which has none), the state names
  // the module this code is linked into.
  if (!g_staticState.instance) {
    HMODULE self = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&g_staticState), &self)) {
      g_staticState.instance = self;
      if (!g_staticState.resource) g_staticState.resource = self;
    }
  }
  return &g_staticState;
}

AFX_MODULE_STATE* AfxGetModuleState() { return t_current ? t_current : ProcessState(); }

HINSTANCE AfxGetResourceHandle() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  return state->resource ? state->resource : state->instance;
}

void AfxInitStaticModuleState(HINSTANCE instance) {
  g_staticState.instance = instance;
  g_staticState.resource = instance;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) noexcept : m_previous(t_current) {
  t_current = state;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_current = m_previous; }

HRESULT AfxDllCanUnloadNow() { return S_OK; }

CWinApp::CWinApp() noexcept {
  // One application object per module: it belongs to the module it is linked into.
  g_staticState.app = this;
}

CWinApp::~CWinApp() {
  if (g_staticState.app == this) g_staticState.app = nullptr;
}
