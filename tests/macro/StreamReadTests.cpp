// Reading a stream to its end: the doubling requests, what the array holds afterwards,
// and streams that fail, lie about their counts or never end.
#include <windows.h>
#include <objidl.h>

#include <gtest/gtest.h>

#include <vector>

#include "mapi/MessageAccess.h"

namespace {

// A stream of `size` bytes (byte i is i % 251) that records each request; it can fail at
// a given read, claim more than asked, or never end.
class FakeStream : public ISequentialStream {
 public:
  explicit FakeStream(size_t size) : m_size(size) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ISequentialStream) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP Read(void* buffer, ULONG cb, ULONG* read) override {
    requests.push_back(cb);
    if (static_cast<int>(requests.size()) == failAt) {
      *read = 0;
      return STG_E_READFAULT;
    }
    const size_t left = endless ? cb : (m_pos < m_size ? m_size - m_pos : 0);
    const ULONG n = static_cast<ULONG>(left < cb ? left : cb);
    for (ULONG i = 0; i < n; ++i) static_cast<BYTE*>(buffer)[i] = static_cast<BYTE>((m_pos + i) % 251);
    m_pos += n;
    *read = overclaim ? cb + 100 : n;
    return n < cb ? S_FALSE : S_OK;
  }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  ULONG refs = 1;
  std::vector<ULONG> requests;
  int failAt = 0;
  bool endless = false;
  bool overclaim = false;

 private:
  size_t m_size;
  size_t m_pos = 0;
};

bool HoldsPattern(const std::vector<BYTE>& data) {
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != static_cast<BYTE>(i % 251)) return false;
  return true;
}

TEST(ReadWholeStream, RequestsDoubleAndTheArrayHoldsExactlyTheBytes) {
  struct Case {
    size_t size;
    ULONG first;
    std::vector<ULONG> requests;
  } cases[] = {
      {0, 0, {8192}},
      {1, 0, {8192}},
      {8191, 0, {8192}},
      {8192, 0, {8192, 8192}},
      {20000, 0, {8192, 8192, 16384}},
      {65536, 0, {8192, 8192, 16384, 32768, 65536}},
      {10, 4, {4, 4, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakeStream stream(c.size);
    std::vector<BYTE> data;
    EXPECT_TRUE(SUCCEEDED(Utils::ReadWholeStream(&stream, data, c.first, true)));
    EXPECT_EQ(stream.requests, c.requests);
    EXPECT_EQ(data.size(), c.size);
    EXPECT_TRUE(HoldsPattern(data));
    EXPECT_EQ(data.capacity(), data.size()) << "the shrink releases the spare capacity";
    EXPECT_EQ(stream.refs, 1u) << "the function gives its reference back";
  }
}

TEST(ReadWholeStream, FailingReadEndsWithItsCodeAndTheBytesSoFar) {
  FakeStream stream(100000);
  stream.failAt = 3;
  std::vector<BYTE> data;
  EXPECT_EQ(Utils::ReadWholeStream(&stream, data), STG_E_READFAULT);
  EXPECT_EQ(data.size(), 16384u);
  EXPECT_TRUE(HoldsPattern(data));
}

TEST(ReadWholeStream, CountsLargerThanTheRequestAreNotBelieved) {
  FakeStream stream(100);
  stream.overclaim = true;
  std::vector<BYTE> data;
  Utils::ReadWholeStream(&stream, data);
  EXPECT_LE(data.size(), 8192u);
}

TEST(ReadWholeStream, EndlessStreamStopsAtTheLimit) {
  FakeStream stream(0);
  stream.endless = true;
  std::vector<BYTE> data;
  EXPECT_EQ(Utils::ReadWholeStream(&stream, data, 8192, true, 1u << 20), E_OUTOFMEMORY);
  EXPECT_EQ(data.size(), 1u << 20);
  EXPECT_EQ(stream.requests.size(), 8u);  // 8K, 8K, 16K, ... 512K: 1 MB, then no further doubling
}

TEST(ReadWholeStream, NullStreamFails) {
  std::vector<BYTE> data;
  EXPECT_EQ(Utils::ReadWholeStream(nullptr, data), E_FAIL);
}

}  // namespace
