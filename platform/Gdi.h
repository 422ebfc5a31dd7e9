#pragma once
// Owned GDI and image-list objects of the dialogs: CFont, CBitmap and CImageList. Each owns
// its handle and destroys it with the object; none copies.
#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "platform/AfxApp.h"

template <class Handle, class Derived>
class CGdiOwner {
 public:
  CGdiOwner() noexcept = default;
  ~CGdiOwner() { static_cast<Derived*>(this)->DeleteObject(); }
  CGdiOwner(const CGdiOwner&) = delete;
  CGdiOwner& operator=(const CGdiOwner&) = delete;

  Handle GetSafeHandle() const noexcept { return m_handle; }
  operator Handle() const noexcept { return m_handle; }  // NOLINT
  // Takes ownership of `handle`, giving up the current one.
  void Attach(Handle handle) noexcept {
    static_cast<Derived*>(this)->DeleteObject();
    m_handle = handle;
  }

 protected:
  Handle m_handle = nullptr;
};

class CFont : public CGdiOwner<HFONT, CFont> {
 public:
  BOOL CreateFontIndirect(const LOGFONTA* description) noexcept {
    if (!description) return FALSE;
    Attach(::CreateFontIndirectA(description));
    return m_handle != nullptr;
  }
  BOOL GetLogFont(LOGFONTA* description) const noexcept { return GetLogFontOf(m_handle, description); }
  // The description of any font handle (a control's WM_GETFONT, for example); the
  // system font's when `font` is null.
  static BOOL GetLogFontOf(HFONT font, LOGFONTA* description) noexcept {
    if (!description) return FALSE;
    HGDIOBJ object = font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT);
    return ::GetObjectA(object, sizeof(LOGFONTA), description) == sizeof(LOGFONTA);
  }
  void DeleteObject() noexcept {
    if (HFONT old = std::exchange(m_handle, nullptr)) ::DeleteObject(old);
  }
};

class CBitmap : public CGdiOwner<HBITMAP, CBitmap> {
 public:
  // The bitmap resource `id` of the current module state's resource module.
  BOOL LoadBitmap(UINT id) noexcept {
    Attach(static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    return m_handle != nullptr;
  }
  void DeleteObject() noexcept {
    if (HBITMAP old = std::exchange(m_handle, nullptr)) ::DeleteObject(old);
  }
};

class CImageList : public CGdiOwner<HIMAGELIST, CImageList> {
 public:
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) noexcept {
    Attach(::ImageList_Create(cx, cy, flags, initial, grow));
    return m_handle != nullptr;
  }
  // Adds the images of `bitmap` (as many as its width holds), with `mask` as the
  // transparent colour; returns the index of the first, or -1.
  int Add(HBITMAP bitmap, COLORREF mask) const noexcept {
    return m_handle ? ::ImageList_AddMasked(m_handle, bitmap, mask) : -1;
  }
  int GetImageCount() const noexcept { return m_handle ? ::ImageList_GetImageCount(m_handle) : 0; }
  void DeleteObject() noexcept {
    if (HIMAGELIST old = std::exchange(m_handle, nullptr)) ::ImageList_Destroy(old);
  }
};
