#include "macro/SourceReader.h"

#include <locale>
#include <memory>
#include <new>

#include "errors/MAPIErrorName.h"
#include "macro/MessageAccess.h"
#include "macro/SettingsStore.h"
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
    case ERROR_ACCESS_DENIED:
      return Nothing(Reason::FileLocked, detail);
    default:
      return Nothing(Reason::FileMissing, detail);
  }
}

// A file that opened but did not read: a range another process has locked, or unreadable.
SourceText UnreadFile(const CStringA& path, DWORD error) {
  if (error == ERROR_LOCK_VIOLATION)
    return Nothing(Reason::FileLocked, "\"" + path.str() + "\" (error " + Code(error) + ")");
  return Nothing(Reason::FileUnreadable, "it opens but cannot be read (error " + Code(error) + ")");
}

// RTF files larger than this are not read into memory (the process is 32-bit).
constexpr ULONGLONG kMaxRtfFileBytes = 0x7FFFFFFE;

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
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<ULONGLONG>(size.QuadPart) > kMaxRtfFileBytes)
    return Nothing(Reason::FileUnreadable, "its size cannot be found or is 2 GB or more");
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

SourceText ReadFileSource(const CStringA& path, DWORD format) {
  if (IsRtfPath(path)) return ReadRtfFile(path, format);
  // Any other file is delivered as its decoded text, whatever format is configured.
  SourceText result;
  if (Utils::ReadTextFile(path, result.wide, 1, std::locale()) == Utils::kTextFailed) return WhyNoTextFile(path);
  result.kind = SourceText::Kind::Wide;
  return result;
}

SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format) {
  if (storeId.IsEmpty() || messageId.IsEmpty()) return Nothing(Reason::IdsIncomplete);

  CComPtr<IMsgStore> store;
  CComPtr<IMessage> message;
  HRESULT hr = OpenMessageByIds(session, storeId.Count(), storeId.View(), messageId.Count(), messageId.View(), store,
                                message);
  if (FAILED(hr) || !message)
    return Nothing(store ? Reason::MessageNotFound : Reason::StoreNotInProfile, "OpenEntry: " + GetMAPIErrorName(hr));

  CComPtr<IStream> compressed;
  hr = message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS,
                             reinterpret_cast<LPUNKNOWN*>(&compressed));
  if (FAILED(hr) || !compressed) return Nothing(Reason::NoRtfBody, "OpenProperty: " + GetMAPIErrorName(hr));

  CComPtr<IStream> uncompressed;
  hr = WrapCompressedRTFStream(compressed, 0, &uncompressed);
  if (FAILED(hr) || !uncompressed)
    return Nothing(Reason::BodyCorrupt, "WrapCompressedRTFStream: " + GetMAPIErrorName(hr));

  std::vector<BYTE> body;
  hr = ReadWholeStream(uncompressed, body, kDefaultFirstChunk, true);
  if (FAILED(hr)) return Nothing(Reason::BodyCorrupt, "Read: " + GetMAPIErrorName(hr));
  if (body.empty()) return Nothing(Reason::BodyEmpty);

  const char* bytes = reinterpret_cast<const char*>(body.data());
  if (format == Settings::kFormatRtf) return RtfAsStored(bytes, body.size());
  return ConvertedRtf(bytes, body.size());
}

}  // namespace Utils
