#pragma once
// The accounting every test that uses the stand-in provider asserts after its work:
// no live object, no live buffer, MAPIInitialize balanced, no MAPIUninitialize beyond
// them, no bad free and no MAPI call on a thread without MAPIInitialize.
//
//   EXPECT_TRUE(mapitest::AllReturned(mapi.Counts()));
#include <gtest/gtest.h>

#include "standins/mapi32/StandinMapi.h"

namespace mapitest {

inline ::testing::AssertionResult AllReturned(const StandinMapiCounts& c, LONG expectedBadFrees = 0) {
  if (c.liveObjects == 0 && c.liveBuffers == 0 && c.initializeBalance == 0 && c.extraUninitialize == 0 &&
      c.badFrees == expectedBadFrees && c.uninitializedCalls == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "live objects " << c.liveObjects << ", live buffers " << c.liveBuffers
                                       << ", MAPIInitialize balance " << c.initializeBalance
                                       << ", MAPIUninitialize beyond it " << c.extraUninitialize << ", bad frees "
                                       << c.badFrees << " (expected " << expectedBadFrees << ")"
                                       << ", calls on threads without MAPIInitialize " << c.uninitializedCalls;
}

}  // namespace mapitest
