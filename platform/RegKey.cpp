#include "platform/RegKey.h"

#include <cstring>

LONG CRegKey::Create(HKEY parent, const char* name, char* keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, LPDWORD disposition) noexcept {
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExA(parent, name, 0, keyClass, options, access, security, &key, disposition);
  if (rc == ERROR_SUCCESS) m_key.reset(key);
  return rc;
}

LONG CRegKey::Open(HKEY parent, const char* name, REGSAM access) noexcept {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(parent, name, 0, access, &key);
  if (rc == ERROR_SUCCESS) m_key.reset(key);
  return rc;
}

LONG CRegKey::Close() noexcept {
  m_key.reset();
  return ERROR_SUCCESS;
}

LONG CRegKey::QueryDWORDValue(const char* name, DWORD& value) const noexcept {
  DWORD type = 0, size = sizeof(DWORD), data = 0;
  const LONG rc = RegQueryValueExA(m_key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != sizeof(DWORD)) return ERROR_INVALID_DATA;
  value = data;
  return ERROR_SUCCESS;
}

LONG CRegKey::QueryStringValue(const char* name, char* buffer, ULONG* chars) const noexcept {
  if (!buffer || !chars || *chars == 0) return ERROR_INVALID_PARAMETER;
  const ULONG capacity = *chars;
  DWORD type = 0, size = capacity;
  const LONG rc = RegQueryValueExA(m_key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  // Whatever happened, the buffer holds a terminated string from here on.
  auto fail = [&](LONG code) {
    buffer[0] = '\0';
    *chars = 0;
    return code;
  };
  if (rc != ERROR_SUCCESS) return fail(rc);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return fail(ERROR_INVALID_DATA);
  if (size == 0) {  // a zero-length value reads as the empty string
    buffer[0] = '\0';
    *chars = 0;
    return ERROR_SUCCESS;
  }
  if (size > capacity || buffer[size - 1] != '\0') return fail(ERROR_INVALID_DATA);
  *chars = static_cast<ULONG>(strlen(buffer));
  return ERROR_SUCCESS;
}

LONG CRegKey::QueryBinaryValue(const char* name, void* buffer, ULONG* bytes) const noexcept {
  if (!bytes) return ERROR_INVALID_PARAMETER;
  DWORD type = 0, size = *bytes;
  const LONG rc = RegQueryValueExA(m_key.get(), name, nullptr, &type, static_cast<BYTE*>(buffer), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_BINARY) return ERROR_INVALID_DATA;
  *bytes = size;
  return ERROR_SUCCESS;
}

LONG CRegKey::QueryRawValue(const char* name, char* buffer, ULONG size) const noexcept {
  if (!buffer || size == 0) return ERROR_INVALID_PARAMETER;
  memset(buffer, 0, size);
  DWORD read = size - 1;  // keep the last byte for the terminator
  const LONG rc = RegQueryValueExA(m_key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &read);
  if (rc != ERROR_SUCCESS) {
    buffer[0] = '\0';
    return rc;
  }
  buffer[read < size ? read : size - 1] = '\0';
  return ERROR_SUCCESS;
}

LONG CRegKey::DeleteValue(const char* name) noexcept { return RegDeleteValueA(m_key.get(), name); }
