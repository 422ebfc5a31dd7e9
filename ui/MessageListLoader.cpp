#include "ui/MessageListLoader.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <new>
#include <string>

#include "errors/Checks.h"
#include "errors/Guards.h"

namespace {

// Subject, created, size and entry ID, in this order.
constexpr ULONG kColumnCount = 4;
struct ColumnSet {
  ULONG cValues;
  ULONG aulPropTag[kColumnCount];
};
constexpr ColumnSet kColumns = {kColumnCount, {PR_SUBJECT_A, PR_CREATION_TIME, PR_MESSAGE_SIZE, PR_ENTRYID}};

// The message classes whose items carry a usable body (whole-string equality).
const char* const kBodyClasses[] = {"IPM.Note", "IPM.Post", "IPM.Appointment", "IPM.Task"};
constexpr ULONG kClassCount = sizeof(kBodyClasses) / sizeof(kBodyClasses[0]);

// RES_OR of RELOP_EQ tests on PR_MESSAGE_CLASS_A, built in place (MAPI takes non-const).
struct ClassRestriction {
  SPropValue values[kClassCount];
  SRestriction tests[kClassCount];
  SRestriction root;

  ClassRestriction() noexcept {
    std::memset(this, 0, sizeof(*this));
    for (ULONG i = 0; i < kClassCount; ++i) {
      values[i].ulPropTag = PR_MESSAGE_CLASS_A;
      values[i].Value.lpszA = const_cast<char*>(kBodyClasses[i]);
      tests[i].rt = RES_PROPERTY;
      tests[i].res.resProperty.relop = RELOP_EQ;
      tests[i].res.resProperty.ulPropTag = PR_MESSAGE_CLASS_A;
      tests[i].res.resProperty.lpProp = &values[i];
    }
    root.rt = RES_OR;
    root.res.resOr.cRes = kClassCount;
    root.res.resOr.lpRes = tests;
  }
};

// MAPI initialised on the worker thread for the length of one load.
class CThreadMapiScope {
 public:
  CThreadMapiScope() noexcept : m_hr(::MAPIInitialize(nullptr)) {}
  ~CThreadMapiScope() {
    if (SUCCEEDED(m_hr)) ::MAPIUninitialize();
  }
  CThreadMapiScope(const CThreadMapiScope&) = delete;
  CThreadMapiScope& operator=(const CThreadMapiScope&) = delete;
  HRESULT Result() const noexcept { return m_hr; }

 private:
  HRESULT m_hr;
};

}  // namespace

void CLoadNotifier::Counted(ULONG total) const noexcept {
  if (window && countedMessage) ::PostMessageA(window, countedMessage, load, static_cast<LPARAM>(total));
}

void CLoadNotifier::Published() const noexcept {
  if (!window || !publishedMessage) return;
  // The first rows show at once, later ones in steps: the list takes a few tens of
  // milliseconds to take a new count under Wine, so a notice per row would keep the
  // user-interface thread busy.
  const DWORD now = ::GetTickCount();
  if (m_posted && now - m_lastPost < kPublishIntervalMs) return;
  if (publishPending && publishPending->exchange(true, std::memory_order_acq_rel)) return;  // one is waiting
  m_posted = true;
  m_lastPost = now;
  ::PostMessageA(window, publishedMessage, load, 0);
}

AddMsg2List::AddMsg2List(CMessageRows* rows, CComPtr<IMsgStore> store, const volatile LONG* stopWord,
                         const CLoadNotifier* notifier) noexcept
    : m_rows(rows), m_store(std::move(store)), m_stopWord(stopWord), m_notifier(notifier) {}

HRESULT AddMsg2List::SetColumns(CComPtr<IMAPITable> table, ULONG* count) {
  HRESULT hr = E_FAIL;
  HALVERN_CATCH_SITE("SelectMsgDlg", [&] {
    if (count) *count = 0;
    hr = E_FAIL;
    if (!table) return;
    hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(const_cast<ColumnSet*>(&kColumns)), 0);
    if (FAILED(hr)) return;

    std::string detail;
    ClassRestriction restriction;
    hr = table->Restrict(&restriction.root, TBL_BATCH);
    if (CheckHResult(hr, detail)) ThrowCheckFailure("AddMsg2List::SetColumns, spTable->Restrict", detail);

    ULONG rows = 0;
    hr = table->GetRowCount(0, &rows);
    if (CheckHResult(hr, detail)) ThrowCheckFailure("AddMsg2List::SetColumns, spTable->GetRowCount", detail);
    if (count) *count = rows;
  });
  return hr;
}

