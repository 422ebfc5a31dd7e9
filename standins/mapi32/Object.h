#pragma once
// Common base of the provider's COM objects: reference count, accounting,
// QueryInterface, faults, delays, the call log and the last error.
#include "Provider.h"

namespace standin {

template <class I>
class Object : public I, public IStandinObject {
 public:
  Object(std::shared_ptr<Model> m, std::string name, Node* node)
      : m_(std::move(m)), name_(std::move(name)), node_(node) {
    InterlockedIncrement(&Count().liveObjects);
    InterlockedIncrement(&Count().totalObjects);
  }
  virtual ~Object() { InterlockedDecrement(&Count().liveObjects); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IStandinObject)) {
      *ppv = static_cast<IStandinObject*>(this);
    } else if (IsEqualIID(riid, IID_IUnknown) || Supports(riid)) {
      *ppv = static_cast<I*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&ref_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG r = InterlockedDecrement(&ref_);
    if (r == 0) delete this;
    return static_cast<ULONG>(r);
  }

  Node* GetNode() override { return node_; }
  const std::string& GetName() override { return name_; }

 protected:
  virtual bool Supports(REFIID riid) = 0;

  // Start of a call on `object` (this object unless the call opens another):
  // waits any configured delay, then answers the armed fault, if any.
  HRESULT Enter(const char* call, const std::string& object) {
    NoteMapiCall(call);
    ApplyDelay(*m_, call, object);
    std::string text, comp;
    HRESULT hr = CheckFault(*m_, call, object, &text, &comp);
    if (FAILED(hr)) SetLast(hr, call, object, text, comp);
    return hr;
  }
  HRESULT Enter(const char* call) { return Enter(call, name_); }

  // End of a call: one line in the call log; failures become the last error.
  HRESULT Done(const char* call, const std::string& object, const std::string& detail, HRESULT hr) {
    Log(std::string(call) + " " + object + (detail.empty() ? "" : " " + detail) + " -> " + HexHr(hr));
    if (FAILED(hr)) {
      Guard g;
      if (last_.hr != hr) last_.Set(hr, call, object, "", "");
    }
    return hr;
  }
  HRESULT Done(const char* call, const std::string& detail, HRESULT hr) { return Done(call, name_, detail, hr); }

  void SetLast(HRESULT hr, const char* call, const std::string& object, const std::string& text, const std::string& comp) {
    Guard g;
    last_.Set(hr, call, object, text, comp);
  }

  HRESULT DoGetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) {
    return Guarded([&]() -> HRESULT {
      HRESULT f = Enter("GetLastError");
      if (FAILED(f)) return Done("GetLastError", "", f);
      LastError copy;
      {
        Guard g;
        copy = last_;
      }
      return Done("GetLastError", HexHr(hr), MakeMapiError(copy, hr, flags, out));
    });
  }

  std::shared_ptr<Model> m_;
  std::string name_;
  Node* node_;
  LastError last_;

 private:
  volatile LONG ref_ = 1;
};

}  // namespace standin
