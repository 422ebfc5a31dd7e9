#pragma once
// CHalvernModule: the module of Halvern.DLL: its class table, AppID, type library and,
// when the mail client is new enough, the activation context of the DLL's manifest.
#include <windows.h>

#include <memory>

#include "macro/ActivationContext.h"
#include "platform/DllModule.h"

class CHalvernModule : public CAtlDllModuleT<CHalvernModule> {
 public:
  CHalvernModule() noexcept;

  static ObjectMapEntry* ObjectMap() noexcept;
  HRESULT AddCommonRGSReplacements(Platform::RegistryReplacements& replacements) noexcept override;
  // The AppID script, run before the classes on registration and after them on removal.
  HRESULT UpdateRegistryAppId(BOOL doRegister) noexcept;

  // Creates the activation context when the mail client asks for it (major version 11 or later).
  void PrepareActivationContext() noexcept;
  // PrepareActivationContext the first time only, whichever thread asks first; the others
  // wait for it. The probe loads the mail client's file and calls COM, which DllMain must
  // not, so the first DllGetClassObject asks, before any object or dialog can use it.
  void PrepareActivationContextOnce() noexcept;
  const CModuleActivationContext* ActivationContext() const noexcept { return m_activationContext.get(); }

 private:
  static BOOL CALLBACK PrepareOnceCallback(PINIT_ONCE, PVOID module, PVOID*) noexcept;

  std::unique_ptr<CModuleActivationContext> m_activationContext;
  INIT_ONCE m_prepared = INIT_ONCE_STATIC_INIT;
};

extern CHalvernModule _AtlModule;

// The first mail client version whose dialogs get the version 6 common controls.
inline constexpr WORD kFirstThemedMailClientVersion = 11;
