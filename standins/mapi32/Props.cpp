// Property values handed to callers (GetProps, table rows) and MAPIERROR blocks.
#include <cstdio>
#include <new>

#include "Provider.h"

namespace standin {
namespace {

bool IsString(ULONG type) { return type == PT_STRING8 || type == PT_UNICODE; }

void SetError(SPropValue& out, ULONG tag, HRESULT err) {
  out.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
  out.dwAlignPad = 0;
  out.Value.err = err;
}

}  // namespace

bool FillProp(const PropMap& props, ULONG requestedTag, bool unicode, SPropValue& out, void* root) {
  ULONG want = PROP_TYPE(requestedTag);
  auto it = props.find(PROP_ID(requestedTag));
  if (it == props.end()) {
    SetError(out, requestedTag, MAPI_E_NOT_FOUND);
    return false;
  }
  const PropValue& v = it->second;
  ULONG have = PROP_TYPE(v.tag);
  if (have == PT_ERROR) {
    SetError(out, requestedTag, v.err);
    return false;
  }
  if (want == PT_UNSPECIFIED) want = IsString(have) ? (unicode ? PT_UNICODE : PT_STRING8) : have;
  if (!(IsString(want) && IsString(have)) && want != have) {
    SetError(out, requestedTag, MAPI_E_NOT_FOUND);
    return false;
  }
  out.ulPropTag = CHANGE_PROP_TYPE(requestedTag, want);
  out.dwAlignPad = 0;
  switch (want) {
    case PT_STRING8: out.Value.lpszA = DupStringA(ToAnsi(v.str), root); break;
    case PT_UNICODE: out.Value.lpszW = DupStringW(Widen(v.str), root); break;
    case PT_BINARY: {
      void* p = nullptr;
      if (FAILED(AllocMore(static_cast<ULONG>(v.bin.size()), root, &p))) throw std::bad_alloc();
      if (!v.bin.empty()) CopyMemory(p, v.bin.data(), v.bin.size());
      out.Value.bin.cb = static_cast<ULONG>(v.bin.size());
      out.Value.bin.lpb = static_cast<LPBYTE>(p);
      break;
    }
    case PT_LONG: out.Value.l = v.l; break;
    case PT_BOOLEAN: out.Value.b = v.b ? 1 : 0; break;
    case PT_SYSTIME: out.Value.ft = v.ft; break;
    case PT_I8: out.Value.li.QuadPart = v.i8; break;
    case PT_DOUBLE: out.Value.dbl = v.dbl; break;
    default: SetError(out, requestedTag, MAPI_E_NO_SUPPORT); return false;
  }
  return true;
}

HRESULT BuildPropArray(const PropMap& props, const SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** out) {
  if (!count || !out) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *out = nullptr;
  bool unicode = (flags & MAPI_UNICODE) != 0;
  std::vector<ULONG> wanted;
  if (tags) {
    wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  } else {
    for (const auto& [id, v] : props) {
      ULONG type = PROP_TYPE(v.tag);
      if (type == PT_ERROR) continue;
      if (IsString(type)) type = unicode ? PT_UNICODE : PT_STRING8;
      wanted.push_back(CHANGE_PROP_TYPE(v.tag, type));
    }
  }
  void* root = nullptr;
  HRESULT hr = AllocRoot(static_cast<ULONG>(sizeof(SPropValue) * (wanted.empty() ? 1 : wanted.size())), &root);
  if (FAILED(hr)) return hr;
  auto* values = static_cast<SPropValue*>(root);
  bool errors = false;
  try {
    for (size_t i = 0; i < wanted.size(); ++i) errors |= !FillProp(props, wanted[i], unicode, values[i], root);
  } catch (...) {
    FreeRoot(root);
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  *count = static_cast<ULONG>(wanted.size());
  *out = values;
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

void LastError::Set(HRESULT h, const std::string& call, const std::string& object, const std::string& faultText,
                    const std::string& faultComponent) {
  hr = h;
  text = faultText.empty() ? call + " failed on " + (object.empty() ? "the session" : object) : faultText;
  component = faultComponent.empty() ? "Stand-in MAPI provider" : faultComponent;
}

HRESULT MakeMapiError(const LastError& last, HRESULT hr, ULONG flags, LPMAPIERROR* out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
  std::string text, component = "Stand-in MAPI provider";
  if (last.hr == hr && FAILED(hr)) {
    text = last.text;
    component = last.component;
  } else {
    char b[64];
    std::snprintf(b, sizeof b, "No details for 0x%08lX", static_cast<unsigned long>(hr));
    text = b;
  }
  void* root = nullptr;
  HRESULT r = AllocRoot(sizeof(MAPIERROR), &root);
  if (FAILED(r)) return r;
  auto* e = static_cast<MAPIERROR*>(root);
  e->ulVersion = MAPI_ERROR_VERSION;
  e->ulLowLevelError = static_cast<ULONG>(hr);
  e->ulContext = 0;
  try {
    if (flags & MAPI_UNICODE) {
      e->lpszError = reinterpret_cast<LPTSTR>(DupStringW(Widen(text), root));
      e->lpszComponent = reinterpret_cast<LPTSTR>(DupStringW(Widen(component), root));
    } else {
      e->lpszError = reinterpret_cast<LPTSTR>(DupStringA(ToAnsi(text), root));
      e->lpszComponent = reinterpret_cast<LPTSTR>(DupStringA(ToAnsi(component), root));
    }
  } catch (...) {
    FreeRoot(root);
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  *out = e;
  return S_OK;
}

}  // namespace standin
