#include "macro/SourceReader.h"

#include <locale>
#include <memory>
#include <new>

#include "macro/MessageAccess.h"
#include "macro/SettingsStore.h"
#include "platform/Handles.h"
#include "text/RtfToText.h"

namespace {

// RTF files larger than this are not read into memory (the process is 32-bit).
constexpr ULONGLONG kMaxRtfFileBytes = 0x7FFFFFFE;

SourceText Narrow(CStringA text) {
  SourceText result;
  result.kind = SourceText::Kind::Narrow;
  result.narrow = std::move(text);
  return result;
}

// Plain text of RTF bytes; a rejected RTF gives an empty text.
SourceText ConvertedRtf(const char* data, size_t size) {
  std::string text;
  Utils::GetTextFromRTF(data, static_cast<std::uint32_t>(size), text);
  return Narrow(CStringA(std::move(text)));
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
  if (!file) return SourceText();
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<ULONGLONG>(size.QuadPart) > kMaxRtfFileBytes)
    return SourceText();
  const DWORD wanted = static_cast<DWORD>(size.QuadPart);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(wanted) + 1]());
  if (!buffer) return SourceText();
  DWORD read = 0;
  // A file that opens but cannot be read, or holds nothing, gives nothing; a short read
  // gives the bytes that actually arrived.
  if (!ReadFile(file.get(), buffer.get(), wanted, &read, nullptr) || read == 0) return SourceText();
  if (format == Settings::kFormatRtf) return RtfAsStored(buffer.get(), read);
  return ConvertedRtf(buffer.get(), read);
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
  if (Utils::ReadTextFile(path, result.wide, 1, std::locale()) == Utils::kTextFailed) return SourceText();
  result.kind = SourceText::Kind::Wide;
  return result;
}

SourceText ReadMessageSource(IMAPISession* session, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                             DWORD format) {
  if (storeId.IsEmpty() || messageId.IsEmpty()) return SourceText();

  CComPtr<IMsgStore> store;
  CComPtr<IMessage> message;
  if (FAILED(OpenMessageByIds(session, storeId.Count(), storeId.View(), messageId.Count(), messageId.View(), store,
                              message)))
    return SourceText();

  CComPtr<IStream> compressed;
  if (FAILED(message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS,
                                   reinterpret_cast<LPUNKNOWN*>(&compressed))) ||
      !compressed)
    return SourceText();

  CComPtr<IStream> uncompressed;
  if (FAILED(WrapCompressedRTFStream(compressed, 0, &uncompressed)) || !uncompressed) return SourceText();

  std::vector<BYTE> body;
  if (FAILED(ReadWholeStream(uncompressed, body, kDefaultFirstChunk, true)) || body.empty()) return SourceText();

  const char* bytes = reinterpret_cast<const char*>(body.data());
  if (format == Settings::kFormatRtf) return RtfAsStored(bytes, body.size());
  return ConvertedRtf(bytes, body.size());
}

}  // namespace Utils
