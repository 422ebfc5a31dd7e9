#pragma once
// The loader of the message selection dialog's list "Items with a body": restricts a
// folder's contents table to notes, posts, appointments and tasks, counts it, and turns
// each row into one list item (subject, created, size) plus one stored message entry ID.
// Everything here runs on the dialog's worker thread and reaches the controls (owned by
// the user-interface thread) through window messages only.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "macro/EntryIdBuffer.h"
#include "macro/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/Controls.h"
#include "platform/MapiMemory.h"
#include "platform/String.h"

// The events of the dialog's synchronisation word, by bit position. Only the
// user-interface thread changes the word (interlocked); the worker only reads it.
struct CtrlSyncEvents {
  enum Event : int { evClose = 0, evReload = 1, evAccept = 2 };

  static void ClearEvents(volatile LONG& word) noexcept { ::InterlockedExchange(&word, 0); }
  static void RaiseEvent(volatile LONG& word, int event) noexcept {
    ::InterlockedExchange(&word, word | (1L << event));
  }
  static bool TestEvent(LONG value, int event) noexcept { return (value >> event) & 1; }
};

// The message entry IDs of the listed items: element i belongs to list item i. Room is
// reserved once per load; appending never moves an element, so the user-interface thread
// may read elements below Size() while the worker appends.
class CEntryIdArray {
 public:
  CEntryIdArray() noexcept = default;
  CEntryIdArray(const CEntryIdArray&) = delete;
  CEntryIdArray& operator=(const CEntryIdArray&) = delete;

  // Drops every element and makes room for `capacity` (false when that cannot be had).
  bool Reset(std::size_t capacity) noexcept;
  void Clear() noexcept { Reset(0); }
  // Moves the identifier in; false when the reserved room is used up.
  bool Append(CEntryIdBuffer&& id) noexcept;
  std::size_t Size() const noexcept { return m_size.load(std::memory_order_acquire); }
  std::size_t Capacity() const noexcept { return m_capacity; }
  // Element i, or null when i is not below Size().
  const CEntryIdBuffer* At(std::size_t i) const noexcept { return i < Size() ? &m_items[i] : nullptr; }

 private:
  std::unique_ptr<CEntryIdBuffer[]> m_items;
  std::size_t m_capacity = 0;
  std::atomic<std::size_t> m_size{0};
};

// One load's row handler.
class AddMsg2List {
 public:
  AddMsg2List(CListCtrl* list, CProgressCtrl* progress, CEntryIdArray* ids, CComPtr<IMsgStore> store,
              const volatile LONG* stopWord) noexcept;

  // Columns, restriction and row count; the count is kept as the total. Restrict and
  // GetRowCount failures are shown by the catch-site report (from this thread).
  HRESULT SetColumns(CComPtr<IMAPITable> table, ULONG* count);
  // One row of the column set; false asks the row loop to stop.
  bool AddRow(const SRow& row);

  int AddedCount() const noexcept { return m_added; }
  ULONG Total() const noexcept { return m_total; }

 private:
  CListCtrl* m_list;
  CProgressCtrl* m_progress;
  int m_added = 0;
  ULONG m_total = 0;
  CEntryIdArray* m_ids;
  CComPtr<IMsgStore> m_store;
  const volatile LONG* m_stopWord;
};

// A row-loop policy that always agrees.
struct CAgreeingPolicy {
  bool Agree(IMAPITable*) const noexcept { return true; }
};

// Feeds every row of the table to handler.AddRow, each fetched batch from its last row to
// its first. A count of 0 asks the table. True when every handled row answered true and
// the table was read without failure.
template <class Handler, class Policy>
bool ForEachRow(CComPtr<IMAPITable> table, Handler& handler, const Policy& policy, ULONG count);

// One PT_BINARY property of the message into a fresh MAPI block.
bool GetBinaryProp(IMessage* message, ULONG propTag, CEntryIdBuffer& id) noexcept;

// The list's column texts.
CStringA FormatCreated(const FILETIME& created);  // "05 Mar 2008, Wed, 14:07" in local time
CStringA FormatSize(ULONG bytes);                  // whole kilobytes, "2 KB"

// The whole load of one folder into the list and the array. Swallows every failure.
struct LoadRequest {
  IMAPISession* session;
  const CEntryIdBuffer* storeId;
  const CEntryIdBuffer* folderId;
  CListCtrl* list;
  CProgressCtrl* progress;
  CEntryIdArray* ids;
  const volatile LONG* stopWord;
  // Sent (never posted) to `notify` once the rows are counted, so that the thread owning
  // the please-wait window removes it; 0 for none.
  HWND notify;
  UINT countedMessage;
};
void LoadMessageList(const LoadRequest& request) noexcept;

template <class Handler, class Policy>
bool ForEachRow(CComPtr<IMAPITable> table, Handler& handler, const Policy& policy, ULONG count) {
  if (!table || !policy.Agree(table)) return false;
  bool answer = true;
  try {
    if (count == 0 && (FAILED(table->GetRowCount(0, &count)) || count == 0)) return false;
    ULONG remaining = count;
    while (remaining > 0 && answer) {
      SRowSet* raw = nullptr;
      if (FAILED(table->QueryRows(static_cast<LONG>(remaining), 0, &raw))) return false;
      const Platform::RowSet rows(raw);
      const SRowSet* set = rows.get();
      if (!set || set->cRows == 0) break;  // rows went away since the count
      remaining = set->cRows < remaining ? remaining - set->cRows : 0;
      for (ULONG i = set->cRows; i-- > 0;) {
        if (!handler.AddRow(set->aRow[i])) {
          answer = false;
          break;
        }
      }
    }
  } catch (...) {
    // The loop ends; what was handled stays.
  }
  return answer;
}
