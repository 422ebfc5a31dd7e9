#pragma once
// Internals of the stand-in MAPI provider: the data model loaded from the
// fixture, faults and delays, the call log and the accounting.
#include <windows.h>
#include <mapix.h>
#include <mapiutil.h>
#include <mapitags.h>
#include <mapicode.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StandinMapi.h"

namespace standin {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- accounting
struct Counters {
  volatile LONG liveObjects = 0;
  volatile LONG liveBuffers = 0;
  volatile LONG initializeBalance = 0;
  volatile LONG badFrees = 0;
  volatile LONG extraUninitialize = 0;
  volatile LONG liveSessions = 0;
  volatile LONG totalObjects = 0;
  volatile LONG totalBuffers = 0;
  volatile LONG uninitializedCalls = 0;
};
Counters& Count();
// Per-thread MAPI initialisation: MAPIInitialize and MAPIUninitialize keep a count for
// the calling thread. NoteMapiCall counts (and logs) a call made on a thread whose
// count is 0. The memory functions are not counted: callers also free with them what
// outlives their session.
void NoteThreadInitialized();
void NoteThreadUninitialized();
void NoteMapiCall(const char* call);
void WriteReportFile(const char* utf8Path);
void WriteReportFromEnvironment();

// ------------------------------------------------------------------ locking
// One lock guards the current model pointer, the fault state and the call log.
CRITICAL_SECTION& Lock();
class Guard {
 public:
  Guard() { EnterCriticalSection(&Lock()); }
  ~Guard() { LeaveCriticalSection(&Lock()); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// -------------------------------------------------------------- data model
// A property as the fixture holds it. Strings are UTF-8; the type of the tag
// says what the value is (PT_ERROR: err holds the error code).
struct PropValue {
  ULONG tag = 0;
  std::string str;
  Bytes bin;
  LONG l = 0;
  bool b = false;
  FILETIME ft{};
  double dbl = 0;
  LONGLONG i8 = 0;
  HRESULT err = S_OK;
};
using PropMap = std::map<ULONG, PropValue>;  // keyed by property ID

PropValue MakeString(ULONG tag, const std::string& utf8);
PropValue MakeBinary(ULONG tag, const Bytes& b);
PropValue MakeLong(ULONG tag, LONG l);
PropValue MakeBool(ULONG tag, bool b);
PropValue MakeTime(ULONG tag, FILETIME ft);
PropValue MakeError(ULONG tag, HRESULT err);
inline void Put(PropMap& m, const PropValue& v) { m[PROP_ID(v.tag)] = v; }

enum class Kind { Store, Folder, Message };

struct Node {
  Kind kind = Kind::Folder;
  std::string name;  // what fault "object" fields and the call log name it by
  Bytes entryId;
  Node* store = nullptr;   // owning store (itself for a store)
  Node* parent = nullptr;  // parent folder (the root folder is its own parent)
  std::vector<Node*> folders;
  std::vector<Node*> messages;
  PropMap props;  // what the object answers
  // Store only.
  Node* root = nullptr;     // the store's root folder
  Node* subtree = nullptr;  // the IPM subtree
  Node* inbox = nullptr;    // answered by GetReceiveFolder
  PropMap rowProps;         // the store's row in the message stores table
  // Folder only: the rows of its contents table, built on first use (under the lock).
  std::shared_ptr<const std::vector<PropMap>> contentsRows;
};

struct Fault {
  std::string call;
  std::string object;  // empty: every object
  HRESULT hr = E_FAIL;
  long times = 1;       // failures left; -1 = always
  long skip = 0;        // matching calls that still succeed first
  long afterRows = -1;  // QueryRows: rows delivered before the fault
  std::string text;     // MAPIERROR text that GetLastError then gives
  std::string component;
};

struct Delay {
  std::string call;
  std::string object;
  DWORD ms = 0;
};

struct Model {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> stores;
  std::map<Bytes, Node*> byEntryId;  // every entry ID the provider recognises
  std::vector<Fault> faults;         // changed under the lock
  std::vector<Delay> delays;
  ULONG batchSize = 0;            // QueryRows hands at most this many rows (0: all asked)
  DWORD perRowMs = 0;             // QueryRows sleeps this long per row delivered
  ULONG contentsCountExtra = 0;   // GetRowCount of contents tables counts this many rows that are not there
  ULONG rejectInitFlags = 0;      // MAPIInitialize answers MAPI_E_UNKNOWN_FLAGS when flags & this
  bool lenientOpenEntry = false;  // OpenEntry ignores a wrong interface and hands the real object
  std::string sessionName = "session";
};

// The current model; objects keep the one they were opened from.
std::shared_ptr<Model> CurrentModel();
// Loads the fixture named by STANDIN_MAPI_FIXTURE once, on first use.
void EnsureLoaded();
HRESULT LoadFixture(const char* utf8PathOrJson, std::string& error);
// Builds a model from JSON text; baseDir resolves body files.
std::shared_ptr<Model> BuildModel(const std::string& json, const std::wstring& baseDir, std::string& error);
const std::string& LastLoadError();
void SetLastLoadError(const std::string& e);

// ------------------------------------------------------- faults, delays, log
// The fault armed for this call on this object (S_OK when none). It consumes
// one failure of a "once" or counted fault. text/component receive the
// MAPIERROR wording the fault carries.
HRESULT CheckFault(Model& m, const char* call, const std::string& object, std::string* text = nullptr,
                   std::string* component = nullptr);
// A QueryRows fault with afterRows: how many rows may still be delivered
// before it fires (-1: none armed). Delivered rows counts what went out before.
long RowsBeforeFault(Model& m, const std::string& object, ULONG delivered, HRESULT& hr);
void ApplyDelay(Model& m, const char* call, const std::string& object);

void Log(const std::string& line);
std::string HexHr(HRESULT hr);
std::string Hex(const Bytes& b);
std::string Hex(const void* p, size_t n);
std::string CallLogText();
void ClearCallLog();

// ------------------------------------------------------------------- memory
SCODE AllocRoot(ULONG cb, void** pp);
SCODE AllocMore(ULONG cb, void* root, void** pp);
ULONG FreeRoot(void* p);
// The fault armed for the component's own MAPIAllocateBuffer or MAPIAllocateMore call
// (S_OK when none); the provider's internal allocations never fail this way.
SCODE CallerAllocationFault(const char* call, ULONG cb, void** pp) noexcept;
// Copies into memory chained to root. Return null on exhaustion.
char* DupStringA(const std::string& s, void* root);
WCHAR* DupStringW(const std::wstring& s, void* root);

// -------------------------------------------------------------- conversions
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& w);  // UTF-16 -> UTF-8
std::string ToAnsi(const std::string& utf8);
std::string FromAnsi(const char* ansi);

// Fills out from a model value for the requested tag; a missing or mismatching
// value becomes PT_ERROR. Returns false when an error value was produced.
// Data is allocated chained to root. Throws std::bad_alloc on exhaustion.
bool FillProp(const PropMap& props, ULONG requestedTag, bool unicode, SPropValue& out, void* root);
// Builds an SPropValue array (one MAPIAllocateBuffer root) for GetProps.
HRESULT BuildPropArray(const PropMap& props, const SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** out);

// ------------------------------------------------------------ object helpers
// The last error of an object, for GetLastError.
struct LastError {
  HRESULT hr = S_OK;
  std::string text;
  std::string component;
  void Set(HRESULT h, const std::string& call, const std::string& object, const std::string& faultText,
           const std::string& faultComponent);
};
HRESULT MakeMapiError(const LastError& last, HRESULT hr, ULONG flags, LPMAPIERROR* out);

// Private interface through which the provider recognises its own objects.
extern const IID IID_IStandinObject;
struct IStandinObject : public IUnknown {
  virtual Node* GetNode() = 0;
  virtual const std::string& GetName() = 0;
};

// Object factories (Objects.cpp, Streams.cpp).
HRESULT CreateSession(std::shared_ptr<Model> m, IMAPISession** out);
HRESULT OpenNode(std::shared_ptr<Model> m, Node* node, LPCIID iid, ULONG* objType, IUnknown** out);
HRESULT CreateTable(std::shared_ptr<Model> m, const std::string& name, std::vector<PropMap> rows,
                    std::vector<ULONG> defaultColumns, IMAPITable** out);
HRESULT CreateSharedTable(std::shared_ptr<Model> m, const std::string& name,
                          std::shared_ptr<const std::vector<PropMap>> rows, std::vector<ULONG> defaultColumns,
                          IMAPITable** out);
HRESULT CreateByteStream(std::shared_ptr<Model> m, const std::string& name, std::shared_ptr<const Bytes> bytes,
                         const char* readCall, IStream** out);
HRESULT CreateRtfStream(IStream* compressed, IStream** out);

// Entry ID lookup: the node for an entry ID, or MAPI_E_INVALID_ENTRYID for a
// foreign ID, MAPI_E_NOT_FOUND for one of ours that names nothing.
HRESULT FindNode(Model& m, ULONG cb, const ENTRYID* eid, Node** out);
extern const uint8_t kProviderUid[16];

// Wraps a COM method body: no exception leaves it.
template <class F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return MAPI_E_CALL_FAILED;
  }
}

// Extra property tags the MinGW headers leave out.
constexpr ULONG kPrIpmAppointmentEntryId = PROP_TAG(PT_BINARY, 0x36D0);
constexpr ULONG kPrIpmContactEntryId = PROP_TAG(PT_BINARY, 0x36D1);
constexpr ULONG kPrIpmJournalEntryId = PROP_TAG(PT_BINARY, 0x36D2);
constexpr ULONG kPrIpmNoteEntryId = PROP_TAG(PT_BINARY, 0x36D3);
constexpr ULONG kPrIpmTaskEntryId = PROP_TAG(PT_BINARY, 0x36D4);
constexpr ULONG kPrIpmDraftsEntryId = PROP_TAG(PT_BINARY, 0x36D7);
constexpr ULONG kPrHtml = PROP_TAG(PT_BINARY, 0x1013);
constexpr ULONG kPrInternetCpid = PROP_TAG(PT_LONG, 0x3FDE);  // the code page of PR_HTML's bytes
constexpr ULONG kStoreHtmlOk = 0x00010000;                    // PR_STORE_SUPPORT_MASK: the store keeps HTML bodies

}  // namespace standin
