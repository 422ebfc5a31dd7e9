#pragma once
// CEntryIdBuffer: an owned MAPI entry identifier (a byte count and a MAPI memory block).
#include <windows.h>

#include "mapi/MapiHeaders.h"

class CEntryIdBuffer {
 public:
  CEntryIdBuffer() noexcept = default;
  // A zero-filled block of count bytes; count 0 (no block) when count is 0 or allocation fails.
  explicit CEntryIdBuffer(ULONG count) noexcept;
  // Copies the bytes of an identifier given as (count, pointer).
  CEntryIdBuffer(ULONG count, const void* bytes) noexcept;
  CEntryIdBuffer(const CEntryIdBuffer& other) noexcept;
  CEntryIdBuffer& operator=(const CEntryIdBuffer& other) noexcept;
  CEntryIdBuffer(CEntryIdBuffer&& other) noexcept;
  CEntryIdBuffer& operator=(CEntryIdBuffer&& other) noexcept;
  ~CEntryIdBuffer() { Clear(); }

  void Clear() noexcept;
  void Swap(CEntryIdBuffer& other) noexcept;
  bool IsEmpty() const noexcept { return m_count == 0 || m_bytes == nullptr; }

  ULONG Count() const noexcept { return m_count; }
  BYTE* Bytes() const noexcept { return m_bytes; }
  // MAPI's (count, pointer) arguments, without ownership.
  LPENTRYID View() const noexcept { return reinterpret_cast<LPENTRYID>(m_bytes); }
  // After a read into the block: the number of bytes actually there (never more than allocated).
  void SetCount(ULONG count) noexcept {
    if (count < m_count) m_count = count;
  }

 private:
  ULONG m_count = 0;
  BYTE* m_bytes = nullptr;
};
