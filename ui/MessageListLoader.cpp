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
  CThreadMapiScope() noexcept : m_ok(SUCCEEDED(::MAPIInitialize(nullptr))) {}
  ~CThreadMapiScope() {
    if (m_ok) ::MAPIUninitialize();
  }
  CThreadMapiScope(const CThreadMapiScope&) = delete;
  CThreadMapiScope& operator=(const CThreadMapiScope&) = delete;

 private:
  bool m_ok;
};

}  // namespace

bool CEntryIdArray::Reset(std::size_t capacity) noexcept {
  m_size.store(0, std::memory_order_release);
  m_items.reset();
  m_capacity = 0;
  if (capacity == 0) return true;
  m_items.reset(new (std::nothrow) CEntryIdBuffer[capacity]);
  if (!m_items) return false;
  m_capacity = capacity;
  return true;
}

bool CEntryIdArray::Append(CEntryIdBuffer&& id) noexcept {
  const std::size_t size = m_size.load(std::memory_order_relaxed);
  if (size >= m_capacity) return false;
  m_items[size] = std::move(id);
  m_size.store(size + 1, std::memory_order_release);
  return true;
}

AddMsg2List::AddMsg2List(CListCtrl* list, CProgressCtrl* progress, CEntryIdArray* ids, CComPtr<IMsgStore> store,
                         const volatile LONG* stopWord) noexcept
    : m_list(list), m_progress(progress), m_ids(ids), m_store(std::move(store)), m_stopWord(stopWord) {}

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
    m_total = rows;
  });
  return hr;
}

bool AddMsg2List::AddRow(const SRow& row) {
  if (m_stopWord && *m_stopWord != 0) return false;

  if (m_progress && m_total != 0) {
    const double ratio = static_cast<double>(m_added) / static_cast<double>(m_total);
    const int upper = m_progress->GetUpper();
    m_progress->SetPos(static_cast<int>(std::ceil(static_cast<float>(ratio * upper))));
  }

  if (row.cValues < kColumnCount || !row.lpProps) return true;
  const SPropValue* props = row.lpProps;
  if (PROP_TYPE(props[0].ulPropTag) != PT_STRING8 || PROP_TYPE(props[1].ulPropTag) != PT_SYSTIME ||
      PROP_TYPE(props[2].ulPropTag) != PT_LONG || PROP_TYPE(props[3].ulPropTag) != PT_BINARY)
    return true;

  const CStringA subject(props[0].Value.lpszA ? props[0].Value.lpszA : "");
  const CStringA created = FormatCreated(props[1].Value.ft);
  const CStringA size = FormatSize(static_cast<ULONG>(props[2].Value.l));

  if (!m_store) return true;
  CComPtr<IMessage> message;
  ULONG type = 0;
  const SBinary& entryId = props[3].Value.bin;
  if (FAILED(m_store->OpenEntry(entryId.cb, reinterpret_cast<LPENTRYID>(entryId.lpb), &__uuidof(IMessage),
                                MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&message))) ||
      !message)
    return true;

  CEntryIdBuffer id;
  if (!GetBinaryProp(message, PR_ENTRYID, id)) return true;
  // The room was reserved for the counted rows; a row beyond them would move the array
  // under the user-interface thread, so the load stops instead.
  if (!m_ids || !m_ids->Append(std::move(id))) return false;

  if (m_list) {
    const int item = m_list->InsertItem(m_added, subject);
    m_list->SetItemText(item, 1, created);
    m_list->SetItemText(item, 2, size);
  }
  ++m_added;
  return true;
}

bool GetBinaryProp(IMessage* message, ULONG propTag, CEntryIdBuffer& id) noexcept {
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

CStringA FormatCreated(const FILETIME& created) {
  FILETIME local{};
  SYSTEMTIME st{};
  if (!::FileTimeToLocalFileTime(&created, &local) || !::FileTimeToSystemTime(&local, &st))
    return CStringA("Invalid DateTime");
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

CStringA FormatSize(ULONG bytes) {
  char text[520];
  std::snprintf(text, sizeof(text), "%lu KB", static_cast<unsigned long>(bytes >> 10));
  return CStringA(text);
}

void LoadMessageList(const LoadRequest& request) noexcept {
  try {
    CThreadMapiScope mapi;
    if (request.list) request.list->DeleteAllItems();
    if (request.ids) request.ids->Clear();
    if (!request.session || !request.storeId || !request.folderId || !request.ids) return;

    CComPtr<IMAPISession> session(request.session);
    CComPtr<IMsgStore> store;
    ULONG type = 0;
    if (FAILED(session->OpenEntry(request.storeId->Count(), request.storeId->View(), &__uuidof(IMsgStore),
                                  MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&store))) ||
        !store)
      return;
    CComPtr<IMAPIFolder> folder;
    if (FAILED(store->OpenEntry(request.folderId->Count(), request.folderId->View(), &__uuidof(IMAPIFolder),
                                MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&folder))) ||
        !folder)
      return;
    CComPtr<IMAPITable> table;
    if (FAILED(folder->GetContentsTable(0, &table)) || !table) return;

    AddMsg2List adder(request.list, request.progress, request.ids, store, request.stopWord);
    ULONG total = 0;
    if (FAILED(adder.SetColumns(table, &total))) return;
    if (!request.ids->Reset(total)) return;

    if (request.notify && request.countedMessage)
      ::SendMessageA(request.notify, request.countedMessage, 0, 0);

    if (request.progress) {
      request.progress->ShowWindow(SW_SHOW);
      request.progress->SetRange(0, static_cast<short>(static_cast<WORD>(total)));
      request.progress->SetPos(0);
    }
    ForEachRow(table, adder, CAgreeingPolicy{}, 0);
    if (request.progress) request.progress->ShowWindow(SW_HIDE);

    if (request.list && request.list->GetItemCount() > 0) {
      for (int column = 0; column < 3; ++column)
        request.list->SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(LVSCW_AUTOSIZE, 0));
    }
  } catch (...) {
    // A load that fails leaves the list as far as it got.
  }
}
