#pragma once
// The application object and module-state switching: while a component's state is
// current on a thread, its resources (strings, dialogs) are found in the component;
// otherwise in the host program.
#include <windows.h>

class CWinApp;

struct AFX_MODULE_STATE {
  HINSTANCE instance = nullptr;  // module whose resources this state finds
  HINSTANCE resource = nullptr;  // resource module (the instance unless overridden)
  CWinApp* app = nullptr;
};

// The state of the module this code is linked into (the component's, in the DLL; a
// program's own when the code is linked into a program).
AFX_MODULE_STATE* AfxGetStaticModuleState();
// The state current on this thread: the host program's unless a scope switched it.
AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetResourceHandle();

// Records the module's instance handle; the DLL entry point calls it on attach.
void AfxInitStaticModuleState(HINSTANCE instance);

// Makes a module state current for the lifetime of the scope, on this thread.
class AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) noexcept;
  ~AFX_MAINTAIN_STATE2();
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

 private:
  AFX_MODULE_STATE* m_previous;
};

#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE2 afxManageState_(state)

// S_OK when nothing of the framework keeps the DLL loaded.
HRESULT AfxDllCanUnloadNow();

class CWinApp {
 public:
  CWinApp() noexcept;
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
};
