#pragma once
// COrvMAPISession: MAPI initialised and the shared session logged on for one call.
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"

class COrvMAPISession {
 public:
  // Throws CComError with the failing HRESULT when MAPI cannot be initialised or logged on.
  COrvMAPISession();
  ~COrvMAPISession();
  COrvMAPISession(const COrvMAPISession&) = delete;
  COrvMAPISession& operator=(const COrvMAPISession&) = delete;

  // A new counted reference to the session.
  CComPtr<IMAPISession> Session() const noexcept { return m_session; }

 private:
  CComPtr<IMAPISession> m_session;
};
