// Deskew of a 300 dpi A4 colour page turned by 3 degrees: RotateImage
// beside OpenCV's warpAffine (bilinear, constant border, one thread) in the
// same run. Prints the ratio of the mean times, ours / OpenCV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/ratio_reporter.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kPageWidth = 2480, kPageHeight = 3508;  // A4 at 300 dpi
constexpr double kDegrees = 3.0;
constexpr int64_t kMargin = 40;

struct Image {
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};
  Image(int64_t width, int64_t height) : pixels(static_cast<size_t>(width * height * 3)) {
    info.cbSize = sizeof info;
    info.lpImage = pixels.data();
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = width * 3;
    info.tImageSize = pixels.size();
    info.lBps = 8;
    info.lSpp = 3;
    info.lXResolution = info.lYResolution = 300;
  }
  cv::Mat mat() {
    return cv::Mat(static_cast<int>(info.lHeight), static_cast<int>(info.lWidth), CV_8UC3, pixels.data(),
                   static_cast<size_t>(info.lSync));
  }
};

const double kA = kDegrees * M_PI / 180.0;
const double kC = std::cos(kA), kS = std::sin(kA);
const int64_t kSourceWidth = static_cast<int64_t>(kPageWidth * kC + kPageHeight * kS) + 2 * kMargin;
const int64_t kSourceHeight = static_cast<int64_t>(kPageWidth * kS + kPageHeight * kC) + 2 * kMargin;
const double kOriginX = kMargin + kPageHeight * kS, kOriginY = kMargin;

// A scanned-looking turned page: text-like strokes and noise on paper.
Image& Scan() {
  static Image scan = [] {
    Image img(kSourceWidth, kSourceHeight);
    uint32_t x = 12345;
    for (int64_t y = 0; y < kSourceHeight; ++y) {
      uint8_t* line = img.pixels.data() + y * img.info.lSync;
      for (int64_t i = 0; i < kSourceWidth; ++i) {
        const double dx = static_cast<double>(i) - kOriginX, dy = static_cast<double>(y) - kOriginY;
        const int64_t u = static_cast<int64_t>(kC * dx + kS * dy), v = static_cast<int64_t>(-kS * dx + kC * dy);
        const bool paper = u >= 0 && u < kPageWidth && v >= 0 && v < kPageHeight;
        const int stroke = paper && (v / 7) % 5 == 0 && (u / 11) % 3 != 0 ? 170 : 0;
        for (int k = 0; k < 3; ++k) {
          x = x * 1103515245u + 12345u;
          line[3 * i + k] = static_cast<uint8_t>((paper ? 235 - stroke : 245) - static_cast<int>((x >> 16) & 15));
        }
      }
    }
    return img;
  }();
  return scan;
}

tagROTATEINFO Record() {
  auto r = [](double t) { return static_cast<int64_t>(std::lround(t)); };
  tagROTATEINFO rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = sizeof rec;
  rec.leftTop[0] = r(kOriginX), rec.leftTop[1] = r(kOriginY);
  rec.rightTop[0] = r(kOriginX + kPageWidth * kC), rec.rightTop[1] = r(kOriginY + kPageWidth * kS);
  rec.leftBottom[0] = r(kOriginX - kPageHeight * kS), rec.leftBottom[1] = r(kOriginY + kPageHeight * kC);
  rec.rightBottom[0] = r(kOriginX + kPageWidth * kC - kPageHeight * kS);
  rec.rightBottom[1] = r(kOriginY + kPageWidth * kS + kPageHeight * kC);
  rec.topEdge[0] = rec.rightTop[0] - rec.leftTop[0];
  rec.topEdge[1] = rec.rightTop[1] - rec.leftTop[1];
  rec.lBitsPerPixel = 24;
  rec.lSourceWidth = static_cast<int32_t>(kSourceWidth);
  rec.lDestWidth = static_cast<int32_t>(kPageWidth);
  rec.lDestHeight = static_cast<int32_t>(kPageHeight);
  rec.bInterpolate = 1;
  rec.bWholePage = 1;
  rec.lFillMode = 2;
  rec.dwFillColor = 0xFFFFFF;
  return rec;
}

void Ours_Deskew3Degrees(benchmark::State& state) {
  Image upright(kPageWidth, kPageHeight);
  Image& scan = Scan();
  for (auto _ : state) {
    tagROTATEINFO rec = Record();
    if (RotateImage(&scan.info, &upright.info, &rec) != 0) state.SkipWithError("RotateImage failed");
    benchmark::DoNotOptimize(upright.pixels.data());
  }
}

void OpenCV_Deskew3Degrees(benchmark::State& state) {
  Image upright(kPageWidth, kPageHeight);
  Image& scan = Scan();
  // Destination (i, j) from source left-top + i u + j v, as ours.
  const tagROTATEINFO rec = Record();
  const double dx = static_cast<double>(rec.rightTop[0] - rec.leftTop[0]);
  const double dy = static_cast<double>(rec.rightTop[1] - rec.leftTop[1]);
  const double length = std::hypot(dx, dy), ux = dx / length, uy = dy / length;
  const cv::Matx23d to_source(ux, -uy, static_cast<double>(rec.leftTop[0]), uy, ux,
                              static_cast<double>(rec.leftTop[1]));
  cv::Mat out = upright.mat();
  for (auto _ : state) {
    cv::warpAffine(scan.mat(), out, to_source, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    benchmark::DoNotOptimize(out.data);
  }
}

BENCHMARK(Ours_Deskew3Degrees)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_Deskew3Degrees)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("Ours_");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ours() > 0 && reporter.peer() > 0) {
    std::printf("\nratio ours / OpenCV (below 1.0: ours is faster)\n  %-28s %6.2f\n", "Deskew3Degrees",
                reporter.ours() / reporter.peer());
  }
  return 0;
}
