#include "macro/SourceReader.h"

#include <locale>
#include <memory>
#include <new>
#include <string>

#include "macro/SettingsStore.h"
#include "mapi/MessageBody.h"
#include "platform/Handles.h"
#include "text/RtfToText.h"

namespace {

using Diagnosis::Reason;

// Nothing, and why.
SourceText Nothing(Reason reason, std::string detail = std::string()) {
  SourceText result;
  result.why = {reason, std::move(detail)};
  return result;
}

std::string Code(DWORD error) {
  char text[16];
  wsprintfA(text, "0x%08lX", error);
  return text;
}

// A file that the readers could not open: missing, a folder, or there but not to be read.
SourceText UnopenedFile(const CStringA& path, DWORD error) {
  const std::string detail = "\"" + path.str() + "\" (error " + Code(error) + ")";
  // Opening a folder as a file is denied like a locked file: tell the two apart.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Nothing(Reason::PathIsFolder, "\"" + path.str() + "\"");
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED: return Nothing(Reason::FileLocked, detail);
    default: return Nothing(Reason::FileMissing, detail);
  }
}

// A file above the limit is never read: each GetText would hold all of it, and more.
SourceText TooLarge(LONGLONG size) {
  return Nothing(Reason::FileUnreadable, "it has " + std::to_string(size) + " bytes; at most " +
                                             std::to_string(Utils::kMaxSourceFileBytes) + " are read");
}

// A file that opened but did not read: a range another process has locked, or unreadable.
SourceText UnreadFile(const CStringA& path, DWORD error) {
  if (error == ERROR_LOCK_VIOLATION)
    return Nothing(Reason::FileLocked, "\"" + path.str() + "\" (error " + Code(error) + ")");
  return Nothing(Reason::FileUnreadable, "it opens but cannot be read (error " + Code(error) + ")");
}

SourceText Narrow(CStringA text) {
  SourceText result;
  result.kind = SourceText::Kind::Narrow;
  result.narrow = std::move(text);
  return result;
}

// Plain text of RTF bytes, in UTF-16; a rejected RTF gives an empty text.
SourceText ConvertedRtf(const char* data, size_t size) {
  std::u16string text;
  Utils::GetTextFromRTF(data, static_cast<std::uint32_t>(size), text);
  SourceText result;
  result.kind = SourceText::Kind::Wide;
  result.fromRtf = true;
  result.wide.reserve(text.size() + 1);
  result.wide.assign(text.begin(), text.end());
  result.wide.push_back(u'\0');
  return result;
}

// The RTF bytes up to their first NUL.
SourceText RtfAsStored(const char* data, size_t size) {
  size_t length = 0;
  while (length < size && data[length] != '\0') ++length;
  return Narrow(CStringA(data, static_cast<int>(length)));
}

SourceText ReadRtfFile(const CStringA& path, DWORD format) {
  // Others may keep the file open for reading and writing while we read it.
  Platform::UniqueFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return UnopenedFile(path, GetLastError());
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0)
    return Nothing(Reason::FileUnreadable, "its size cannot be found");
  if (static_cast<ULONGLONG>(size.QuadPart) > Utils::kMaxSourceFileBytes) return TooLarge(size.QuadPart);
  const DWORD wanted = static_cast<DWORD>(size.QuadPart);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(wanted) + 1]());
  if (!buffer) return Nothing(Reason::FileUnreadable, "not enough memory to read it");
  DWORD read = 0;
  // A file that opens but cannot be read, or holds nothing, gives nothing; a short read
  // gives the bytes that actually arrived.
  if (!ReadFile(file.get(), buffer.get(), wanted, &read, nullptr)) return UnreadFile(path, GetLastError());
  if (read == 0) return Nothing(Reason::FileEmpty, "\"" + path.str() + "\"");
  return format == Settings::kFormatRtf ? RtfAsStored(buffer.get(), read) : ConvertedRtf(buffer.get(), read);
}

// The text decoder gives no reason of its own: look at the file the way it opens it.
SourceText WhyNoTextFile(const CStringA& path) {
  Platform::UniqueFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return UnopenedFile(path, GetLastError());
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > INT32_MAX)
    return Nothing(Reason::FileUnreadable, "its size cannot be found or is 2 GB or more");
  if (size.QuadPart == 0) return Nothing(Reason::FileEmpty, "\"" + path.str() + "\"");
  char first[64];
  DWORD read = 0;
  if (!ReadFile(file.get(), first, sizeof(first), &read, nullptr)) return UnreadFile(path, GetLastError());
  return Nothing(Reason::FileNotText, "\"" + path.str() + "\"");
}

}  // namespace

namespace Utils {

bool IsRtfPath(const CStringA& path) noexcept {
  return path.Right(4).CompareNoCase(".rtf") == 0;  // Right gives the whole path when shorter
}

std::string WithoutQuotes(const std::string& path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') return path.substr(1, path.size() - 2);
  return path;
}

SourceText ReadFileSource(const CStringA& quotedPath, DWORD format) {
  const CStringA path(WithoutQuotes(quotedPath.str()).c_str());
  if (IsRtfPath(path)) return ReadRtfFile(path, format);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kMaxSourceFileBytes) return TooLarge(static_cast<LONGLONG>(size));
  }
  // Any other file is delivered as its decoded text, whatever format is configured.
  SourceText result;
  if (Utils::ReadTextFile(path, result.wide, 1, std::locale()) == Utils::kTextFailed) return WhyNoTextFile(path);
  result.kind = SourceText::Kind::Wide;
  return result;
}

SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format) {
  return MessageSourceFromBody(ReadMessageRtfBody(session, storeId, messageId), format);
}

SourceText MessageSourceFromBody(const MessageBody& body, DWORD format) {
  if (body.why.reason != Reason::TextDelivered) return Nothing(body.why.reason, body.why.detail);
  const char* bytes = reinterpret_cast<const char*>(body.rtf.data());
  if (format == Settings::kFormatRtf) return Narrow(CStringA(bytes, static_cast<int>(body.rtf.size())));
  return ConvertedRtf(bytes, body.rtf.size());
}

}  // namespace Utils
