// "export": the instance's values as a registry file, to push with Group Policy Preferences
// or to import with "reg import".
#include <vector>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "platform/Handles.h"

namespace Admin {
namespace {

// The values the component reads. "FirstTime" is deleted instead: the host may have put it
// into the instance, and the dialog's first-time proposal would replace what is imported.
const wchar_t* kExported[] = {L"Type",        L"ReplFmtType", L"Path",      L"StoreID.cb",
                              L"StoreID.lpb", L"MsgID.cb",    L"MsgID.lpb", L"Folder"};

std::wstring HexBytes(const BYTE* data, size_t size) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += L',';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

int Export(const std::string& keyPath, const std::optional<std::wstring>& file) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, WidenAnsi(keyPath).c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS)
    return Fail("the instance key HKEY_CURRENT_USER\\" + keyPath + " does not exist");
  const Platform::UniqueRegKey key(raw);

  std::wstring reg = L"Windows Registry Editor Version 5.00\r\n\r\n";
  bool message = false;
  reg += L"[HKEY_CURRENT_USER\\" + WidenAnsi(keyPath) + L"]\r\n";
  for (const wchar_t* name : kExported) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
    std::vector<BYTE> data(size + sizeof(wchar_t), 0);
    if (RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) continue;
    const std::wstring quotedName = Quoted(name) + L"=";
    if (name[0] == L'S' || name[0] == L'M') message = true;
    if (type == REG_DWORD && size == 4) {
      wchar_t text[16];
      wsprintfW(text, L"dword:%08lx", *reinterpret_cast<const DWORD*>(data.data()));
      reg += quotedName + text + L"\r\n";
    } else if (type == REG_SZ) {
      reg += quotedName + Quoted(reinterpret_cast<const wchar_t*>(data.data())) + L"\r\n";
    } else {
      wchar_t prefix[16];
      wsprintfW(prefix, type == REG_BINARY ? L"hex:" : L"hex(%lx):", type);
      reg += quotedName + prefix + HexBytes(data.data(), size) + L"\r\n";
    }
  }
  reg += L"\"FirstTime\"=-\r\n";
  if (message)
    reg += L"; The identifiers above name a message in one user's store: they work for that user only.\r\n";
  reg += L"\r\n";

  // UTF-16, the registry editor's own format: "reg import" reads every character of it, and
  // the hex(2) bytes of a REG_EXPAND_SZ are UTF-16 as the format says.
  if (file) {
    const std::wstring bytes = L"\xFEFF" + reg;
    if (const DWORD error = WriteWholeFile(*file, bytes.data(), bytes.size() * sizeof(wchar_t))) {
      std::string name;
      NarrowAnsi(*file, name);
      return Fail("cannot write the file \"" + name + "\": " + SystemMessage(error));
    }
    return kOk;
  }
  OutUtf16File(reg);
  return kOk;
}

}  // namespace Admin
