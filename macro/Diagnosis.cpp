#include "macro/Diagnosis.h"

#include <optional>
#include <vector>

#include "errors/ComError.h"
#include "errors/MAPIErrorName.h"
#include "macro/SettingsStore.h"
#include "macro/SourceReader.h"
#include "mapi/MAPISession.h"

namespace Diagnosis {
namespace {

struct ReasonText {
  Reason reason;
  const char* name;
  const char* words;
};

constexpr ReasonText kReasons[] = {
    {Reason::TextDelivered, "text", "the source gives text"},
    {Reason::KeyMissing, "key-missing", "the instance key does not exist; GetText creates it empty and gives no text"},
    {Reason::KeyNotOpenable, "key-not-openable",
     "the instance key cannot be opened for reading and writing; GetText fails (E_FAIL)"},
    {Reason::MapiLogonFailed, "mapi-logon",
     "MAPI initialisation or logon failed; GetText fails (E_FAIL) whatever the source, a file too"},
    {Reason::NoType, "no-type", "no REG_DWORD \"Type\" (0 for a file, 1 for a message): the instance has no source"},
    {Reason::UnknownType, "unknown-type", "\"Type\" is neither 0 (file) nor 1 (message): the instance has no source"},
    {Reason::NoPath, "no-path", "no usable \"Path\" value"},
    {Reason::PathTooLong, "path-too-long", "\"Path\" is longer than 519 characters, so it is not read"},
    {Reason::PathNotAnsi, "path-not-ansi",
     "\"Path\" has characters outside the ANSI code page; they read as others and the file is not found"},
    {Reason::PathExpandLiteral, "path-expand-literal",
     "\"Path\" is REG_EXPAND_SZ, which is taken literally: its %VARIABLE% is not expanded and the file is not found"},
    {Reason::PathRelative, "path-relative",
     "\"Path\" is not absolute: GetText looks for the file in the host's current folder, whichever that is"},
    {Reason::PathIsFolder, "path-is-folder", "\"Path\" names a folder, not a file"},
    {Reason::FileMissing, "file-missing", "the file does not exist"},
    {Reason::FileLocked, "file-locked", "the file cannot be opened for reading: locked or access denied"},
    {Reason::FileUnreadable, "file-unreadable", "the file cannot be read"},
    {Reason::FileEmpty, "file-empty", "the file is empty"},
    {Reason::FileNotText, "file-not-text", "the file cannot be decoded as text"},
    {Reason::IdsIncomplete, "ids-incomplete",
     "the identifier group (\"StoreID.cb\", \"StoreID.lpb\", \"MsgID.cb\", \"MsgID.lpb\") is incomplete"},
    {Reason::IdLengthsInconsistent, "id-lengths", "an identifier is longer than its \".cb\" value says, so it is not read"},
    {Reason::StoreNotInProfile, "store-not-in-profile", "the message store is not in this user's MAPI profile"},
    {Reason::MessageNotFound, "message-not-found", "the message is not in its store (deleted or moved)"},
    {Reason::NoRtfBody, "no-rtf-body", "the message has no compressed RTF body"},
    {Reason::BodyCorrupt, "body-corrupt", "the message body is corrupt: it does not decompress"},
    {Reason::BodyEmpty, "body-empty", "the message body decompresses to nothing"},
    {Reason::NoText, "no-text", "the source was read but its text is empty"},
    {Reason::Unexpected, "unexpected", "an unexpected error inside GetText; it fails (E_FAIL)"},
};

const ReasonText& Lookup(Reason reason) noexcept {
  for (const ReasonText& entry : kReasons)
    if (entry.reason == reason) return entry;
  return kReasons[0];
}

std::string Hex(DWORD value) {
  char text[16];
  wsprintfA(text, "0x%08lX", value);
  return text;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "another registry type";
  }
}

// The registry type and byte size of a value, as the narrow functions see it.
struct RawValue {
  bool present = false;
  DWORD type = REG_NONE;
  DWORD bytes = 0;
};

RawValue Raw(const CRegKey& key, const char* name) {
  RawValue value;
  value.present = RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &value.bytes) == ERROR_SUCCESS;
  return value;
}

// The wide text of a string value, whatever its length.
std::optional<std::wstring> WideString(const CRegKey& key, const wchar_t* name) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer.data());
}

// True when the text survives the way through the ANSI code page unchanged.
bool FitsAnsi(const std::wstring& text) {
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
  const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, nullptr, 0);
  std::wstring back(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, back.data(), units);
  return back == text;
}

// Why "Path" did not read.
Finding ExplainPath(const CRegKey& key) {
  const RawValue raw = Raw(key, Settings::kPath);
  if (!raw.present) return {Reason::NoPath, "\"Path\" is not set"};
  if (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ)
    return {Reason::NoPath, std::string("\"Path\" is ") + TypeName(raw.type) + ", not REG_SZ"};
  if (raw.bytes > Settings::kStringBufferBytes) {
    const std::optional<std::wstring> wide = WideString(key, L"Path");
    return {Reason::PathTooLong, std::to_string(wide ? wide->size() : raw.bytes) + " characters"};
  }
  return {Reason::NoPath, "\"Path\" does not end with a NUL character"};
}

