// Session, message stores, folders, messages and tables of the provider, and
// the table and property helpers of mapi32 (HrQueryAllRows, HrGetOneProp,
// FreeProws, FreePadrlist).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Object.h"

namespace standin {
namespace {

std::string Num(unsigned long v) { return std::to_string(v); }

bool IidIs(LPCIID iid, REFIID want) { return iid && IsEqualIID(*iid, want); }

// ------------------------------------------------------------------ tables
class Table final : public Object<IMAPITable> {
 public:
  Table(std::shared_ptr<Model> m, std::string name, std::shared_ptr<const std::vector<PropMap>> rows,
        std::vector<ULONG> columns)
      : Object(std::move(m), std::move(name), nullptr),
        shared_(std::move(rows)),
        rows_(*shared_),
        columns_(std::move(columns)) {
    for (size_t i = 0; i < rows_.size(); ++i) view_.push_back(i);
  }

  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return DoGetLastError(hr, flags, out);
  }
  HRESULT STDMETHODCALLTYPE Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE GetStatus(ULONG* status, ULONG* type) override {
    if (!status || !type) return MAPI_E_INVALID_PARAMETER;
    *status = TBLSTAT_COMPLETE;
    *type = TBLTYPE_SNAPSHOT;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray tags, ULONG flags) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "columns=" + (tags ? Num(tags->cValues) : std::string("none"));
      HRESULT hr = Enter("SetColumns");
      if (FAILED(hr)) return Done("SetColumns", detail, hr);
      if (!tags) return Done("SetColumns", detail, MAPI_E_INVALID_PARAMETER);
      if (flags & ~(TBL_ASYNC | TBL_BATCH)) return Done("SetColumns", detail, MAPI_E_UNKNOWN_FLAGS);
      columns_.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
      return Done("SetColumns", detail, S_OK);
    });
  }

  HRESULT STDMETHODCALLTYPE QueryColumns(ULONG flags, LPSPropTagArray* out) override {
    return Guarded([&]() -> HRESULT {
      if (!out) return MAPI_E_INVALID_PARAMETER;
      *out = nullptr;
      std::vector<ULONG> tags = columns_;
      if (flags & TBL_ALL_COLUMNS) {
        std::map<ULONG, ULONG> all;
        for (const auto& r : rows_)
          for (const auto& [id, v] : r)
            if (PROP_TYPE(v.tag) != PT_ERROR) all.emplace(id, v.tag);
        tags.clear();
        for (const auto& [id, tag] : all) tags.push_back(tag);
      }
      void* p = nullptr;
      HRESULT hr = AllocRoot(static_cast<ULONG>(CbNewSPropTagArray(tags.size())), &p);
      if (FAILED(hr)) return hr;
      auto* a = static_cast<SPropTagArray*>(p);
      a->cValues = static_cast<ULONG>(tags.size());
      for (size_t i = 0; i < tags.size(); ++i) a->aulPropTag[i] = tags[i];
      *out = a;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetRowCount(ULONG flags, ULONG* count) override {
    return Guarded([&]() -> HRESULT {
      if (!count) return MAPI_E_INVALID_PARAMETER;
      *count = 0;
      HRESULT hr = Enter("GetRowCount");
      if (FAILED(hr)) return Done("GetRowCount", "", hr);
      if (flags) return Done("GetRowCount", "", MAPI_E_UNKNOWN_FLAGS);
      *count = static_cast<ULONG>(view_.size());
      // Rows that went away between the count and the fetch.
      if (name_.size() > 9 && name_.compare(name_.size() - 9, 9, ":contents") == 0) *count += m_->contentsCountExtra;
      return Done("GetRowCount", "count=" + Num(*count), S_OK);
    });
  }

  HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
    return Guarded([&]() -> HRESULT {
      HRESULT hr = Enter("SeekRow");
      if (FAILED(hr)) return Done("SeekRow", "", hr);
      LONG base;
      if (origin == BOOKMARK_BEGINNING)
        base = 0;
      else if (origin == BOOKMARK_CURRENT)
        base = static_cast<LONG>(cursor_);
      else if (origin == BOOKMARK_END)
        base = static_cast<LONG>(view_.size());
      else
        return Done("SeekRow", "", MAPI_E_INVALID_BOOKMARK);
      LONG target = base + rows;
      if (target < 0) target = 0;
      if (target > static_cast<LONG>(view_.size())) target = static_cast<LONG>(view_.size());
      if (sought) *sought = target - base;
      cursor_ = static_cast<size_t>(target);
      return Done("SeekRow", "position=" + Num(cursor_), S_OK);
    });
  }
  HRESULT STDMETHODCALLTYPE SeekRowApprox(ULONG num, ULONG den) override {
    if (!den) return MAPI_E_INVALID_PARAMETER;
    cursor_ = static_cast<size_t>(static_cast<ULONGLONG>(view_.size()) * num / den);
    if (cursor_ > view_.size()) cursor_ = view_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
    if (!row || !num || !den) return MAPI_E_INVALID_PARAMETER;
    *row = static_cast<ULONG>(cursor_);
    *num = static_cast<ULONG>(cursor_);
    *den = view_.empty() ? 1 : static_cast<ULONG>(view_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindRow(LPSRestriction, BOOKMARK, ULONG) override { return MAPI_E_NO_SUPPORT; }

  HRESULT STDMETHODCALLTYPE Restrict(LPSRestriction res, ULONG flags) override {
    return Guarded([&]() -> HRESULT {
      HRESULT hr = Enter("Restrict");
      if (FAILED(hr)) return Done("Restrict", "", hr);
      if (flags & ~(TBL_ASYNC | TBL_BATCH)) return Done("Restrict", "", MAPI_E_UNKNOWN_FLAGS);
      std::string detail;
      if (res && !Supported(res, detail)) return Done("Restrict", detail, MAPI_E_TOO_COMPLEX);
      std::vector<size_t> view;
      for (size_t i = 0; i < rows_.size(); ++i)
        if (!res || Matches(res, rows_[i])) view.push_back(i);
      view_.swap(view);
      cursor_ = 0;
      return Done("Restrict",
                  (res ? detail : std::string("none")) + " rows=" + Num(view_.size()) + " flags=" + HexHr(flags), S_OK);
    });
  }

  HRESULT STDMETHODCALLTYPE CreateBookmark(BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE FreeBookmark(BOOKMARK) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE SortTable(LPSSortOrderSet sort, ULONG) override {
    if (sort && sort->cSorts == 0) return S_OK;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE QuerySortOrder(LPSSortOrderSet*) override { return MAPI_E_NO_SUPPORT; }

  HRESULT STDMETHODCALLTYPE QueryRows(LONG count, ULONG flags, LPSRowSet* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "asked=" + std::to_string(count);
      if (!out) return Done("QueryRows", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      HRESULT hr = Enter("QueryRows");
      if (FAILED(hr)) return Done("QueryRows", detail, hr);
      if (count <= 0) return Done("QueryRows", detail, MAPI_E_INVALID_PARAMETER);  // backwards reads are not offered
      size_t n = std::min(static_cast<size_t>(count), view_.size() - cursor_);
      if (m_->batchSize) n = std::min(n, static_cast<size_t>(m_->batchSize));
      HRESULT faultHr = S_OK;
      long left = RowsBeforeFault(*m_, name_, delivered_, faultHr);
      if (left == 0) {
        SetLast(faultHr, "QueryRows", name_, "", "");
        return Done("QueryRows", detail + " after=" + Num(delivered_), faultHr);
      }
      if (left > 0) n = std::min(n, static_cast<size_t>(left));
      if (m_->perRowMs && n) Sleep(static_cast<DWORD>(m_->perRowMs * n));
      void* p = nullptr;
      hr = AllocRoot(static_cast<ULONG>(CbNewSRowSet(n)), &p);
      if (FAILED(hr)) return Done("QueryRows", detail, hr);
      auto* set = static_cast<SRowSet*>(p);
      set->cRows = 0;
      for (size_t i = 0; i < n; ++i) {
        SRow& row = set->aRow[i];
        row.ulAdrEntryPad = 0;
        row.cValues = static_cast<ULONG>(columns_.size());
        row.lpProps = nullptr;
        void* props = nullptr;
        if (FAILED(AllocRoot(static_cast<ULONG>(sizeof(SPropValue) * (columns_.empty() ? 1 : columns_.size())), &props))) {
          FreeRows(set);
          return Done("QueryRows", detail, MAPI_E_NOT_ENOUGH_MEMORY);
        }
        row.lpProps = static_cast<SPropValue*>(props);
        set->cRows = static_cast<ULONG>(i + 1);
        try {
          for (size_t c = 0; c < columns_.size(); ++c)
            FillProp(rows_[view_[cursor_ + i]], columns_[c], false, row.lpProps[c], props);
        } catch (...) {
          FreeRows(set);
          return Done("QueryRows", detail, MAPI_E_NOT_ENOUGH_MEMORY);
        }
      }
      if (!(flags & TBL_NOADVANCE)) cursor_ += n;
      delivered_ += static_cast<ULONG>(n);
      *out = set;
      return Done("QueryRows", detail + " rows=" + Num(n), S_OK);
    });
  }

  HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE WaitForCompletion(ULONG, ULONG, ULONG* status) override {
    if (status) *status = TBLSTAT_COMPLETE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Supports(REFIID riid) override { return IsEqualIID(riid, IID_IMAPITable); }

 private:
  static void FreeRows(SRowSet* set) {
    for (ULONG i = 0; i < set->cRows; ++i) FreeRoot(set->aRow[i].lpProps);
    FreeRoot(set);
  }

  // What this table evaluates: AND/OR/NOT over property comparisons (EQ, NE)
  // of strings, longs and booleans. Anything else is "too complex".
  static bool Supported(const SRestriction* r, std::string& detail) {
    switch (r->rt) {
      case RES_AND:
      case RES_OR: {
        detail += r->rt == RES_AND ? "AND(" : "OR(";
        const SRestriction* sub = r->rt == RES_AND ? r->res.resAnd.lpRes : r->res.resOr.lpRes;
        ULONG n = r->rt == RES_AND ? r->res.resAnd.cRes : r->res.resOr.cRes;
        for (ULONG i = 0; i < n; ++i) {
          if (i) detail += ",";
          if (!Supported(&sub[i], detail)) return false;
        }
        detail += ")";
        return true;
      }
      case RES_NOT:
        detail += "NOT(";
        if (!Supported(r->res.resNot.lpRes, detail)) return false;
        detail += ")";
        return true;
      case RES_PROPERTY: {
        const auto& p = r->res.resProperty;
        if (!p.lpProp || (p.relop != RELOP_EQ && p.relop != RELOP_NE)) {
          detail += "relop?";
          return false;
        }
        ULONG t = PROP_TYPE(p.lpProp->ulPropTag);
        if (t != PT_STRING8 && t != PT_UNICODE && t != PT_LONG && t != PT_BOOLEAN) {
          detail += "type?";
          return false;
        }
        char b[16];
        std::snprintf(b, sizeof b, "%08lX", p.ulPropTag);
        detail += std::string(p.relop == RELOP_EQ ? "EQ " : "NE ") + b + "=";
        if (t == PT_STRING8)
          detail += p.lpProp->Value.lpszA ? p.lpProp->Value.lpszA : "";
        else if (t == PT_UNICODE)
          detail += Narrow(p.lpProp->Value.lpszW ? p.lpProp->Value.lpszW : L"");
        else
          detail += std::to_string(t == PT_LONG ? p.lpProp->Value.l : p.lpProp->Value.b);
        return true;
      }
      default: detail += "rt=" + std::to_string(r->rt); return false;
    }
  }

  static bool Matches(const SRestriction* r, const PropMap& row) {
    switch (r->rt) {
      case RES_AND:
        for (ULONG i = 0; i < r->res.resAnd.cRes; ++i)
          if (!Matches(&r->res.resAnd.lpRes[i], row)) return false;
        return true;
      case RES_OR:
        for (ULONG i = 0; i < r->res.resOr.cRes; ++i)
          if (Matches(&r->res.resOr.lpRes[i], row)) return true;
        return false;
      case RES_NOT: return !Matches(r->res.resNot.lpRes, row);
      case RES_PROPERTY: {
        const auto& p = r->res.resProperty;
        auto it = row.find(PROP_ID(p.ulPropTag));
        if (it == row.end() || PROP_TYPE(it->second.tag) == PT_ERROR) return false;  // missing never matches
        const PropValue& v = it->second;
        ULONG t = PROP_TYPE(p.lpProp->ulPropTag);
        ULONG vt = PROP_TYPE(v.tag);
        bool equal;
        if (t == PT_STRING8 || t == PT_UNICODE) {
          if (vt != PT_STRING8 && vt != PT_UNICODE) return false;
          std::string want = t == PT_STRING8 ? FromAnsi(p.lpProp->Value.lpszA)
                                             : Narrow(p.lpProp->Value.lpszW ? p.lpProp->Value.lpszW : L"");
          equal = v.str == want;  // exact, case-sensitive
        } else if (t == PT_LONG) {
          if (vt != PT_LONG) return false;
          equal = v.l == p.lpProp->Value.l;
        } else {
          if (vt != PT_BOOLEAN) return false;
          equal = v.b == (p.lpProp->Value.b != 0);
        }
        return p.relop == RELOP_EQ ? equal : !equal;
      }
      default: return false;
    }
  }

  // The rows may be shared with other tables of the same folder (they never change).
  std::shared_ptr<const std::vector<PropMap>> shared_;
  const std::vector<PropMap>& rows_;
  std::vector<size_t> view_;
  std::vector<ULONG> columns_;
  size_t cursor_ = 0;
  ULONG delivered_ = 0;
};

// ----------------------------------------------------- property objects
template <class I>
class PropObject : public Object<I> {
 public:
  using Base = Object<I>;
  PropObject(std::shared_ptr<Model> m, Node* node) : Base(std::move(m), node->name, node) {}

  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return this->DoGetLastError(hr, flags, out);
  }
  HRESULT STDMETHODCALLTYPE SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }

  HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "tags=" + (tags ? Num(tags->cValues) : std::string("all"));
      if (count) *count = 0;
      if (out) *out = nullptr;
      HRESULT hr = this->Enter("GetProps");
      if (FAILED(hr)) return this->Done("GetProps", detail, hr);
      return this->Done("GetProps", detail, BuildPropArray(this->node_->props, tags, flags, count, out));
    });
  }

  HRESULT STDMETHODCALLTYPE GetPropList(ULONG flags, LPSPropTagArray* out) override {
    return Guarded([&]() -> HRESULT {
      if (!out) return MAPI_E_INVALID_PARAMETER;
      *out = nullptr;
      std::vector<ULONG> tags;
      for (const auto& [id, v] : this->node_->props) {
        ULONG t = PROP_TYPE(v.tag);
        if (t == PT_ERROR) continue;
        if (t == PT_STRING8 || t == PT_UNICODE) t = (flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8;
        tags.push_back(CHANGE_PROP_TYPE(v.tag, t));
      }
      void* p = nullptr;
      HRESULT hr = AllocRoot(static_cast<ULONG>(CbNewSPropTagArray(tags.size())), &p);
      if (FAILED(hr)) return hr;
      auto* a = static_cast<SPropTagArray*>(p);
      a->cValues = static_cast<ULONG>(tags.size());
      for (size_t i = 0; i < tags.size(); ++i) a->aulPropTag[i] = tags[i];
      *out = a;
      return S_OK;
    });
  }

  // Binary and 8-bit string properties open as read-only streams over their bytes.
  HRESULT STDMETHODCALLTYPE OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* out) override {
    return Guarded([&]() -> HRESULT {
      char detail[64];
      std::snprintf(detail, sizeof detail, "tag=%08lX flags=0x%08lX", tag, flags);
      if (!out) return this->Done("OpenProperty", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      HRESULT hr = this->Enter("OpenProperty");
      if (FAILED(hr)) return this->Done("OpenProperty", detail, hr);
      if (!iid || !(IsEqualIID(*iid, IID_IStream) || IsEqualIID(*iid, IID_ISequentialStream)))
        return this->Done("OpenProperty", detail, MAPI_E_INTERFACE_NOT_SUPPORTED);
      if (flags & (MAPI_CREATE | MAPI_MODIFY)) return this->Done("OpenProperty", detail, MAPI_E_NO_ACCESS);
      const PropMap& props = this->node_->props;
      auto it = props.find(PROP_ID(tag));
      if (it == props.end()) return this->Done("OpenProperty", detail, MAPI_E_NOT_FOUND);
      const PropValue& v = it->second;
      if (PROP_TYPE(v.tag) == PT_ERROR) return this->Done("OpenProperty", detail, v.err);
      std::shared_ptr<const Bytes> bytes;
      if (PROP_TYPE(v.tag) == PT_BINARY && PROP_TYPE(tag) == PT_BINARY) {
        bytes = std::make_shared<const Bytes>(v.bin);
      } else if ((PROP_TYPE(v.tag) == PT_STRING8 || PROP_TYPE(v.tag) == PT_UNICODE) && PROP_TYPE(tag) == PT_STRING8) {
        std::string a = ToAnsi(v.str);
        bytes = std::make_shared<const Bytes>(a.begin(), a.end());
      } else {
        return this->Done("OpenProperty", detail, MAPI_E_NOT_FOUND);
      }
      IStream* s = nullptr;
      hr = CreateByteStream(this->m_, this->name_ + ":raw", bytes, "RawRead", &s);
      if (SUCCEEDED(hr)) *out = s;
      return this->Done("OpenProperty", detail, hr);
    });
  }

  HRESULT STDMETHODCALLTYPE SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                                   LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                                      LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  // OpenEntry of a store, folder or message of this object's store.
  HRESULT OpenInStore(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* out) {
    return Guarded([&]() -> HRESULT {
      std::string detail = "eid=" + (eid && cb ? Hex(eid, cb) : std::string("none")) + " flags=" + HexHr(flags);
      if (!out) return this->Done("OpenEntry", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      if (type) *type = 0;
      Node* target = nullptr;
      HRESULT hr = S_OK;
      if (!eid || cb == 0) {
        target = this->node_->store->root;  // no entry ID: the store's root folder
      } else {
        hr = FindNode(*this->m_, cb, eid, &target);
        if (SUCCEEDED(hr) && (target->kind == Kind::Store || target->store != this->node_->store))
          hr = target->kind == Kind::Store ? MAPI_E_INVALID_ENTRYID : MAPI_E_NOT_FOUND;
      }
      std::string object = target ? target->name : Hex(eid, cb);
      if (FAILED(hr)) return this->Done("OpenEntry", object, detail, hr);
      hr = this->Enter("OpenEntry", object);
      if (FAILED(hr)) return this->Done("OpenEntry", object, detail, hr);
      return this->Done("OpenEntry", object, detail, OpenNode(this->m_, target, iid, type, out));
    });
  }

  HRESULT Compare(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    Node *a = nullptr, *b = nullptr;
    HRESULT hr = FindNode(*this->m_, cb1, e1, &a);
    if (SUCCEEDED(hr)) hr = FindNode(*this->m_, cb2, e2, &b);
    if (FAILED(hr)) return hr;
    *result = a == b;
    return S_OK;
  }
};

std::vector<PropMap> ContentsRows(Node* folder) {
  std::vector<PropMap> rows;
  ULONG i = 0;
  for (Node* msg : folder->messages) {
    PropMap r = msg->props;
    r.erase(PROP_ID(PR_RTF_COMPRESSED));  // bodies come only through the message
    r.erase(PROP_ID(PR_BODY_A));
    ++i;
    Put(r, MakeBinary(PR_INSTANCE_KEY, Bytes(reinterpret_cast<uint8_t*>(&i), reinterpret_cast<uint8_t*>(&i) + 4)));
    rows.push_back(std::move(r));
  }
  return rows;
}

void HierarchyRows(Node* folder, bool deep, LONG depth, std::vector<PropMap>& rows) {
  for (Node* f : folder->folders) {
    PropMap r = f->props;
    ULONG key = static_cast<ULONG>(rows.size() + 1);
    Put(r, MakeBinary(PR_INSTANCE_KEY, Bytes(reinterpret_cast<uint8_t*>(&key), reinterpret_cast<uint8_t*>(&key) + 4)));
    Put(r, MakeLong(PR_DEPTH, depth));
    rows.push_back(std::move(r));
    if (deep) HierarchyRows(f, deep, depth + 1, rows);
  }
}

// ------------------------------------------------------------------ folder
class Folder final : public PropObject<IMAPIFolder> {
 public:
  using PropObject::PropObject;

  HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG flags, LPMAPITABLE* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "flags=" + HexHr(flags);
      if (!out) return Done("GetContentsTable", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      HRESULT hr = Enter("GetContentsTable");
      if (FAILED(hr)) return Done("GetContentsTable", detail, hr);
      // The folder's rows are built once and shared by its contents tables: a large
      // folder's table opens and goes without copying every message.
      std::shared_ptr<const std::vector<PropMap>> rows;
      if (flags & MAPI_ASSOCIATED) {
        rows = std::make_shared<const std::vector<PropMap>>();
      } else {
        Guard g;
        if (!node_->contentsRows)
          node_->contentsRows = std::make_shared<const std::vector<PropMap>>(ContentsRows(node_));
        rows = node_->contentsRows;
      }
      return Done("GetContentsTable", detail,
                  CreateSharedTable(m_, name_ + ":contents", std::move(rows),
                                    {PR_ENTRYID, PR_SUBJECT_A, PR_MESSAGE_CLASS_A, PR_CREATION_TIME, PR_MESSAGE_SIZE},
                                    out));
    });
  }

  HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG flags, LPMAPITABLE* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "flags=" + HexHr(flags);
      if (!out) return Done("GetHierarchyTable", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      HRESULT hr = Enter("GetHierarchyTable");
      if (FAILED(hr)) return Done("GetHierarchyTable", detail, hr);
      std::vector<PropMap> rows;
      HierarchyRows(node_, (flags & CONVENIENT_DEPTH) != 0, 1, rows);
      return Done("GetHierarchyTable", detail,
                  CreateTable(m_, name_ + ":hierarchy", std::move(rows),
                              {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBFOLDERS, PR_CONTAINER_CLASS_A}, out));
    });
  }

  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* out) override {
    return OpenInStore(cb, eid, iid, flags, type, out);
  }
  HRESULT STDMETHODCALLTYPE SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE CreateMessage(LPCIID, ULONG, LPMESSAGE*) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE CreateFolder(ULONG, LPTSTR, LPTSTR, LPCIID, ULONG, LPMAPIFOLDER*) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE DeleteFolder(ULONG, LPENTRYID, ULONG, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE SetReadFlags(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
    return MAPI_E_NO_ACCESS;
  }
  HRESULT STDMETHODCALLTYPE SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE EmptyFolder(ULONG, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }

 protected:
  bool Supports(REFIID riid) override {
    return IsEqualIID(riid, IID_IMAPIFolder) || IsEqualIID(riid, IID_IMAPIContainer) || IsEqualIID(riid, IID_IMAPIProp);
  }
};

