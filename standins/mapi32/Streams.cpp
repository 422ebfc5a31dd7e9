// Read-only streams: the bytes of a property (OpenProperty) and the
// decompressed body that WrapCompressedRTFStream hands out.
#include <algorithm>
#include <cstring>

#include "Object.h"
#include "codec/CompressedRtf.h"

namespace standin {
namespace {

// Seek and Stat shared by both streams, over a byte buffer and a position.
template <class Derived>
class ReadStream : public Object<IStream> {
 public:
  using Object::Object;

  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    return Guarded([&]() -> HRESULT {
      const Bytes* data = nullptr;
      HRESULT hr = static_cast<Derived*>(this)->Data(data);
      if (FAILED(hr)) return hr;
      LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                      : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                      : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(data->size())
                                                  : -1;
      if (base < 0) return STG_E_INVALIDFUNCTION;
      LONGLONG target = base + move.QuadPart;
      if (target < 0) return STG_E_INVALIDFUNCTION;
      pos_ = static_cast<ULONGLONG>(target);
      if (newPos) newPos->QuadPart = pos_;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    return Guarded([&]() -> HRESULT {
      if (!st) return STG_E_INVALIDPOINTER;
      const Bytes* data = nullptr;
      HRESULT hr = static_cast<Derived*>(this)->Data(data);
      if (FAILED(hr)) return Done("Stat", "", hr);
      ZeroMemory(st, sizeof *st);
      st->type = STGTY_STREAM;
      st->cbSize.QuadPart = data->size();
      st->grfMode = STGM_READ;
      return Done("Stat", "size=" + std::to_string(data->size()), S_OK);
    });
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Supports(REFIID riid) override {
    return IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream);
  }

  // One Read: fault, copy from the position, log the requested and returned counts.
  HRESULT ReadFrom(const char* call, void* pv, ULONG cb, ULONG* read) {
    return Guarded([&]() -> HRESULT {
      if (read) *read = 0;
      std::string detail = "cb=" + std::to_string(cb);
      if (!pv && cb) return Done(call, detail + " read=0", STG_E_INVALIDPOINTER);
      HRESULT hr = Enter(call);
      if (FAILED(hr)) return Done(call, detail + " read=0", hr);
      const Bytes* data = nullptr;
      hr = static_cast<Derived*>(this)->Data(data);
      if (FAILED(hr)) return Done(call, detail + " read=0", hr);
      ULONG n = 0;
      if (pos_ < data->size()) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, data->size() - pos_));
      if (n) std::memcpy(pv, data->data() + pos_, n);
      pos_ += n;
      if (read) *read = n;
      return Done(call, detail + " read=" + std::to_string(n), S_OK);
    });
  }

  ULONGLONG pos_ = 0;
};

class ByteStream final : public ReadStream<ByteStream> {
 public:
  ByteStream(std::shared_ptr<Model> m, std::string name, std::shared_ptr<const Bytes> bytes, const char* readCall)
      : ReadStream(std::move(m), std::move(name), nullptr), bytes_(std::move(bytes)), readCall_(readCall) {}
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    return ReadFrom(readCall_, pv, cb, read);
  }
  HRESULT Data(const Bytes*& out) {
    out = bytes_.get();
    return S_OK;
  }

 private:
  std::shared_ptr<const Bytes> bytes_;
  const char* readCall_;
};

// Decompresses the whole body on first use: reads the compressed stream to its
// end, checks and expands it; a failure answers every later call.
class RtfStream final : public ReadStream<RtfStream> {
 public:
  RtfStream(std::shared_ptr<Model> m, std::string name, IStream* source)
      : ReadStream(std::move(m), std::move(name), nullptr), source_(source) {
    source_->AddRef();
  }
  ~RtfStream() override {
    if (source_) source_->Release();
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override { return ReadFrom("Read", pv, cb, read); }

  HRESULT Data(const Bytes*& out) {
    if (!decoded_) {
      decoded_ = true;
      decodeHr_ = Decode();
      if (source_) {
        source_->Release();
        source_ = nullptr;
      }
    }
    out = &plain_;
    return decodeHr_;
  }

 private:
  HRESULT Decode() {
    Bytes raw;
    uint8_t buf[4096];
    for (;;) {
      ULONG got = 0;
      HRESULT hr = source_->Read(buf, sizeof buf, &got);
      if (FAILED(hr)) return hr;
      raw.insert(raw.end(), buf, buf + got);
      if (got == 0) break;
    }
    CompressedRtf::Status st = CompressedRtf::Decompress(raw.data(), raw.size(), plain_);
    if (st != CompressedRtf::Status::Ok) {
      plain_.clear();
      static const char* const kWhy[] = {"ok", "truncated", "bad magic", "bad CRC", "bad reference", "size mismatch"};
      SetLast(MAPI_E_CORRUPT_DATA, "Read", name_,
              std::string("compressed RTF body is corrupt: ") + kWhy[static_cast<int>(st)], "");
      return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
  }

  IStream* source_;
  bool decoded_ = false;
  HRESULT decodeHr_ = S_OK;
  Bytes plain_;
};

}  // namespace

HRESULT CreateByteStream(std::shared_ptr<Model> m, const std::string& name, std::shared_ptr<const Bytes> bytes,
                         const char* readCall, IStream** out) {
  *out = new ByteStream(std::move(m), name, std::move(bytes), readCall);
  return S_OK;
}

HRESULT CreateRtfStream(IStream* compressed, IStream** out) {
  std::string name = "stream";
  IStandinObject* ours = nullptr;
  if (SUCCEEDED(compressed->QueryInterface(IID_IStandinObject, reinterpret_cast<void**>(&ours)))) {
    name = ours->GetName();
    ours->Release();
    const std::string raw = ":raw";
    if (name.size() > raw.size() && name.compare(name.size() - raw.size(), raw.size(), raw) == 0)
      name.resize(name.size() - raw.size());
  }
  *out = new RtfStream(CurrentModel(), name + ":rtf", compressed);
  return S_OK;
}

}  // namespace standin

using namespace standin;

extern "C" HRESULT WINAPI WrapCompressedRTFStream(LPSTREAM compressed, ULONG flags, LPSTREAM* out) {
  NoteMapiCall("WrapCompressedRTFStream");
  return Guarded([&]() -> HRESULT {
    if (!compressed || !out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    auto m = CurrentModel();
    ApplyDelay(*m, "WrapCompressedRTFStream", "");
    HRESULT hr = CheckFault(*m, "WrapCompressedRTFStream", "");
    // Only reading is offered: MAPI_MODIFY and STORE_UNCOMPRESSED_RTF are writers' flags.
    if (SUCCEEDED(hr) && (flags & MAPI_MODIFY)) hr = MAPI_E_NO_SUPPORT;
    if (SUCCEEDED(hr)) hr = CreateRtfStream(compressed, out);
    Log("WrapCompressedRTFStream - flags=" + HexHr(flags) + " -> " + HexHr(hr));
    return hr;
  });
}
