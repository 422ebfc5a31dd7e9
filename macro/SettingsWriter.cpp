#include "macro/SettingsWriter.h"

#include <cstring>
#include <string>
#include <vector>

#include "macro/SettingsStore.h"

namespace Settings {
namespace {

RegistryWriteFault g_fault = nullptr;  // set by tests only, on the writing thread

LONG Faulted(const char* name) noexcept { return g_fault ? g_fault(name ? name : "") : ERROR_SUCCESS; }

// One value as the registry holds it, or its absence.
struct StoredValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

LONG ReadStoredValue(const CRegKey& key, const char* name, StoredValue& value) {
  value = StoredValue();
  for (int attempt = 0; attempt < 4; ++attempt) {  // the value may grow between the two calls
    DWORD size = 0;
    LONG rc = ::RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    value.bytes.assign(size, 0);
    rc = ::RegQueryValueExA(key, name, nullptr, &value.type, value.bytes.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    value.bytes.resize(size);
    value.present = true;
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// Every value a save may change, in the order of the instance key's table.
constexpr const char* kSavedNames[] = {kType,       kReplFmtType, kPath,     kStoreIdCb,
                                       kStoreIdLpb, kMsgIdCb,     kMsgIdLpb, kFolder};
constexpr size_t kSavedCount = sizeof(kSavedNames) / sizeof(kSavedNames[0]);

size_t IndexOf(const char* name) noexcept {
  for (size_t i = 0; i < kSavedCount; ++i)
    if (std::strcmp(kSavedNames[i], name) == 0) return i;
  return kSavedCount;
}

// One write or delete of the save.
struct Step {
  const char* name;
  bool erase = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;  // a string's bytes include its NUL
};

Step DwordStep(const char* name, DWORD value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  return {name, false, REG_DWORD, std::vector<BYTE>(p, p + sizeof(value))};
}
Step StringStep(const char* name, const CStringA& text) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.GetString());
  return {name, false, REG_SZ, std::vector<BYTE>(p, p + text.GetLength() + 1)};
}
Step BinaryStep(const char* name, const CEntryIdBuffer& id) {
  return {name, false, REG_BINARY, std::vector<BYTE>(id.Bytes(), id.Bytes() + id.Count())};
}

// True when the step would leave the value as it is. A string counts as the same text also
// when it is stored expandable.
bool Unchanged(const Step& step, const StoredValue& stored) noexcept {
  if (step.erase) return !stored.present;
  if (!stored.present || stored.bytes != step.bytes) return false;
  return stored.type == step.type || (step.type == REG_SZ && stored.type == REG_EXPAND_SZ);
}

LONG Apply(CRegKey& key, const char* name, bool erase, DWORD type, const std::vector<BYTE>& bytes) noexcept {
  if (erase) return DeleteValue(key, name);
  if (const LONG rc = Faulted(name); rc != ERROR_SUCCESS) return rc;
  return ::RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}
LONG Apply(CRegKey& key, const Step& step) noexcept {
  return Apply(key, step.name, step.erase, step.type, step.bytes);
}

// Puts back each touched value, last touched first; notes the first that fails. Once one
// fails, the restore stops at "Type": a "Type" deleted first stays deleted rather than name
// one message's store with another's message, and a "Type" already written keeps naming the
// new source, whose values were all written before it (only the other source's are in doubt).
void Restore(CRegKey& key, const std::vector<size_t>& touched, const StoredValue (&before)[kSavedCount],
             WriteResult& result) noexcept {
  for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
    if (!result.restored && *it == IndexOf(kType)) break;
    const StoredValue& value = before[*it];
    if (const LONG rc = Apply(key, kSavedNames[*it], !value.present, value.type, value.bytes);
        rc != ERROR_SUCCESS && result.restored) {
      result.restored = false;
      result.restoreError = rc;
      result.restoreName = kSavedNames[*it];
    }
  }
}

bool SameIdentifier(const StoredValue& bytes, const CEntryIdBuffer& id) noexcept {
  return bytes.present && bytes.type == REG_BINARY && bytes.bytes.size() == id.Count() &&
         std::memcmp(bytes.bytes.data(), id.Bytes(), id.Count()) == 0;
}

bool HoldsPath(const NewSettings& s) noexcept { return !s.path.IsEmpty() && s.path.GetLength() <= kMaxStringChars; }
bool HoldsMessage(const NewSettings& s) noexcept { return !s.storeId.IsEmpty() && !s.messageId.IsEmpty(); }

void AddMessageSteps(const NewSettings& s, std::vector<Step>& steps) {
  steps.push_back(DwordStep(kStoreIdCb, s.storeId.Count()));
  steps.push_back(BinaryStep(kStoreIdLpb, s.storeId));
  steps.push_back(DwordStep(kMsgIdCb, s.messageId.Count()));
  steps.push_back(BinaryStep(kMsgIdLpb, s.messageId));
  // An empty label says nothing: the stored one, if any, stays.
  if (!s.folder.IsEmpty()) steps.push_back(StringStep(kFolder, FitStringValue(s.folder)));
}

WriteResult Save(CRegKey& key, const NewSettings& s) {
  WriteResult result;
  if (s.type == kSourceFile ? !HoldsPath(s) : !HoldsMessage(s)) {
    result.error = ERROR_INVALID_DATA;
    result.name = s.type == kSourceFile ? kPath : kStoreIdCb;
    return result;
  }
  StoredValue before[kSavedCount];
  for (size_t i = 0; i < kSavedCount; ++i)
    if (const LONG rc = ReadStoredValue(key, kSavedNames[i], before[i]); rc != ERROR_SUCCESS) {
      result.error = rc;  // nothing written yet
      result.name = kSavedNames[i];
      return result;
    }

  std::vector<Step> steps;
  if (s.type == kSourceFile) {
    steps.push_back(StringStep(kPath, s.path));
  } else {
    // New identifiers in place of those "Type" names now: "Type" goes first, so that a reader
    // that does not check the key's write time never sees one message's store with the other's.
    DWORD storedType = 0;
    const StoredValue& type = before[IndexOf(kType)];
    if (type.present && type.type == REG_DWORD && type.bytes.size() == sizeof(DWORD))
      std::memcpy(&storedType, type.bytes.data(), sizeof(DWORD));
    const bool same = SameIdentifier(before[IndexOf(kStoreIdLpb)], s.storeId) &&
                      SameIdentifier(before[IndexOf(kMsgIdLpb)], s.messageId);
    if (type.present && storedType == kSourceMessage && !same) steps.push_back({kType, true});
    AddMessageSteps(s, steps);
  }
  steps.push_back(DwordStep(kReplFmtType, s.format));
  steps.push_back(DwordStep(kType, s.type));
  // The other source's values last: "Type" no longer names them while they change.
  if (s.type == kSourceFile && HoldsMessage(s)) AddMessageSteps(s, steps);
  if (s.type == kSourceMessage && HoldsPath(s)) steps.push_back(StringStep(kPath, s.path));

  std::vector<size_t> touched;
  touched.reserve(steps.size());  // no allocation between the first write and the restore
  bool typeDeleted = false;
  for (const Step& step : steps) {
    const size_t index = IndexOf(step.name);
    // After "Type" was deleted first, its final write always happens.
    const bool forced = typeDeleted && step.name == kType;
    if (!forced && Unchanged(step, before[index])) continue;
    if (const LONG rc = Apply(key, step); rc != ERROR_SUCCESS) {
      result.error = rc;
      result.name = step.name;
      Restore(key, touched, before, result);
      return result;
    }
    if (step.erase && step.name == kType) typeDeleted = true;
    touched.push_back(index);
  }
  return result;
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
  return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(length + 1));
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

WriteResult WriteSettings(CRegKey& key, const NewSettings& settings) noexcept {
  try {
    return Save(key, settings);
  } catch (...) {  // memory for the copies: nothing was written
    WriteResult result;
    result.error = ERROR_OUTOFMEMORY;
    result.name = kType;
    return result;
  }
}

WriteResult WriteFileSource(CRegKey& key, const char* path, DWORD format) noexcept {
  try {
    NewSettings settings;
    settings.type = kSourceFile;
    settings.format = format;
    settings.path = path ? path : "";
    return WriteSettings(key, settings);
  } catch (...) {
    WriteResult result;
    result.error = ERROR_OUTOFMEMORY;
    result.name = kPath;
    return result;
  }
}

WriteResult WriteMessageSource(CRegKey& key, const CEntryIdBuffer& storeId, const CEntryIdBuffer& messageId,
                               const CStringA& folder, DWORD format) noexcept {
  try {
    NewSettings settings;
    settings.type = kSourceMessage;
    settings.format = format;
    settings.storeId = storeId;
    settings.messageId = messageId;
    settings.folder = folder;
    return WriteSettings(key, settings);
  } catch (...) {
    WriteResult result;
    result.error = ERROR_OUTOFMEMORY;
    result.name = kStoreIdCb;
    return result;
  }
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