// ----------------------------------------------------------------- message
class Message final : public PropObject<IMessage> {
 public:
  using PropObject::PropObject;
  HRESULT STDMETHODCALLTYPE GetAttachmentTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE OpenAttach(ULONG, LPCIID, ULONG, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE DeleteAttach(ULONG, ULONG, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE GetRecipientTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE SetReadFlag(ULONG) override { return S_OK; }

 protected:
  bool Supports(REFIID riid) override { return IsEqualIID(riid, IID_IMessage) || IsEqualIID(riid, IID_IMAPIProp); }
};

// ------------------------------------------------------------------- store
class Store final : public PropObject<IMsgStore> {
 public:
  using PropObject::PropObject;
  HRESULT STDMETHODCALLTYPE Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG flags,
                                            ULONG* result) override {
    return Guarded([&]() -> HRESULT {
      HRESULT hr = Enter("CompareEntryIDs");
      if (SUCCEEDED(hr)) hr = flags ? MAPI_E_UNKNOWN_FLAGS : Compare(cb1, e1, cb2, e2, result);
      return Done("CompareEntryIDs", "", hr);
    });
  }
  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* out) override {
    return OpenInStore(cb, eid, iid, flags, type, out);
  }
  HRESULT STDMETHODCALLTYPE SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_ACCESS; }

  HRESULT STDMETHODCALLTYPE GetReceiveFolder(LPTSTR cls, ULONG flags, ULONG* cb, LPENTRYID* eid,
                                             LPTSTR* explicitClass) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = std::string("class=") + (cls ? reinterpret_cast<const char*>(cls) : "(none)");
      if (!cb || !eid) return Done("GetReceiveFolder", detail, MAPI_E_INVALID_PARAMETER);
      *cb = 0;
      *eid = nullptr;
      if (explicitClass) *explicitClass = nullptr;
      HRESULT hr = Enter("GetReceiveFolder");
      if (FAILED(hr)) return Done("GetReceiveFolder", detail, hr);
      if (flags & ~MAPI_UNICODE) return Done("GetReceiveFolder", detail, MAPI_E_UNKNOWN_FLAGS);
      Node* inbox = node_->inbox;
      if (!inbox) return Done("GetReceiveFolder", detail, MAPI_E_NOT_FOUND);
      void* p = nullptr;
      hr = AllocRoot(static_cast<ULONG>(inbox->entryId.size()), &p);
      if (FAILED(hr)) return Done("GetReceiveFolder", detail, hr);
      CopyMemory(p, inbox->entryId.data(), inbox->entryId.size());
      if (explicitClass) {
        // The class the folder is explicitly set for: the default class, "".
        void* c = nullptr;
        hr = AllocRoot((flags & MAPI_UNICODE) ? sizeof(WCHAR) : 1, &c);
        if (FAILED(hr)) {
          FreeRoot(p);
          return Done("GetReceiveFolder", detail, hr);
        }
        ZeroMemory(c, (flags & MAPI_UNICODE) ? sizeof(WCHAR) : 1);
        *explicitClass = static_cast<LPTSTR>(c);
      }
      *cb = static_cast<ULONG>(inbox->entryId.size());
      *eid = static_cast<LPENTRYID>(p);
      return Done("GetReceiveFolder", detail + " folder=" + inbox->name, S_OK);
    });
  }

  HRESULT STDMETHODCALLTYPE GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE StoreLogoff(ULONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Supports(REFIID riid) override { return IsEqualIID(riid, IID_IMsgStore) || IsEqualIID(riid, IID_IMAPIProp); }
};

