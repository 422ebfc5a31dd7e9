// Counted COM references: what each way of filling or emptying one does to the counts.
#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include "platform/ComPtr.h"

namespace {

// An object that only counts its references.
class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 0;
};

TEST(ComPtr, AddressOfReleasesWhatItHeldAndHandsOutAnEmptySlot) {
  Counted first, second;
  {
    CComPtr<IUnknown> p(&first);
    ASSERT_EQ(first.refs, 1u);
    IUnknown** slot = &p;
    EXPECT_EQ(first.refs, 0u) << "the reference it held is given back before the slot is reused";
    ASSERT_EQ(*slot, nullptr);
    second.AddRef();  // an out-parameter call stores its own reference in the slot
    *slot = &second;
    EXPECT_EQ(p.p, &second);
  }
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(second.refs, 0u);
}

TEST(ComPtr, AssignmentTakesTheNewReferenceBeforeGivingUpTheOld) {
  Counted a, b;
  CComPtr<IUnknown> p(&a);
  CComPtr<IUnknown> q(&b);
  p = p;  // self-assignment keeps the object
  EXPECT_EQ(a.refs, 1u);
  p = q;
  EXPECT_EQ(a.refs, 0u);
  EXPECT_EQ(b.refs, 2u);
  q = nullptr;
  p = std::move(p);
  EXPECT_EQ(b.refs, 1u);
  p.Release();
  EXPECT_EQ(b.refs, 0u);
}

}  // namespace