bool AddMsg2List::AddRow(const SRow& row) {
  if (m_stopWord && *m_stopWord != 0) return false;

  if (row.cValues < kColumnCount || !row.lpProps) return true;
  const SPropValue* props = row.lpProps;
  if (PROP_TYPE(props[0].ulPropTag) != PT_STRING8 || PROP_TYPE(props[1].ulPropTag) != PT_SYSTIME ||
      PROP_TYPE(props[2].ulPropTag) != PT_LONG || PROP_TYPE(props[3].ulPropTag) != PT_BINARY)
    return true;

  const char* subject = props[0].Value.lpszA ? props[0].Value.lpszA : "";
  const CStringA created = Utils::FormatCreated(props[1].Value.ft, m_zones);
  const CStringA size = Utils::FormatSize(static_cast<ULONG>(props[2].Value.l));

  if (!m_store) return true;
  CComPtr<IMessage> message;
  ULONG type = 0;
  const SBinary& entryId = props[3].Value.bin;
  if (FAILED(m_store->OpenEntry(entryId.cb, reinterpret_cast<LPENTRYID>(entryId.lpb), &__uuidof(IMessage),
                                MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&message))) ||
      !message)
    return true;

  CEntryIdBuffer id;
  if (!Utils::GetBinaryProp(message, PR_ENTRYID, id)) return true;
  // The room was reserved for the counted rows; a row beyond them would move the rows
  // under the user-interface thread, so the load stops instead (also when a text cannot
  // be stored).
  if (!m_rows || !m_rows->Append(std::move(id), subject, created, size)) return false;
  if (m_notifier) m_notifier->Published();
  return true;
}

bool Utils::GetBinaryProp(IMessage* message, ULONG propTag, CEntryIdBuffer& id) noexcept {
  if (!message || PROP_TYPE(propTag) != PT_BINARY) return false;
  SizedSPropTagArray(1, tags) = {1, {propTag}};
  ULONG count = 0;
  SPropValue* raw = nullptr;
  const HRESULT hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &raw);
  const Platform::MapiBuffer<SPropValue> values(raw);
  const SPropValue* value = values.get();
  // A warning (MAPI_W_ERRORS_RETURNED) comes with an error value, which the type test rejects.
  if (FAILED(hr) || !value || count < 1 || PROP_TYPE(value->ulPropTag) != PT_BINARY) return false;
  CEntryIdBuffer copy(value->Value.bin.cb, value->Value.bin.lpb);
  if (copy.IsEmpty() && value->Value.bin.cb != 0) return false;
  id.Swap(copy);
  return true;
}

Utils::CYearZoneRules::CYearZoneRules() noexcept {
  m_haveDynamic = ::GetDynamicTimeZoneInformation(&m_dynamic) != TIME_ZONE_ID_INVALID;
  m_haveToday = ::GetTimeZoneInformation(&m_today) != TIME_ZONE_ID_INVALID;
}

const TIME_ZONE_INFORMATION* Utils::CYearZoneRules::ForYear(WORD year) noexcept {
  if (!m_haveDynamic) return m_haveToday ? &m_today : nullptr;
  for (int i = 0; i < m_cached; ++i)
    if (m_years[i].year == year) return &m_years[i].rules;
  TIME_ZONE_INFORMATION rules{};
  if (!::GetTimeZoneInformationForYear(year, &m_dynamic, &rules)) {
    if (!m_haveToday) return nullptr;
    rules = m_today;
  }
  int slot = m_cached;
  if (m_cached < kCachedYears) {
    ++m_cached;
  } else {
    slot = m_next;
    m_next = (m_next + 1) % kCachedYears;
  }
  m_years[slot] = {year, rules};
  return &m_years[slot].rules;
}