// ----------------------------------------------------------------- session
class Session final : public Object<IMAPISession> {
 public:
  explicit Session(std::shared_ptr<Model> m) : Object(m, m->sessionName, nullptr) {
    InterlockedIncrement(&Count().liveSessions);
  }
  ~Session() override { InterlockedDecrement(&Count().liveSessions); }

  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return DoGetLastError(hr, flags, out);
  }

  HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG flags, LPMAPITABLE* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "flags=" + HexHr(flags);
      if (!out) return Done("GetMsgStoresTable", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      HRESULT hr = Enter("GetMsgStoresTable");
      if (FAILED(hr)) return Done("GetMsgStoresTable", detail, hr);
      std::vector<PropMap> rows;
      ULONG i = 0;
      for (Node* s : m_->stores) {
        PropMap r = s->rowProps;
        ++i;
        Put(r, MakeBinary(PR_INSTANCE_KEY, Bytes(reinterpret_cast<uint8_t*>(&i), reinterpret_cast<uint8_t*>(&i) + 4)));
        rows.push_back(std::move(r));
      }
      return Done("GetMsgStoresTable", detail,
                  CreateTable(m_, "stores", std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DEFAULT_STORE}, out));
    });
  }

  HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, LPMDB* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "eid=" + (eid && cb ? Hex(eid, cb) : std::string("none")) + " flags=" + HexHr(flags);
      if (!out) return Done("OpenMsgStore", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      Node* target = nullptr;
      HRESULT hr = FindNode(*m_, cb, eid, &target);
      if (SUCCEEDED(hr) && target->kind != Kind::Store) hr = MAPI_E_INVALID_ENTRYID;
      std::string object = target ? target->name : (eid && cb ? Hex(eid, cb) : std::string("none"));
      if (FAILED(hr)) return Done("OpenMsgStore", object, detail, hr);
      hr = Enter("OpenMsgStore", object);
      if (FAILED(hr)) return Done("OpenMsgStore", object, detail, hr);
      if (iid && !IsEqualIID(*iid, IID_IMsgStore) && !IsEqualIID(*iid, IID_IMAPIProp) && !IsEqualIID(*iid, IID_IUnknown))
        return Done("OpenMsgStore", object, detail, MAPI_E_INTERFACE_NOT_SUPPORTED);
      ULONG type = 0;
      IUnknown* unk = nullptr;
      hr = OpenNode(m_, target, iid, &type, &unk);
      if (SUCCEEDED(hr)) *out = static_cast<IMsgStore*>(unk);
      return Done("OpenMsgStore", object, detail, hr);
    });
  }

  HRESULT STDMETHODCALLTYPE OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }

  // Opens a store, or a folder or message of any store, from its entry ID.
  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* out) override {
    return Guarded([&]() -> HRESULT {
      std::string detail = "eid=" + (eid && cb ? Hex(eid, cb) : std::string("none")) + " flags=" + HexHr(flags);
      if (!out) return Done("OpenEntry", detail, MAPI_E_INVALID_PARAMETER);
      *out = nullptr;
      if (type) *type = 0;
      Node* target = nullptr;
      HRESULT hr = FindNode(*m_, cb, eid, &target);
      std::string object = target ? target->name : (eid && cb ? Hex(eid, cb) : std::string("none"));
      if (FAILED(hr)) return Done("OpenEntry", object, detail, hr);
      hr = Enter("OpenEntry", object);
      if (FAILED(hr)) return Done("OpenEntry", object, detail, hr);
      return Done("OpenEntry", object, detail, OpenNode(m_, target, iid, type, out));
    });
  }

  HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG flags,
                                            ULONG* result) override {
    return Guarded([&]() -> HRESULT {
      if (!result) return MAPI_E_INVALID_PARAMETER;
      HRESULT hr = Enter("CompareEntryIDs");
      if (SUCCEEDED(hr) && flags) hr = MAPI_E_UNKNOWN_FLAGS;
      Node *a = nullptr, *b = nullptr;
      if (SUCCEEDED(hr)) hr = FindNode(*m_, cb1, e1, &a);
      if (SUCCEEDED(hr)) hr = FindNode(*m_, cb2, e2, &b);
      if (SUCCEEDED(hr)) *result = a == b;
      return Done("CompareEntryIDs", "", hr);
    });
  }
  HRESULT STDMETHODCALLTYPE Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE MessageOptions(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE QueryDefaultMessageOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE EnumAdrTypes(ULONG, ULONG*, LPTSTR**) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE QueryIdentity(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR, ULONG flags, ULONG) override {
    return Guarded([&]() -> HRESULT { return Done("Logoff", "flags=" + HexHr(flags), S_OK); });
  }
  HRESULT STDMETHODCALLTYPE SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_ACCESS; }
  HRESULT STDMETHODCALLTYPE AdminServices(ULONG, LPSERVICEADMIN*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT STDMETHODCALLTYPE ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG,
                                     ULONG, LPSTR) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Supports(REFIID riid) override { return IsEqualIID(riid, IID_IMAPISession); }
};

}  // namespace

