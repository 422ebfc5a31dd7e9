// Builds the provider's data model from a JSON fixture (format: README.md).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "BodyEncapsulation.h"
#include "Provider.h"
#include "codec/CompressedRtf.h"

namespace standin {

// Our provider's UID: bytes 4 to 19 of every generated entry ID.
const uint8_t kProviderUid[16] = {0x5A, 0x1E, 0x7B, 0x2C, 0x90, 0x4D, 0x4E, 0x11,
                                  0xA3, 0x6F, 0x00, 0x48, 0x61, 0x6C, 0x76, 0x6E};

using nlohmann::json;

namespace {

struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what) { throw LoadError(what); }

struct NamedCode {
  const char* name;
  HRESULT hr;
};
const NamedCode kCodes[] = {
    {"S_OK", S_OK},
    {"E_FAIL", E_FAIL},
    {"MAPI_E_CALL_FAILED", MAPI_E_CALL_FAILED},
    {"MAPI_E_NOT_ENOUGH_MEMORY", MAPI_E_NOT_ENOUGH_MEMORY},
    {"MAPI_E_INVALID_PARAMETER", MAPI_E_INVALID_PARAMETER},
    {"MAPI_E_INTERFACE_NOT_SUPPORTED", MAPI_E_INTERFACE_NOT_SUPPORTED},
    {"MAPI_E_NO_ACCESS", MAPI_E_NO_ACCESS},
    {"MAPI_E_NO_SUPPORT", MAPI_E_NO_SUPPORT},
    {"MAPI_E_UNKNOWN_FLAGS", MAPI_E_UNKNOWN_FLAGS},
    {"MAPI_E_INVALID_ENTRYID", MAPI_E_INVALID_ENTRYID},
    {"MAPI_E_OBJECT_DELETED", MAPI_E_OBJECT_DELETED},
    {"MAPI_E_BUSY", MAPI_E_BUSY},
    {"MAPI_E_NOT_FOUND", MAPI_E_NOT_FOUND},
    {"MAPI_E_VERSION", MAPI_E_VERSION},
    {"MAPI_E_LOGON_FAILED", MAPI_E_LOGON_FAILED},
    {"MAPI_E_USER_CANCEL", MAPI_E_USER_CANCEL},
    {"MAPI_E_NETWORK_ERROR", MAPI_E_NETWORK_ERROR},
    {"MAPI_E_TOO_COMPLEX", MAPI_E_TOO_COMPLEX},
    {"MAPI_E_CORRUPT_DATA", MAPI_E_CORRUPT_DATA},
    {"MAPI_E_UNCONFIGURED", MAPI_E_UNCONFIGURED},
    {"MAPI_E_FAILONEPROVIDER", MAPI_E_FAILONEPROVIDER},
    {"MAPI_E_BAD_VALUE", MAPI_E_BAD_VALUE},
    {"MAPI_E_TIMEOUT", MAPI_E_TIMEOUT},
    {"MAPI_E_TABLE_TOO_BIG", MAPI_E_TABLE_TOO_BIG},
    {"MAPI_E_NOT_INITIALIZED", MAPI_E_NOT_INITIALIZED},
    {"MAPI_E_END_OF_SESSION", MAPI_E_END_OF_SESSION},
    {"MAPI_E_EXTENDED_ERROR", MAPI_E_EXTENDED_ERROR},
};

HRESULT ParseHr(const json& v, const std::string& where) {
  if (v.is_number_integer()) return static_cast<HRESULT>(v.get<int64_t>());
  if (!v.is_string()) Fail(where + ": an HRESULT must be a string");
  std::string s = v.get<std::string>();
  for (const auto& c : kCodes)
    if (s == c.name) return c.hr;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end || x > 0xFFFFFFFFull) Fail(where + ": unknown HRESULT " + s);
  return static_cast<HRESULT>(static_cast<uint32_t>(x));
}

Bytes ParseHex(const std::string& s, const std::string& where) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    if (c == ' ' || c == '-' || c == ':' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) Fail(where + ": bad hex digit");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) Fail(where + ": odd number of hex digits");
  return out;
}

Bytes ParseBase64(const std::string& s, const std::string& where) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=' || c == '\n' || c == '\r' || c == ' ')
      continue;
    else
      Fail(where + ": bad base64");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

