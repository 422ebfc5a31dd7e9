#include "errors/OrvException.h"

#include <mapix.h>

#include <cstring>

#include "errors/Format.h"
#include "errors/MAPIErrorName.h"
#include "errors/SafeRead.h"
#include "platform/MessageBox.h"

namespace {

const char* Narrow(LPTSTR s) { return reinterpret_cast<const char*>(s); }

// A copy of the readable part of s in memory linked to block; null when nothing of
// s is readable or the allocation fails.
LPTSTR CopyLinkedString(LPTSTR s, void* block) noexcept {
  const char* source = Narrow(s);
  if (source == nullptr) return nullptr;
  const std::size_t length = Errors::ReadableStringLength(source);
  if (length == 0 && !Errors::IsReadableRange(source, 1)) return nullptr;
  if (length >= 0xFFFFFFFFu) return nullptr;
  void* copy = nullptr;
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(length + 1), block, &copy)) || copy == nullptr) return nullptr;
  char* text = static_cast<char*>(copy);
  std::memcpy(text, source, length);
  text[length] = '\0';
  return reinterpret_cast<LPTSTR>(text);
}

// A new MAPI block holding a copy of error, or null when error is null or unreadable
// or MAPI memory runs out.
MAPIERROR* CopyMapiError(const MAPIERROR* error) noexcept {
  if (error == nullptr || !Errors::IsReadableRange(error, sizeof *error)) return nullptr;
  void* block = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(MAPIERROR), &block)) || block == nullptr) return nullptr;
  auto* copy = static_cast<MAPIERROR*>(block);
  *copy = MAPIERROR{};
  copy->ulVersion = error->ulVersion;
  copy->ulLowLevelError = error->ulLowLevelError;
  copy->ulContext = error->ulContext;
  copy->lpszError = CopyLinkedString(error->lpszError, block);
  copy->lpszComponent = CopyLinkedString(error->lpszComponent, block);
  return copy;
}

}  // namespace

COrvHrException::COrvHrException(HRESULT code, const char* additional, const char* sourceFile, int sourceLine, BOOL silent)
    : m_silent(silent),
      m_code(code),
      m_additional(Errors::ReadableString(additional)),
      m_sourceFile(Errors::ReadableString(sourceFile)),
      m_sourceLine(sourceLine) {}

void COrvHrException::Report() const {
  if (m_silent) return;
  Platform::ShowMessageBox(nullptr, GetErrorText().c_str(), "Error", MB_OK | MB_ICONERROR);
}

std::string COrvHrException::GetErrorText() const {
  std::string text = "Code: " + Errors::HexCode(static_cast<std::uint32_t>(m_code));
  if (!m_additional.empty()) text += " Additional: " + m_additional;
  if (!m_sourceFile.empty()) text += " DebugInfo: File: " + m_sourceFile + " Line: " + std::to_string(m_sourceLine);
  return text;
}

COrvMAPIException::COrvMAPIException(Fields, HRESULT code, const char* function, const char* sourceFile, int sourceLine)
    : m_code(code),
      m_function(Errors::ReadableString(function)),
      m_sourceFile(Errors::ReadableString(sourceFile)),
      m_sourceLine(sourceLine) {}

COrvMAPIException::COrvMAPIException(const COrvMAPIException& other)
    : COrvException(other),
      m_code(other.m_code),
      m_function(other.m_function),
      m_error(CopyMapiError(other.m_error.get())),
      m_sourceFile(other.m_sourceFile),
      m_sourceLine(other.m_sourceLine) {}

COrvMAPIException& COrvMAPIException::operator=(COrvMAPIException other) noexcept {
  m_code = other.m_code;
  m_function.swap(other.m_function);
  m_error.swap(other.m_error);
  m_sourceFile.swap(other.m_sourceFile);
  m_sourceLine = other.m_sourceLine;
  return *this;
}

void COrvMAPIException::Adopt(LPMAPIERROR error) noexcept {
  if (error != nullptr && Errors::IsReadableRange(error, sizeof *error)) m_error.reset(error);
}

void COrvMAPIException::Report() const {
  Platform::ShowMessageBox(nullptr, GetErrorText().c_str(), "MAPI Error", MB_OK | MB_ICONERROR);
}

std::string COrvMAPIException::GetErrorText() const {
  std::string text = "MAPI: Code: " + GetMAPIErrorName(m_code);
  if (m_error) {
    const std::string error = Errors::ReadableString(Narrow(m_error->lpszError));
    if (!error.empty()) {
      text += "\r\nAdditional: MAPIError: " + error;
      const std::string component = Errors::ReadableString(Narrow(m_error->lpszComponent));
      if (!component.empty()) text += "\r\nComponent: " + component;
    }
  }
  if (!m_sourceFile.empty()) {
    text += "\r\nDebugInfo: File: " + m_sourceFile + " Line: " + std::to_string(m_sourceLine);
    if (!m_function.empty()) text += "\r\nFunction: " + m_function;
  }
  return text;
}

void ThrowInvalidParams(const char* function, const char* sourceFile, int sourceLine) {
  const std::string additional =
      "Invalid parameters. Function: " + (function != nullptr ? Errors::ReadableString(function) : "Unknown");
  throw COrvHrException(E_INVALIDARG, additional.c_str(), sourceFile != nullptr ? sourceFile : "Unknown", sourceLine,
                        TRUE);
}