HRESULT CreateSession(std::shared_ptr<Model> m, IMAPISession** out) {
  *out = new Session(std::move(m));
  return S_OK;
}

HRESULT CreateTable(std::shared_ptr<Model> m, const std::string& name, std::vector<PropMap> rows,
                    std::vector<ULONG> columns, IMAPITable** out) {
  return CreateSharedTable(std::move(m), name, std::make_shared<const std::vector<PropMap>>(std::move(rows)),
                           std::move(columns), out);
}

HRESULT CreateSharedTable(std::shared_ptr<Model> m, const std::string& name,
                          std::shared_ptr<const std::vector<PropMap>> rows, std::vector<ULONG> columns,
                          IMAPITable** out) {
  *out = new Table(std::move(m), name, std::move(rows), std::move(columns));
  return S_OK;
}

HRESULT OpenNode(std::shared_ptr<Model> m, Node* node, LPCIID iid, ULONG* type, IUnknown** out) {
  *out = nullptr;
  bool any = !iid || IsEqualIID(*iid, IID_IUnknown) || IsEqualIID(*iid, IID_IMAPIProp);
  bool lenient = m->lenientOpenEntry;
  switch (node->kind) {
    case Kind::Store:
      if (!any && !lenient && !IidIs(iid, IID_IMsgStore)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
      if (type) *type = MAPI_STORE;
      *out = static_cast<IMsgStore*>(new Store(std::move(m), node));
      return S_OK;
    case Kind::Folder:
      if (!any && !lenient && !IidIs(iid, IID_IMAPIFolder) && !IidIs(iid, IID_IMAPIContainer))
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
      if (type) *type = MAPI_FOLDER;
      *out = static_cast<IMAPIFolder*>(new Folder(std::move(m), node));
      return S_OK;
    case Kind::Message:
      if (!any && !lenient && !IidIs(iid, IID_IMessage)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
      if (type) *type = MAPI_MESSAGE;
      *out = static_cast<IMessage*>(new Message(std::move(m), node));
      return S_OK;
  }
  return MAPI_E_CALL_FAILED;
}

}  // namespace standin

using namespace standin;

extern "C" {

void WINAPI FreeProws(LPSRowSet rows) {
  if (!rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) FreeRoot(rows->aRow[i].lpProps);
  FreeRoot(rows);
}

void WINAPI FreePadrlist(LPADRLIST list) {
  if (!list) return;
  for (ULONG i = 0; i < list->cEntries; ++i) FreeRoot(list->aEntries[i].rgPropVals);
  FreeRoot(list);
}

HRESULT WINAPI HrGetOneProp(LPMAPIPROP obj, ULONG tag, LPSPropValue* out) {
  return Guarded([&]() -> HRESULT {
    if (!obj || !out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG n = 0;
    LPSPropValue v = nullptr;
    HRESULT hr = obj->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, &v);
    if (FAILED(hr)) return hr;
    if (!v || n != 1) {
      FreeRoot(v);
      return MAPI_E_CALL_FAILED;
    }
    if (PROP_TYPE(v->ulPropTag) == PT_ERROR) {
      hr = v->Value.err;
      FreeRoot(v);
      return hr;
    }
    *out = v;
    return S_OK;
  });
}

HRESULT WINAPI HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray tags, LPSRestriction res, LPSSortOrderSet sort,
                              LONG maxRows, LPSRowSet* out) {
  return Guarded([&]() -> HRESULT {
    if (!table || !out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (tags && FAILED(hr = table->SetColumns(tags, TBL_BATCH))) return hr;
    if (res && FAILED(hr = table->Restrict(res, TBL_BATCH))) return hr;
    if (sort && FAILED(hr = table->SortTable(sort, TBL_BATCH))) return hr;
    if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
    // Collect every batch, then move the rows into one row set.
    std::vector<SRow> rows;
    auto freeAll = [&rows]() {
      for (auto& r : rows) FreeRoot(r.lpProps);
    };
    for (;;) {
      LPSRowSet batch = nullptr;
      hr = table->QueryRows(0x7FFFFFFF, 0, &batch);
      if (FAILED(hr)) {
        freeAll();
        return hr;
      }
      ULONG got = batch ? batch->cRows : 0;
      try {
        for (ULONG i = 0; i < got; ++i) rows.push_back(batch->aRow[i]);
      } catch (...) {
        FreeProws(batch);
        freeAll();
        return MAPI_E_NOT_ENOUGH_MEMORY;
      }
      FreeRoot(batch);  // the rows' property blocks now belong to `rows`
      if (got == 0) break;
      if (maxRows > 0 && rows.size() > static_cast<size_t>(maxRows)) {
        freeAll();
        return MAPI_E_TABLE_TOO_BIG;
      }
    }
    void* p = nullptr;
    hr = AllocRoot(static_cast<ULONG>(CbNewSRowSet(rows.size())), &p);
    if (FAILED(hr)) {
      freeAll();
      return hr;
    }
    auto* set = static_cast<SRowSet*>(p);
    set->cRows = static_cast<ULONG>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) set->aRow[i] = rows[i];
    *out = set;
    Log("HrQueryAllRows - rows=" + std::to_string(rows.size()) + " -> " + HexHr(S_OK));
    return S_OK;
  });
}

}  // extern "C"
