#include "tests/errors/ErrorsTestSupport.h"

#include <stdexcept>

#include "platform/MessageBox.h"
#include "standins/mapi32/StandinMapi.h"

namespace {

std::vector<RecordedBox> g_boxes;
bool g_throwing = false;

int Record(HWND owner, const char* text, const char* caption, UINT flags) {
  if (g_throwing) throw std::runtime_error("box failed");
  g_boxes.push_back({owner, text != nullptr ? text : "<null>", caption != nullptr ? caption : "<null>", flags});
  return IDOK;
}

}  // namespace

BoxRecorder::BoxRecorder() {
  g_boxes.clear();
  g_throwing = false;
  Platform::SetMessageBoxHandler(&Record);
}

BoxRecorder::~BoxRecorder() {
  Platform::SetMessageBoxHandler(nullptr);
  g_throwing = false;
}

const std::vector<RecordedBox>& BoxRecorder::Boxes() const { return g_boxes; }

void BoxRecorder::SetThrowing(bool throwing) { g_throwing = throwing; }

MapiMemoryCheck::MapiMemoryCheck() {
  const StandinMapiApi standin;
  m_loaded = standin.ok();
  if (!m_loaded) {
    ADD_FAILURE() << "the stand-in mapi32.dll is not loaded: run from bin/ with WINEDLLOVERRIDES=mapi32=n";
    return;
  }
  const StandinMapiCounts counts = standin.Counts();
  m_liveBuffers = counts.liveBuffers;
  m_badFrees = counts.badFrees;
  m_uninitializedCalls = counts.uninitializedCalls;
}

MapiMemoryCheck::~MapiMemoryCheck() {
  if (!m_loaded) return;
  const StandinMapiCounts counts = StandinMapiApi().Counts();
  EXPECT_EQ(counts.liveBuffers, m_liveBuffers) << "MAPI memory left behind";
  EXPECT_EQ(counts.badFrees, m_badFrees) << "MAPI memory freed or extended through a bad pointer";
  EXPECT_EQ(counts.uninitializedCalls, m_uninitializedCalls) << "MAPI calls on a thread without MAPIInitialize";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
