// MAPI memory that cannot be had, where the component copies into it: entry identifier
// copies and the MAPI exception's copy of the extended error. Each copy comes out empty
// (or without the part that could not be allocated), nothing crashes, nothing leaks.
// The loader's allocation faults are in LoaderTests.cpp.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>

#include "errors/OrvException.h"
#include "mapi/EntryIdBuffer.h"
#include "mapi/MAPISession.h"
#include "mapi32/ProviderAccounting.h"
#include "platform/ComPtr.h"
#include "standins/mapi32/StandinMapi.h"

using nlohmann::json;

namespace {

json WithFaults(const json& faults) {
  return {{"stores", {{{"name", "Mailbox"}, {"default", true}}}}, {"faults", faults}};
}

json OutOfMemory(const char* call) { return {{"call", call}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}, {"times", 1}}; }

class AllocationFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mapi.ok()) << "the stand-in mapi32.dll is not loaded"; }
  void TearDown() override { EXPECT_TRUE(mapitest::AllReturned(mapi.Counts())); }
  // One fault or an array of them.
  void Arm(const json& faults) {
    const json list = faults.is_array() ? faults : json::array({faults});
    ASSERT_EQ(mapi.LoadFixture(WithFaults(list).dump()), S_OK) << mapi.LastLoadError();
  }
  StandinMapiApi mapi;
};

TEST_F(AllocationFaultTest, EntryIdCopiesComeOutEmpty) {
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  const CEntryIdBuffer source(sizeof(bytes), bytes);  // allocated before any fault
  ASSERT_FALSE(source.IsEmpty());
  struct Case {
    const char* name;
    std::function<CEntryIdBuffer()> copy;
  } cases[] = {
      {"from bytes", [&] { return CEntryIdBuffer(source.Count(), source.Bytes()); }},
      {"copy construction", [&] { return CEntryIdBuffer(source); }},
      // The identifier held before goes; the failed copy leaves it empty, not stale.
      {"copy assignment over a held identifier",
       [&] {
         CEntryIdBuffer held(3, "abc");
         Arm(OutOfMemory("MAPIAllocateBuffer"));
         held = source;
         return held;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arm(OutOfMemory("MAPIAllocateBuffer"));
    const CEntryIdBuffer copy = c.copy();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_EQ(mapi.Counts().liveBuffers, 1) << "only the source is left";
  }
  // With memory again, copies work.
  Arm(json::array());
  CEntryIdBuffer copy;
  copy = source;
  ASSERT_EQ(copy.Count(), source.Count());
  EXPECT_EQ(std::memcmp(copy.Bytes(), bytes, sizeof(bytes)), 0);
}

// A MAPI exception carries the extended error of the failed call; copying the exception
// copies it into new MAPI memory. Without that memory the copy keeps the code and
// leaves out what could not be copied.
TEST_F(AllocationFaultTest, TheMapiExceptionsCopyLeavesOutWhatCannotBeAllocated) {
  struct Case {
    const char* name;
    const char* failing;  // the allocation that fails while copying
    bool error;           // the copy has an extended error
    bool text;            // and its text
  } cases[] = {
      {"memory enough", nullptr, true, true},
      {"no block for the error", "MAPIAllocateBuffer", false, false},
      {"no room for its texts", "MAPIAllocateMore", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json fault = {{"call", "GetRowCount"},
                  {"hr", "MAPI_E_NETWORK_ERROR"},
                  {"times", "always"},
                  {"text", "The server went away"},
                  {"component", "Store stand-in"}};
    Arm(fault);
    COrvMAPISession session;
    ASSERT_TRUE(session.Session());
    CComPtr<IMAPITable> table;
    ASSERT_EQ(session.Session()->GetMsgStoresTable(0, &table), S_OK);
    ULONG count = 0;
    const HRESULT hr = table->GetRowCount(0, &count);
    ASSERT_EQ(hr, MAPI_E_NETWORK_ERROR);
    const COrvMAPIException original(hr, table, "GetRowCount", __FILE__, __LINE__);
    ASSERT_NE(original.ExtendedError(), nullptr);
    ASSERT_NE(original.GetErrorText().find("The server went away"), std::string::npos) << original.GetErrorText();

    json faults = json::array({fault});
    if (c.failing) faults.push_back({{"call", c.failing}, {"hr", "MAPI_E_NOT_ENOUGH_MEMORY"}, {"times", "always"}});
    Arm(faults);
    {
      const COrvMAPIException copy(original);
      EXPECT_EQ(copy.GetHResult(), MAPI_E_NETWORK_ERROR);
      EXPECT_EQ(copy.ExtendedError() != nullptr, c.error);
      const std::string text = copy.GetErrorText();
      EXPECT_NE(text.find("MAPI_E_NETWORK_ERROR"), std::string::npos) << text;
      EXPECT_EQ(text.find("The server went away") != std::string::npos, c.text) << text;
    }
    Arm(json::array());
  }
}

}  // namespace
