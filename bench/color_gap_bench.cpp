// Colour fringe correction of a 300 dpi A4 colour page in page mode, beside
// OpenCV's LUT over the same page into a second page (one read and one
// write of every byte, single-threaded). Three pages: text-like dark strokes
// with a one-line colour fringe above and below each on paper of 16 levels
// of noise, the same paper without marks, and the strokes on paper shaded
// across the width with sensor noise of a few levels (paper and strokes).
// Prints the ratio of the mean times, ours / OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

#include "bench/a4_colour_page.h"
#include "bench/ratio_reporter.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kWidth = A4ColourPage::kWidth, kHeight = A4ColourPage::kHeight;

using Page = A4ColourPage;

// Paper with noise; with `strokes`, lines of text: 30-line rows of glyph-like
// dark bars 4 lines high, orange on the line above, blue on the line below.
Page MakePage(bool strokes) {
  Page p;
  uint32_t x = 12345;
  for (int64_t y = 0; y < kHeight; ++y) {
    uint8_t* line = p.pixels.data() + y * p.info.lSync;
    for (int64_t i = 0; i < kWidth * 3; ++i) {
      x = x * 1103515245u + 12345u;
      line[i] = static_cast<uint8_t>(236 + ((x >> 16) & 15));
    }
    if (!strokes) continue;
    const int64_t in_row = y % 30;
    if (in_row < 9 || in_row > 14) continue;
    for (int64_t px = 0; px < kWidth; ++px) {
      if ((px / 9) % 3 == 2 || (px / 400) % 6 == 5) continue;  // glyph gaps, margins
      uint8_t* p3 = line + 3 * px;
      if (in_row == 9) {
        p3[0] = 250, p3[1] = 170, p3[2] = 90;
      } else if (in_row == 14) {
        p3[0] = 10, p3[1] = 85, p3[2] = 170;
      } else {
        p3[0] = p3[1] = p3[2] = 20;
      }
    }
  }
  return p;
}

// Paper shaded from 236 to 250 across the width, strokes as MakePage's;
// every byte has noise of -3 .. +3 levels (most around 0).
Page MakeNoisyPage() {
  Page p;
  uint32_t x = 777;
  auto noise = [&x] {
    x = x * 1103515245u + 12345u;
    const int a = static_cast<int>((x >> 16) & 3);
    x = x * 1103515245u + 12345u;
    return a + static_cast<int>((x >> 16) & 3) - 3;
  };
  auto level = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int64_t y = 0; y < kHeight; ++y) {
    uint8_t* line = p.pixels.data() + y * p.info.lSync;
    const int64_t in_row = y % 30;
    for (int64_t px = 0; px < kWidth; ++px) {
      uint8_t* p3 = line + 3 * px;
      int colour[3];
      std::fill(colour, colour + 3, 236 + static_cast<int>(14 * px / kWidth));
      const bool inked = in_row >= 9 && in_row <= 14 && (px / 9) % 3 != 2 && (px / 400) % 6 != 5;
      if (inked && in_row == 9) {
        colour[0] = 250, colour[1] = 170, colour[2] = 90;
      } else if (inked && in_row == 14) {
        colour[0] = 10, colour[1] = 85, colour[2] = 170;
      } else if (inked) {
        colour[0] = colour[1] = colour[2] = 20;
      }
      for (int c = 0; c < 3; ++c) p3[c] = level(colour[c] + noise());
    }
  }
  return p;
}

Page& Fringed() {
  static Page page = MakePage(true);
  return page;
}

Page& Clean() {
  static Page page = MakePage(false);
  return page;
}

Page& Noisy() {
  static Page page = MakeNoisyPage();
  return page;
}

void RunOurs(benchmark::State& state, Page& source) {
  Page dst;
  for (auto _ : state) {
    COLORGAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.bPageMode = 1;
    if (ColorGapCorrect(&dst.info, &source.info, &info) != 0) state.SkipWithError("ColorGapCorrect failed");
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void RunLut(benchmark::State& state, Page& source) {
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(i) = static_cast<uint8_t>(i);
  Page dst;
  cv::Mat out = dst.mat();
  for (auto _ : state) {
    cv::LUT(source.mat(), table, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void Ours_ColorGapFringed(benchmark::State& state) { RunOurs(state, Fringed()); }
void OpenCV_LutFringed(benchmark::State& state) { RunLut(state, Fringed()); }
void Ours_ColorGapClean(benchmark::State& state) { RunOurs(state, Clean()); }
void OpenCV_LutClean(benchmark::State& state) { RunLut(state, Clean()); }
void Ours_ColorGapNoisy(benchmark::State& state) { RunOurs(state, Noisy()); }
void OpenCV_LutNoisy(benchmark::State& state) { RunLut(state, Noisy()); }

BENCHMARK(Ours_ColorGapFringed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_LutFringed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours_ColorGapClean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_LutClean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours_ColorGapNoisy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_LutNoisy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Fringed();
  Clean();
  Noisy();
  std::printf("ratio ours / OpenCV LUT (below 1.0: ours is faster)\n");
  for (const char* name : {"Fringed", "Clean", "Noisy"}) {
    RatioReporter reporter("Ours_");
    benchmark::RunSpecifiedBenchmarks(&reporter, name);
    if (reporter.ours() > 0 && reporter.peer() > 0) {
      std::printf("\nratio ours / OpenCV  ColorGap%-8s %6.2f\n\n", name, reporter.ours() / reporter.peer());
    }
  }
  return 0;
}
