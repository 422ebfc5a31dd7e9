#include "mapi/MAPISession.h"

#include "errors/ComError.h"

namespace {

// The initialisation flag the component asks for first; providers that do not know it
// answer MAPI_E_UNKNOWN_FLAGS and are asked again without flags.
constexpr ULONG kInitializeFlags = 0x00000008;
// The shared session, no user interface, no profile name.
constexpr ULONG kLogonFlags = MAPI_EXTENDED | MAPI_ALLOW_OTHERS;

HRESULT Initialize(ULONG flags) {
  MAPIINIT_0 init = {MAPI_INIT_VERSION, flags};
  return MAPIInitialize(&init);
}

}  // namespace

COrvMAPISession::COrvMAPISession() {
  HRESULT hr = Initialize(kInitializeFlags);
  if (hr == MAPI_E_UNKNOWN_FLAGS) hr = Initialize(0);
  if (FAILED(hr)) ThrowComError(hr);

  hr = MAPILogonEx(0, nullptr, nullptr, kLogonFlags, &m_session);
  if (FAILED(hr)) {
    m_session.Release();
    MAPIUninitialize();
    ThrowComError(hr);
  }
}

COrvMAPISession::~COrvMAPISession() {
  m_session.Release();
  MAPIUninitialize();
}
