// The runner of child programs: it stops when the program has ended, also while a process
// the program started still holds its output pipes, with all that the program wrote.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "support/ChildProcess.h"

namespace {

using TestSupport::ChildRun;

TEST(ChildProcess, EndsWithTheProgramWhileAProcessItStartedHoldsThePipes) {
  struct Case {
    const char* name;
    long bytes;
  };
  for (const Case& c : {Case{"one line", 0}, Case{"more than the pipe holds", 3L << 20}}) {
    SCOPED_TRACE(c.name);
    const std::string event = "HalvernPipeHolder." + std::to_string(GetCurrentProcessId());
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_TRUE(release);
    // The holder outlives this deadline unless released: a runner that waits for the end of
    // the pipes fails here.
    TestSupport::ChildOptions options;
    options.deadlineMs = 30000;
    const ChildRun run = TestSupport::RunChild(
        TestSupport::BinProgram("pipe_holder.exe") + " hold " + event + " " + std::to_string(c.bytes), options);
    SetEvent(release);
    CloseHandle(release);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 7u) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'x'), c.bytes);
    EXPECT_EQ(run.out.substr(static_cast<size_t>(c.bytes)), "written\r\n");
    EXPECT_EQ(run.err, "on stderr\r\n");
  }
}

}  // namespace
