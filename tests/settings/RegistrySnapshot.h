#pragma once
// Every value of a key with its type and bytes, to compare what a dialog wrote.
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SettingsTest {

struct RegValue {
  DWORD type = REG_NONE;
  std::string bytes;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};
using Snapshot = std::map<std::string, RegValue>;

inline Snapshot ReadKey(const std::string& path) {
  Snapshot values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    char name[512] = {};
    DWORD nameLength = sizeof(name);
    BYTE data[2048] = {};
    DWORD dataLength = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    values[name] = {type, std::string(reinterpret_cast<const char*>(data), dataLength)};
  }
  RegCloseKey(key);
  return values;
}

inline RegValue Dword(DWORD value) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)}; }
inline RegValue Sz(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }
inline RegValue Binary(const std::vector<BYTE>& bytes) {
  return {REG_BINARY, std::string(bytes.begin(), bytes.end())};
}

}  // namespace SettingsTest
