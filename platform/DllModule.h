#pragma once
// The module of an in-process server: lock count, class table, class objects,
// registration through the registrar, and the DLL exports' implementations.
#include <windows.h>
#include <objidl.h>
#include <oleauto.h>

#include <vector>

#include "platform/ComPtr.h"
#include "platform/HResult.h"
#include "platform/Registrar.h"

namespace Platform {
using ModulePath = wchar_t[MAX_PATH + 1];
// The full path of `module`'s file; E_FAIL when it does not fit.
HRESULT GetModulePath(HINSTANCE module, ModulePath& path) noexcept;
// The type library that `module` carries as a resource, loaded without registering it;
// `path` receives the module's path.
HRESULT LoadModuleTypeLib(HINSTANCE module, CComPtr<ITypeLib>& lib, ModulePath& path) noexcept;
}  // namespace Platform

struct ObjectMapEntry {
  const CLSID* clsid;
  HRESULT (*updateRegistry)(BOOL doRegister) noexcept;
  HRESULT (*createClassObject)(void* creator, REFIID iid, void** out) noexcept;
  HRESULT (*createInstance)(void* outer, REFIID iid, void** out) noexcept;
  IUnknown* classObject;  // created on first request, kept until the module ends
};

class CAtlModule {
 public:
  CAtlModule() noexcept;
  virtual ~CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  virtual LONG Lock() noexcept { return InterlockedIncrement(&m_lockCount); }
  virtual LONG Unlock() noexcept { return InterlockedDecrement(&m_lockCount); }
  virtual LONG GetLockCount() noexcept { return m_lockCount; }
  // Adds the module's own replacements to a registry script run.
  virtual HRESULT AddCommonRGSReplacements(Platform::RegistryReplacements& replacements) noexcept { return S_OK; }

  // Runs a REGISTRY resource of this module with %MODULE%, %MODULE_RAW% and the common replacements.
  HRESULT UpdateRegistryFromResource(UINT id, BOOL doRegister) noexcept;
  // Called when the module ends, newest first.
  HRESULT AddTermFunc(void (*func)(DWORD_PTR), DWORD_PTR data) noexcept;

  HINSTANCE m_hInstance = nullptr;

 protected:
  void Term() noexcept;

  LONG m_lockCount = 0;
  CRITICAL_SECTION m_cs;

 private:
  struct TermFunc {
    void (*func)(DWORD_PTR);
    DWORD_PTR data;
  };
  std::vector<TermFunc> m_termFuncs;
  bool m_termDone = false;
};

// The one module of this binary.
extern CAtlModule* g_pAtlModule;

namespace Platform {
// On 64-bit Windows, HKEY_CLASSES_ROOT\CLSID has a view per bitness while ProgIDs, AppIDs
// and type libraries are shared by both: the build of the other bitness may be registered
// beside this one. True when the class has an in-process server in the other view.
bool ClassRegisteredInOtherView(REFCLSID clsid) noexcept;
// Removes the class's key from this binary's own view only.
HRESULT DeleteClassKeyOfOwnView(REFCLSID clsid) noexcept;
// Removes TypeLib\{LIBID}\MAJOR.MINOR\LCID\win32 (or win64) alone, and the version and
// locale keys it leaves empty; the interface keys, shared by both builds, stay.
HRESULT DeleteTypeLibEntryOfSysKind(const TLIBATTR& attr) noexcept;
}  // namespace Platform

// T supplies: static ObjectMapEntry* ObjectMap() (ended by an entry with a null clsid),
// static const GUID& TypeLibId(), and optionally its AppID script through UpdateRegistryAppId.
template <class T>
class CAtlDllModuleT : public CAtlModule {
 public:
  ~CAtlDllModuleT() override { ReleaseClassObjects(); }

