#include "mapi/EntryIdBuffer.h"

#include <cstring>
#include <utility>

CEntryIdBuffer::CEntryIdBuffer(ULONG count) noexcept {
  if (count == 0) return;
  void* block = nullptr;
  if (MAPIAllocateBuffer(count, &block) != S_OK || !block) return;
  memset(block, 0, count);
  m_bytes = static_cast<BYTE*>(block);
  m_count = count;
}

CEntryIdBuffer::CEntryIdBuffer(ULONG count, const void* bytes) noexcept : CEntryIdBuffer(bytes ? count : 0) {
  if (m_bytes) memcpy(m_bytes, bytes, m_count);
}

CEntryIdBuffer::CEntryIdBuffer(const CEntryIdBuffer& other) noexcept : CEntryIdBuffer(other.m_count, other.m_bytes) {}

CEntryIdBuffer& CEntryIdBuffer::operator=(const CEntryIdBuffer& other) noexcept {
  if (this == &other) return *this;
  Clear();
  if (other.m_count != 0 && other.m_bytes) {
    CEntryIdBuffer copy(other.m_count, other.m_bytes);
    Swap(copy);
  }
  return *this;
}

CEntryIdBuffer::CEntryIdBuffer(CEntryIdBuffer&& other) noexcept { Swap(other); }

CEntryIdBuffer& CEntryIdBuffer::operator=(CEntryIdBuffer&& other) noexcept {
  if (this != &other) {
    Clear();
    Swap(other);
  }
  return *this;
}

void CEntryIdBuffer::Clear() noexcept {
  if (m_bytes) MAPIFreeBuffer(m_bytes);
  m_bytes = nullptr;
  m_count = 0;
}

void CEntryIdBuffer::Swap(CEntryIdBuffer& other) noexcept {
  std::swap(m_count, other.m_count);
  std::swap(m_bytes, other.m_bytes);
}
