// "show": every value of the instance key with its registry type, what the component reads
// from it, and the diagnosis of GetText.
#include "admin/Commands.h"
#include "admin/Console.h"
#include "admin/Profile.h"
#include "macro/Diagnosis.h"
#include "macro/SettingsStore.h"

namespace Admin {
namespace {

const char* kValues[] = {Settings::kType,      Settings::kReplFmtType, Settings::kPath,
                         Settings::kStoreIdCb, Settings::kStoreIdLpb,  Settings::kMsgIdCb,
                         Settings::kMsgIdLpb,  Settings::kFolder,      Settings::kFirstTime};

std::string RawText(DWORD type, const std::vector<BYTE>& data) {
  switch (type) {
    case REG_DWORD:
      if (data.size() == 4) {
        DWORD value = 0;
        memcpy(&value, data.data(), 4);
        return "REG_DWORD " + std::to_string(value);
      }
      return "REG_DWORD of " + std::to_string(data.size()) + " bytes";
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::string text(data.begin(), data.end());
      const size_t nul = text.find('\0');
      if (nul != std::string::npos) text.resize(nul);
      return std::string(type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ") + " \"" + text + "\" (" +
             std::to_string(text.size()) + " characters)";
    }
    case REG_BINARY: return "REG_BINARY " + std::to_string(data.size()) + " bytes " + Hex(data);
    default: return "registry type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes";
  }
}

// What the component makes of the value.
std::string AsRead(const CRegKey& key, const char* name) {
  const std::string n = name;
  DWORD value = 0;
  if (n == Settings::kType) {
    if (!Settings::ReadDword(key, name, value)) return "read as missing: no source";
    return value == 0 ? "a file" : value == 1 ? "a stored message" : "no source";
  }
  if (n == Settings::kReplFmtType)
    return Settings::ReadReplacementFormat(key) == Settings::kFormatRtf ? "RTF" : "plain text";
  if (n == Settings::kPath || n == Settings::kFolder) {
    CStringA text;
    if (!Settings::ReadString(key, name, text)) return "read as missing";
    return n == Settings::kPath ? "used literally" : "shown by the dialog only";
  }
  if (n == Settings::kStoreIdCb || n == Settings::kMsgIdCb) {
    if (!Settings::ReadDword(key, name, value)) return "read as missing";
    return std::string();
  }
  if (n == Settings::kStoreIdLpb || n == Settings::kMsgIdLpb) {
    CEntryIdBuffer id;
    const bool store = n == Settings::kStoreIdLpb;
    if (!Settings::ReadEntryId(key, store ? Settings::kStoreIdCb : Settings::kMsgIdCb, name, id))
      return "read as missing";
    return std::to_string(id.Count()) + " bytes used";
  }
  if (n == Settings::kFirstTime) return "the settings dialog will propose a file on its first opening";
  return std::string();
}

}  // namespace

int Show(const std::string& keyPath) {
  Out("Instance HKEY_CURRENT_USER\\" + keyPath + "\n");
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, keyPath.c_str(), KEY_READ) == ERROR_SUCCESS) {
    for (const char* name : kValues) {
      DWORD type = 0, size = 0;
      std::string line = "  " + std::string(name) + std::string(14 - std::string(name).size(), ' ');
      if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        Out(line + "not set\n");
        continue;
      }
      std::vector<BYTE> data(size);
      RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
      data.resize(size);
      const std::string meaning = AsRead(key, name);
      Out(line + RawText(type, data) + (meaning.empty() ? "" : ": " + meaning) + "\n");
    }
  } else {
    Out("  the key does not exist\n");
  }

  const Diagnosis::InstanceDiagnosis diagnosis = Diagnosis::DiagnoseInstance(keyPath.c_str());
  if (diagnosis.finding.reason == Diagnosis::Reason::TextDelivered) {
    Out("GetText: " + std::to_string(diagnosis.length) + " characters of " + (diagnosis.rtf ? "RTF" : "plain text") +
        " [text]\n");
    return kOk;
  }
  const std::string reason = Diagnosis::Describe(diagnosis.finding);
  Out("GetText: no text: " + reason + "\n");
  return Fail("no text: " + reason);
}

}  // namespace Admin
