// Not a test (text_ansi_bench.exe): times the ANSI decoding through the system code-page
// conversion, byte by byte against the whole buffer at once, for bench/run-bench.sh.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/TextFile.h"

namespace {

double Seconds(const std::string& bytes, std::vector<char16_t>& units, bool whole, int reps) {
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    QueryPerformanceCounter(&start);
    Utils::DecodeAnsiText(bytes.data(), static_cast<std::uint32_t>(bytes.size()), units.data(), whole);
    QueryPerformanceCounter(&end);
    const double s = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main() {
  std::printf("%-8s %14s %14s %10s\n", "size", "bytewise MB/s", "whole MB/s", "ratio");
  for (const std::size_t size : {std::size_t{10 * 1024}, std::size_t{1024 * 1024}, std::size_t{16 * 1024 * 1024}}) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(0x20 + (state >> 16) % 0xE0);
    }
    std::vector<char16_t> a(size), b(size);
    const int reps = size > 1024 * 1024 ? 3 : 20;
    const double bytewise = Seconds(bytes, a, false, reps);
    const double whole = Seconds(bytes, b, true, reps);
    if (a != b) {
      std::printf("whole-buffer and byte-by-byte results differ\n");
      return 1;
    }
    std::printf("%-8zu %14.1f %14.1f %10.1f\n", size, size / 1e6 / bytewise, size / 1e6 / whole, bytewise / whole);
  }
  return 0;
}
