#pragma once
// Putting narrow text on the clipboard: CF_TEXT with the CF_LOCALE entry that names the
// locale whose ANSI code page the text is in.
#include <windows.h>

#include <cstring>

#include "platform/Handles.h"

namespace Platform {

// A movable, shareable global block holding `size` bytes copied from `bytes`.
inline UniqueGlobal GlobalCopy(const void* bytes, SIZE_T size) noexcept {
  UniqueGlobal block(::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size ? size : 1));
  if (!block) return block;
  void* p = ::GlobalLock(block.get());
  if (!p) return UniqueGlobal();
  if (size) std::memcpy(p, bytes, size);
  ::GlobalUnlock(block.get());
  return block;
}

// Replaces the clipboard's content with `length` bytes of text (a NUL is added) and the
// locale. False, with nothing changed, when the clipboard cannot be opened or memory is
// short. The clipboard is opened without an owner window.
inline bool CopyTextToClipboard(const char* text, size_t length, LCID locale) noexcept {
  UniqueGlobal localeBlock = GlobalCopy(&locale, sizeof(locale));
  UniqueGlobal textBlock(::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, length + 1));
  if (!localeBlock || !textBlock) return false;
  char* p = static_cast<char*>(::GlobalLock(textBlock.get()));
  if (!p) return false;
  if (length) std::memcpy(p, text, length);
  p[length] = '\0';
  ::GlobalUnlock(textBlock.get());

  if (!::OpenClipboard(nullptr)) return false;
  ::EmptyClipboard();
  // The clipboard owns a block once SetClipboardData has taken it.
  if (::SetClipboardData(CF_LOCALE, localeBlock.get())) localeBlock.release();
  const bool copied = ::SetClipboardData(CF_TEXT, textBlock.get()) != nullptr;
  if (copied) textBlock.release();
  ::CloseClipboard();
  return copied;
}

}  // namespace Platform
