#include "errors/Checks.h"

#include <stdexcept>

#include "errors/Format.h"

bool CheckCondition(bool violated, std::string& detail) {
  detail = "necessary condition was violated";
  return violated;
}

bool CheckHResult(HRESULT hr, std::string& detail) {
  detail = "hresult = " + Errors::HexCode(static_cast<std::uint32_t>(hr));
  return FAILED(hr);
}

void ThrowCheckFailure(const char* context, const std::string& detail) {
  throw std::runtime_error(std::string(context != nullptr ? context : "") + "\r\n" + detail);
}