FILETIME ParseTime(const std::string& s, const std::string& where) {
  SYSTEMTIME st{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  int n = std::sscanf(s.c_str(), "%d-%d-%d%*[T ]%d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  if (n < 3) Fail(where + ": bad time " + s + " (want 2024-05-01T09:30:00Z, UTC)");
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(se);
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) Fail(where + ": bad time " + s);
  return ft;
}

// A creation time: UTC text, or a FILETIME as a number (exact to the 100 ns, as mailbox files hold it).
FILETIME ParseCreated(const json& v, const std::string& where) {
  if (!v.is_number_unsigned() && !v.is_number_integer()) return ParseTime(v.get<std::string>(), where);
  const uint64_t t = v.get<uint64_t>();
  FILETIME ft{};
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

// Bytes of a code page in the ANSI code page (characters it lacks become '?'); the bytes as
// they are where this system does not know the code page.
std::string CodePageToAnsi(const std::string& bytes, UINT codePage) {
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring w(n, L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &w[0], n);
  return ToAnsi(Narrow(w));
}

struct NamedTag {
  const char* name;
  ULONG tag;
};
const NamedTag kTags[] = {
    {"PR_ENTRYID", PR_ENTRYID},
    {"PR_STORE_ENTRYID", PR_STORE_ENTRYID},
    {"PR_PARENT_ENTRYID", PR_PARENT_ENTRYID},
    {"PR_RECORD_KEY", PR_RECORD_KEY},
    {"PR_DISPLAY_NAME", PR_DISPLAY_NAME_A},
    {"PR_SUBJECT", PR_SUBJECT_A},
    {"PR_MESSAGE_CLASS", PR_MESSAGE_CLASS_A},
    {"PR_CREATION_TIME", PR_CREATION_TIME},
    {"PR_LAST_MODIFICATION_TIME", PR_LAST_MODIFICATION_TIME},
    {"PR_MESSAGE_SIZE", PR_MESSAGE_SIZE},
    {"PR_MESSAGE_FLAGS", PR_MESSAGE_FLAGS},
    {"PR_RTF_COMPRESSED", PR_RTF_COMPRESSED},
    {"PR_BODY", PR_BODY_A},
    {"PR_HTML", kPrHtml},
    {"PR_ATTR_HIDDEN", PROP_TAG(PT_BOOLEAN, 0x10F4)},
    {"PR_SUBFOLDERS", PR_SUBFOLDERS},
    {"PR_CONTAINER_CLASS", PR_CONTAINER_CLASS_A},
    {"PR_CONTENT_COUNT", PR_CONTENT_COUNT},
    {"PR_DEFAULT_STORE", PR_DEFAULT_STORE},
    {"PR_IPM_SUBTREE_ENTRYID", PR_IPM_SUBTREE_ENTRYID},
    {"PR_IPM_OUTBOX_ENTRYID", PR_IPM_OUTBOX_ENTRYID},
    {"PR_IPM_SENTMAIL_ENTRYID", PR_IPM_SENTMAIL_ENTRYID},
    {"PR_IPM_WASTEBASKET_ENTRYID", PR_IPM_WASTEBASKET_ENTRYID},
    {"PR_IPM_DRAFTS_ENTRYID", kPrIpmDraftsEntryId},
    {"PR_IPM_APPOINTMENT_ENTRYID", kPrIpmAppointmentEntryId},
    {"PR_IPM_CONTACT_ENTRYID", kPrIpmContactEntryId},
    {"PR_IPM_JOURNAL_ENTRYID", kPrIpmJournalEntryId},
    {"PR_IPM_NOTE_ENTRYID", kPrIpmNoteEntryId},
    {"PR_IPM_TASK_ENTRYID", kPrIpmTaskEntryId},
};

ULONG ParseTag(const std::string& key, const std::string& where) {
  for (const auto& t : kTags)
    if (key == t.name) return t.tag;
  char* end = nullptr;
  unsigned long long x = std::strtoull(key.c_str(), &end, 16);
  if (key.empty() || *end || x > 0xFFFFFFFFull) Fail(where + ": unknown property " + key);
  return static_cast<ULONG>(x);
}

// "props" overrides: a value in the tag's type, {"error": HRESULT}, or null to leave the property out.
void ApplyProps(PropMap& props, const json& j, const std::string& where) {
  if (j.is_null()) return;
  if (!j.is_object()) Fail(where + ": props must be an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string w = where + "." + it.key();
    ULONG tag = ParseTag(it.key(), w);
    const json& v = it.value();
    if (v.is_null()) {
      props.erase(PROP_ID(tag));
      continue;
    }
    if (v.is_object() && v.contains("error")) {
      Put(props, MakeError(tag, ParseHr(v["error"], w)));
      continue;
    }
    switch (PROP_TYPE(tag)) {
      case PT_STRING8:
      case PT_UNICODE: Put(props, MakeString(tag, v.get<std::string>())); break;
      case PT_BINARY:
        if (v.is_object() && v.contains("base64"))
          Put(props, MakeBinary(tag, ParseBase64(v["base64"].get<std::string>(), w)));
        else
          Put(props, MakeBinary(tag, ParseHex(v.is_object() ? v.at("hex").get<std::string>() : v.get<std::string>(), w)));
        break;
      case PT_LONG: Put(props, MakeLong(tag, static_cast<LONG>(v.get<int64_t>()))); break;
      case PT_BOOLEAN: Put(props, MakeBool(tag, v.get<bool>())); break;
      case PT_SYSTIME: Put(props, MakeTime(tag, ParseTime(v.get<std::string>(), w))); break;
      case PT_I8: {
        PropValue pv;
        pv.tag = tag;
        pv.i8 = v.get<int64_t>();
        Put(props, pv);
        break;
      }
      case PT_DOUBLE: {
        PropValue pv;
        pv.tag = tag;
        pv.dbl = v.get<double>();
        Put(props, pv);
        break;
      }
      default: Fail(w + ": property type not supported by the fixture loader");
    }
  }
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A stable entry ID: 4 flag bytes, the provider UID, a kind byte, 3 zero bytes
// and a 64-bit hash of the object's position in the fixture.
Bytes GeneratedId(char kind, const std::string& key) {
  Bytes id(4 + 16 + 4 + 8, 0);
  std::copy(kProviderUid, kProviderUid + 16, id.begin() + 4);
  id[20] = static_cast<uint8_t>(kind);
  uint64_t h = Fnv1a(key);
  for (int i = 0; i < 8; ++i) id[24 + i] = static_cast<uint8_t>(h >> (8 * i));
  return id;
}

std::wstring JoinPath(const std::wstring& base, const std::string& rel) {
  std::wstring r = Widen(rel);
  for (auto& c : r)
    if (c == L'/') c = L'\\';
  if (r.size() > 1 && (r[1] == L':' || (r[0] == L'\\' && r[1] == L'\\'))) return r;
  if (!r.empty() && r[0] == L'\\') return L"Z:" + r;  // absolute path of this machine
  return base + L"\\" + r;
}

Bytes ReadFileBytes(const std::wstring& path, const std::string& where) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) Fail(where + ": cannot open " + Narrow(path));
  Bytes out;
  uint8_t buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) out.insert(out.end(), buf, buf + got);
  CloseHandle(f);
  return out;
}

