#pragma once
// The module of an in-process server: lock count, class table, class objects,
// registration through the registrar, and the DLL exports' implementations.
#include <windows.h>
#include <objidl.h>

#include <vector>

#include "platform/Registrar.h"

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
  virtual HRESULT GetGITPtr(IGlobalInterfaceTable** out) noexcept;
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
  IGlobalInterfaceTable* m_git = nullptr;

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

  HRESULT ModulePath(wchar_t (&path)[MAX_PATH + 1]) noexcept {
    const DWORD length = GetModuleFileNameW(m_hInstance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    path[length] = L'\0';
    return S_OK;
  }

  HRESULT RegisterTypeLibrary() noexcept {
    wchar_t path[MAX_PATH + 1] = {};
    HRESULT hr = ModulePath(path);
    if (FAILED(hr)) return hr;
    ITypeLib* lib = nullptr;
    hr = LoadTypeLibEx(path, REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, path, nullptr);
    lib->Release();
    return hr;
  }

  HRESULT UnregisterTypeLibrary(bool otherBuildRegistered) noexcept {
    wchar_t path[MAX_PATH + 1] = {};
    HRESULT hr = ModulePath(path);
    if (FAILED(hr)) return hr;
    ITypeLib* lib = nullptr;
    hr = LoadTypeLibEx(path, REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
      hr = otherBuildRegistered
               ? Platform::DeleteTypeLibEntryOfSysKind(*attr)
               : UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
      lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
  }
};
