#include "MapiTestSupport.h"

#include <mapiguid.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/TestSupport.h"

namespace mapitest {

Session::Session() {
  MAPIINIT_0 init = {MAPI_INIT_VERSION, 0};
  hr_ = MAPIInitialize(&init);
  if (FAILED(hr_)) return;
  initialized_ = true;
  hr_ = MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_ALLOW_OTHERS, session_.put());
}

Session::~Session() {
  session_.reset();
  if (initialized_) MAPIUninitialize();
}

std::string FixturePath(const std::string& name) { return TestSupport::FixturePath("mapi/" + name); }

Bytes ReadFile(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes Bin(const SPropValue& v) {
  if (PROP_TYPE(v.ulPropTag) != PT_BINARY) return {};
  return Bytes(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
}

std::string Str(const SPropValue& v) {
  if (PROP_TYPE(v.ulPropTag) != PT_STRING8) return "<not a string>";
  return v.Value.lpszA;
}

std::string Hex(const Bytes& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (BYTE x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

const SPropValue* Find(const SRow& row, ULONG tag) {
  for (ULONG i = 0; i < row.cValues; ++i)
    if (PROP_ID(row.lpProps[i].ulPropTag) == PROP_ID(tag)) return &row.lpProps[i];
  return nullptr;
}

std::vector<std::string> LogLines(const std::string& prefix) {
  std::istringstream in(StandinMapiApi().CallLog());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

HRESULT OpenStore(IMAPISession* s, const Bytes& id, IMsgStore** out) {
  return s->OpenMsgStore(0, static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())),
                         &IID_IMsgStore, MAPI_BEST_ACCESS | MDB_NO_MAIL | MDB_TEMPORARY, out);
}

HRESULT OpenFolder(IMsgStore* store, const Bytes& id, IMAPIFolder** out) {
  ULONG type = 0;
  HRESULT hr = store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())),
                                &IID_IMAPIFolder, 0, &type, reinterpret_cast<IUnknown**>(out));
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(type, static_cast<ULONG>(MAPI_FOLDER));
  }
  return hr;
}

Bytes GetBin(IMAPIProp* obj, ULONG tag) {
  Buf<SPropValue> v;
  if (FAILED(HrGetOneProp(obj, tag, v.put()))) return {};
  return Bin(*v.get());
}

std::string GetStr(IMAPIProp* obj, ULONG tag) {
  Buf<SPropValue> v;
  HRESULT hr = HrGetOneProp(obj, tag, v.put());
  if (FAILED(hr)) return "<error>";
  return Str(*v.get());
}

std::vector<StoreRow> StoreRows(IMAPISession* s) {
  std::vector<StoreRow> out;
  Ptr<IMAPITable> table;
  EXPECT_EQ(s->GetMsgStoresTable(0, table.put()), S_OK);
  if (!table) return out;
  SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME_A}};
  Rows rows;
  EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, rows.put()), S_OK);
  if (!rows.get()) return out;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& r = rows->aRow[i];
    EXPECT_EQ(r.cValues, 3u);
    out.push_back({Str(r.lpProps[2]), Bin(r.lpProps[0]),
                   r.lpProps[1].ulPropTag == PR_DEFAULT_STORE && r.lpProps[1].Value.b != 0});
  }
  return out;
}

HRESULT ReadWhole(IStream* s, Bytes& out) {
  ULONG n = 8192;
  out.assign(n, 0);
  ULONG got = 0;
  HRESULT hr = s->Read(out.data(), n, &got);
  ULONG offset = 0;
  while (SUCCEEDED(hr) && got == n) {
    n = static_cast<ULONG>(out.size());
    out.resize(2 * n);
    offset = n;
    hr = s->Read(out.data() + n, n, &got);
  }
  out.resize(offset + (SUCCEEDED(hr) ? got : 0));
  return hr;
}

void ProviderTest::SetUp() {
  ASSERT_TRUE(api_.ok()) << "the loaded mapi32.dll is not the stand-in";
  StandinMapiCounts c = api_.Counts();
  ASSERT_EQ(c.liveObjects, 0);
  ASSERT_EQ(c.liveBuffers, 0);
  ASSERT_EQ(c.initializeBalance, 0);
  Load("");
}

void ProviderTest::Load(const std::string& pathOrJson) {
  ASSERT_EQ(api_.LoadFixture(pathOrJson), S_OK) << api_.LastLoadError();
}

void ProviderTest::TearDown() {
  StandinMapiCounts c = api_.Counts();
  EXPECT_EQ(c.liveObjects, 0) << "COM objects not released";
  EXPECT_EQ(c.liveBuffers, 0) << "MAPI buffers not freed";
  EXPECT_EQ(c.initializeBalance, 0) << "MAPIInitialize without MAPIUninitialize";
  EXPECT_EQ(c.badFrees, expectedBadFrees_);
  EXPECT_EQ(c.extraUninitialize, 0);
  EXPECT_EQ(c.uninitializedCalls, 0) << "MAPI calls on a thread without MAPIInitialize";
  api_.Reset();  // clears the error counters for the next test
}

}  // namespace mapitest
