#pragma once
// The one way the tests start a program: its standard output and error read as they arrive,
// reading stopped when the program has ended (a process it started may hold the pipes open
// for the whole session), and a deadline after which the program is ended and the test fails
// with what it printed so far. Optionally its OutputDebugString lines, through a viewer.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// Plays a debug-output viewer: the named mutex, shared buffer and events through which
// OutputDebugString hands its text to a viewer when no debugger is attached. Every process of
// the Wine session writes to the same channel: each record starts with its writer's process
// id, and only the records of the watched process are kept.
class DebugOutputViewer {
 public:
  DebugOutputViewer();
  ~DebugOutputViewer();
  DebugOutputViewer(const DebugOutputViewer&) = delete;
  DebugOutputViewer& operator=(const DebugOutputViewer&) = delete;
  bool ok() const { return m_view && m_dataReady && m_bufferReady && m_mutex; }

  HANDLE DataReady() const { return m_dataReady; }
  // Takes the record in the buffer (kept when process wrote it) and frees the buffer.
  void Take(DWORD process, std::vector<std::string>& lines);

 private:
  HANDLE m_mutex, m_mapping, m_bufferReady, m_dataReady;
  const char* m_view;
};

struct ChildOptions {
  DWORD deadlineMs = 60000;
  // Environment entries the child gets (an empty value removes the name); the caller's own
  // environment is restored after the start.
  std::vector<std::pair<std::string, std::string>> environment;
  DebugOutputViewer* viewer = nullptr;
  // A program that never ends is the expected outcome (the test ends it): no failure.
  bool deadlineExpected = false;
};

struct ChildRun {
  bool started = false;
  bool timedOut = false;
  DWORD exitCode = 999;
  std::string out, err;
  std::vector<std::string> debugLines;  // OutputDebugString lines of the child
};

// Runs a command line (the program's path quoted by the caller when it has spaces).
ChildRun RunChild(const std::wstring& commandLine, const ChildOptions& options = {});
ChildRun RunChild(const std::string& commandLine, const ChildOptions& options = {});

// A program of the test program's own folder, with arguments.
std::string BinProgram(const std::string& program);

}  // namespace TestSupport
