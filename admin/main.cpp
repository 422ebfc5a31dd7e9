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

namespace {

// Each command's usage: its synopsis lines, then what it does.
struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* details;
};

constexpr CommandHelp kCommands[] = {
    {"show", "show KEYPATH",
     "  every value of the instance with its registry type and what the component reads from it,\n"
     "  then what GetText gives and why (the reason's name in brackets); exit 1 when it gives no text\n"},
    {"text", "text KEYPATH [--utf16le FILE]",
     "  the text the host gets, through the registered component of the tool's bitness;\n"
     "  --utf16le FILE writes the returned string's UTF-16 bytes to FILE. An empty text is exit 0\n"},
    {"set",
     "set KEYPATH --file PATH [--rtf|--text] [--no-check]\n"
     "set KEYPATH --message STORE FOLDERPATH SUBJECT [--rtf|--text] [--no-check]",
     "  configures the instance as the settings dialog does, and removes \"FirstTime\"; first checks\n"
     "  that the source gives text (--no-check: writes it anyway, and warns when it gives none here).\n"
     "  Without --rtf or --text the instance keeps its format. FOLDERPATH is below the store\n"
     "  (\"Inbox\\Legal\"); the subject must be unique in the folder\n"},
    {"list", "list [--messages]", "  the profile's stores and folders (and messages) with their entry identifiers\n"},
    {"export", "export KEYPATH [FILE]",
     "  the instance as a .reg file, to FILE or to standard output, in UTF-16 as the registry editor\n"
     "  writes it (\"reg import\" reads it back); it deletes \"FirstTime\" where it is imported\n"},
    {"version", "version",
     "  the tool's version, then the version and file of the component registered for programs of\n"
     "  the tool's bitness; exit 1 when none is registered\n"},
    {"help", "help [COMMAND]", "  the usage of every command, or of one; COMMAND --help does the same\n"},
};

constexpr char kNotes[] =
    "KEYPATH is the instance's key below HKEY_CURRENT_USER, e.g. \"Software\\Contoso\\Disclaimer\",\n"
    "  without \"HKCU\\\" and without a leading \"\\\".\n"
    "PATH is absolute (C:\\... or \\\\server\\share\\...): the host reads it from its own current folder.\n"
    "  Double quotes around the whole path (Explorer's \"Copy as path\") are taken off.\n"
    "Output: Unicode on a console; redirected, UTF-8 for every command, except export's .reg file,\n"
    "  which is UTF-16 (with its byte-order mark) wherever it goes.\n"
    "Exit codes: 0 success, 1 failure (one line on standard error), 2 bad arguments (with the usage).\n";

const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

// Each line of text with its start replaced: the first line's by first, the others' by rest.
std::string Lines(const std::string& text, const std::string& first, const std::string& rest) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += (start == 0 ? first : rest) + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

std::string UsageText(const CommandHelp* only) {
  if (only) return Lines(only->synopsis, "usage: halvern-admin ", "       halvern-admin ") + only->details + kNotes;
  std::string text = "usage: halvern-admin COMMAND [ARGS]\n";
  for (const CommandHelp& command : kCommands)
    text += Lines(command.synopsis, "  ", "  ") + Lines(command.details, "    ", "    ");
  return text + kNotes;
}

// A usage error: the reason, then the usage (of the command when it is known).
int Usage(const std::string& why, const CommandHelp* command = nullptr) {
  if (!why.empty()) Admin::Fail(why);
  fputs(UsageText(command).c_str(), stderr);
  return Admin::kUsage;
}

bool IsHelpWord(const std::string& word) { return word == "--help" || word == "-h" || word == "/?"; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = strlen(prefix);
  return text.size() >= length &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(), static_cast<int>(length), prefix,
                        static_cast<int>(length)) == CSTR_EQUAL;
}

// Why KEYPATH names no instance the host would configure; empty when it is fine.
std::string KeyPathFault(const std::string& keyPath) {
  // GetText's debug line names the same reason for the host's empty path.
  if (keyPath.empty())
    return "KEYPATH is empty: give the instance's key below HKEY_CURRENT_USER; an empty path names no instance, "
           "and GetText gives it no text [" +
           std::string(Diagnosis::ReasonName(Diagnosis::Reason::KeyNotOpenable)) + "]";
  if (keyPath[0] == '\\') return "KEYPATH starts with \"\\\": give the path below HKEY_CURRENT_USER without it";
  if (StartsWithNoCase(keyPath, "HKCU\\") || StartsWithNoCase(keyPath, "HKEY_CURRENT_USER\\"))
    return "KEYPATH is below HKEY_CURRENT_USER already: leave out \"" + keyPath.substr(0, keyPath.find('\\') + 1) + "\"";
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
  if (n == 0) return Usage("");
  const std::string& command = args.ansi[0];
  for (size_t i = 1; i < n; ++i)
    if (!args.fits[i] && !(i > 0 && (args.ansi[i - 1] == "--utf16le" || (command == "export" && i == 2))))
      return Usage("argument " + std::to_string(i) +
                   " has characters outside the ANSI code page, which the "
                   "component cannot read");

  // Help before anything else: "--help" is never taken as a key path or a value.
  if (command == "help" || IsHelpWord(command)) {
    if (n == 1) {
      fputs(UsageText(nullptr).c_str(), stdout);
      return Admin::kOk;
    }
    const CommandHelp* topic = FindCommand(args.ansi[1]);
    if (n > 2 || !topic) return Usage(n > 2 ? "help takes one COMMAND" : "no command \"" + args.ansi[1] + "\"");
    fputs(UsageText(topic).c_str(), stdout);
    return Admin::kOk;
  }
  const CommandHelp* known = FindCommand(command);
  if (!known) return Usage("unknown command \"" + command + "\"");
  for (size_t i = 1; i < n; ++i)
    if (IsHelpWord(args.ansi[i])) {
      fputs(UsageText(known).c_str(), stdout);
      return Admin::kOk;
    }

  if (command == "version" && n == 1) return Admin::Version();
  const bool takesKeyPath = command == "show" || command == "text" || command == "set" || command == "export";
  if (takesKeyPath && n >= 2)
    if (const std::string fault = KeyPathFault(args.ansi[1]); !fault.empty()) return Usage(fault, known);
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
        if (format) return Usage("give --rtf or --text once", known);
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
    return Usage("set takes --file PATH or --message STORE FOLDERPATH SUBJECT", known);
  }
  return Usage("wrong arguments for " + command, known);
}

}  // namespace

int main() {
  try {
    return Run(ReadArguments());
  } catch (...) {
    return Admin::Fail("unexpected error");
  }
}
