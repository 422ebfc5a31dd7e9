#include "macro/SettingsWriter.h"

#include <cstring>

#include "macro/SettingsStore.h"

namespace Settings {
namespace {

RegistryWriteFault g_fault = nullptr;  // set by tests only, on the dialog's thread

LONG Faulted(const char* name) noexcept { return g_fault ? g_fault(name ? name : "") : ERROR_SUCCESS; }

// Records the first failure of a sequence; later steps are skipped once one failed.
class Sequence {
 public:
  bool Step(LONG rc, const char* name) noexcept {
    if (m_result.ok() && rc != ERROR_SUCCESS) m_result = {rc, name};
    return m_result.ok();
  }
  bool ok() const noexcept { return m_result.ok(); }
  const WriteResult& Result() const noexcept { return m_result; }

 private:
  WriteResult m_result;
};

bool SameIdentifier(const CEntryIdBuffer& a, const CEntryIdBuffer& b) noexcept {
  return a.Count() == b.Count() && a.Count() > 0 && std::memcmp(a.View(), b.View(), a.Count()) == 0;
}

// "ReplFmtType", then "Type": the last two writes of every source.
void WriteFormatAndType(CRegKey& key, DWORD format, DWORD type, Sequence& writes) noexcept {
  if (writes.ok()) writes.Step(WriteDword(key, kReplFmtType, format), kReplFmtType);
  if (writes.ok()) writes.Step(WriteDword(key, kType, type), kType);
}

}  // namespace

RegistryWriteFault SetRegistryWriteFault(RegistryWriteFault fault) noexcept {
  RegistryWriteFault previous = g_fault;
  g_fault = fault;
  return previous;
}

LONG WriteDword(CRegKey& key, const char* name, DWORD value) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG WriteString(CRegKey& key, const char* name, const char* value) noexcept {
  if (!value) value = "";
  const size_t length = std::strlen(value);
  if (length > static_cast<size_t>(kMaxStringChars)) return ERROR_INVALID_DATA;
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(length + 1));
}

LONG WriteBinary(CRegKey& key, const char* name, const void* data, ULONG bytes) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), bytes);
}

LONG DeleteValue(CRegKey& key, const char* name) noexcept {
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  const LONG rc = ::RegDeleteValueA(key, name);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

WriteResult WriteFileSource(CRegKey& key, const char* path, DWORD format) noexcept {
  Sequence writes;
  writes.Step(WriteString(key, kPath, path), kPath);  // one value: it is there whole or not at all
  WriteFormatAndType(key, format, kSourceFile, writes);
  return writes.Result();
}

WriteResult WriteMessageSource(CRegKey& key, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                               const CStringA& folder, DWORD format) {
  DWORD storedType = 0;
  const bool storedMessage = ReadDword(key, kType, storedType) && storedType == kSourceMessage;
  CEntryIdBuffer storedStore, storedMessageId;
  const bool same = ReadEntryId(key, kStoreIdCb, kStoreIdLpb, storedStore) &&
                    ReadEntryId(key, kMsgIdCb, kMsgIdLpb, storedMessageId) && SameIdentifier(storedStore, storeId) &&
                    SameIdentifier(storedMessageId, messageId);
  const CStringA label = FitStringValue(folder);
  Sequence writes;
  if (storedMessage && !same) writes.Step(DeleteValue(key, kType), kType);
  if (writes.ok()) writes.Step(WriteDword(key, kStoreIdCb, storeId.Count()), kStoreIdCb);
  if (writes.ok()) writes.Step(WriteBinary(key, kStoreIdLpb, storeId.Bytes(), storeId.Count()), kStoreIdLpb);
  if (writes.ok()) writes.Step(WriteDword(key, kMsgIdCb, messageId.Count()), kMsgIdCb);
  if (writes.ok()) writes.Step(WriteBinary(key, kMsgIdLpb, messageId.Bytes(), messageId.Count()), kMsgIdLpb);
  if (writes.ok()) writes.Step(WriteString(key, kFolder, label), kFolder);
  WriteFormatAndType(key, format, kSourceMessage, writes);
  return writes.Result();
}

CStringA FitStringValue(const CStringA& text) {
  if (text.GetLength() <= kMaxStringChars) return text;
  // Walk whole characters so that a double-byte character is never cut in two.
  const char* start = text.GetString();
  const char* p = start;
  while (*p) {
    const char* next = ::CharNextA(p);
    if (next - start > kMaxStringChars || next == p) break;
    p = next;
  }
  return CStringA(start, static_cast<int>(p - start));
}

}  // namespace Settings