// A file that is not found may be so because of how "Path" is stored.
Finding RefineMissingFile(const CRegKey& key, const Finding& missing) {
  const RawValue raw = Raw(key, Settings::kPath);
  const std::optional<std::wstring> wide = WideString(key, L"Path");
  if (raw.type == REG_EXPAND_SZ && wide && wide->find(L'%') != std::wstring::npos)
    return {Reason::PathExpandLiteral, missing.detail};
  if (wide && !FitsAnsi(*wide))
    return {Reason::PathNotAnsi, missing.detail + ", ANSI code page " + std::to_string(GetACP())};
  CStringA path;
  if (Settings::ReadString(key, Settings::kPath, path) && !IsAbsolutePath(Utils::WithoutQuotes(path.str())))
    return {Reason::PathRelative, missing.detail};
  return missing;
}

// Why the identifier group did not give two identifiers.
Finding ExplainIds(const CRegKey& key) {
  std::string missing, inconsistent;
  const char* pairs[][2] = {{Settings::kStoreIdCb, Settings::kStoreIdLpb}, {Settings::kMsgIdCb, Settings::kMsgIdLpb}};
  for (const auto& pair : pairs) {
    const RawValue count = Raw(key, pair[0]);
    const RawValue bytes = Raw(key, pair[1]);
    DWORD declared = 0;
    const bool countReads = Settings::ReadDword(key, pair[0], declared);
    auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    if (!count.present)
      add(missing, std::string(pair[0]) + " is not set");
    else if (!countReads)
      add(missing, std::string(pair[0]) + " is " + TypeName(count.type) + ", not REG_DWORD");
    else if (declared == 0)
      add(missing, std::string(pair[0]) + " is 0");
    if (!bytes.present)
      add(missing, std::string(pair[1]) + " is not set");
    else if (bytes.type != REG_BINARY)
      add(missing, std::string(pair[1]) + " is " + TypeName(bytes.type) + ", not REG_BINARY");
    else if (bytes.bytes == 0)
      add(missing, std::string(pair[1]) + " is empty");
    else if (countReads && declared != 0 && bytes.bytes > declared)
      add(inconsistent, std::string(pair[1]) + " holds " + std::to_string(bytes.bytes) + " bytes, " + pair[0] +
                            " says " + std::to_string(declared));
  }
  if (!missing.empty()) return {Reason::IdsIncomplete, missing};
  if (!inconsistent.empty()) return {Reason::IdLengthsInconsistent, inconsistent};
  return {Reason::IdsIncomplete, std::string()};
}

}  // namespace

const char* ReasonName(Reason reason) noexcept { return Lookup(reason).name; }

bool IsAbsolutePath(const std::string& path) noexcept {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && separator(path[2]);
  const bool unc = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || unc;
}

std::string Describe(const Finding& finding) {
  std::string text = Lookup(finding.reason).words;
  if (!finding.detail.empty()) text += " (" + finding.detail + ")";
  return text + " [" + ReasonName(finding.reason) + "]";
}

Finding LogonFailure(HRESULT hr) { return {Reason::MapiLogonFailed, GetMAPIErrorName(hr)}; }

Finding KeyFailure(LONG error) {
  if (error == ERROR_FILE_NOT_FOUND) return {Reason::KeyMissing, std::string()};
  return {Reason::KeyNotOpenable, "error " + Hex(static_cast<DWORD>(error))};
}

Finding ExplainType(const CRegKey& key) {
  const RawValue raw = Raw(key, Settings::kType);
  if (!raw.present) return {Reason::NoType, "\"Type\" is not set"};
  DWORD type = 0;
  if (!Settings::ReadDword(key, Settings::kType, type))
    return {Reason::NoType, std::string("\"Type\" is ") + TypeName(raw.type) + ", not REG_DWORD"};
  return {Reason::UnknownType, "\"Type\" = " + std::to_string(type)};
}

size_t TextLength(const SourceText& source) noexcept {
  switch (source.kind) {
    case SourceText::Kind::Narrow:
      if (source.narrow.IsEmpty()) return 0;
      return static_cast<size_t>(
          MultiByteToWideChar(CP_THREAD_ACP, 0, source.narrow.GetString(), source.narrow.GetLength(), nullptr, 0));
    case SourceText::Kind::Wide: {
      size_t length = 0;
      while (length < source.wide.size() && source.wide[length] != u'\0') ++length;
      return length;
    }
    default: return 0;
  }
}

bool IsEmptyText(const SourceText& source) noexcept {
  switch (source.kind) {
    case SourceText::Kind::Narrow: return source.narrow.IsEmpty();
    case SourceText::Kind::Wide: return source.wide.empty() || source.wide[0] == u'\0';
    default: return true;
  }
}

