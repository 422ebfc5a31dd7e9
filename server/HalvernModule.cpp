#include "server/HalvernModule.h"

#include <new>

#include "macro/VersionInfo.h"
#include "platform/AfxApp.h"
#include "res/resource.h"
#include "server/HalvernApp.h"
#include "server/HalvernMacro.h"

namespace {
constexpr wchar_t kAppId[] = L"{EB3C8D83-F3CB-4879-9405-03336190A36C}";
}

CHalvernModule::CHalvernModule() noexcept = default;

ObjectMapEntry* CHalvernModule::ObjectMap() noexcept {
  static ObjectMapEntry map[] = {
      OBJECT_ENTRY(CLSID_HalvernMacro, CHalvernMacro),
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return map;
}

HRESULT CHalvernModule::AddCommonRGSReplacements(Platform::RegistryReplacements& replacements) noexcept {
  try {
    replacements.emplace_back(L"APPID", kAppId);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CHalvernModule::UpdateRegistryAppId(BOOL doRegister) noexcept {
  return UpdateRegistryFromResource(IDR_APPID_SCRIPT, doRegister);
}

void CHalvernModule::PrepareActivationContext() noexcept {
  m_activationContext.reset();  // prepared afresh from the mail client found now
  if (GetMailClientMajorVersion() < kFirstThemedMailClientVersion) return;
  m_activationContext.reset(new (std::nothrow) CModuleActivationContext(m_hInstance, IDR_MANIFEST));
}

void CHalvernModule::PrepareActivationContextOnce() noexcept {
  InitOnceExecuteOnce(&m_prepared, &CHalvernModule::PrepareOnceCallback, this, nullptr);
}

BOOL CALLBACK CHalvernModule::PrepareOnceCallback(PINIT_ONCE, PVOID module, PVOID*) noexcept {
  static_cast<CHalvernModule*>(module)->PrepareActivationContext();
  return TRUE;
}

CHalvernModule _AtlModule;
CHalvernApp theApp;

// Under the loader lock: only the module's own state. The mail client probe waits for the
// first DllGetClassObject.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    AfxInitStaticModuleState(instance);
    _AtlModule.DllMain(reason, instance);
    theApp.InitInstance();
  } else if (reason == DLL_PROCESS_DETACH) {
    theApp.ExitInstance();
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return (AfxDllCanUnloadNow() == S_OK && _AtlModule.GetLockCount() == 0) ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  _AtlModule.PrepareActivationContextOnce();
  return _AtlModule.DllGetClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return _AtlModule.DllRegisterServer();
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return _AtlModule.DllUnregisterServer();
}