namespace {

bool SameZone(const TIME_ZONE_INFORMATION& a, const TIME_ZONE_INFORMATION& b) noexcept {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

CStringA FormatLocal(const SYSTEMTIME& utc, const TIME_ZONE_INFORMATION* rules) {
  SYSTEMTIME st{};
  if (!::SystemTimeToTzSpecificLocalTime(rules, &utc, &st)) return CStringA("Invalid DateTime");
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_wday = st.wDayOfWeek;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  char text[256];
  const size_t length = std::strftime(text, sizeof(text), "%d %b %Y, %a, %H:%M", &tm);
  if (length == 0) return CStringA("Invalid DateTime");
  return CStringA(text, static_cast<int>(length));
}

}  // namespace

CStringA Utils::FormatCreated(const FILETIME& created, CYearZoneRules& zones) {
  // The zone's offset on the item's own date: FileTimeToLocalFileTime would apply
  // today's, an hour off for dates in the other daylight-saving period, and today's
  // rules are not those of every year.
  SYSTEMTIME utc{};
  if (!::FileTimeToSystemTime(&created, &utc)) return CStringA("Invalid DateTime");
  return FormatLocal(utc, zones.ForYear(utc.wYear));
}

CStringA Utils::FormatCreated(const FILETIME& created, const TIME_ZONE_INFORMATION* zone) {
  if (zone) {
    // The system's zone as read today holds today's rules only: it is shown with the
    // rules of the date's year, like no zone.
    TIME_ZONE_INFORMATION system{};
    if (::GetTimeZoneInformation(&system) == TIME_ZONE_ID_INVALID || !SameZone(*zone, system)) {
      SYSTEMTIME utc{};
      if (!::FileTimeToSystemTime(&created, &utc)) return CStringA("Invalid DateTime");
      return FormatLocal(utc, zone);
    }
  }
  CYearZoneRules zones;
  return FormatCreated(created, zones);
}

CStringA Utils::FormatSize(ULONG bytes) {
  char text[520];
  std::snprintf(text, sizeof(text), "%lu KB", static_cast<unsigned long>(bytes >> 10));
  return CStringA(text);
}

HRESULT Utils::LoadFolderMessages(const LoadRequest& request) noexcept {
  try {
    // The rows of an earlier load go (the user-interface thread reads none of them now).
    if (request.rows) request.rows->Clear();
    CThreadMapiScope mapi;
    // MAPI must not be used on this thread without it: nothing is listed.
    if (FAILED(mapi.Result())) return mapi.Result();
    if (!request.session || !request.storeId || !request.folderId || !request.rows) return E_INVALIDARG;

    CComPtr<IMAPISession> session(request.session);
    CComPtr<IMsgStore> store;
    ULONG type = 0;
    HRESULT hr = session->OpenEntry(request.storeId->Count(), request.storeId->View(), &__uuidof(IMsgStore),
                                    MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&store));
    if (FAILED(hr) || !store) return FAILED(hr) ? hr : E_FAIL;
    CComPtr<IMAPIFolder> folder;
    hr = store->OpenEntry(request.folderId->Count(), request.folderId->View(), &__uuidof(IMAPIFolder),
                          MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&folder));
    if (FAILED(hr) || !folder) return FAILED(hr) ? hr : E_FAIL;
    CComPtr<IMAPITable> table;
    hr = folder->GetContentsTable(0, &table);
    if (FAILED(hr) || !table) return FAILED(hr) ? hr : E_FAIL;

    AddMsg2List adder(request.rows, store, request.stopWord, &request.notifier);
    ULONG total = 0;
    hr = adder.SetColumns(table, &total);
    if (FAILED(hr)) return hr;
    // Room for every counted row, so that appending never moves a row.
    if (!request.rows->Reset(total)) return E_OUTOFMEMORY;
    request.notifier.Counted(total);

    if (total == 0) return S_OK;
    return ForEachRow(table, adder, CAgreeingPolicy{}, 0) || (request.stopWord && *request.stopWord != 0)
               ? S_OK
               : MAPI_E_CALL_FAILED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