Bytes EncodeBody(const Bytes& rtf, bool compressed) {
  return compressed ? CompressedRtf::Compress(rtf.data(), rtf.size())
                    : CompressedRtf::StoreUncompressed(rtf.data(), rtf.size());
}

class Builder {
 public:
  Builder(const std::wstring& baseDir) : baseDir_(baseDir), m_(std::make_shared<Model>()) {}

  std::shared_ptr<Model> Build(const json& j) {
    if (!j.is_object()) Fail("the fixture must be a JSON object");
    m_->batchSize = j.value("batchSize", 0u);
    m_->perRowMs = j.value("perRowMs", 0u);
    m_->contentsCountExtra = j.value("contentsCountExtra", 0u);
    m_->lenientOpenEntry = j.value("lenientOpenEntry", false);
    bodiesFromOtherFormats_ = j.value("bodiesFromOtherFormats", false);
    if (j.contains("rejectInitializeFlags")) {
      const json& r = j["rejectInitializeFlags"];
      m_->rejectInitFlags = r.is_boolean() ? (r.get<bool>() ? 0xFFFFFFFFu : 0u)
                                           : static_cast<ULONG>(ParseHr(r, "rejectInitializeFlags"));
    }
    const json& stores = j.contains("stores") ? j["stores"] : json::array();
    for (size_t i = 0; i < stores.size(); ++i) BuildStore(stores[i], i);
    if (j.contains("faults"))
      for (const auto& f : j["faults"]) BuildFault(f);
    if (j.contains("delays"))
      for (const auto& d : j["delays"]) {
        Delay delay;
        delay.call = d.at("call").get<std::string>();
        delay.object = ResolveObject(d.value("object", std::string()));
        delay.ms = d.at("ms").get<DWORD>();
        m_->delays.push_back(delay);
      }
    return m_;
  }

