// Page operations of the image library on a 300 dpi A4 page, each beside
// the nearest OpenCV operation in the same run (OpenCV single-threaded).
// Prints the ratio of the mean times, ours / OpenCV, per pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi

// A pixel buffer with the image header that describes it. info.lpImage points into pixels: moving
// a Page keeps the vector's buffer and so the pointer, but a copy's header would still point at
// the original's pixels, and resizing pixels could leave it dangling.
struct Page {
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};
  Page(int64_t width, int64_t height, int64_t bits) {
    // Bytes per line without padding: a width of 2480 gives 310 at 1 bit (rounded up to whole
    // bytes), 2480 at 8 bits and 7440 at 24 bits.
    const int64_t sync = bits == 1 ? (width + 7) / 8 : width * bits / 8;
    pixels.resize(static_cast<size_t>(sync * height));
    info.cbSize = sizeof info;
    info.lpImage = pixels.data();
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    info.tImageSize = pixels.size();
    info.lBps = bits == 1 ? 1 : 8;
    info.lSpp = bits == 24 ? 3 : 1;
    info.lXResolution = info.lYResolution = 300;
  }
  // A view of the pixels without a copy, valid only while the Page lives. It assumes 8-bit
  // samples, so it must not be used on a 1-bit page.
  cv::Mat mat() { return cv::Mat(static_cast<int>(info.lHeight), static_cast<int>(info.lWidth),
                                 info.lSpp == 3 ? CV_8UC3 : CV_8UC1, pixels.data(),
                                 static_cast<size_t>(info.lSync)); }
};

// A scanned-looking page: smooth background, text-like strokes, noise.
void FillScan(Page& page) {
  uint32_t x = 12345;
  for (int64_t y = 0; y < page.info.lHeight; ++y) {
    uint8_t* line = page.pixels.data() + y * page.info.lSync;
    // i counts samples, not pixels, so a colour line has 7440 steps and a stroke can begin or end
    // inside a pixel.
    for (int64_t i = 0; i < page.info.lWidth * page.info.lSpp; ++i) {
      x = x * 1103515245u + 12345u;
      // Strokes cover the first 7 of every 35 lines and, there, 22 of every 33 samples. At y = 3,
      // i = 12 the tests give 0 and 1, so the sample is 235 - 180 = 55 plus noise of 0 to 15;
      // elsewhere it is 235 to 250.
      const int stroke = ((y / 7) % 5 == 0 && (i / 11) % 3 != 0) ? 180 : 0;
      line[i] = static_cast<uint8_t>(std::max(0, 235 - stroke + static_cast<int>((x >> 16) & 15)));
    }
  }
}

// The first call builds the page and later calls return the same one. The benchmarks share it as
// their source, so writing to it would change the input of those that run later.
Page& Gray() {
  static Page page = [] {
    Page p(kWidth, kHeight, 8);
    FillScan(p);
    return p;
  }();
  return page;
}

Page& Colour() {
  static Page page = [] {
    Page p(kWidth, kHeight, 24);
    FillScan(p);
    return p;
  }();
  return page;
}

