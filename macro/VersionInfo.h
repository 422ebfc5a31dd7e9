#pragma once
// The mail client probe: its executable through the "Outlook.Application" class, and
// the fixed version of a file.
#include <windows.h>

// The output buffer of GetMailClientPath holds the path and its terminating byte.
inline constexpr DWORD kMailClientPathBytes = 520;

// Empties path, then fills it with the LocalServer32 value of the mail client's class.
// path must hold kMailClientPathBytes + 1 bytes. True when a non-empty path was read.
bool GetMailClientPath(char* path) noexcept;

// The most significant 32 bits of the file's fixed version (major in the upper 16 bits),
// 0 when it has none; *leastSignificant receives the lower 32 bits when given.
DWORD GetFileVersionMS(const char* path, DWORD* leastSignificant = nullptr) noexcept;

// The mail client's major version, 0 when it cannot be found.
WORD GetMailClientMajorVersion() noexcept;