 private:
  Node* NewNode(Kind kind, const std::string& name, Node* store, Node* parent) {
    m_->nodes.push_back(std::make_unique<Node>());
    Node* n = m_->nodes.back().get();
    n->kind = kind;
    n->name = name;
    n->store = store ? store : n;
    n->parent = parent ? parent : n;
    return n;
  }

  void Register(Node* n, const Bytes& id, const std::string& where) {
    if (id.empty()) Fail(where + ": empty entry ID");
    if (!m_->byEntryId.emplace(id, n).second) Fail(where + ": duplicate entry ID " + Hex(id));
  }

  void SetId(Node* n, const json& j, char kind, const std::string& key, const std::string& where) {
    n->entryId = j.contains("entryId") ? ParseHex(j["entryId"].get<std::string>(), where + ".entryId")
                                       : GeneratedId(kind, key);
    Register(n, n->entryId, where);
  }

  void BuildStore(const json& s, size_t index) {
    const std::string displayName = s.value("name", "Store " + std::to_string(index + 1));
    std::string where = "stores[" + std::to_string(index) + "]";
    // Stores may share a display name, as in real profiles; the object name (faults, call
    // log) stays unique: the display name, or with " (2)", " (3)" ... after the first.
    std::string name = s.value("objectName", displayName);
    auto taken = [&](const std::string& n) {
      for (Node* other : m_->stores)
        if (other->name == n) return true;
      return false;
    };
    if (s.contains("objectName") && taken(name)) Fail(where + ": duplicate store object name " + name);
    for (int n = 2; taken(name); ++n) name = displayName + " (" + std::to_string(n) + ")";
    Node* st = NewNode(Kind::Store, name, nullptr, nullptr);
    std::string key = "S|" + std::to_string(index) + "|" + name;
    SetId(st, s, 'S', key, where);
    if (s.contains("tableEntryId")) {
      Bytes alias = ParseHex(s["tableEntryId"].get<std::string>(), where + ".tableEntryId");
      Register(st, alias, where + ".tableEntryId");
      st->rowProps[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, alias);
    }
    m_->stores.push_back(st);
    bool isDefault = s.value("default", false);

    // The root folder holds the IPM subtree, which holds the fixture's folders.
    st->root = NewNode(Kind::Folder, name + ":root", st, nullptr);
    st->root->entryId = s.contains("rootEntryId")
                            ? ParseHex(s["rootEntryId"].get<std::string>(), where + ".rootEntryId")
                            : GeneratedId('R', key);
    Register(st->root, st->root->entryId, where + " root");
    st->subtree = NewNode(Kind::Folder, name + ":subtree", st, st->root);
    st->subtree->entryId = s.contains("subtreeEntryId")
                               ? ParseHex(s["subtreeEntryId"].get<std::string>(), where + ".subtreeEntryId")
                               : GeneratedId('T', key);
    Register(st->subtree, st->subtree->entryId, where + " subtree");
    st->root->folders.push_back(st->subtree);
    const json& folders = s.contains("folders") ? s["folders"] : json::array();
    for (size_t i = 0; i < folders.size(); ++i)
      BuildFolder(folders[i], st, st->subtree, name, key, i, where + ".folders[" + std::to_string(i) + "]");
    // Folders beside the IPM subtree (search roots, views, reminders) and messages directly in it.
    const json& rootFolders = s.contains("rootFolders") ? s["rootFolders"] : json::array();
    for (size_t i = 0; i < rootFolders.size(); ++i)
      BuildFolder(rootFolders[i], st, st->root, name + ":root", key + ":root", i,
                  where + ".rootFolders[" + std::to_string(i) + "]");
    const json& subtreeMessages = s.contains("messages") ? s["messages"] : json::array();
    for (size_t i = 0; i < subtreeMessages.size(); ++i)
      BuildMessage(subtreeMessages[i], st, st->subtree, name, key + ":subtree", i,
                   where + ".messages[" + std::to_string(i) + "]");
    FolderProps(st->root, "", FOLDER_ROOT);
    FolderProps(st->subtree, s.value("subtreeName", "Top of Information Store"), FOLDER_GENERIC);

    PropMap& p = st->props;
    Put(p, MakeBinary(PR_ENTRYID, st->entryId));
    Put(p, MakeBinary(PR_STORE_ENTRYID, st->entryId));
    Put(p, MakeBinary(PR_RECORD_KEY, st->entryId));
    Put(p, MakeString(PR_DISPLAY_NAME_A, displayName));
    Put(p, MakeBool(PR_DEFAULT_STORE, isDefault));
    Put(p, MakeLong(PR_OBJECT_TYPE, MAPI_STORE));
    Put(p, MakeBinary(PR_MDB_PROVIDER, Bytes(kProviderUid, kProviderUid + 16)));
    Put(p, MakeLong(PR_STORE_SUPPORT_MASK, STORE_ENTRYID_UNIQUE | STORE_RTF_OK | STORE_SUBMIT_OK));
    Put(p, MakeBinary(PR_IPM_SUBTREE_ENTRYID, st->subtree->entryId));
    for (const auto& [special, folder] : specials_) {
      if (special == "outbox") Put(p, MakeBinary(PR_IPM_OUTBOX_ENTRYID, folder->entryId));
      if (special == "sent") Put(p, MakeBinary(PR_IPM_SENTMAIL_ENTRYID, folder->entryId));
      if (special == "deleted") Put(p, MakeBinary(PR_IPM_WASTEBASKET_ENTRYID, folder->entryId));
      if (special == "drafts") Put(p, MakeBinary(kPrIpmDraftsEntryId, folder->entryId));
    }
    // The default folders of the other kinds are announced on the root folder and the inbox.
    for (Node* holder : {st->root, st->inbox}) {
      if (!holder) continue;
      for (const auto& [special, folder] : specials_) {
        ULONG tag = special == "calendar"   ? kPrIpmAppointmentEntryId
                    : special == "contacts" ? kPrIpmContactEntryId
                    : special == "journal"  ? kPrIpmJournalEntryId
                    : special == "notes"    ? kPrIpmNoteEntryId
                    : special == "tasks"    ? kPrIpmTaskEntryId
                    : special == "drafts"   ? kPrIpmDraftsEntryId
                                            : 0;
        if (tag) Put(holder->props, MakeBinary(tag, folder->entryId));
      }
    }
    specials_.clear();
    if (bodiesFromOtherFormats_)
      Put(p, MakeLong(PR_STORE_SUPPORT_MASK, STORE_ENTRYID_UNIQUE | STORE_RTF_OK | kStoreHtmlOk | STORE_SUBMIT_OK));
    ApplyProps(p, s.contains("props") ? s["props"] : json(), where + ".props");
    ApplyProps(st->root->props, s.contains("rootProps") ? s["rootProps"] : json(), where + ".rootProps");
    ApplyProps(st->subtree->props, s.contains("subtreeProps") ? s["subtreeProps"] : json(), where + ".subtreeProps");

    PropMap& r = st->rowProps;
    if (!r.count(PROP_ID(PR_ENTRYID))) Put(r, MakeBinary(PR_ENTRYID, st->entryId));
    Put(r, MakeBinary(PR_RECORD_KEY, st->entryId));
    Put(r, MakeString(PR_DISPLAY_NAME_A, displayName));
    Put(r, MakeBool(PR_DEFAULT_STORE, isDefault));
    Put(r, MakeLong(PR_RESOURCE_FLAGS, isDefault ? STATUS_DEFAULT_STORE : 0));
    Put(r, MakeBinary(PR_MDB_PROVIDER, Bytes(kProviderUid, kProviderUid + 16)));
    Put(r, MakeString(PR_PROVIDER_DISPLAY_A, "Stand-in Message Store"));
    Put(r, MakeLong(PR_OBJECT_TYPE, MAPI_STORE));
    ApplyProps(r, s.contains("rowProps") ? s["rowProps"] : json(), where + ".rowProps");
  }

