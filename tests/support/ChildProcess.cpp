#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TestSupport.h"

namespace TestSupport {

DebugOutputViewer::DebugOutputViewer()
    : m_mutex(CreateMutexA(nullptr, FALSE, "DBWinMutex")),
      m_mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER")),
      m_bufferReady(CreateEventA(nullptr, FALSE, TRUE, "DBWIN_BUFFER_READY")),
      m_dataReady(CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY")),
      m_view(m_mapping ? static_cast<const char*>(MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 4096)) : nullptr) {
  // The events may outlive an earlier viewer: the buffer starts free.
  if (m_bufferReady) SetEvent(m_bufferReady);
}

DebugOutputViewer::~DebugOutputViewer() {
  if (m_view) UnmapViewOfFile(m_view);
  for (HANDLE h : {m_dataReady, m_bufferReady, m_mapping, m_mutex})
    if (h) CloseHandle(h);
}

void DebugOutputViewer::Take(DWORD process, std::vector<std::string>& lines) {
  DWORD from = 0;
  memcpy(&from, m_view, sizeof(from));
  if (from == process)
    lines.emplace_back(m_view + sizeof(DWORD), strnlen(m_view + sizeof(DWORD), 4096 - sizeof(DWORD)));
  SetEvent(m_bufferReady);
}

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Takes what the pipe holds now, without waiting for more.
void TakeAvailable(HANDLE pipe, std::string& text) {
  char buffer[65536];
  DWORD available = 0, read = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available &&
         ReadFile(pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &read, nullptr) && read)
    text.append(buffer, read);
}

// Sets environment entries for the scope and gives the previous values back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (const auto& [name, value] : entries) {
      char previous[32768];
      const DWORD n = GetEnvironmentVariableA(name.c_str(), previous, sizeof(previous));
      m_saved.push_back({name, n > 0 && n<sizeof(previous), n> 0 && n < sizeof(previous) ? previous : ""});
      SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& s : m_saved) SetEnvironmentVariableA(s.name.c_str(), s.existed ? s.value.c_str() : nullptr);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  struct Saved {
    std::string name;
    bool existed;
    std::string value;
  };
  std::vector<Saved> m_saved;
};

}  // namespace

ChildRun RunChild(const std::wstring& commandLine, const ChildOptions& options) {
  ChildRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite, input;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 1 << 20) || !CreatePipe(&errRead.h, &errWrite.h, &inherit, 1 << 16)) {
    ADD_FAILURE() << "no pipes for " << Narrow(commandLine);
    return run;
  }
  SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.h, HANDLE_FLAG_INHERIT, 0);
  // Nothing to read on standard input: a program that asks gets end of file at once.
  input.h = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = errWrite.h;
  startup.hStdInput = input.h;
  std::wstring command = commandLine;
  PROCESS_INFORMATION process = {};
  {
    ScopedEnvironment environment(options.environment);
    run.started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  }
  // Only the child holds the write ends now.
  outWrite.Close();
  errWrite.Close();
  input.Close();
  if (!run.started) {
    ADD_FAILURE() << "cannot start " << Narrow(commandLine) << " (error " << GetLastError() << ")";
    return run;
  }
  Handle processHandle, thread;
  processHandle.h = process.hProcess;
  thread.h = process.hThread;

  DebugOutputViewer* viewer = options.viewer;
  const DWORD start = GetTickCount();
  for (bool ended = false; !ended;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= options.deadlineMs) {
      run.timedOut = true;
      TerminateProcess(process.hProcess, WAIT_TIMEOUT);
      WaitForSingleObject(process.hProcess, 10000);
      break;
    }
    HANDLE handles[2] = {process.hProcess, viewer ? viewer->DataReady() : process.hProcess};
    const DWORD which = WaitForMultipleObjects(viewer ? 2 : 1, handles, FALSE, 20);
    if (which == WAIT_OBJECT_0 + 1) viewer->Take(process.dwProcessId, run.debugLines);
    ended = which == WAIT_OBJECT_0;
    TakeAvailable(outRead.h, run.out);
    TakeAvailable(errRead.h, run.err);
  }
  // What the child wrote before it ended is still in the pipes and the debug buffer.
  while (viewer && WaitForSingleObject(viewer->DataReady(), 0) == WAIT_OBJECT_0)
    viewer->Take(process.dwProcessId, run.debugLines);
  TakeAvailable(outRead.h, run.out);
  TakeAvailable(errRead.h, run.err);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  if (run.timedOut && !options.deadlineExpected)
    ADD_FAILURE() << Narrow(commandLine) << " did not end within " << options.deadlineMs / 1000
                  << " s and was ended; its output so far:\n[stdout]\n"
                  << run.out << "\n[stderr]\n"
                  << run.err;
  return run;
}

ChildRun RunChild(const std::string& commandLine, const ChildOptions& options) {
  return RunChild(Widen(commandLine), options);
}

std::string BinProgram(const std::string& program) { return "\"" + ProgramFolder() + "\\" + program + "\""; }

}  // namespace TestSupport
