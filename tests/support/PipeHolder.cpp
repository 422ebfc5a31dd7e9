// A program for the tests of the child-process runner. "hold EVENT BYTES" starts a copy of
// itself that inherits its output handles and waits for the named event (a minute at most),
// then writes BYTES bytes and a last line to its standard output and one line to its
// standard error, and ends at once: its output pipes stay open after it has ended, as when
// a program starts a process that outlives it. "wait EVENT" is that copy.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], event = argv[2];
  if (mode == "wait") {
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
    if (!release) return 3;
    WaitForSingleObject(release, 60000);
    CloseHandle(release);
    return 0;
  }
  if (mode != "hold" || argc < 4) return 2;
  char self[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, self, MAX_PATH)) return 3;
  std::string command = "\"" + std::string(self) + "\" wait " + event;
  STARTUPINFOA startup = {sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 3;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::string chunk(4096, 'x');
  for (long left = atol(argv[3]); left > 0; left -= static_cast<long>(chunk.size()))
    fwrite(chunk.data(), 1, left < 4096 ? static_cast<size_t>(left) : chunk.size(), stdout);
  fputs("written\n", stdout);
  fputs("on stderr\n", stderr);
  fflush(stdout);
  fflush(stderr);
  return 7;
}
