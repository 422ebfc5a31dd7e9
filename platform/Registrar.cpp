#include "platform/Registrar.h"

#include "platform/ComPtr.h"
#include "platform/HResult.h"

namespace Platform {

HRESULT RunRegistryScript(HINSTANCE module, UINT id, bool doRegister, const RegistryReplacements& replacements) noexcept {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_BUFFER_OVERFLOW);

  CComPtr<IRegistrar> registrar;
  RETURN_IF_FAILED(::CoCreateInstance(CLSID_SystemRegistrar, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IRegistrar),
                                      reinterpret_cast<void**>(&registrar)));
  for (const auto& [key, item] : replacements) RETURN_IF_FAILED(registrar->AddReplacement(key.c_str(), item.c_str()));

  wchar_t resourceId[16];
  wsprintfW(resourceId, L"#%u", id);
  return doRegister ? registrar->ResourceRegisterSz(path, resourceId, L"REGISTRY")
                    : registrar->ResourceUnregisterSz(path, resourceId, L"REGISTRY");
}

}  // namespace Platform
