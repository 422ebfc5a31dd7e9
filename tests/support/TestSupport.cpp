#include "support/TestSupport.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace TestSupport {

std::vector<BYTE> HexBytes(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::wstring Widen(const std::string& s, UINT codePage) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& s, UINT codePage) {
  if (s.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

ComApartment::ComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
ComApartment::~ComApartment() {
  if (SUCCEEDED(m_hr)) CoUninitialize();
}

namespace {
std::atomic<int> g_keyCounter{0};
}

ScratchKey::ScratchKey(const std::string& name) {
  char buffer[128];
  snprintf(buffer, sizeof(buffer), "Software\\HalvernTests\\%lu-%d\\", GetCurrentProcessId(), g_keyCounter++);
  m_path = buffer + name;
}

ScratchKey::~ScratchKey() { DeleteTree(HKEY_CURRENT_USER, m_path.substr(0, m_path.rfind('\\'))); }

void ScratchKey::SetDword(const char* name, DWORD value) const {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

void ScratchKey::SetString(const char* name, const std::string& value, DWORD type) const {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void ScratchKey::SetBinary(const char* name, const void* data, DWORD size) const {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
  RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void DeleteTree(HKEY root, const std::string& path) { DeleteTree(root, Widen(path)); }

// Wide throughout: a subkey whose name the ANSI code page cannot hold would come back from the
// narrow enumeration with "?" in it, never be found, and be enumerated again forever.
void DeleteTree(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD skipped = 0;;) {
      DWORD size = sizeof(name) / sizeof(name[0]);
      if (RegEnumKeyExW(key, skipped, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::wstring child = path + L"\\" + name;
      DeleteTree(root, child);
      HKEY left = nullptr;
      if (RegOpenKeyExW(root, child.c_str(), 0, KEY_READ, &left) == ERROR_SUCCESS) {
        RegCloseKey(left);
        ++skipped;  // could not be deleted: go on with the next one
      }
    }
    RegCloseKey(key);
  }
  RegDeleteKeyW(root, path.c_str());
}

ReadOnlyKey::ReadOnlyKey(HKEY root, const std::string& path) {
  if (RegOpenKeyExA(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC, &m_key) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot change the access rules of " << path;
    m_key = nullptr;
    return;
  }
  GetSecurityInfo(m_key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &m_originalDacl, nullptr,
                  &m_original);
  EXPLICIT_ACCESS_A access = {};
  access.grfAccessPermissions = KEY_READ;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<char*>("EVERYONE");
  PACL readOnly = nullptr;
  EXPECT_EQ(SetEntriesInAclA(1, &access, nullptr, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetSecurityInfo(m_key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, readOnly, nullptr),
            ERROR_SUCCESS);
  LocalFree(readOnly);
}

ReadOnlyKey::~ReadOnlyKey() {
  if (!m_key) return;
  SetSecurityInfo(m_key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                  nullptr, m_originalDacl, nullptr);
  if (m_original) LocalFree(m_original);
  RegCloseKey(m_key);
}

void SetRegString(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0) << path;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

std::string FixturePath(const std::string& relative) {
  // The environment may point elsewhere; the folder of the sources otherwise.
  char root[1024] = {};
  if (!GetEnvironmentVariableA("HALVERN_TEST_FIXTURES", root, sizeof(root)))
    lstrcpynA(root, HALVERN_TEST_FIXTURES_DIR, sizeof(root));
  std::string path = std::string("Z:") + root + "/" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path);
  return s.substr(0, s.rfind('\\'));
}

TempFolder::TempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  char name[64];
  static std::atomic<int> counter{0};
  snprintf(name, sizeof(name), "halvern-%lu-%d", GetCurrentProcessId(), counter++);
  m_path = std::string(temp) + name;
  CreateDirectoryA(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((m_path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string full = m_path + "\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryA(full.c_str());
      else
        DeleteFileA(full.c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  RemoveDirectoryA(m_path.c_str());
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
  const std::string full = m_path + "\\" + name;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

}  // namespace TestSupport
