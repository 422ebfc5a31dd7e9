// A second module with resources of its own and its own module state, as the component is
// inside a host program: its code finds its resources only inside AFX_MANAGE_STATE.
#include <windows.h>

#include <cstring>

#include "platform/AfxApp.h"
#include "platform/Dialog.h"
#include "platform/String.h"

extern "C" {

__declspec(dllexport) HINSTANCE ModuleResourceHandle(int inScope) {
  if (!inScope) return AfxGetResourceHandle();
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxGetResourceHandle();
}

__declspec(dllexport) int ModuleLoadString(int inScope, UINT id, char* buffer, int size) {
  auto load = [&] {
    CStringA text;
    if (!text.LoadString(id)) return 0;
    lstrcpynA(buffer, text, size);
    return 1;
  };
  if (!inScope) return load();
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return load();
}

__declspec(dllexport) INT_PTR ModuleRunDialog(int inScope, UINT id) {
  CDialog dialog(id);
  if (!inScope) return dialog.DoModal();
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return dialog.DoModal();
}

}  // extern "C"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) AfxInitStaticModuleState(instance);
  return TRUE;
}