  BOOL DllMain(DWORD reason, HINSTANCE instance) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
      m_hInstance = instance;
      DisableThreadLibraryCalls(instance);
    }
    return TRUE;
  }

  HRESULT DllCanUnloadNow() noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }

  HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (ObjectMapEntry* entry = T::ObjectMap(); entry->clsid; ++entry) {
      if (!InlineIsEqualGUID(clsid, *entry->clsid)) continue;
      if (!entry->classObject) {
        EnterCriticalSection(&m_cs);
        HRESULT hr = S_OK;
        if (!entry->classObject) {
          hr = entry->createClassObject(reinterpret_cast<void*>(entry->createInstance), IID_IUnknown,
                                        reinterpret_cast<void**>(&entry->classObject));
        }
        LeaveCriticalSection(&m_cs);
        if (FAILED(hr)) return hr;
      }
      return entry->classObject->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  // Registration runs under LOCALE_SYSTEM_DEFAULT; the thread's locale comes back after.
  HRESULT DllRegisterServer() noexcept {
    ThreadLocaleScope locale;
    HRESULT hr = static_cast<T*>(this)->UpdateRegistryAppId(TRUE);
    for (ObjectMapEntry* entry = T::ObjectMap(); SUCCEEDED(hr) && entry->clsid; ++entry)
      hr = entry->updateRegistry(TRUE);
    if (SUCCEEDED(hr)) hr = RegisterTypeLibrary();
    return hr;
  }

  // A class still served by the other bitness's build keeps the shared keys (ProgIDs, AppID,
  // the interfaces of the type library) that a full removal would take: only its class key
  // in this view and its own system kind's type library entry go.
  HRESULT DllUnregisterServer() noexcept {
    ThreadLocaleScope locale;
    HRESULT hr = S_OK;
    bool sharedKeysInUse = false;
    for (ObjectMapEntry* entry = T::ObjectMap(); SUCCEEDED(hr) && entry->clsid; ++entry) {
      if (Platform::ClassRegisteredInOtherView(*entry->clsid)) {
        sharedKeysInUse = true;
        hr = Platform::DeleteClassKeyOfOwnView(*entry->clsid);
      } else {
        hr = entry->updateRegistry(FALSE);
      }
    }
    if (SUCCEEDED(hr)) hr = UnregisterTypeLibrary(sharedKeysInUse);
    if (SUCCEEDED(hr) && !sharedKeysInUse) hr = static_cast<T*>(this)->UpdateRegistryAppId(FALSE);
    return hr;
  }

  HRESULT UpdateRegistryAppId(BOOL) noexcept { return S_OK; }

 protected:
  void ReleaseClassObjects() noexcept {
    for (ObjectMapEntry* entry = T::ObjectMap(); entry->clsid; ++entry) {
      if (IUnknown* object = entry->classObject) {
        entry->classObject = nullptr;
        object->Release();
      }
    }
    Term();
  }

 private:
  class ThreadLocaleScope {
   public:
    ThreadLocaleScope() noexcept : m_previous(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~ThreadLocaleScope() { SetThreadLocale(m_previous); }

   private:
    LCID m_previous;
  };

  HRESULT RegisterTypeLibrary() noexcept {
    Platform::ModulePath path = {};
    CComPtr<ITypeLib> lib;
    RETURN_IF_FAILED(Platform::LoadModuleTypeLib(m_hInstance, lib, path));
    return RegisterTypeLib(lib, path, nullptr);
  }

  HRESULT UnregisterTypeLibrary(bool otherBuildRegistered) noexcept {
    Platform::ModulePath path = {};
    CComPtr<ITypeLib> lib;
    RETURN_IF_FAILED(Platform::LoadModuleTypeLib(m_hInstance, lib, path));
    TLIBATTR* attr = nullptr;
    RETURN_IF_FAILED(lib->GetLibAttr(&attr));
    const HRESULT hr = otherBuildRegistered ? Platform::DeleteTypeLibEntryOfSysKind(*attr)
                                            : UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum,
                                                                attr->lcid, attr->syskind);
    lib->ReleaseTLibAttr(attr);
    return hr;
  }
};
