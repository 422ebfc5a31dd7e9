#pragma once
// Names of MAPI result codes for error texts.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

// The MAPI name of code ("MAPI_E_NOT_FOUND"), or "0x%08X" for a code without one.
std::string GetMAPIErrorName(HRESULT code);

namespace Errors {

struct MAPIErrorName {
  std::uint32_t code;
  const char* name;
};

// The whole name table: simple MAPI codes, extended MAPI warnings and errors, and the
// general COM codes under their MAPI names.
std::span<const MAPIErrorName> MAPIErrorNames();

}  // namespace Errors
