// "version": the tool's own version, and the version of the component that COM creates for a
// program of the tool's bitness (the file the registration names, as the host loads it).
#include <windows.h>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "macro/VersionInfo.h"
#include "res/Version.h"

namespace Admin {
namespace {

std::string FourFields(DWORD most, DWORD least) {
  return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." + std::to_string(HIWORD(least)) +
         "." + std::to_string(LOWORD(least));
}

constexpr const char* kBitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";

}  // namespace

int Version() {
  Out(std::string("halvern-admin ") + HALVERN_VERSION_STRING + "\n");
  // The registration read as it is written, without COM (which this command does not start).
  char clsid[64] = {};
  DWORD clsidBytes = sizeof(clsid) - 1;
  if (RegGetValueA(HKEY_CLASSES_ROOT, "Brevan.DisclaimerMacro\\CLSID", nullptr, RRF_RT_REG_SZ, nullptr, clsid,
                   &clsidBytes) != ERROR_SUCCESS ||
      !clsid[0])
    return Fail(std::string("Halvern.DLL is not registered for ") + kBitness +
                " programs (no \"Brevan.DisclaimerMacro\")");
  const std::string key = std::string("CLSID\\") + clsid + "\\InprocServer32";
  char path[MAX_PATH + 1] = {};
  DWORD bytes = sizeof(path) - 1;
  // RegGetValue expands a REG_EXPAND_SZ path (and then takes it as a REG_SZ), as COM does
  // when it loads the server.
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS ||
      !path[0])
    return Fail("Halvern.DLL is not registered for " + std::string(kBitness) + " programs (no HKEY_CLASSES_ROOT\\" +
                key + ")");
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
    return Fail(std::string("the registered Halvern.DLL \"") + path +
                "\" cannot be found: " + SystemMessage(GetLastError()));
  DWORD least = 0;
  const DWORD most = GetFileVersionMS(path, &least);
  if (most == 0 && least == 0) return Fail(std::string("the registered Halvern.DLL \"") + path + "\" has no version");
  Out("Halvern.DLL " + FourFields(most, least) + " (" + path + ")\n");
  return kOk;
}

}  // namespace Admin
