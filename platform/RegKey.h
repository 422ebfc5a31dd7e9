#pragma once
// CRegKey: an owned registry key with the narrow (ANSI) value operations the component uses.
#include <windows.h>

#include "platform/Handles.h"

class CRegKey {
 public:
  CRegKey() noexcept = default;
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  LONG Create(HKEY parent, const char* name, char* keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
              REGSAM access = KEY_READ | KEY_WRITE, LPSECURITY_ATTRIBUTES security = nullptr,
              LPDWORD disposition = nullptr) noexcept;
  LONG Open(HKEY parent, const char* name, REGSAM access = KEY_READ | KEY_WRITE) noexcept;
  LONG Close() noexcept;
  operator HKEY() const noexcept { return m_key.get(); }  // NOLINT

  // Succeeds only for REG_DWORD values of exactly 4 bytes.
  LONG QueryDWORDValue(const char* name, DWORD& value) const noexcept;
  // Succeeds only for REG_SZ / REG_EXPAND_SZ values that fit *chars (counting the NUL)
  // and end with a NUL. On input *chars is the buffer size; on output the length read.
  // The buffer is always NUL-terminated on return.
  LONG QueryStringValue(const char* name, char* buffer, ULONG* chars) const noexcept;
  // Succeeds only for REG_BINARY values that fit *bytes; *bytes becomes the count read.
  LONG QueryBinaryValue(const char* name, void* buffer, ULONG* bytes) const noexcept;
  // Reads any value's bytes into buffer (size bytes), NUL-terminated inside it.
  LONG QueryRawValue(const char* name, char* buffer, ULONG size) const noexcept;

  LONG DeleteValue(const char* name) noexcept;

 private:
  Platform::UniqueRegKey m_key;
};
