#include "OrvMAPITree/TreeHelpers.h"

#include "errors/SafeRead.h"

namespace OrvTree {

const char* SourceName(const SourcePosition& where) noexcept {
  const char* name = where.file_name();
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

void ThrowSilent(HRESULT hr, SourcePosition where) {
  throw COrvHrException(hr, nullptr, SourceName(where), static_cast<int>(where.line()), TRUE);
}

void ThrowBadValue(const char* what, SourcePosition where) {
  throw COrvHrException(MAPI_E_BAD_VALUE, what, SourceName(where), static_cast<int>(where.line()), FALSE);
}

void ThrowInvalid(const char* function, SourcePosition where) {
  ThrowInvalidParams(function, SourceName(where), static_cast<int>(where.line()));
}

bool HasType(const SPropValue& value, ULONG type) noexcept { return PROP_TYPE(value.ulPropTag) == type; }

const SPropValue& PropAnswer::Require(ULONG index, ULONG type, const char* name, SourcePosition where) const {
  const SPropValue* value = At(index);
  if (!value || !HasType(*value, type)) ThrowBadValue(name, where);
  return *value;
}

bool IsReadableEntryId(const SBinary& id) noexcept {
  return id.cb != 0 && id.lpb != nullptr && Errors::IsReadableRange(id.lpb, id.cb);
}

bool IsReadableRecord(const FolderItemData* record) noexcept {
  return record != nullptr && Errors::IsReadableRange(record, sizeof *record);
}

SBinary ViewOf(const CEntryIdBuffer& id) noexcept { return SBinary{id.Count(), id.Bytes()}; }

BOOL SubfoldersFlag(const SPropValue& value) noexcept {
  if (!HasType(value, PT_BOOLEAN)) return TRUE;
  return value.Value.b ? TRUE : FALSE;
}

CStringA StringOf(const SPropValue& value) {
  if (!HasType(value, PT_STRING8) || value.Value.lpszA == nullptr) return CStringA();
  return CStringA(Errors::ReadableString(value.Value.lpszA));
}

CWaitCursorScope::CWaitCursorScope() noexcept
    : m_previous(::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)))) {}  // IDC_WAIT

CWaitCursorScope::~CWaitCursorScope() { ::SetCursor(m_previous); }

}  // namespace OrvTree
