// Throughput of the RTF converter and the text decoder (MB/s of input), next to a scan that only
// looks for the three RTF delimiters: the ceiling of any one-pass converter.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "RtfCorpus.h"
#include "text/RtfToText.h"
#include "text/TextFile.h"

namespace {

constexpr std::size_t kSizes[] = {10 * 1024, 1024 * 1024, 64 * 1024 * 1024};

std::string SizeName(std::size_t size) {
  return size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + "MB" : std::to_string(size / 1024) + "KB";
}

const std::string& Document(RtfCorpus::Kind kind, std::size_t size) {
  static std::map<std::pair<int, std::size_t>, std::string> cache;
  auto& doc = cache[{static_cast<int>(kind), size}];
  if (doc.empty()) doc = RtfCorpus::Make(kind, size);
  return doc;
}

void SetRate(benchmark::State& state, std::size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void Convert(benchmark::State& state, const std::string* doc) {
  std::u16string out;
  for (auto _ : state) {
    Utils::GetTextFromRTF(doc->data(), static_cast<std::uint32_t>(doc->size()), out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.empty()) state.SkipWithError("conversion failed");
  SetRate(state, doc->size());
}

// Counts the bytes that a converter has to stop at: backslash and braces.
void Scan(benchmark::State& state, const std::string* doc) {
  for (auto _ : state) benchmark::DoNotOptimize(RtfCorpus::CountDelimiters(doc->data(), doc->size()));
  SetRate(state, doc->size());
}

void Decode(benchmark::State& state, const std::string* file) {
  Utils::WideText out;
  for (auto _ : state) {
    Utils::DecodeTextFile(file->data(), static_cast<std::uint32_t>(file->size()), out);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, file->size());
}

void DecodeAnsi(benchmark::State& state, const std::string* file, bool whole) {
  std::vector<char16_t> units(file->size());
  for (auto _ : state) {
    Utils::DecodeAnsiText(file->data(), static_cast<std::uint32_t>(file->size()), units.data(), whole);
    benchmark::DoNotOptimize(units.data());
  }
  SetRate(state, file->size());
}

// Keeps the MB/s of every run for the ratio table at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that logs stay plain.
  Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("MB/s");
      if (!run.error_occurred && it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> files;  // decoder inputs, kept alive for the run
  for (const std::size_t size : kSizes) {
    for (const RtfCorpus::Kind kind : RtfCorpus::kKinds) {
      const std::string name = std::string(RtfCorpus::Name(kind)) + "/" + SizeName(size);
      const std::string* doc = &Document(kind, size);
      benchmark::RegisterBenchmark(("convert/" + name).c_str(), Convert, doc)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("scan/" + name).c_str(), Scan, doc)->Unit(benchmark::kMillisecond);
    }
    files["utf8/" + SizeName(size)] = RtfCorpus::MakeUtf8Text(size);
    files["utf16le/" + SizeName(size)] = RtfCorpus::MakeUtf16Text(size);
    files["ansi/" + SizeName(size)] = RtfCorpus::MakeAnsiText(size);
  }
  for (const auto& [name, file] : files) {
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), Decode, &file)->Unit(benchmark::kMillisecond);
    if (name.rfind("ansi/", 0) == 0) {
      benchmark::RegisterBenchmark(("ansi-bytewise/" + name.substr(5)).c_str(), DecodeAnsi, &file, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("ansi-whole/" + name.substr(5)).c_str(), DecodeAnsi, &file, true)
          ->Unit(benchmark::kMillisecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Ratios to our converter: how far the delimiter scan is ahead of it.
  std::printf("\n%-18s %12s %12s %14s\n", "input", "ours MB/s", "scan MB/s", "scan / ours");
  for (const std::size_t size : kSizes) {
    for (const RtfCorpus::Kind kind : RtfCorpus::kKinds) {
      const std::string name = std::string(RtfCorpus::Name(kind)) + "/" + SizeName(size);
      const auto ours = reporter.rates.find("convert/" + name), scan = reporter.rates.find("scan/" + name);
      if (ours == reporter.rates.end() || scan == reporter.rates.end()) continue;
      std::printf("%-18s %12.0f %12.0f %14.2f\n", name.c_str(), ours->second, scan->second, scan->second / ours->second);
    }
  }
  std::printf("\n%-18s %12s %12s %14s\n", "ansi input", "bytewise MB/s", "whole MB/s", "whole / bytewise");
  for (const std::size_t size : kSizes) {
    const auto b = reporter.rates.find("ansi-bytewise/" + SizeName(size)), w = reporter.rates.find("ansi-whole/" + SizeName(size));
    if (b == reporter.rates.end() || w == reporter.rates.end()) continue;
    std::printf("%-18s %12.0f %12.0f %14.2f\n", SizeName(size).c_str(), b->second, w->second, w->second / b->second);
  }
  return 0;
}
