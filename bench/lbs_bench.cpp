// The layout analyser's input stage on a 300 dpi A4 text-like page: reduction
// to 75 dpi and component detection, beside OpenCV (single-threaded) reducing
// the same page by area and labelling its 8-connected components. Prints the
// ratio analyser / OpenCV.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "tqd/layout/lbs_records.h"

namespace {

// Draws one synthetic page once and keeps it in two forms, packed bits for the analyser and one
// byte per pixel for OpenCV, so both benchmarks work on the same picture. Each benchmark fetches
// the page and sets up its buffers before its timed loop. main runs both through one reporter,
// which then supplies the two times for the ratio.
constexpr uint32_t kWidth = 2480;
constexpr uint32_t kHeight = 3508;
// Rows are padded to whole 32-bit words: 2480 pixels need 310 bytes, and (2480 + 31) / 32 * 4
// gives 312.
constexpr uint32_t kStride = (kWidth + 31) / 32 * 4;

// Lines of glyph-sized blobs with small holes, a frame and a few rules.
struct TextPage {
  TextPage() : bits(static_cast<size_t>(kStride) * kHeight, 0), gray(kHeight, kWidth, CV_8UC1, cv::Scalar(0)) {
    // The fixed seed makes every run draw the same page, so timings stay comparable.
    std::mt19937 random(3);
    // Both corners are inclusive. Bits and gray must change together, with the leftmost pixel in a
    // byte's top bit.
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool ink) {
      for (uint32_t y = y0; y <= y1; ++y) {
        for (uint32_t x = x0; x <= x1; ++x) {
          uint8_t& byte = bits[y * kStride + x / 8];
          const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
          byte = ink ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
          gray.at<uint8_t>(static_cast<int>(y), static_cast<int>(x)) = ink ? 255 : 0;
        }
      }
    };
    for (uint32_t y = 200; y + 40 < 3300; y += 60) {
      for (uint32_t x = 200; x + 30 < 2280;) {
        const uint32_t w = 14 + random() % 16;
        const uint32_t h = 24 + random() % 14;
        fill(x, y, x + w, y + h, true);
        // The smallest blob, w = 14 and h = 24, still gets a hole 7 wide and 11 high with walls of
        // at least 4 pixels, so the ring stays connected.
        if (random() % 2) fill(x + 4, y + 6, x + w - 4, y + h - 8, false);
        x += w + 6 + (random() % 8 == 0 ? 30 : 0);
      }
    }
    fill(100, 100, 2380, 110, true);
    fill(100, 3390, 2380, 3400, true);
    fill(100, 100, 110, 3400, true);
    fill(2370, 100, 2380, 3400, true);
  }
  std::vector<uint8_t> bits;
  cv::Mat gray;
};

const TextPage& Page() {
  static const TextPage page;
  return page;
}

void Analyser_ReduceAndDetect(benchmark::State& state) {
  const TextPage& page = Page();
  LBS_InputImage image{};
  image.bits = page.bits.data();
  image.stride = kStride;
  image.width = kWidth;
  image.height = kHeight;
  image.xdpi = image.ydpi = 300;
  image.format = LBS_FORMAT_1BIT;
  // 32 MiB held as 64-bit words, which keeps the start 8-byte aligned; LBS_init takes the size in
  // bytes.
  std::vector<uint64_t> buffer(32 * 1048576 / 8);
  for (auto _ : state) {
    LBS_Context* ctx = nullptr;
    LBS_init(&ctx, buffer.data(), buffer.size() * 8);
    if (LBS_input_binarised(ctx, &image, nullptr) != LBS_OK) state.SkipWithError("input failed");
    benchmark::DoNotOptimize(ctx->root);
  }
}

void OpenCV_AreaReduceAndLabel(benchmark::State& state) {
  cv::setNumThreads(1);
  const TextPage& page = Page();
  cv::Mat reduced, ink, labels;
  for (auto _ : state) {
    cv::resize(page.gray, reduced, cv::Size(kWidth / 4, kHeight / 4), 0, 0, cv::INTER_AREA);
    // One ink pixel in a 4 x 4 block averages about 16, above 0, so it still counts as ink.
    cv::threshold(reduced, ink, 0, 255, cv::THRESH_BINARY);
    const int count = cv::connectedComponents(ink, labels, 8, CV_32S);
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

BENCHMARK(Analyser_ReduceAndDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCV_AreaReduceAndLabel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("Analyser");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ours() > 0 && reporter.peer() > 0)
    std::printf("\nratio analyser input stage / OpenCV reduce and label: %.2f\n",
                reporter.ours() / reporter.peer());
  benchmark::Shutdown();
  return 0;
}
