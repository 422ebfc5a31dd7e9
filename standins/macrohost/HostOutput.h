#pragma once
// Output and file helpers of the stand-in host.
#include <windows.h>
#include <oleauto.h>

#include <string>

void ReportResult(HRESULT hr);
void WriteUtf8(const std::wstring& text);
void WriteUtf8Line(const std::wstring& text);
bool WriteUtf16File(const std::wstring& path, BSTR text);
bool ReadUtf8File(const std::wstring& path, std::wstring& text);
std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with);
// Lists the stores, folders and messages of the MAPI profile with their entry IDs in hex.
int ListEntryIds();
