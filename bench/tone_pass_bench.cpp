// The tone-table pass of a 300 dpi A4 colour page (every byte through a
// 256-entry table, in place) beside OpenCV's cv::LUT on the same page
// (single-threaded), and the plain byte loop it replaced. Prints the ratios
// of the mean times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "src_ip/zelsdk_tone_pass.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kChannels = 3;

// A document-like page: mostly paper, some darker strokes and photographs.
std::vector<unsigned char> page_bytes() {
  std::vector<unsigned char> page(static_cast<std::size_t>(kWidth) * kHeight * kChannels);
  unsigned state = 12345;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // The unsigned product wraps, so the fixed seed gives the same page in every run; the noise is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after short
    // periods.
    state = state * 1103515245u + 12345u;
    const unsigned noise = (state >> 16) & 0xFF;
    // Noise 45 becomes 235 + 5 = 240 while noise 210 stays 210, so the bytes lie between 200 and
    // 255.
    page[i] = static_cast<unsigned char>(noise < 200 ? 235 + noise % 20 : noise);
  }
  return page;
}

// A brightened tone curve (no identity: the pass runs).
std::vector<unsigned char> tone_table() {
  std::vector<unsigned char> table(256);
  // Entry 0 becomes 6 and entry 255 would become 261; the cap comes before the narrowing cast,
  // which would wrap that to 5.
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<unsigned char>(std::lround(std::min(255.0, 255.0 * std::pow(i / 255.0, 0.8) + 6)));
  return table;
}

const std::vector<unsigned char>& source() {
  static const std::vector<unsigned char> bytes = page_bytes();
  return bytes;
}

template <void (*Pass)(unsigned char*, std::size_t, const unsigned char*)>
void run_pass(benchmark::State& state) {
  const std::vector<unsigned char> table = tone_table();
  // The pass writes in place, so each benchmark needs its own copy of the shared page; from the
  // second iteration on it reads its own earlier output, as the OpenCV loop does.
  std::vector<unsigned char> page = source();
  for (auto _ : state) {
    Pass(page.data(), page.size(), table.data());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

void Ours_ToneTable(benchmark::State& state) { run_pass<zelsdk_tone_pass>(state); }
void Plain_ToneTable(benchmark::State& state) { run_pass<zelsdk_tone_pass_plain>(state); }

void OpenCV_ToneTable(benchmark::State& state) {
  const std::vector<unsigned char> table = tone_table();
  const cv::Mat lut(1, 256, CV_8U, const_cast<unsigned char*>(table.data()));
  std::vector<unsigned char> bytes = source();
  cv::Mat page(kHeight, kWidth, CV_8UC3, bytes.data());
  for (auto _ : state) {
    // Input and output agree in size and type, so OpenCV keeps the borrowed buffer; the
    // single-channel table serves all three channels.
    cv::LUT(page, lut, page);
    benchmark::DoNotOptimize(page.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// UseRealTime adds "/real_time" to the reported name, the suffix that Means::of looks up.
BENCHMARK(Ours_ToneTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Plain_ToneTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_ToneTable)->Unit(benchmark::kMillisecond)->UseRealTime();

class Means : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows are left out, and the accumulated time covers all iterations, hence the
    // division; a later run of the same name replaces the earlier one.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        means_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  double of(const std::string& name) const {
    const auto it = means_.find(name + "/real_time");
    return it == means_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> means_;
};

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(0);
  benchmark::Initialize(&argc, argv);
  Means means;
  benchmark::RunSpecifiedBenchmarks(&means);
  const double peer = means.of("OpenCV_ToneTable");
  // A command-line filter can leave the OpenCV benchmark out; of() then gives 0 and the ratios are
  // skipped instead of dividing by zero.
  if (peer > 0) {
    std::printf("\nratio / OpenCV cv::LUT (below 1.0: faster)\n");
    std::printf("  %-22s %6.2f\n", "tone pass", means.of("Ours_ToneTable") / peer);
    std::printf("  %-22s %6.2f\n", "plain byte loop", means.of("Plain_ToneTable") / peer);
  }
  return 0;
}