  void FolderProps(Node* f, const std::string& displayName, LONG folderType) {
    PropMap& p = f->props;
    Put(p, MakeBinary(PR_ENTRYID, f->entryId));
    Put(p, MakeBinary(PR_RECORD_KEY, f->entryId));
    Put(p, MakeBinary(PR_STORE_ENTRYID, f->store->entryId));
    Put(p, MakeBinary(PR_PARENT_ENTRYID, f->parent->entryId));
    Put(p, MakeString(PR_DISPLAY_NAME_A, displayName));
    Put(p, MakeLong(PR_OBJECT_TYPE, MAPI_FOLDER));
    Put(p, MakeLong(PR_FOLDER_TYPE, folderType));
    Put(p, MakeBool(PR_SUBFOLDERS, !f->folders.empty()));
    Put(p, MakeLong(PR_CONTENT_COUNT, static_cast<LONG>(f->messages.size())));
  }

  void BuildFolder(const json& j, Node* st, Node* parent, const std::string& parentPath, const std::string& parentKey,
                   size_t index, const std::string& where) {
    if (!j.contains("name")) Fail(where + ": a folder needs a name");
    std::string display = j["name"].get<std::string>();
    std::string path = parentPath + "/" + display;
    std::string key = parentKey + "/" + std::to_string(index) + ":" + display;
    Node* f = NewNode(Kind::Folder, path, st, parent);
    SetId(f, j, 'F', key, where);
    parent->folders.push_back(f);
    if (j.contains("special")) {
      std::string special = j["special"].get<std::string>();
      static const char* const kKinds[] = {"inbox",    "outbox",   "sent",    "deleted", "drafts",
                                           "calendar", "contacts", "journal", "notes",   "tasks"};
      bool known = false;
      for (const char* k : kKinds) known = known || special == k;
      if (!known) Fail(where + ": unknown special folder kind " + special);
      if (special == "inbox") st->inbox = f;
      specials_.emplace_back(special, f);
    }
    const json& children = j.contains("folders") ? j["folders"] : json::array();
    for (size_t i = 0; i < children.size(); ++i)
      BuildFolder(children[i], st, f, path, key, i, where + ".folders[" + std::to_string(i) + "]");
    const json& messages = j.contains("messages") ? j["messages"] : json::array();
    for (size_t i = 0; i < messages.size(); ++i)
      BuildMessage(messages[i], st, f, path, key, i, where + ".messages[" + std::to_string(i) + "]");
    if (j.contains("generatedMessages")) {
      // Many plain messages without spelling each out: "<subject> 1" ... "<subject> count".
      const json& g = j["generatedMessages"];
      const size_t count = g.value("count", static_cast<size_t>(0));
      const std::string stem = g.value("subject", std::string("Message"));
      json message = {{"class", g.value("class", std::string("IPM.Note"))}};
      if (g.contains("size")) message["size"] = g["size"];
      for (size_t i = 0; i < count; ++i) {
        message["subject"] = stem + " " + std::to_string(i + 1);
        const size_t index = messages.size() + i;
        BuildMessage(message, st, f, path, key, index, where + ".generatedMessages[" + std::to_string(i) + "]");
      }
    }
    FolderProps(f, display, FOLDER_GENERIC);
    if (j.contains("containerClass"))
      Put(f->props, MakeString(PR_CONTAINER_CLASS_A, j["containerClass"].get<std::string>()));
    if (j.contains("subfolders")) Put(f->props, MakeBool(PR_SUBFOLDERS, j["subfolders"].get<bool>()));
    ApplyProps(f->props, j.contains("props") ? j["props"] : json(), where + ".props");
  }