Finding ExplainSource(const CRegKey& key, DWORD type, const SourceText& source) {
  if (!IsEmptyText(source)) return {Reason::TextDelivered, std::string()};
  if (source.kind != SourceText::Kind::None && source.why.reason != Reason::TextDelivered) return source.why;
  if (source.kind != SourceText::Kind::None)
    return {Reason::NoText, source.kind == SourceText::Kind::Narrow || source.fromRtf ? "the RTF gives no text"
                                                                                      : "the decoded text is empty"};
  if (type == Settings::kSourceFile) {
    if (source.why.reason == Reason::TextDelivered) return ExplainPath(key);  // the file was never asked
    if (source.why.reason == Reason::FileMissing) return RefineMissingFile(key, source.why);
    return source.why;
  }
  if (source.why.reason == Reason::TextDelivered || source.why.reason == Reason::IdsIncomplete)
    return ExplainIds(key);
  return source.why;
}

void TraceNoText(const char* keyPath, const Finding& finding) noexcept {
  try {
    const std::string line = std::string("Halvern: GetText \"") + (keyPath ? keyPath : "") +
                             "\" gives no text: " + Describe(finding) + "\n";
    OutputDebugStringA(line.c_str());
  } catch (...) {
  }
}

void TraceNoType(const char* keyPath, const CRegKey& key) noexcept {
  try {
    TraceNoText(keyPath, ExplainType(key));
  } catch (...) {
  }
}

void TraceNoSource(const char* keyPath, const CRegKey& key, DWORD type, const SourceText& source) noexcept {
  try {
    TraceNoText(keyPath, ExplainSource(key, type, source));
  } catch (...) {
  }
}

void TraceLogonFailure(const char* keyPath, HRESULT hr) noexcept {
  try {
    TraceNoText(keyPath, LogonFailure(hr));
  } catch (...) {
  }
}

void TraceUnexpected(const char* keyPath) noexcept {
  try {
    TraceNoText(keyPath, {Reason::Unexpected, std::string()});
  } catch (...) {
  }
}

InstanceDiagnosis DiagnoseInstance(const char* keyPath) noexcept {
  InstanceDiagnosis result;
  try {
    // In GetText's order: the logon comes first and fails every source.
    std::optional<COrvMAPISession> session;
    try {
      session.emplace();
    } catch (const CComError& error) {
      result.finding = LogonFailure(error.Error());
      return result;
    }
    // The host's path as GetText takes it: one that names no key of its own leaves the path
    // empty, which opens nothing (ERROR_BADKEY), as in GetText. The key is opened, never created.
    CStringA path;
    const std::string narrow = keyPath ? keyPath : "";
    const int size = static_cast<int>(narrow.size());
    const int units = size ? MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0) : 0;
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), units);
    Settings::KeyPathFromHost(wide.c_str(), static_cast<UINT>(wide.size()), path);
    CRegKey key;
    const LONG opened = path.IsEmpty() ? ERROR_BADKEY
                                       : key.Open(HKEY_CURRENT_USER, path.GetString(), Settings::kKeyAccess);
    if (opened != ERROR_SUCCESS) {
      result.finding = KeyFailure(opened);
      return result;
    }
    DWORD type = 0;
    if (!Settings::ReadDword(key, Settings::kType, type) || type > Settings::kSourceMessage) {
      result.finding = ExplainType(key);
      return result;
    }
    const DWORD format = Settings::ReadReplacementFormat(key);
    SourceText source;
    CStringA filePath;
    const bool pathReads = type == Settings::kSourceFile && Settings::ReadString(key, Settings::kPath, filePath);
    if (type == Settings::kSourceFile) {
      if (pathReads) source = Utils::ReadFileSource(filePath, format);
    } else {
      CEntryIdBuffer messageId, storeId;
      Settings::ReadEntryId(key, Settings::kMsgIdCb, Settings::kMsgIdLpb, messageId);
      Settings::ReadEntryId(key, Settings::kStoreIdCb, Settings::kStoreIdLpb, storeId);
      source = Utils::ReadMessageSource(session->Session(), storeId, messageId, format);
    }
    result.length = TextLength(source);
    result.rtf = format == Settings::kFormatRtf && source.kind == SourceText::Kind::Narrow;
    result.finding = ExplainSource(key, type, source);
    // What this process finds at a relative path says nothing of what the host finds there;
    // the reasons that come from how "Path" is stored stay first, as in GetText's line.
    const Reason found = result.finding.reason;
    if (pathReads && !IsAbsolutePath(Utils::WithoutQuotes(filePath.str())) && found != Reason::PathRelative &&
        found != Reason::PathExpandLiteral && found != Reason::PathNotAnsi)
      result.finding = {Reason::PathRelative, "\"" + filePath.str() + "\""};
  } catch (...) {
    result.finding = {Reason::Unexpected, std::string()};
  }
  return result;
}

}  // namespace Diagnosis
