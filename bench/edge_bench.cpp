// Edge emphasis and the 5x5 box filter on a 300 dpi A4 colour page, each
// beside OpenCV's filter2D with the same kernel and repeated edges
// (single-threaded); and the product's level-3 colour emphasis on a
// document page beside filter2D with its 3 x 3 kernel, in several rounds;
// and the binding's two forms of that emphasis on the page in place, bands
// of the page (zelsdk_bands.h) beside the whole-page copy the library used
// to read, in several rounds (EDGE_BENCH_SWEEP=1: bands of several heights
// and halos). Prints the ratios of the mean CPU times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include <sys/resource.h>

#include "bench/a4_colour_page.h"
#include "bench/ratio_reporter.h"
#include "border/zelip/zelip_exports.h"
#include "src_ip/zelsdk_bands.h"

namespace {

constexpr int64_t kWidth = A4ColourPage::kWidth, kHeight = A4ColourPage::kHeight;

// The product's edge kernel (8-neighbour high pass in the 5x5 field) and
// its blur (25 weights summing to 4096).
const int64_t kEdgeKernel[25] = {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 8, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0};

using Page = A4ColourPage;

// A scanned-looking page: paper with noise and text-like strokes.
Page& Scan() {
  static Page page = [] {
    Page p;
    uint32_t x = 12345;
    for (int64_t y = 0; y < kHeight; ++y) {
      uint8_t* line = p.pixels.data() + y * p.info.lSync;
      for (int64_t i = 0; i < kWidth * 3; ++i) {
        x = x * 1103515245u + 12345u;
        const int stroke = ((y / 7) % 5 == 0 && (i / 33) % 3 != 0) ? 180 : 0;
        line[i] = static_cast<uint8_t>(std::max(0, 235 - stroke + static_cast<int>((x >> 16) & 15)));
      }
    }
    return p;
  }();
  return page;
}

// The product ini's level-3 colour record: 8 at the centre, -1 around it
// in the 5x5 field, gain 48/128 above threshold 0, no second gain.
tagEDGEINFO2 Level3Record() {
  tagEDGEINFO2 info{};
  std::copy(kEdgeKernel, kEdgeKernel + 25, info.lCoef);
  info.lThreshold1 = 0;
  info.lLevel1n = 48;
  info.lLevel1d = 128;
  info.lThreshold2 = 0;
  info.lLevel2n = 0;
  info.lLevel2d = 128;
  return info;
}

void Ours_EdgeFuncEx2(benchmark::State& state) {
  Page dst;
  tagEDGEINFO2 info = Level3Record();
  for (auto _ : state) {
    EdgeFuncEx2(&dst.info, &Scan().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_EdgeFilter2D(benchmark::State& state) {
  cv::Mat kernel(5, 5, CV_32F);
  for (int i = 0; i < 25; ++i) kernel.at<float>(i / 5, i % 5) = static_cast<float>(kEdgeKernel[i]) * 48.0f / 128.0f;
  kernel.at<float>(2, 2) += 1.0f;  // the sample plus its gained response
  cv::Mat dst;
  for (auto _ : state) {
    cv::filter2D(Scan().mat(), dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
}

// A document page: white paper with a little noise, black text strokes in
// lines, a blue heading, a red stamp and a pale yellow marker band.
Page& Document() {
  static Page page = [] {
    Page p;
    uint32_t x = 777;
    for (int64_t y = 0; y < kHeight; ++y) {
      uint8_t* line = p.pixels.data() + y * p.info.lSync;
      const bool text_line = y > 300 && y < 3300 && (y % 50) < 28;
      const bool heading = y > 150 && y < 230;
      const bool marker = y > 1200 && y < 1240;
      for (int64_t i = 0; i < kWidth; ++i) {
        x = x * 1103515245u + 12345u;
        const int noise = static_cast<int>((x >> 16) & 7);
        int rgb[3] = {246, 244, 240};
        if (marker && i > 250 && i < 1900) rgb[0] = 250, rgb[1] = 238, rgb[2] = 150;
        const int64_t glyph = (i / 23) % 9, in_glyph = i % 23, row = y % 50;
        const bool stroke = text_line && i > 250 && i < 2230 && glyph != 8 &&
                            (in_glyph < 3 || row < 3 || (in_glyph + row + glyph) % 17 < 3);
        if (stroke) rgb[0] = rgb[1] = rgb[2] = 20;
        if (heading && i > 250 && i < 1400 && (i / 31) % 4 != 3 && ((i % 31) < 5 || (y % 20) < 5))
          rgb[0] = 30, rgb[1] = 60, rgb[2] = 170;
        const int64_t dx = i - 1900, dy = y - 2900;
        const int64_t r2 = dx * dx + dy * dy;
        if (r2 > 150 * 150 && r2 < 165 * 165) rgb[0] = 200, rgb[1] = 40, rgb[2] = 40;
        for (int c = 0; c < 3; ++c) line[3 * i + c] = static_cast<uint8_t>(std::min(255, rgb[c] + noise));
      }
    }
    return p;
  }();
  return page;
}

void Ours_Level3Emphasis(benchmark::State& state) {
  Page dst;
  tagEDGEINFO2 info = Level3Record();
  for (auto _ : state) {
    EdgeFuncEx2(&dst.info, &Document().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

// The same 3 x 3 kernel as one linear filter: the sample plus 48/128 of
// its response.
void OpenCV_Level3Filter2D(benchmark::State& state) {
  cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-48.0f / 128.0f));
  kernel.at<float>(1, 1) = 1.0f + 8.0f * 48.0f / 128.0f;
  cv::Mat dst;
  for (auto _ : state) {
    cv::filter2D(Document().mat(), dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
}

long Level3Edge(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, void* record) {
  return EdgeFuncEx2(dst, src, static_cast<tagEDGEINFO2*>(record));
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The document page to filter in place, as the binding does.
Page& Working() {
  static Page page;
  std::memcpy(page.pixels.data(), Document().pixels.data(), page.pixels.size());
  return page;
}

// The whole-page form: the page copied into a kept buffer (the working
// copy came from the stage's pool), the library reading the copy.
void WholeCopy_Level3InPlace(benchmark::State& state) {
  Page& page = Working();
  static Page copy;
  tagEDGEINFO2 info = Level3Record();
  const long faults = MinorFaults();
  for (auto _ : state) {
    std::memcpy(copy.pixels.data(), page.pixels.data(), page.pixels.size());
    Level3Edge(&page.info, &copy.info, &info);
    benchmark::DoNotOptimize(page.pixels.data());
  }
  state.counters["faults_per_page"] = benchmark::Counter(static_cast<double>(MinorFaults() - faults) /
                                                         static_cast<double>(state.iterations()));
}

// The band form with bands of `lines` output lines and a halo of `reach`
// lines (the product's kernel reaches 1); the page's minor faults per page
// show whether the band buffers map memory afresh.
void BandsOf(benchmark::State& state, long lines, long reach) {
  Page& page = Working();
  tagEDGEINFO2 info = Level3Record();
  const long faults = MinorFaults();
  for (auto _ : state) {
    zelsdk_filter_in_bands(page.info, Level3Edge, &info, reach, lines);
    benchmark::DoNotOptimize(page.pixels.data());
  }
  state.counters["faults_per_page"] = benchmark::Counter(static_cast<double>(MinorFaults() - faults) /
                                                         static_cast<double>(state.iterations()));
  state.counters["band_lines"] = static_cast<double>(lines);
}

void Ours_Level3InBands(benchmark::State& state) { BandsOf(state, zelsdk_band_lines(kWidth * 3), 1); }

// Band heights and halos: range(0) lines, range(1) halo.
void Sweep_Level3InBands(benchmark::State& state) {
  BandsOf(state, static_cast<long>(state.range(0)), static_cast<long>(state.range(1)));
}

void Ours_BoxFilter(benchmark::State& state) {
  Page dst;
  std::vector<int64_t> weights(25, 164);
  weights[24] = 160;
  int64_t* sets[1] = {weights.data()};
  tagBOXFILTERINFO info{ZELIP_BOXFILTERINFO_SIZE, 0, 1, 1, 25, sets};
  for (auto _ : state) {
    BoxFilter(&dst.info, &Scan().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_BoxFilter2D(benchmark::State& state) {
  cv::Mat kernel(5, 5, CV_32F, cv::Scalar(164.0f / 4096.0f));
  kernel.at<float>(4, 4) = 160.0f / 4096.0f;
  cv::Mat dst;
  for (auto _ : state) {
    cv::filter2D(Scan().mat(), dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
}

BENCHMARK(Ours_EdgeFuncEx2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(OpenCV_EdgeFilter2D)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Ours_Level3Emphasis)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(OpenCV_Level3Filter2D)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Ours_Level3InBands)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(WholeCopy_Level3InPlace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Sweep_Level3InBands)
    ->ArgsProduct({{4, 8, 13, 16, 24, 32, 64, 128}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(Ours_BoxFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(OpenCV_BoxFilter2D)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The ratio of one pair's run, 0 when either did not run.
double PairRatio(const char* filter) {
  RatioReporter reporter("Ours_");
  benchmark::RunSpecifiedBenchmarks(&reporter, filter);
  return reporter.ours_cpu() > 0 && reporter.peer_cpu() > 0 ? reporter.ours_cpu() / reporter.peer_cpu() : 0;
}

}  // namespace

// EDGE_BENCH_ROUNDS (default 5) rounds of the level-3 pair.
int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Scan();
  Document();
  std::printf("ratio ours / OpenCV of CPU time (below 1.0: ours is faster)\n");
  const struct {
    const char* name;
    const char* filter;
  } pairs[] = {{"EdgeFuncEx2", "EdgeFuncEx2|EdgeFilter2D"}, {"BoxFilter", "BoxFilter"}};
  for (const auto& pair : pairs) {
    const double ratio = PairRatio(pair.filter);
    if (ratio > 0) std::printf("\nratio ours / OpenCV  %-16s %6.2f\n\n", pair.name, ratio);
  }
  const char* rounds_text = std::getenv("EDGE_BENCH_ROUNDS");
  const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 5);
  const struct {
    const char* label;
    const char* filter;
  } rounds_of[] = {{"ours / OpenCV  Level3 colour", "Level3Emphasis|Level3Filter2D"},
                   {"bands / whole-page copy  Level3 colour in place", "Level3InPlace|Ours_Level3InBands"}};
  for (const auto& pair : rounds_of) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      const double ratio = PairRatio(pair.filter);
      if (ratio > 0) ratios.push_back(ratio);
    }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nratio %s, %zu rounds: min %5.2f  median %5.2f  max %5.2f\n", pair.label, ratios.size(),
                ratios.front(), ratios[ratios.size() / 2], ratios.back());
  }
  const char* sweep = std::getenv("EDGE_BENCH_SWEEP");
  if (sweep && std::atoi(sweep) != 0) {
    RatioReporter reporter("Ours_");
    benchmark::RunSpecifiedBenchmarks(&reporter, "Sweep_|Level3InPlace");
  }
  return 0;
}