  void BuildMessage(const json& j, Node* st, Node* folder, const std::string& folderPath,
                    const std::string& folderKey, size_t index, const std::string& where) {
    std::string subject = j.value("subject", std::string());
    std::string name = j.contains("name") ? folderPath + "/" + j["name"].get<std::string>()
                       : subject.empty()  ? folderPath + "/#" + std::to_string(index)
                                          : folderPath + "/" + subject;
    Node* msg = NewNode(Kind::Message, name, st, folder);
    SetId(msg, j, 'M', folderKey + "#" + std::to_string(index) + ":" + subject, where);
    folder->messages.push_back(msg);

    PropMap& p = msg->props;
    Put(p, MakeBinary(PR_ENTRYID, msg->entryId));
    Put(p, MakeBinary(PR_RECORD_KEY, msg->entryId));
    Put(p, MakeBinary(PR_STORE_ENTRYID, st->entryId));
    Put(p, MakeBinary(PR_PARENT_ENTRYID, folder->entryId));
    Put(p, MakeLong(PR_OBJECT_TYPE, MAPI_MESSAGE));
    Put(p, MakeLong(PR_MESSAGE_FLAGS, MSGFLAG_READ));
    if (j.contains("subject")) Put(p, MakeString(PR_SUBJECT_A, subject));
    Put(p, MakeString(PR_MESSAGE_CLASS_A, j.value("class", std::string("IPM.Note"))));
    // Without a time, messages are a minute apart from a fixed start, in fixture order.
    FILETIME ft = j.contains("created") ? ParseCreated(j["created"], where + ".created")
                                        : ParseTime("2024-01-15T09:00:00Z", where);
    if (!j.contains("created")) {
      ULARGE_INTEGER u{};
      u.LowPart = ft.dwLowDateTime;
      u.HighPart = ft.dwHighDateTime;
      u.QuadPart += static_cast<ULONGLONG>(index) * 60ull * 10000000ull;
      ft.dwLowDateTime = u.LowPart;
      ft.dwHighDateTime = u.HighPart;
    }
    Put(p, MakeTime(PR_CREATION_TIME, ft));
    Put(p, MakeTime(PR_LAST_MODIFICATION_TIME, ft));
    if (j.contains("text")) Put(p, MakeString(PR_BODY_A, j["text"].get<std::string>()));
    if (j.contains("html")) {
      const std::string html = ToAnsi(j["html"].get<std::string>());  // the bytes of an HTML body in the ANSI code page
      Put(p, MakeBinary(kPrHtml, Bytes(html.begin(), html.end())));
    }

    bool compressed = j.value("bodyForm", std::string("compressed")) != "uncompressed";
    Bytes stored;
    bool hasBody = true;
    if (j.contains("body")) {
      std::string rtf = j["body"].get<std::string>();
      stored = EncodeBody(Bytes(rtf.begin(), rtf.end()), compressed);
    } else if (j.contains("bodyFile")) {
      std::string rel = j["bodyFile"].get<std::string>();
      stored = EncodeBody(ReadFileBytes(JoinPath(baseDir_, rel), where + ".bodyFile"), compressed);
    } else if (j.contains("bodyHex")) {
      stored = ParseHex(j["bodyHex"].get<std::string>(), where + ".bodyHex");
    } else if (j.contains("bodyBase64")) {
      stored = ParseBase64(j["bodyBase64"].get<std::string>(), where + ".bodyBase64");
    } else {
      hasBody = false;
    }
    if (hasBody) Put(p, MakeBinary(PR_RTF_COMPRESSED, stored));
    LONG size = j.contains("size") ? static_cast<LONG>(j["size"].get<int64_t>())
                                   : static_cast<LONG>(stored.size() + subject.size() + 512);
    Put(p, MakeLong(PR_MESSAGE_SIZE, size));
    ApplyProps(p, j.contains("props") ? j["props"] : json(), where + ".props");
    if (bodiesFromOtherFormats_ && !p.count(PROP_ID(PR_RTF_COMPRESSED))) AnswerRtfFromOtherBody(p);
  }

