// Decompression throughput of the compressed-RTF codec on mail-like RTF bodies, against
// a plain memory copy of the same output size as the baseline. Prints the ratio
// (decompression MB/s / memcpy MB/s) for each size after the usual table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standins/mapi32/codec/CompressedRtf.h"
#include "standins/mapi32/codec/MailLikeRtf.h"

namespace {

struct Corpus {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> body;
};

const Corpus& CorpusOf(size_t size) {
  static std::map<size_t, Corpus> corpora;
  auto it = corpora.find(size);
  if (it == corpora.end()) {
    Corpus c;
    const std::string rtf = CompressedRtf::MailLikeRtf(size, 2024);
    c.raw.assign(rtf.begin(), rtf.end());
    c.body = CompressedRtf::Compress(c.raw.data(), c.raw.size());
    it = corpora.emplace(size, std::move(c)).first;
  }
  return it->second;
}

void BM_Decompress(benchmark::State& state) {
  const Corpus& c = CorpusOf(size_t(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (CompressedRtf::Decompress(c.body.data(), c.body.size(), out) != CompressedRtf::Status::Ok) {
      state.SkipWithError("decompression failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != c.raw) state.SkipWithError("output differs from the input");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
  state.counters["compressed_pct"] = 100.0 * double(c.body.size()) / double(c.raw.size());
}

void BM_Memcpy(benchmark::State& state) {
  const Corpus& c = CorpusOf(size_t(state.range(0)));
  std::vector<uint8_t> out(c.raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), c.raw.data(), c.raw.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

void BM_Compress(benchmark::State& state) {
  const Corpus& c = CorpusOf(size_t(state.range(0)));
  for (auto _ : state) {
    std::vector<uint8_t> body = CompressedRtf::Compress(c.raw.data(), c.raw.size());
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

constexpr int64_t kSmall = 100 * 1024;
constexpr int64_t kLarge = 10 * 1024 * 1024;

BENCHMARK(BM_Decompress)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compress)->Arg(kSmall)->Unit(benchmark::kMicrosecond);

// Keeps bytes per second of every run so that the ratios can be printed at the end;
// with --benchmark_repetitions the median is used.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        rates_[name] = it->second.value;
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        rates_[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nDecompression against memcpy of the output size:\n");
    for (int64_t size : {kSmall, kLarge}) {
      const std::string arg = "/" + std::to_string(size);
      auto d = rates_.find("BM_Decompress" + arg);
      auto m = rates_.find("BM_Memcpy" + arg);
      if (d == rates_.end() || m == rates_.end() || m->second <= 0) continue;
      std::printf("  %8lld bytes: decompress %9.1f MB/s, memcpy %9.1f MB/s, ratio %.4f (%.1fx slower)\n",
                  static_cast<long long>(size), d->second / 1e6, m->second / 1e6, d->second / m->second,
                  m->second / d->second);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
