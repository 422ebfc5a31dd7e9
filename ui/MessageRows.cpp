#include "ui/MessageRows.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

bool CMessageRows::Reset(std::size_t capacity) noexcept {
  m_size.store(0, std::memory_order_release);
  m_rows.reset();
  m_capacity = 0;
  m_chunks.clear();
  m_free = nullptr;
  m_freeLength = 0;
  if (capacity == 0) return true;
  m_rows.reset(new (std::nothrow) Row[capacity]);
  if (!m_rows) return false;
  m_capacity = capacity;
  return true;
}

const char* CMessageRows::Store(const char* text, std::size_t length) noexcept {
  const std::size_t needed = length + 1;
  if (needed > m_freeLength) {
    const std::size_t size = needed > kChunkSize ? needed : kChunkSize;
    try {
      m_chunks.emplace_back(new char[size]);
    } catch (...) {
      return nullptr;
    }
    m_free = m_chunks.back().get();
    m_freeLength = size;
  }
  char* stored = m_free;
  if (length) std::memcpy(stored, text, length);
  stored[length] = '\0';
  m_free += needed;
  m_freeLength -= needed;
  return stored;
}

bool CMessageRows::Append(CEntryIdBuffer&& id, const char* subject, const char* created, const char* size) noexcept {
  const std::size_t index = m_size.load(std::memory_order_relaxed);
  if (index >= m_capacity) return false;
  Row& row = m_rows[index];
  const char* texts[kColumnCount] = {subject, created, size};
  for (int column = 0; column < kColumnCount; ++column) {
    const char* text = texts[column] ? texts[column] : "";
    const std::size_t length = std::strlen(text);
    row.text[column] = Store(text, length);
    if (!row.text[column]) return false;
    row.length[column] = static_cast<unsigned>(length);
  }
  row.id = std::move(id);
  m_size.store(index + 1, std::memory_order_release);
  return true;
}

const char* CMessageRows::TextAt(std::size_t i, int column) const noexcept {
  if (i >= Size() || column < 0 || column >= kColumnCount) return nullptr;
  return m_rows[i].text[column];
}

std::size_t CMessageRows::TextLength(std::size_t i, int column) const noexcept {
  if (i >= Size() || column < 0 || column >= kColumnCount) return 0;
  return m_rows[i].length[column];
}