  // A store that converts between body formats answers PR_RTF_COMPRESSED of a message
  // without one from its HTML body (encapsulated, \fromhtml1) or else its plain text
  // (\fromtext), compressed as a store keeps it.
  static void AnswerRtfFromOtherBody(PropMap& p) {
    std::string rtf;
    auto html = p.find(PROP_ID(kPrHtml));
    auto body = p.find(PROP_ID(PR_BODY_A));
    if (html != p.end() && PROP_TYPE(html->second.tag) == PT_BINARY) {
      std::string bytes(html->second.bin.begin(), html->second.bin.end());
      // The HTML is in the message's internet code page where it names one (UTF-8 often).
      auto cpid = p.find(PROP_ID(kPrInternetCpid));
      if (cpid != p.end() && PROP_TYPE(cpid->second.tag) == PT_LONG)
        bytes = CodePageToAnsi(bytes, static_cast<UINT>(cpid->second.l));
      rtf = EncapsulateHtml(bytes);
    } else if (body != p.end() &&
               (PROP_TYPE(body->second.tag) == PT_STRING8 || PROP_TYPE(body->second.tag) == PT_UNICODE)) {
      rtf = EncapsulateText(ToAnsi(body->second.str));
    } else {
      return;
    }
    Put(p, MakeBinary(PR_RTF_COMPRESSED, EncodeBody(Bytes(rtf.begin(), rtf.end()), true)));
  }

