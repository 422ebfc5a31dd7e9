#pragma once
// Shared pieces of the error tests: a recorder for message boxes and the stand-in
// provider's accounting of MAPI memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct RecordedBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT flags;
};

// Records every box shown while it lives instead of showing it.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  const std::vector<RecordedBox>& Boxes() const;
  // Makes the next boxes throw from the seam (to prove a report never lets it out).
  static void SetThrowing(bool throwing);
};

// Fails the test when MAPI memory taken while it lived is still live at its end, or
// when a MAPIFreeBuffer or MAPIAllocateMore got a pointer that is not a live block, or when
// a MAPI call came on a thread without MAPIInitialize.
class MapiMemoryCheck {
 public:
  MapiMemoryCheck();
  ~MapiMemoryCheck();

 private:
  bool m_loaded = false;
  long m_liveBuffers = 0;
  long m_badFrees = 0;
  long m_uninitializedCalls = 0;
};
