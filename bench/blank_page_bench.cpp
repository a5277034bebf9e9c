// Blank-page edge counting of a 300 dpi A4 colour side as the core's blank
// test runs it (CountEdge, method 10, levels 128, 5 mm margins), beside its
// floor, libjpeg-turbo decoding the same side (quality 75) on one thread,
// and beside its plain twin (every 8 x 8 block's statistics taken at every
// block, the byte-wise transition count). CPU time of the process (all
// threads). The target: blank-page skipping adds at most 30 % to the plain
// colour path, that is at most 0.45 x the floor once the colour path is at
// its own target of 1.5 x the floor.
// Prints, per round, ours / floor, plain twin / floor and ours / plain twin,
// then their minimum, median and maximum (VKT_BENCH_ROUNDS rounds, default 5).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/a4_colour_page.h"
#include "bench/jpeg_decode.h"
#include "zelip/src/analysis/count_edge.h"
#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/color/to_gray.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kWidth = A4ColourPage::kWidth, kHeight = A4ColourPage::kHeight;
constexpr int64_t kMargin = static_cast<int64_t>(300 * 5 / 25.4);

// Paper with sensor noise, lines of glyph-like strokes and a few specks.
A4ColourPage& Page() {
  static A4ColourPage page = [] {
    A4ColourPage p;
    uint32_t x = 99;
    for (int64_t y = 0; y < kHeight; ++y) {
      uint8_t* line = p.pixels.data() + y * p.info.lSync;
      const bool text = y > 300 && y < 3200 && y % 60 > 35 && y % 60 < 55;
      for (int64_t px = 0; px < kWidth; ++px) {
        x = x * 1103515245u + 12345u;
        const bool ink = text && px > 290 && px < 2190 && (px / 7) % 3 != 0 && (px / 300) % 5 != 4;
        const uint8_t v = ink ? static_cast<uint8_t>(30 + ((x >> 16) & 15)) : static_cast<uint8_t>(238 + ((x >> 16) & 7));
        line[3 * px] = line[3 * px + 1] = line[3 * px + 2] = v;
      }
    }
    return p;
  }();
  return page;
}

tagCOUNT_EDGE_INFO Record() {
  tagCOUNT_EDGE_INFO info{};
  info.dwSize = sizeof info;
  info.dwMethod = 10;
  info.dwLevel1 = info.dwLevel2 = 128;
  info.lLeft = info.lTop = kMargin;
  info.lRight = kWidth - kMargin;
  info.lBottom = kHeight - kMargin;
  return info;
}

std::vector<uint8_t>& Jpeg() {
  static std::vector<uint8_t> stream = [] {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = Page().pixels.data() + c.next_scanline * Page().info.lSync;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
  }();
  return stream;
}

void Ours_CountEdge(benchmark::State& state) {
  for (auto _ : state) {
    tagCOUNT_EDGE_INFO info = Record();
    if (CountEdge(&Page().info, &info) != 0) state.SkipWithError("CountEdge failed");
    benchmark::DoNotOptimize(info.dwCountX);
  }
}

// The same counts the plain way: each plane extracted, every block's
// statistics taken on its own, transitions counted byte by byte.
void Plain_CountEdge(benchmark::State& state) {
  const int64_t stride = (kWidth + 3) / 4 * 4, bits_stride = (kWidth + 31) / 32 * 4;
  std::vector<uint8_t> plane(static_cast<size_t>(stride * kHeight)), bits(static_cast<size_t>(bits_stride * kHeight));
  const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(128, 128);
  for (auto _ : state) {
    tagZELIMAGEINFO gray = Page().info;
    gray.lpImage = plane.data();
    gray.lSync = stride;
    gray.tImageSize = plane.size();
    gray.lSpp = 1;
    uint32_t sum = 0;
    for (int k : {0, 2, 1}) {
      CExtractRGBElementFromColor extractor;
      extractor.Rect(&gray, &Page().info, k);
      std::fill(bits.begin(), bits.end(), 0);
      ExtractEdge::IpDetectEdgeInfo(bits.data(), bits_stride, plane.data(), stride, kWidth, kHeight, params);
      const EdgeCounts c = CountTransitionsPlain(bits.data(), bits_stride, kWidth, kHeight, kMargin, kMargin,
                                                 kWidth - kMargin, kHeight - kMargin);
      sum += c.horizontal + c.vertical;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void Floor_JpegDecode(benchmark::State& state) {
  std::vector<uint8_t> out(Page().pixels.size());
  for (auto _ : state) {
    decode_jpeg_rows(Jpeg(), out.data(), static_cast<size_t>(kWidth) * 3);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(Ours_CountEdge)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Plain_CountEdge)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Floor_JpegDecode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Mean CPU seconds per iteration of each run, by name.
class CpuReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double cpu = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.benchmark_name();
      if (name.rfind("Ours_", 0) == 0) ours = cpu;
      if (name.rfind("Plain_", 0) == 0) plain = cpu;
      if (name.rfind("Floor_", 0) == 0) floor = cpu;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ours = 0, plain = 0, floor = 0;
};

void PrintSpread(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-22s min %6.3f  median %6.3f  max %6.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Page();
  Jpeg();
  const char* rounds_text = std::getenv("VKT_BENCH_ROUNDS");
  const int rounds = rounds_text != nullptr && std::atoi(rounds_text) > 0 ? std::atoi(rounds_text) : 5;
  std::vector<double> per_floor, plain_per_floor, per_plain;
  for (int r = 0; r < rounds; ++r) {
    CpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ours <= 0 || reporter.plain <= 0 || reporter.floor <= 0) return 1;
    per_floor.push_back(reporter.ours / reporter.floor);
    plain_per_floor.push_back(reporter.plain / reporter.floor);
    per_plain.push_back(reporter.ours / reporter.plain);
  }
  std::printf("\nCPU ratios over %d rounds (300 dpi A4 colour side)\n", rounds);
  PrintSpread("CountEdge / floor", per_floor);
  PrintSpread("plain twin / floor", plain_per_floor);
  PrintSpread("CountEdge / plain twin", per_plain);
  return 0;
}