  // A fault or delay may name its object by entry ID (hex) instead of by name.
  std::string ResolveObject(const std::string& object) {
    if (object.empty()) return object;
    try {
      Bytes id = ParseHex(object, "object");
      auto it = m_->byEntryId.find(id);
      if (it != m_->byEntryId.end()) return it->second->name;
    } catch (const LoadError&) {
    }
    return object;
  }

  void BuildFault(const json& f) {
    Fault fault;
    fault.call = f.at("call").get<std::string>();
    std::string where = "faults(" + fault.call + ")";
    fault.object = ResolveObject(f.value("object", std::string()));
    fault.hr = f.contains("hr") ? ParseHr(f["hr"], where) : MAPI_E_CALL_FAILED;
    if (f.contains("times")) {
      const json& t = f["times"];
      if (t.is_string())
        fault.times = t == "always" ? -1 : t == "once" ? 1 : (Fail(where + ": times is once, always or a number"), 0);
      else
        fault.times = t.get<long>();
    }
    fault.skip = f.value("skip", 0L);
    fault.afterRows = f.value("afterRows", -1L);
    if (fault.afterRows >= 0 && fault.call != "QueryRows") Fail(where + ": afterRows is for QueryRows");
    fault.text = f.value("text", std::string());
    fault.component = f.value("component", std::string());
    m_->faults.push_back(fault);
  }

  std::wstring baseDir_;
  std::shared_ptr<Model> m_;
  bool bodiesFromOtherFormats_ = false;
  std::vector<std::pair<std::string, Node*>> specials_;  // of the store being built
};

}  // namespace

std::shared_ptr<Model> BuildModel(const std::string& text, const std::wstring& baseDir, std::string& error) {
  try {
    json j = json::parse(text, nullptr, true, /*ignore_comments=*/true);
    return Builder(baseDir).Build(j);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

HRESULT FindNode(Model& m, ULONG cb, const ENTRYID* eid, Node** out) {
  *out = nullptr;
  if (!eid || cb == 0) return MAPI_E_INVALID_ENTRYID;
  const auto* p = reinterpret_cast<const uint8_t*>(eid);
  auto it = m.byEntryId.find(Bytes(p, p + cb));
  if (it != m.byEntryId.end()) {
    *out = it->second;
    return S_OK;
  }
  if (cb >= 20 && std::memcmp(p + 4, kProviderUid, 16) == 0) return MAPI_E_NOT_FOUND;
  return MAPI_E_INVALID_ENTRYID;
}

// ----------------------------------------------------------- value makers
PropValue MakeString(ULONG tag, const std::string& utf8) {
  PropValue v;
  v.tag = tag;
  v.str = utf8;
  return v;
}
PropValue MakeBinary(ULONG tag, const Bytes& b) {
  PropValue v;
  v.tag = tag;
  v.bin = b;
  return v;
}
PropValue MakeLong(ULONG tag, LONG l) {
  PropValue v;
  v.tag = tag;
  v.l = l;
  return v;
}
PropValue MakeBool(ULONG tag, bool b) {
  PropValue v;
  v.tag = tag;
  v.b = b;
  return v;
}
PropValue MakeTime(ULONG tag, FILETIME ft) {
  PropValue v;
  v.tag = tag;
  v.ft = ft;
  return v;
}
PropValue MakeError(ULONG tag, HRESULT err) {
  PropValue v;
  v.tag = CHANGE_PROP_TYPE(tag, PT_ERROR);
  v.err = err;
  return v;
}

// ------------------------------------------------------------ conversions
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string ToAnsi(const std::string& utf8) {
  std::wstring w = Widen(utf8);
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string FromAnsi(const char* ansi) {
  if (!ansi || !*ansi) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, &w[0], n);
  w.resize(n > 0 ? n - 1 : 0);
  return Narrow(w);
}

}  // namespace standin
