#pragma once
// Helpers shared by the parts of the folder tree control (not part of its interface):
// raising the tree's errors, checking property values, opening folders, and the scopes
// that suspend drawing or show the wait cursor.
#include <windows.h>

#include <initializer_list>

#include "OrvMAPITree/OrvMAPITreeCtrl.h"
#include "errors/OrvException.h"
#include "platform/MapiMemory.h"

namespace OrvTree {

// The caller's source position, taken like std::source_location::current() (which clang 14
// cannot compile with libstdc++ 12): the builtins in a default argument name the call site.
struct SourcePosition {
  static constexpr SourcePosition current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
    return SourcePosition{file, line};
  }
  constexpr const char* file_name() const noexcept { return m_file; }
  constexpr unsigned line() const noexcept { return m_line; }

  const char* m_file;
  unsigned m_line;
};

// The file name (without folder) of a source position: the tree's errors name it.
const char* SourceName(const SourcePosition& where) noexcept;

// A failure that an inner operation has reported already travels on without a message.
[[noreturn]] void ThrowSilent(HRESULT hr, SourcePosition where = SourcePosition::current());
inline void ThrowIfFailed(HRESULT hr, SourcePosition where = SourcePosition::current()) {
  if (FAILED(hr)) ThrowSilent(hr, where);
}
// A property of the error type or an object of the wrong kind: MAPI_E_BAD_VALUE, shown.
[[noreturn]] void ThrowBadValue(const char* what, SourcePosition where = SourcePosition::current());
// The silent invalid-parameter error naming the operation.
[[noreturn]] void ThrowInvalid(const char* function, SourcePosition where = SourcePosition::current());

// A failed MAPI call that can explain itself: COrvMAPIException with the call's name and
// the object that made the call.
template <class Source>
void ThrowIfMapiFailed(HRESULT hr, const Source& source, const char* function,
                       SourcePosition where = SourcePosition::current()) {
  if (FAILED(hr)) throw COrvMAPIException(hr, source, function, SourceName(where), static_cast<int>(where.line()));
}

bool HasType(const SPropValue& value, ULONG type) noexcept;

// One GetProps answer: the call, its failure raised as a MAPI error naming "GetProps" and
// the object, and the values owned for the answer's life, read by index and type.
class PropAnswer {
 public:
  static constexpr ULONG kMaxTags = 8;

  template <class Source>
  PropAnswer(Source* object, std::initializer_list<ULONG> tags, SourcePosition where = SourcePosition::current()) {
    TagArray array{};
    for (ULONG tag : tags) {
      if (array.count < kMaxTags) array.tags[array.count++] = tag;
    }
    SPropValue* raw = nullptr;
    const HRESULT hr = object->GetProps(reinterpret_cast<SPropTagArray*>(&array), 0, &m_count, &raw);
    m_values.reset(raw);
    if (!m_values) m_count = 0;
    ThrowIfMapiFailed(hr, object, "GetProps", where);
  }

  ULONG Count() const noexcept { return m_count; }
  // Value `index`, or null when the answer has fewer.
  const SPropValue* At(ULONG index) const noexcept { return index < m_count ? m_values.get() + index : nullptr; }
  // Value `index`, which must be there with the given type; otherwise MAPI_E_BAD_VALUE
  // with `name` (null: no additional text).
  const SPropValue& Require(ULONG index, ULONG type, const char* name,
                            SourcePosition where = SourcePosition::current()) const;

 private:
  struct TagArray {
    ULONG count;
    ULONG tags[kMaxTags];
  };
  Platform::MapiBuffer<SPropValue> m_values;
  ULONG m_count = 0;
};

// A present, readable entry ID of at least one byte.
bool IsReadableEntryId(const SBinary& id) noexcept;
bool IsReadableRecord(const FolderItemData* record) noexcept;
SBinary ViewOf(const CEntryIdBuffer& id) noexcept;
// HasSubfolders: false only when PR_SUBFOLDERS is present, not an error, and false.
BOOL SubfoldersFlag(const SPropValue& value) noexcept;
// The text of a string property (empty when it is not one).
CStringA StringOf(const SPropValue& value);

// Opens `id` through a store or a folder as a folder. A failure is the result, without a
// message; an object that is not a folder raises MAPI_E_BAD_VALUE with `what`.
template <class Container>
HRESULT OpenFolder(Container* container, const SBinary& id, CComPtr<IMAPIFolder>& folder, const char* what,
                   SourcePosition where = SourcePosition::current()) {
  ULONG objectType = 0;
  const HRESULT hr = container->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &__uuidof(IMAPIFolder), 0,
                                          &objectType, reinterpret_cast<IUnknown**>(&folder));
  if (FAILED(hr)) return hr;
  if (objectType != MAPI_FOLDER || !folder) ThrowBadValue(what, where);
  return S_OK;
}

// Shows the wait cursor for one scope.
class CWaitCursorScope {
 public:
  CWaitCursorScope() noexcept;
  ~CWaitCursorScope();
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  HCURSOR m_previous;
};

}  // namespace OrvTree
