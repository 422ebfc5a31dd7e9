#pragma once
// The text of a rich edit control as UTF-16, and what the control makes of an RTF text,
// so a test can compare the preview with what the host gets.
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "uidriver/UiDriver.h"

namespace SettingsTest {

// The control's text in UTF-16 (paragraphs end with "\r").
inline std::wstring RichEditWideText(HWND richEdit) {
  GETTEXTLENGTHEX lengthQuery{GTL_NUMCHARS | GTL_PRECISE, 1200};
  const LRESULT length = UiDriver::Send(richEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
  std::wstring buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  GETTEXTEX query{static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
  const LRESULT copied = UiDriver::Send(richEdit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query),
                                        reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return buffer;
}

// The text a rich edit control shows for `rtf`, in a hidden control of the calling thread.
inline std::wstring RenderedRtf(const std::string& rtf) {
  ::LoadLibraryA("riched20.dll");
  HWND control = ::CreateWindowExA(0, "RichEdit20A", "", WS_POPUP | ES_MULTILINE, 0, 0, 400, 200, nullptr, nullptr,
                                   nullptr, nullptr);
  if (!control) return L"<no rich edit control>";
  struct Cookie {
    const std::string* text;
    size_t position;
  } cookie{&rtf, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
  stream.pfnCallback = [](DWORD_PTR c, LPBYTE buffer, LONG size, LONG * done) __attribute__((stdcall))->DWORD {
    auto* state = reinterpret_cast<Cookie*>(c);
    const size_t n = std::min(static_cast<size_t>(size), state->text->size() - state->position);
    memcpy(buffer, state->text->data() + state->position, n);
    state->position += n;
    *done = static_cast<LONG>(n);
    return 0;
  };
  ::SendMessageA(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  const std::wstring text = RichEditWideText(control);
  ::DestroyWindow(control);
  return text;
}

// Plain text as a rich edit control holds it: every "\r\n" is one "\r".
inline std::wstring AsRichEditText(std::wstring text) {
  for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 1))
    text.erase(at + 1, 1);
  return text;
}

}  // namespace SettingsTest
