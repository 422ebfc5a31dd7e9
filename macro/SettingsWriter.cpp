#include "macro/SettingsWriter.h"

#include <cstring>

namespace Settings {
namespace {

RegistryWriteFault g_fault = nullptr;  // set by tests only, on the dialog's thread

LONG Faulted(const char* name) noexcept { return g_fault ? g_fault(name ? name : "") : ERROR_SUCCESS; }

}  // namespace

RegistryWriteFault SetRegistryWriteFault(RegistryWriteFault fault) noexcept {
  RegistryWriteFault previous = g_fault;
  g_fault = fault;
  return previous;
}

LONG WriteDword(CRegKey& key, const char* name, DWORD value) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG WriteString(CRegKey& key, const char* name, const char* value) noexcept {
  if (!value) value = "";
  const size_t length = std::strlen(value);
  if (length > static_cast<size_t>(kMaxStringChars)) return ERROR_INVALID_DATA;
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(length + 1));
}

LONG WriteBinary(CRegKey& key, const char* name, const void* data, ULONG bytes) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), bytes);
}

LONG DeleteValue(CRegKey& key, const char* name) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  const LONG rc = ::RegDeleteValueA(key, name);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

CStringA FitStringValue(const CStringA& text) {
  if (text.GetLength() <= kMaxStringChars) return text;
  // Walk whole characters so that a double-byte character is never cut in two.
  const char* start = text.GetString();
  const char* p = start;
  while (*p) {
    const char* next = ::CharNextA(p);
    if (next - start > kMaxStringChars || next == p) break;
    p = next;
  }
  return CStringA(start, static_cast<int>(p - start));
}

}  // namespace Settings
