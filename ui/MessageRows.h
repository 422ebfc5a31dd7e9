#pragma once
// CMessageRows: the rows of the message selection dialog's list, element i for list item
// i: the message entry identifier and the three column texts (subject, created, size).
// The worker appends into room reserved once per load and publishes each row by count;
// appending never moves a row or a text, so the user-interface thread may read every row
// below Size() while the worker appends. Reset only while no other thread reads.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "mapi/EntryIdBuffer.h"

class CMessageRows {
 public:
  enum Column : int { kSubject = 0, kCreated = 1, kSize = 2, kColumnCount = 3 };

  CMessageRows() noexcept = default;
  CMessageRows(const CMessageRows&) = delete;
  CMessageRows& operator=(const CMessageRows&) = delete;

  // Drops every row and makes room for `capacity` (false when that cannot be had).
  bool Reset(std::size_t capacity) noexcept;
  void Clear() noexcept { Reset(0); }
  // Moves the identifier in and copies the texts; false when the reserved room is used
  // up or the texts cannot be stored.
  bool Append(CEntryIdBuffer&& id, const char* subject, const char* created, const char* size) noexcept;

  std::size_t Size() const noexcept { return m_size.load(std::memory_order_acquire); }
  // Row i's identifier or text, or null when i is not below Size().
  const CEntryIdBuffer* IdAt(std::size_t i) const noexcept { return i < Size() ? &m_rows[i].id : nullptr; }
  const char* TextAt(std::size_t i, int column) const noexcept;
  // The length of that text (0 beyond Size()).
  std::size_t TextLength(std::size_t i, int column) const noexcept;

 private:
  struct Row {
    CEntryIdBuffer id;
    const char* text[kColumnCount] = {};
    unsigned length[kColumnCount] = {};
  };
  // Copies `length` bytes and a NUL into the text store; null when out of memory.
  const char* Store(const char* text, std::size_t length) noexcept;

  std::unique_ptr<Row[]> m_rows;
  std::size_t m_capacity = 0;
  std::atomic<std::size_t> m_size{0};
  // Texts live in chunks that never move; only the appending thread touches the list.
  std::vector<std::unique_ptr<char[]>> m_chunks;
  char* m_free = nullptr;
  std::size_t m_freeLength = 0;
};
