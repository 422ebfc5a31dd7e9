// MAPI memory: MAPIAllocateBuffer roots with MAPIAllocateMore blocks chained
// to them, all freed together with the root. Every block carries a header with
// a guard word; the live blocks are also kept in a set, so that freeing a
// pointer the provider never handed out is counted instead of crashing.
#include <new>
#include <unordered_map>

#include "Provider.h"

namespace standin {
namespace {

constexpr DWORD kRootGuard = 0x5250414D;  // "MAPR"
constexpr DWORD kMoreGuard = 0x4D50414D;  // "MAPM"
constexpr DWORD kDeadGuard = 0x44414544;  // "DEAD"

struct alignas(16) Header {
  DWORD guard;
  ULONG size;
  Header* root;      // itself for a root
  Header* nextMore;  // chain of AllocateMore blocks hanging off a root
};
static_assert(sizeof(Header) % 16 == 0, "header keeps the user block 16-byte aligned");

void* User(Header* h) { return h + 1; }
Header* Head(void* p) { return static_cast<Header*>(p) - 1; }

// Live blocks by user pointer, so unknown pointers are never dereferenced.
CRITICAL_SECTION g_memLock;
std::unordered_map<void*, Header*>* g_blocks;

struct MemInit {
  MemInit() {
    InitializeCriticalSection(&g_memLock);
    g_blocks = new std::unordered_map<void*, Header*>();  // outlives every static destructor
  }
} g_memInit;

class MemGuard {
 public:
  MemGuard() { EnterCriticalSection(&g_memLock); }
  ~MemGuard() { LeaveCriticalSection(&g_memLock); }
};

Header* NewBlock(ULONG cb, DWORD guard) {
  size_t total = sizeof(Header) + static_cast<size_t>(cb);
  if (total < cb) return nullptr;
  auto* h = static_cast<Header*>(HeapAlloc(GetProcessHeap(), 0, total));
  if (!h) return nullptr;
  h->guard = guard;
  h->size = cb;
  h->root = h;
  h->nextMore = nullptr;
  FillMemory(User(h), cb, 0xCD);  // callers must not rely on zeroed memory
  return h;
}

void Release(Header* h) {
  h->guard = kDeadGuard;
  HeapFree(GetProcessHeap(), 0, h);
}

}  // namespace

SCODE AllocRoot(ULONG cb, void** pp) {
  if (!pp) return MAPI_E_INVALID_PARAMETER;
  *pp = nullptr;
  Header* h = NewBlock(cb, kRootGuard);
  if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
  try {
    MemGuard g;
    g_blocks->emplace(User(h), h);
  } catch (...) {
    Release(h);
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  InterlockedIncrement(&Count().liveBuffers);
  InterlockedIncrement(&Count().totalBuffers);
  *pp = User(h);
  return S_OK;
}

SCODE AllocMore(ULONG cb, void* parent, void** pp) {
  if (!pp) return MAPI_E_INVALID_PARAMETER;
  *pp = nullptr;
  MemGuard g;
  auto it = g_blocks->find(parent);
  if (!parent || it == g_blocks->end() || it->second->guard != kRootGuard) {
    InterlockedIncrement(&Count().badFrees);
    return MAPI_E_INVALID_PARAMETER;
  }
  Header* root = it->second;
  Header* h = NewBlock(cb, kMoreGuard);
  if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
  try {
    g_blocks->emplace(User(h), h);
  } catch (...) {
    Release(h);
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  h->root = root;
  h->nextMore = root->nextMore;
  root->nextMore = h;
  *pp = User(h);
  return S_OK;
}

ULONG FreeRoot(void* p) {
  if (!p) return S_OK;
  MemGuard g;
  auto it = g_blocks->find(p);
  if (it == g_blocks->end() || it->second->guard != kRootGuard || Head(p) != it->second) {
    // Unknown pointer, an AllocateMore block, or a root whose header was overwritten.
    InterlockedIncrement(&Count().badFrees);
    return MAPI_E_INVALID_PARAMETER;
  }
  Header* root = it->second;
  g_blocks->erase(it);
  for (Header* m = root->nextMore; m;) {
    Header* next = m->nextMore;
    g_blocks->erase(User(m));
    if (m->guard != kMoreGuard) InterlockedIncrement(&Count().badFrees);
    Release(m);
    m = next;
  }
  Release(root);
  InterlockedDecrement(&Count().liveBuffers);
  return S_OK;
}

SCODE CallerAllocationFault(const char* call, ULONG cb, void** pp) noexcept {
  try {
    auto model = CurrentModel();
    if (!model) return S_OK;
    const HRESULT hr = CheckFault(*model, call, "");
    if (SUCCEEDED(hr)) return S_OK;
    if (pp) *pp = nullptr;
    Log(std::string(call) + " - cb=" + std::to_string(cb) + " -> " + HexHr(hr));
    return hr;
  } catch (...) {
    return S_OK;
  }
}

char* DupStringA(const std::string& s, void* root) {
  void* p = nullptr;
  if (FAILED(AllocMore(static_cast<ULONG>(s.size() + 1), root, &p))) throw std::bad_alloc();
  CopyMemory(p, s.c_str(), s.size() + 1);
  return static_cast<char*>(p);
}

WCHAR* DupStringW(const std::wstring& s, void* root) {
  void* p = nullptr;
  if (FAILED(AllocMore(static_cast<ULONG>((s.size() + 1) * sizeof(WCHAR)), root, &p))) throw std::bad_alloc();
  CopyMemory(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return static_cast<WCHAR*>(p);
}

}  // namespace standin

extern "C" {

SCODE WINAPI MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
  const SCODE fault = standin::CallerAllocationFault("MAPIAllocateBuffer", cbSize, lppBuffer);
  return FAILED(fault) ? fault : standin::AllocRoot(cbSize, lppBuffer);
}

SCODE WINAPI MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
  const SCODE fault = standin::CallerAllocationFault("MAPIAllocateMore", cbSize, lppBuffer);
  return FAILED(fault) ? fault : standin::AllocMore(cbSize, lpObject, lppBuffer);
}

ULONG WINAPI MAPIFreeBuffer(LPVOID lpBuffer) { return standin::FreeRoot(lpBuffer); }

}  // extern "C"
