#pragma once
// The folder tree's exception family. Each public operation of the tree catches
// these (ORV_TREE_GUARD in errors/Guards.h), lets the exception show itself with
// Report() and returns GetHResult().
#include <windows.h>
#include <mapidefs.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/MapiMemory.h"

class COrvException {
 public:
  virtual ~COrvException() = default;
  // Presents the error to the user; the base shows nothing.
  virtual void Report() const {}
  virtual std::string GetErrorText() const { return std::string(); }
  virtual HRESULT GetHResult() const { return E_FAIL; }
};

// An HRESULT with an optional additional text and the raising source position.
// Text: "Code: 0x%08X[ Additional: <text>][ DebugInfo: File: <file> Line: <line>]".
class COrvHrException : public COrvException {
 public:
  // Null or unreadable texts leave their field empty.
  explicit COrvHrException(HRESULT code, const char* additional = nullptr, const char* sourceFile = nullptr,
                           int sourceLine = -1, BOOL silent = FALSE);

  // Unless silent: a box without owner, caption "Error", MB_OK | MB_ICONERROR.
  void Report() const override;
  std::string GetErrorText() const override;
  HRESULT GetHResult() const override { return m_code; }
  BOOL IsSilent() const { return m_silent; }

 private:
  BOOL m_silent;
  HRESULT m_code;
  std::string m_additional;
  std::string m_sourceFile;
  int m_sourceLine;
};

// A failed MAPI call with MAPI's extended error for it. The MAPIERROR block comes
// from the source object's GetLastError and is owned (MAPIFreeBuffer); a copy owns a
// deep copy made with MAPIAllocateBuffer/MAPIAllocateMore.
// Text: "MAPI: Code: <name>", then "\r\nAdditional: MAPIError: <error>" (and after it
// "\r\nComponent: <component>") when the error text is not empty, then
// "\r\nDebugInfo: File: <file> Line: <line>" (and after it "\r\nFunction: <function>")
// when a source file is given.
class COrvMAPIException : public COrvException {
 public:
  // source: the MAPI object whose call failed (a raw or smart pointer to any MAPI
  // interface with GetLastError: session, table, store, folder...), or nullptr.
  // Throw with e.g. throw COrvMAPIException(hr, spSession, "OpenMsgStore", __FILE__, __LINE__);
  template <class Source>
  COrvMAPIException(HRESULT code, const Source& source, const char* function = nullptr,
                    const char* sourceFile = nullptr, int sourceLine = -1)
      : COrvMAPIException(Fields{}, code, function, sourceFile, sourceLine) {
    if constexpr (!std::is_null_pointer_v<Source>) {
      if (source != nullptr) {
        LPMAPIERROR error = nullptr;
        // Flags 0: 8-bit strings.
        if (SUCCEEDED(source->GetLastError(code, 0, &error))) Adopt(error);
      }
    }
  }
  COrvMAPIException(const COrvMAPIException& other);
  COrvMAPIException(COrvMAPIException&& other) noexcept = default;
  COrvMAPIException& operator=(COrvMAPIException other) noexcept;
  ~COrvMAPIException() override = default;

  // Always a box without owner, caption "MAPI Error", MB_OK | MB_ICONERROR.
  void Report() const override;
  std::string GetErrorText() const override;
  HRESULT GetHResult() const override { return m_code; }
  // The owned extended error, or nullptr.
  const MAPIERROR* ExtendedError() const { return m_error.get(); }

 private:
  struct Fields {};
  COrvMAPIException(Fields, HRESULT code, const char* function, const char* sourceFile, int sourceLine);
  // Takes ownership of a block returned by GetLastError; an unreadable one is dropped
  // (not freed: it is not known to be a MAPI block).
  void Adopt(LPMAPIERROR error) noexcept;

  HRESULT m_code;
  std::string m_function;
  Platform::MapiBuffer<MAPIERROR> m_error;
  std::string m_sourceFile;
  int m_sourceLine;
};

// Raises a silent COrvHrException(E_INVALIDARG) with "Invalid parameters. Function: "
// and the function name; null names and files become "Unknown".
[[noreturn]] void ThrowInvalidParams(const char* function, const char* sourceFile, int sourceLine);
