#pragma once
// Helpers shared by the Wine tests: COM apartments, scratch registry keys, fixture paths,
// and the accounting of the stand-in MAPI provider.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace TestSupport {

std::wstring Widen(const std::string& s, UINT codePage = CP_ACP);
// The bytes that a string of hexadecimal digit pairs spells ("0A1B" gives 0x0A 0x1B).
std::vector<BYTE> HexBytes(const std::string& hex);
std::string Narrow(const std::wstring& s, UINT codePage = CP_ACP);

// A single-threaded apartment for the current thread, for the scope.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT m_hr;
};

// A unique key path under HKCU that is deleted with everything below it at the end.
class ScratchKey {
 public:
  explicit ScratchKey(const std::string& name = "instance");
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  const std::string& Path() const { return m_path; }
  std::wstring WidePath() const { return Widen(m_path); }
  void SetDword(const char* name, DWORD value) const;
  void SetString(const char* name, const std::string& value, DWORD type = REG_SZ) const;
  void SetBinary(const char* name, const void* data, DWORD size) const;

 private:
  std::string m_path;
};

// Deletes HKEY root\path with all subkeys, whatever their names; missing keys are fine.
void DeleteTree(HKEY root, const std::string& path);
void DeleteTree(HKEY root, const std::wstring& path);

// Makes an existing key readable only (for everyone) for the scope, then gives it back its
// own access rules.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::string& path);
  ~ReadOnlyKey();
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

 private:
  HKEY m_key = nullptr;
  PSECURITY_DESCRIPTOR m_original = nullptr;
  PACL m_originalDacl = nullptr;
};

// The thread's locale (and so its ANSI code page) for the scope.
class ThreadLocale {
 public:
  explicit ThreadLocale(LCID locale) : m_previous(GetThreadLocale()) { SetThreadLocale(locale); }
  ~ThreadLocale() { SetThreadLocale(m_previous); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  LCID m_previous;
};
inline constexpr LCID kRussianLocale = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT);
// Sets the default or a named string value of HKEY root\path, creating the key.
void SetRegString(HKEY root, const std::string& path, const char* name, const std::string& value);

// The Windows path (drive Z:) of a file under tests/fixtures.
std::string FixturePath(const std::string& relative);
// The folder of the running test program.
std::string ProgramFolder();
// A fresh folder in the Windows temp folder, removed with its files at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  // Writes bytes to a file in the folder and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string m_path;
};

}  // namespace TestSupport