void Ours_BinariseSimple(benchmark::State& state) {
  Page dst(kWidth, kHeight, 1);
  for (auto _ : state) {
    // The struct is set up and its handle released in each iteration, so both belong to the
    // measured time.
    tagBINFUNCINFO info{32, 0, 128, 128, 0, 0, nullptr};
    BinalizeRectEx(&dst.info, &Gray().info, &info);
    ReleaseBinalizeHandle(&info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_BinariseSimple(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    // The comparison is strictly greater, so 127 sends samples of 128 and above to 0 and the rest
    // to 255. The result keeps one byte per pixel, while our destination has one bit.
    cv::threshold(Gray().mat(), dst, 127, 255, cv::THRESH_BINARY_INV);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_ActiveThreshold(benchmark::State& state) {
  Page dst(kWidth, kHeight, 1);
  for (auto _ : state) {
    // Value initialisation leaves ptCorners[0] at the origin; the three corners set below complete
    // the full page, with kWidth and kHeight themselves as the far limits.
    tagBINFUNC_ITHRESHOLD_INFO info{};
    info.dwSize = 120;
    info.lSliceLevel = info.lContrastLevel = 128;
    info.lUpperLimit = 255;
    info.ptCorners[1] = {kWidth, 0};
    info.ptCorners[2] = {0, kHeight};
    info.ptCorners[3] = {kWidth, kHeight};
    Binalize_iThreshold(&dst.info, &Gray().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_ActiveThreshold(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    // Each pixel is compared with the mean of its 31 x 31 neighbourhood less 10; the block size
    // must be odd. Around a mean of 242 the limit is 232, so background of 235 or more becomes 0.
    cv::adaptiveThreshold(Gray().mat(), dst, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31, 10);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_BinariseErrorDiffusion(benchmark::State& state) {
  Page dst(kWidth, kHeight, 1);
  for (auto _ : state) {
    // Differs from the struct of Ours_BinariseSimple only in the second field, 1 instead of 0.
    tagBINFUNCINFO info{32, 1, 128, 128, 0, 0, nullptr};
    BinalizeRectEx(&dst.info, &Gray().info, &info);
    ReleaseBinalizeHandle(&info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

// OpenCV has no error diffusion: its threshold is the nearest operation.
void OpenCV_BinariseErrorDiffusion(benchmark::State& state) { OpenCV_BinariseSimple(state); }

void OursResize(benchmark::State& state, int64_t dpi, Page& src) {
  // Multiplying before dividing matters in integers, as 200 / 300 alone would be 0. At 200 dpi the
  // page is 1653 x 2338, the fractions dropped; OpenCVResize computes its size the same way, so
  // both produce equally many pixels.
  Page dst(kWidth * dpi / 300, kHeight * dpi / 300, src.info.lBps * src.info.lSpp);
  for (auto _ : state) {
    tagRESOLUTIONCONVERTINFO info{8, 0};
    ResolutionConvert(&dst.info, &src.info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCVResize(benchmark::State& state, int64_t dpi, Page& src) {
  cv::Mat dst;
  const cv::Size size(static_cast<int>(kWidth * dpi / 300), static_cast<int>(kHeight * dpi / 300));
  for (auto _ : state) {
    cv::resize(src.mat(), dst, size, 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_Resize300to200(benchmark::State& s) { OursResize(s, 200, Gray()); }
void OpenCV_Resize300to200(benchmark::State& s) { OpenCVResize(s, 200, Gray()); }
void Ours_Resize300to150(benchmark::State& s) { OursResize(s, 150, Gray()); }
void OpenCV_Resize300to150(benchmark::State& s) { OpenCVResize(s, 150, Gray()); }
void Ours_Resize300to200Colour(benchmark::State& s) { OursResize(s, 200, Colour()); }
void OpenCV_Resize300to200Colour(benchmark::State& s) { OpenCVResize(s, 200, Colour()); }

void Ours_RotateClockwise90(benchmark::State& state) {
  // A quarter turn swaps the sides, so the destination is 3508 wide and 2480 high.
  Page dst(kHeight, kWidth, 24);
  for (auto _ : state) {
    tagROTATECLOCKWISE90INFO info{8, 1};
    RotateClockwise90(&dst.info, &Colour().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_RotateClockwise90(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    cv::rotate(Colour().mat(), dst, cv::ROTATE_90_CLOCKWISE);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_RotateClockwise90Gray(benchmark::State& state) {
  Page dst(kHeight, kWidth, 8);
  for (auto _ : state) {
    tagROTATECLOCKWISE90INFO info{8, 1};
    RotateClockwise90(&dst.info, &Gray().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_RotateClockwise90Gray(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    cv::rotate(Gray().mat(), dst, cv::ROTATE_90_CLOCKWISE);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_ToGray(benchmark::State& state) {
  Page dst(kWidth, kHeight, 8);
  for (auto _ : state) {
    // The three weights add up to 256; as fractions of it they are about 0.30, 0.59 and 0.11,
    // close to the factors of OpenCV's gray conversion.
    tagGRAYFUNCSTRUCT info{24, 0, {77, 151, 28}, 0};
    ToGrayFunc(&dst.info, &Colour().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_ToGray(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    cv::cvtColor(Colour().mat(), dst, cv::COLOR_RGB2GRAY);
    benchmark::DoNotOptimize(dst.data);
  }
}

void Ours_RGBtoYCbCr(benchmark::State& state) {
  Page dst(kWidth, kHeight, 24);
  for (auto _ : state) {
    RGBtoYCbCr(&dst.info, &Colour().info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_RGBtoYCbCr(benchmark::State& state) {
  cv::Mat dst;
  for (auto _ : state) {
    // OpenCV stores Cr before Cb; only the times are compared, so the channel order does not
    // matter here.
    cv::cvtColor(Colour().mat(), dst, cv::COLOR_RGB2YCrCb);
    benchmark::DoNotOptimize(dst.data);
  }
}

// A 16-point 3-D colour table with trilinear interpolation; OpenCV's
// per-channel table lookup is its floor.
void Ours_CustomColorGamma(benchmark::State& state) {
  static std::vector<uint8_t> table[3];
  for (int k = 0; k < 3; ++k) {
    table[k].resize(4096);
    // The index packs three 4-bit grid positions, and plane k follows bits 4k to 4k + 3. Entry
    // 0x123 holds 255 - 17 * 3 = 204 in plane 0, 221 in plane 1 and 238 in plane 2, so the table
    // inverts each channel.
    for (int i = 0; i < 4096; ++i) table[k][static_cast<size_t>(i)] = static_cast<uint8_t>(255 - 17 * ((i >> (4 * k)) & 15));
  }
  Page dst(kWidth, kHeight, 24);
  for (auto _ : state) {
    tagCUSTOMCOLORGAMMAINFO info{};
    info.dwSize = sizeof info;
    info.lWidth = 1;
    info.lLength = 4096;
    info.pRed = table[0].data();
    info.pGreen = table[1].data();
    info.pBlue = table[2].data();
    CustomColorGamma(&dst.info, &Colour().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_CustomColorGamma(benchmark::State& state) {
  cv::Mat lut(1, 256, CV_8UC3), dst;
  // The same inversion as our table, with a separate 256-entry column for each channel.
  for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(0, i) = cv::Vec3b(255 - i, 255 - i, 255 - i);
  for (auto _ : state) {
    cv::LUT(Colour().mat(), lut, dst);
    benchmark::DoNotOptimize(dst.data);
  }
}

// Hue-sector drop-out into a copy; OpenCV's nearest is the HSV conversion
// with a hue range mask and a masked fill.
void Ours_ColorDropOut(benchmark::State& state) {
  Page dst(kWidth, kHeight, 24);
  for (auto _ : state) {
    tagDROPOUTINFO2 info{36, 50, 50, 330, 30, 1, 1, 0xFFFFFF, 0};
    CustomColorDropOut2(&dst.info, &Colour().info, &info);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}

void OpenCV_ColorDropOut(benchmark::State& state) {
  cv::Mat hsv, mask, dst;
  for (auto _ : state) {
    cv::cvtColor(Colour().mat(), hsv, cv::COLOR_RGB2HSV);
    // Hue in 8-bit HSV is stored in half degrees, so 0 to 15 means 0 to 30 degrees; both bounds
    // are inclusive.
    cv::inRange(hsv, cv::Scalar(0, 50, 50), cv::Scalar(15, 255, 255), mask);
    // The fill goes to a fresh copy, because setTo writes in place and the shared page must keep
    // its pixels.
    Colour().mat().copyTo(dst);
    dst.setTo(cv::Scalar(255, 255, 255), mask);
    benchmark::DoNotOptimize(dst.data);
  }
}

// Our operation beside OpenCV's, in the same run.
#define PAIR(name)                                                      \
  BENCHMARK(Ours_##name)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK(OpenCV_##name)->Unit(benchmark::kMillisecond)->UseRealTime()

PAIR(BinariseSimple);
PAIR(BinariseErrorDiffusion);
PAIR(ActiveThreshold);
PAIR(Resize300to200);
PAIR(Resize300to150);
PAIR(Resize300to200Colour);
PAIR(RotateClockwise90);
PAIR(RotateClockwise90Gray);
PAIR(ToGray);
PAIR(RGBtoYCbCr);
PAIR(CustomColorGamma);
PAIR(ColorDropOut);

// Collects the mean time of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        std::string name = run.benchmark_name();
        // Cuts "Ours_ToGray/real_time" down to "Ours_ToGray", so that PrintRatios can pair names
        // by prefix; a name without a slash stays whole.
        name = name.substr(0, name.find('/'));
        times_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nratio ours / OpenCV (below 1.0: ours is faster)\n");
    // The map is sorted, so the ratios appear in alphabetical order, not in the order of
    // registration.
    for (const auto& [name, ours] : times_) {
      if (name.rfind("Ours_", 0) != 0) continue;
      const std::string peer = "OpenCV_" + name.substr(5);
      const auto it = times_.find(peer);
      // A pair is left out when a filter kept its OpenCV half from running or when that time is
      // not positive, which also avoids a division by zero.
      if (it == times_.end() || it->second <= 0) continue;
      std::printf("  %-28s %6.2f\n", name.substr(5).c_str(), ours / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(0);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  return 0;
}
