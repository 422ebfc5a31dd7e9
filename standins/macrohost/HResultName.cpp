#include "standins/macrohost/HResultName.h"

#include <winerror.h>

namespace {

struct NamedHResult {
  HRESULT hr;
  const char* name;
};

#define NAMED(code) \
  { static_cast<HRESULT>(code), #code }
#define NAMED_WIN32(code) \
  { HRESULT_FROM_WIN32(code), "HRESULT_FROM_WIN32(" #code ")" }

// The codes COM creation, the macro's methods and their file and registry reads give.
// Where MAPI reuses a value (MAPI_E_CALL_FAILED is E_FAIL), the COM name is shown.
const NamedHResult kNames[] = {
    NAMED(S_OK),
    NAMED(S_FALSE),
    NAMED(E_NOTIMPL),
    NAMED(E_NOINTERFACE),
    NAMED(E_POINTER),
    NAMED(E_ABORT),
    NAMED(E_FAIL),
    NAMED(E_UNEXPECTED),
    NAMED(E_ACCESSDENIED),
    NAMED(E_HANDLE),
    NAMED(E_OUTOFMEMORY),
    NAMED(E_INVALIDARG),
    NAMED(REGDB_E_READREGDB),
    NAMED(REGDB_E_CLASSNOTREG),
    NAMED(CLASS_E_NOAGGREGATION),
    NAMED(CLASS_E_CLASSNOTAVAILABLE),
    NAMED(CO_E_NOTINITIALIZED),
    NAMED(CO_E_CLASSSTRING),
    NAMED(CO_E_DLLNOTFOUND),
    NAMED(CO_E_ERRORINDLL),
    NAMED(RPC_E_CHANGED_MODE),
    NAMED(DISP_E_EXCEPTION),
    NAMED(TYPE_E_LIBNOTREGISTERED),
    NAMED(STG_E_FILENOTFOUND),
    NAMED_WIN32(ERROR_FILE_NOT_FOUND),
    NAMED_WIN32(ERROR_PATH_NOT_FOUND),
    NAMED_WIN32(ERROR_MOD_NOT_FOUND),
    NAMED_WIN32(ERROR_CANCELLED),
};

#undef NAMED
#undef NAMED_WIN32

}  // namespace

const char* HResultName(HRESULT hr) {
  for (const NamedHResult& n : kNames)
    if (n.hr == hr) return n.name;
  return nullptr;
}
