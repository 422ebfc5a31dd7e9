// halvern-admin: the administrator's console tool for the disclaimer macro. It reads and
// writes the same settings through the component's own settings store and sources, so that
// what it says is what GetText does.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "admin/Commands.h"
#include "admin/Console.h"
#include "macro/Diagnosis.h"
#include "res/Version.h"

namespace {

constexpr char kUsage[] =
    "usage: halvern-admin COMMAND [ARGS]\n"
    "  show KEYPATH                      the instance's values and what GetText gives, and why\n"
    "  text KEYPATH [--utf16le FILE]     the text the host gets\n"
    "  set KEYPATH --file PATH [--rtf|--text] [--no-check]\n"
    "  set KEYPATH --message STORE FOLDERPATH SUBJECT [--rtf|--text] [--no-check]\n"
    "                                    configure the instance as the settings dialog does\n"
    "  list [--messages]                 the profile's stores and folders (and messages) with entry IDs\n"
    "  export KEYPATH [FILE]             the instance as a .reg file (FILE: UTF-16, else standard output)\n"
    "  version                           the component's version\n"
    "KEYPATH is the instance's key below HKEY_CURRENT_USER, e.g. \"Software\\Contoso\\Disclaimer\",\n"
    "  without \"HKCU\\\" and without a leading \"\\\".\n"
    "PATH is absolute (C:\\... or \\\\server\\share\\...): the host reads it from its own current folder.\n"
    "Exit codes: 0 success, 1 failure (reason on standard error), 2 bad arguments.\n";

int Usage(const std::string& why = std::string()) {
  if (!why.empty()) Admin::Fail(why);
  fputs(kUsage, stderr);
  return Admin::kUsage;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = strlen(prefix);
  return text.size() >= length && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(),
                                                 static_cast<int>(length), prefix, static_cast<int>(length)) ==
                                      CSTR_EQUAL;
}

// Why KEYPATH names no instance the host would configure; empty when it is fine.
std::string KeyPathFault(const std::string& keyPath) {
  if (keyPath.empty())
    return "KEYPATH is empty and names no instance: " +
           Diagnosis::Describe(Diagnosis::KeyFailure(ERROR_BADKEY));
  if (keyPath[0] == '\\') return "KEYPATH starts with \"\\\": give the path below HKEY_CURRENT_USER without it";
  if (StartsWithNoCase(keyPath, "HKCU\\") || StartsWithNoCase(keyPath, "HKEY_CURRENT_USER\\"))
    return "KEYPATH is below HKEY_CURRENT_USER already: leave out \"" + keyPath.substr(0, keyPath.find('\\') + 1) +
           "\"";
  return std::string();
}

struct Arguments {
  std::vector<std::wstring> wide;
  std::vector<std::string> ansi;  // empty where a word does not fit the ANSI code page
  std::vector<bool> fits;
};

Arguments ReadArguments() {
  Arguments args;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; words && i < count; ++i) {
    std::string ansi;
    const bool fits = Admin::NarrowAnsi(words[i], ansi);
    args.wide.emplace_back(words[i]);
    args.ansi.push_back(fits ? ansi : std::string());
    args.fits.push_back(fits);
  }
  if (words) LocalFree(words);
  return args;
}

int Run(const Arguments& args) {
  const size_t n = args.ansi.size();
  if (n == 0) return Usage();
  const std::string& command = args.ansi[0];
  for (size_t i = 1; i < n; ++i)
    if (!args.fits[i] && !(i > 0 && (args.ansi[i - 1] == "--utf16le" || (command == "export" && i == 2))))
      return Usage("argument " + std::to_string(i) + " has characters outside the ANSI code page, which the "
                   "component cannot read");

  if (command == "help" || command == "--help" || command == "-h" || command == "/?") {
    fputs(kUsage, stdout);
    return Admin::kOk;
  }
  if (command == "version" && n == 1) {
    Admin::Out(std::string("Halvern.DLL ") + HALVERN_VERSION_STRING + "\n");
    return Admin::kOk;
  }
  const bool takesKeyPath = command == "show" || command == "text" || command == "set" || command == "export";
  if (takesKeyPath && n >= 2)
    if (const std::string fault = KeyPathFault(args.ansi[1]); !fault.empty()) return Usage(fault);
  if (command == "show" && n == 2) return Admin::Show(args.ansi[1]);
  if (command == "text" && n == 2) return Admin::Text(args.ansi[1], std::nullopt);
  if (command == "text" && n == 4 && args.ansi[2] == "--utf16le") return Admin::Text(args.ansi[1], args.wide[3]);
  if (command == "list" && n == 1) return Admin::List(false);
  if (command == "list" && n == 2 && args.ansi[1] == "--messages") return Admin::List(true);
  if (command == "export" && n == 2) return Admin::Export(args.ansi[1], std::nullopt);
  if (command == "export" && n == 3) return Admin::Export(args.ansi[1], args.wide[2]);
  if (command == "set" && n >= 3) {
    std::optional<DWORD> format;
    bool check = true;
    std::vector<std::string> rest;
    for (size_t i = 2; i < n; ++i) {
      const std::string& a = args.ansi[i];
      if (a == "--rtf" || a == "--text") {
        if (format) return Usage("give --rtf or --text once");
        format = a == "--rtf" ? 1u : 0u;
      } else if (a == "--no-check") {
        check = false;
      } else {
        rest.push_back(a);
      }
    }
    if (rest.size() == 2 && rest[0] == "--file") return Admin::SetFile(args.ansi[1], rest[1], format, check);
    if (rest.size() == 4 && rest[0] == "--message")
      return Admin::SetMessage(args.ansi[1], rest[1], rest[2], rest[3], format, check);
    return Usage("set takes --file PATH or --message STORE FOLDERPATH SUBJECT");
  }
  const bool known = command == "show" || command == "text" || command == "list" || command == "export" ||
                     command == "version";
  return Usage(known ? "wrong arguments for " + command : "unknown command \"" + command + "\"");
}

}  // namespace

int main() {
  try {
    return Run(ReadArguments());
  } catch (...) {
    return Admin::Fail("unexpected error");
  }
}
