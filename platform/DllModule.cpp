#include "platform/DllModule.h"

#include <cwchar>
#include <string>

#include "platform/Handles.h"

CAtlModule* g_pAtlModule = nullptr;

HRESULT Platform::GetModulePath(HINSTANCE module, ModulePath& path) noexcept {
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return E_FAIL;
  path[length] = L'\0';
  return S_OK;
}

HRESULT Platform::LoadModuleTypeLib(HINSTANCE module, CComPtr<ITypeLib>& lib, ModulePath& path) noexcept {
  RETURN_IF_FAILED(GetModulePath(module, path));
  return LoadTypeLibEx(path, REGKIND_NONE, &lib);
}

CAtlModule::CAtlModule() noexcept {
  InitializeCriticalSection(&m_cs);
  g_pAtlModule = this;
}

CAtlModule::~CAtlModule() {
  Term();
  if (g_pAtlModule == this) g_pAtlModule = nullptr;
}

void CAtlModule::Term() noexcept {
  if (m_termDone) return;
  m_termDone = true;
  for (auto it = m_termFuncs.rbegin(); it != m_termFuncs.rend(); ++it) it->func(it->data);
  m_termFuncs.clear();
  DeleteCriticalSection(&m_cs);
}

HRESULT CAtlModule::AddTermFunc(void (*func)(DWORD_PTR), DWORD_PTR data) noexcept {
  try {
    EnterCriticalSection(&m_cs);
    m_termFuncs.push_back({func, data});
    LeaveCriticalSection(&m_cs);
    return S_OK;
  } catch (...) {
    LeaveCriticalSection(&m_cs);
    return E_OUTOFMEMORY;
  }
}

HRESULT CAtlModule::UpdateRegistryFromResource(UINT id, BOOL doRegister) noexcept {
  try {
    Platform::ModulePath path = {};
    RETURN_IF_FAILED(Platform::GetModulePath(m_hInstance, path));
    // The scripts quote %MODULE% ('...'), so the registrar wants its quotes doubled;
    // %MODULE_RAW% is the path as it is.
    std::wstring quoted;
    for (const wchar_t* c = path; *c; ++c) {
      quoted += *c;
      if (*c == L'\'') quoted += L'\'';
    }
    Platform::RegistryReplacements replacements{{L"Module", quoted}, {L"Module_Raw", path}};
    RETURN_IF_FAILED(AddCommonRGSReplacements(replacements));
    return Platform::RunRegistryScript(m_hInstance, id, doRegister != FALSE, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

namespace Platform {
namespace {

// The registry view of the other bitness, or 0 where there is none (32-bit Windows).
REGSAM OtherRegistryView() noexcept {
#ifdef _WIN64
  return KEY_WOW64_32KEY;
#else
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return 0;
  return KEY_WOW64_64KEY;
#endif
}

}  // namespace

bool ClassRegisteredInOtherView(REFCLSID clsid) noexcept {
  const REGSAM otherView = OtherRegistryView();
  if (otherView == 0) return false;
  wchar_t guid[40] = {};
  if (StringFromGUID2(clsid, guid, 40) == 0) return false;
  wchar_t path[80] = {};
  swprintf(path, 80, L"CLSID\\%ls\\InprocServer32", guid);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE | otherView, &key) != ERROR_SUCCESS) return false;
  UniqueRegKey owner(key);
  return true;
}

HRESULT DeleteTypeLibEntryOfSysKind(const TLIBATTR& attr) noexcept {
  wchar_t guid[40] = {};
  if (StringFromGUID2(attr.guid, guid, 40) == 0) return E_INVALIDARG;
  const wchar_t* kind = attr.syskind == SYS_WIN64 ? L"win64" : attr.syskind == SYS_WIN32 ? L"win32" : nullptr;
  if (!kind) return E_INVALIDARG;
  wchar_t version[160] = {}, locale[180] = {}, entry[200] = {};
  swprintf(version, 160, L"TypeLib\\%ls\\%x.%x", guid, attr.wMajorVerNum, attr.wMinorVerNum);
  swprintf(locale, 180, L"%ls\\%lx", version, static_cast<unsigned long>(attr.lcid));
  swprintf(entry, 200, L"%ls\\%ls", locale, kind);
  LONG error = RegDeleteKeyW(HKEY_CLASSES_ROOT, entry);
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(error);
  // The locale key, then the version key, go only when nothing else is left under them.
  for (const wchar_t* path : {static_cast<const wchar_t*>(locale), static_cast<const wchar_t*>(version)}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) break;
    UniqueRegKey owner(key);
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 0)
      break;
    owner.reset();
    RegDeleteKeyW(HKEY_CLASSES_ROOT, path);
  }
  return S_OK;
}

HRESULT DeleteClassKeyOfOwnView(REFCLSID clsid) noexcept {
  wchar_t guid[40] = {};
  if (StringFromGUID2(clsid, guid, 40) == 0) return E_INVALIDARG;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS, &key);
  if (error == ERROR_FILE_NOT_FOUND) return S_OK;
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  UniqueRegKey owner(key);
  error = RegDeleteTreeW(key, guid);
  if (error == ERROR_SUCCESS) error = RegDeleteKeyW(key, guid);
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace Platform
