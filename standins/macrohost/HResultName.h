#pragma once
// The symbolic name of the HRESULTs a host sees from a macro object, for the hr= line.
#include <windows.h>

// "S_OK", "REGDB_E_CLASSNOTREG", "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"...; nullptr
// for a code the table does not know.
const char* HResultName(HRESULT hr);
