// Edge emphasis and the 5x5 box filter on a 300 dpi A4 colour page, each
// beside OpenCV's filter2D with the same 5x5 kernel and repeated edges
// (single-threaded). Prints the ratio of the mean times, ours / OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/a4_colour_page.h"
#include "bench/ratio_reporter.h"
#include "border/zelip/zelip_exports.h"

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

void Ours_EdgeFuncEx2(benchmark::State& state) {
  Page dst;
  tagEDGEINFO2 info{};
  std::copy(kEdgeKernel, kEdgeKernel + 25, info.lCoef);
  info.lLevel1n = 48;
  info.lLevel1d = 128;
  info.lLevel2d = 128;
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

BENCHMARK(Ours_EdgeFuncEx2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_EdgeFilter2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours_BoxFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_BoxFilter2D)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Scan();
  std::printf("ratio ours / OpenCV (below 1.0: ours is faster)\n");
  const struct {
    const char* name;
    const char* filter;
  } pairs[] = {{"EdgeFuncEx2", "EdgeFuncEx2|EdgeFilter2D"}, {"BoxFilter", "BoxFilter"}};
  for (const auto& pair : pairs) {
    RatioReporter reporter("Ours_");
    benchmark::RunSpecifiedBenchmarks(&reporter, pair.filter);
    if (reporter.ours() > 0 && reporter.peer() > 0) {
      std::printf("\nratio ours / OpenCV  %-16s %6.2f\n\n", pair.name, reporter.ours() / reporter.peer());
    }
  }
  return 0;
}
