#pragma once
// The loader of the message selection dialog's list "Items with a body": restricts a
// folder's contents table to notes, posts, appointments and tasks, counts it, and turns
// each row into one row of CMessageRows (subject, created, size and the message entry
// ID). Everything here runs on the dialog's worker thread; it never touches a control:
// it posts the count and the progress of the rows to the dialog, whose virtual list
// shows the published rows.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "mapi/EntryIdBuffer.h"
#include "mapi/MapiHeaders.h"
#include "platform/ComPtr.h"
#include "platform/MapiMemory.h"
#include "platform/String.h"
#include "ui/MessageRows.h"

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

// How the worker tells the dialog's window about a load: once when the rows are counted
// (wParam the load's number, lParam the count), and when rows were appended, at most
// every kPublishIntervalMs and only while no earlier notice is still waiting (wParam the
// load's number). Both are posted: the worker never waits for the user-interface
// thread, which shows the rest when the worker has ended. No window: nothing is posted.
struct CLoadNotifier {
  HWND window = nullptr;
  UINT countedMessage = 0;
  UINT publishedMessage = 0;
  WPARAM load = 0;
  // Set by the worker when it posts a publication notice, cleared by the dialog when it
  // handles it; so at most one notice waits in the queue.
  std::atomic<bool>* publishPending = nullptr;

  static constexpr DWORD kPublishIntervalMs = 200;

  void Counted(ULONG total) const noexcept;
  void Published() const noexcept;

 private:
  mutable DWORD m_lastPost = 0;
  mutable bool m_posted = false;
};

namespace Utils {

// The system's time zone with the rules of each year as the system keeps them (daylight
// saving began on other dates in other years): the zone is read once, each year's rules
// asked once; a year the system has no rules for gets today's.
class CYearZoneRules {
 public:
  CYearZoneRules() noexcept;
  // The rules of `year`; null when the system's zone cannot be read.
  const TIME_ZONE_INFORMATION* ForYear(WORD year) noexcept;

 private:
  static constexpr int kCachedYears = 16;
  struct Year {
    WORD year;
    TIME_ZONE_INFORMATION rules;
  };
  DYNAMIC_TIME_ZONE_INFORMATION m_dynamic{};
  bool m_haveDynamic = false;
  TIME_ZONE_INFORMATION m_today{};
  bool m_haveToday = false;
  Year m_years[kCachedYears] = {};
  int m_cached = 0;
  int m_next = 0;  // the entry replaced when every one is used
};

}  // namespace Utils

// One load's row handler: turns each row into one row of the dialog's rows.
class AddMsg2List {
 public:
  AddMsg2List(CMessageRows* rows, CComPtr<IMsgStore> store, const volatile LONG* stopWord,
              const CLoadNotifier* notifier = nullptr) noexcept;

  // Columns, restriction and row count; the count is kept as the total. Restrict and
  // GetRowCount failures are shown by the catch-site report (from this thread).
  HRESULT SetColumns(CComPtr<IMAPITable> table, ULONG* count);
  // One row of the column set; false asks the row loop to stop.
  bool AddRow(const SRow& row);

 private:
  CMessageRows* m_rows;
  CComPtr<IMsgStore> m_store;
  const volatile LONG* m_stopWord;
  const CLoadNotifier* m_notifier;
  // The system's time zone, read once per load (each read may be a call to the system).
  Utils::CYearZoneRules m_zones;
};

// A row-loop policy that always agrees.
struct CAgreeingPolicy {
  bool Agree(IMAPITable*) const noexcept { return true; }
};

namespace Utils {

// Feeds every row of the table to handler.AddRow, each fetched batch from its last row to
// its first. A count of 0 asks the table. True when every handled row answered true and
// the table was read without failure.
template <class Handler, class Policy>
bool ForEachRow(CComPtr<IMAPITable> table, Handler& handler, const Policy& policy, ULONG count);

// One PT_BINARY property of the message into a fresh MAPI block.
bool GetBinaryProp(IMessage* message, ULONG propTag, CEntryIdBuffer& id) noexcept;

// The list's column texts. The creation time is shown in local time by the time-zone
// rules of its own date (daylight saving or not). `zone` null, or the system's zone as
// GetTimeZoneInformation gives it: the system's zone with the rules of the date's year;
// any other zone: its own rules.
CStringA FormatCreated(const FILETIME& created, const TIME_ZONE_INFORMATION* zone = nullptr);  // "05 Mar 2008, Wed, 14:07"
CStringA FormatCreated(const FILETIME& created, CYearZoneRules& zones);
CStringA FormatSize(ULONG bytes);  // whole kilobytes, "2 KB"

// The whole load of one folder into the rows, on the calling thread, which it
// initialises for MAPI for the length of the load. Swallows every failure.
struct LoadRequest {
  IMAPISession* session;
  const CEntryIdBuffer* storeId;
  const CEntryIdBuffer* folderId;
  CMessageRows* rows;
  const volatile LONG* stopWord;
  CLoadNotifier notifier;
};
// S_OK when the table was read to its end (or the load was asked to stop), otherwise
// the failure that ended it (MAPIInitialize's, the store's, the folder's...).
HRESULT LoadFolderMessages(const LoadRequest& request) noexcept;

}  // namespace Utils

template <class Handler, class Policy>
bool Utils::ForEachRow(CComPtr<IMAPITable> table, Handler& handler, const Policy& policy, ULONG count) {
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
