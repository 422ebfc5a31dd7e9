#pragma once
// Loading bytes into a dialog's rich edit control through EM_STREAMIN.
//
//   class CMyDlg : public CDialog, public Utils::CRichEditManipImpl<CMyDlg> { ... };
//   StreamToControl(rtf, 112, SF_RTF);   // replaces the content of control 112
//   StreamToControl(wide, 112, SF_TEXT | SF_UNICODE);   // UTF-16 text, whatever the code page
//
// The mixin holds nothing: it reaches its dialog by converting itself to T. The source is
// read in order, as many bytes per callback as the control asks for, until a callback
// delivers none; the control's answer to EM_STREAMIN is not examined (RTF it cannot read
// shows what it could read, or nothing).
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/String.h"

namespace Utils {

// The sources a dialog streams: a narrow string or a byte array.
inline const BYTE* SourceData(const CStringA& s) noexcept { return reinterpret_cast<const BYTE*>(s.GetString()); }
inline DWORD SourceLength(const CStringA& s) noexcept { return static_cast<DWORD>(s.GetLength()); }
inline const BYTE* SourceData(const std::string& s) noexcept { return reinterpret_cast<const BYTE*>(s.data()); }
inline DWORD SourceLength(const std::string& s) noexcept { return static_cast<DWORD>(s.size()); }
inline const BYTE* SourceData(const std::vector<BYTE>& s) noexcept { return s.data(); }
inline DWORD SourceLength(const std::vector<BYTE>& s) noexcept { return static_cast<DWORD>(s.size()); }
inline const BYTE* SourceData(const std::vector<char>& s) noexcept { return reinterpret_cast<const BYTE*>(s.data()); }
inline DWORD SourceLength(const std::vector<char>& s) noexcept { return static_cast<DWORD>(s.size()); }
// UTF-16 text (stream it with SF_TEXT | SF_UNICODE): its bytes up to its first NUL.
inline const BYTE* SourceData(const std::vector<char16_t>& s) noexcept {
  return reinterpret_cast<const BYTE*>(s.data());
}
inline DWORD SourceLength(const std::vector<char16_t>& s) noexcept {
  size_t chars = 0;
  while (chars < s.size() && s[chars] != u'\0') ++chars;
  return static_cast<DWORD>(chars * sizeof(char16_t));
}

// The state of one stream-in: the source (not owned) and how much of it the control has.
template <class Source>
struct StreamCookie {
  const Source* source;
  DWORD position;
};

// Hands the control the next bytes of the source: at most `size`, 0 once all are out.
template <class Source>
DWORD CALLBACK StreamReadCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* delivered) noexcept {
  auto* state = reinterpret_cast<StreamCookie<Source>*>(cookie);
  DWORD n = 0;
  if (state && state->source && buffer && size > 0) {
    const DWORD length = SourceLength(*state->source);
    const DWORD remaining = length > state->position ? length - state->position : 0;
    n = std::min(remaining, static_cast<DWORD>(size));
    if (n) std::memcpy(buffer, SourceData(*state->source) + state->position, n);
    state->position += n;
  }
  if (delivered) *delivered = static_cast<LONG>(n);
  return 0;
}

// The common base of every instance of the mixin.
struct CRichEditManipImplBase {};

template <class T>
class CRichEditManipImpl : public CRichEditManipImplBase {
 public:
  // Streams `source` into the dialog's child `id` with EM_STREAMIN in `format` (SF_RTF
  // replaces the whole content with the parsed RTF). Nothing happens without such a child.
  template <class Source>
  void StreamToControl(const Source& source, int id, int format) {
    T& dialog = static_cast<T&>(*this);
    HWND control = ::GetDlgItem(dialog.m_hWnd, id);
    if (!control) return;
    StreamCookie<Source> cookie{&source, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
    stream.dwError = 0;
    stream.pfnCallback = &StreamReadCallback<Source>;
    ::SendMessageA(control, EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream));
  }
};

}  // namespace Utils
