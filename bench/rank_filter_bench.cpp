// 5 x 5 median of a 300 dpi A4 gray page: MedianFilter (separable, rows then
// columns) beside OpenCV's medianBlur (a full 2-D median, the nearest peer;
// one thread) in the same run. Prints the ratio of the mean times, ours /
// OpenCV.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/ratio_reporter.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kPageWidth = 2480, kPageHeight = 3508;
constexpr int kSize = 5;

struct Gray {
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};
  Gray() : pixels(static_cast<size_t>(kPageWidth * kPageHeight)) {
    info.cbSize = sizeof info;
    info.lpImage = pixels.data();
    info.lWidth = kPageWidth;
    info.lHeight = kPageHeight;
    info.lSync = kPageWidth;
    info.tImageSize = pixels.size();
    info.lBps = 8;
    info.lSpp = 1;
    info.lXResolution = info.lYResolution = 300;
  }
  cv::Mat mat() { return cv::Mat(static_cast<int>(kPageHeight), static_cast<int>(kPageWidth), CV_8UC1, pixels.data()); }
};

// Text-like strokes on paper with scanner noise.
Gray& Scan() {
  static Gray scan = [] {
    Gray page;
    uint32_t x = 2024;
    for (int64_t y = 0; y < kPageHeight; ++y) {
      for (int64_t i = 0; i < kPageWidth; ++i) {
        x = x * 1103515245u + 12345u;
        const bool stroke = (y / 7) % 5 == 0 && (i / 11) % 3 != 0;
        page.pixels[static_cast<size_t>(y * kPageWidth + i)] =
            static_cast<uint8_t>((stroke ? 60 : 235) - static_cast<int>((x >> 16) & 31));
      }
    }
    return page;
  }();
  return scan;
}

void Ours_Median5x5(benchmark::State& state) {
  Gray out;
  for (auto _ : state) {
    if (MedianFilter(&Scan().info, &out.info, kSize) != 0) state.SkipWithError("MedianFilter failed");
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

void OpenCV_Median5x5(benchmark::State& state) {
  Gray out;
  cv::Mat dst = out.mat();
  for (auto _ : state) {
    cv::medianBlur(Scan().mat(), dst, kSize);
    benchmark::DoNotOptimize(dst.data);
  }
}

BENCHMARK(Ours_Median5x5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Median5x5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("Ours_");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ours() > 0 && reporter.peer() > 0) {
    std::printf("\nratio ours / OpenCV (below 1.0: ours is faster)\n  %-28s %6.2f\n", "Median5x5",
                reporter.ours() / reporter.peer());
  }
  return 0;
}
