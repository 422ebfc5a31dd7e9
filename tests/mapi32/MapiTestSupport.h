#pragma once
// Helpers of the provider tests: owning wrappers for MAPI objects, memory and
// row sets, a session scope, and fixture loading with accounting checks.
#include <windows.h>
#include <mapix.h>
#include <mapiutil.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standins/mapi32/StandinMapi.h"

namespace mapitest {

using Bytes = std::vector<BYTE>;

template <class T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() { reset(); }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  IUnknown** putUnknown() { return reinterpret_cast<IUnknown**>(put()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A MAPIAllocateBuffer block, freed with MAPIFreeBuffer.
template <class T>
class Buf {
 public:
  Buf() = default;
  ~Buf() { reset(); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) MAPIFreeBuffer(p_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class Rows {
 public:
  Rows() = default;
  ~Rows() { reset(); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  SRowSet* operator->() const { return p_; }
  SRowSet* get() const { return p_; }
  SRowSet** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) FreeProws(p_);
    p_ = nullptr;
  }

 private:
  SRowSet* p_ = nullptr;
};

// MAPIInitialize + MAPILogonEx for one test, undone in reverse.
class Session {
 public:
  Session();
  ~Session();
  HRESULT hr() const { return hr_; }
  IMAPISession* operator->() const { return session_.get(); }
  IMAPISession* get() const { return session_.get(); }

 private:
  bool initialized_ = false;
  HRESULT hr_ = E_FAIL;
  Ptr<IMAPISession> session_;
};

std::string FixturePath(const std::string& name);  // under tests/fixtures/mapi
Bytes ReadFile(const std::string& path);
Bytes Bin(const SPropValue& v);
std::string Str(const SPropValue& v);
std::string Hex(const Bytes& b);
const SPropValue* Find(const SRow& row, ULONG tag);
// The lines of the call log that start with prefix.
std::vector<std::string> LogLines(const std::string& prefix);

HRESULT OpenStore(IMAPISession* s, const Bytes& id, IMsgStore** out);
HRESULT OpenFolder(IMsgStore* store, const Bytes& id, IMAPIFolder** out);
Bytes GetBin(IMAPIProp* obj, ULONG tag);
std::string GetStr(IMAPIProp* obj, ULONG tag);
// The stores table through HrQueryAllRows: (display name, entry ID, default).
struct StoreRow {
  std::string name;
  Bytes entryId;
  bool isDefault;
};
std::vector<StoreRow> StoreRows(IMAPISession* s);
// Reads a stream as the component does: 8192, then doubling.
HRESULT ReadWhole(IStream* s, Bytes& out);

// Loads a fixture before each test and checks after it that everything the
// test took was given back.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Load(const std::string& pathOrJson);
  StandinMapiApi api_;
  LONG expectedBadFrees_ = 0;
};

}  // namespace mapitest
