// Single-side page detection on a 300 dpi A4 colour page, beside the time
// libjpeg-turbo takes to decode that page's JPEG, in the same run. Prints
// the ratio detection / decode (well below 1.0 is the aim).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/jpeg_decode.h"
#include "bench/ratio_reporter.h"
#include "support/skewed_page.h"
#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/imgset/imgset.h"

namespace {

// A4 with a 3 degree turned sheet, shadow at the bottom end.
const DrawnSheet& Sheet() {
  // Drawn on the first call and kept until exit, so both benchmarks work on the same pixels and
  // the references handed out stay valid.
  static const DrawnSheet sheet = [] {
    SheetSpec wanted;
    wanted.degrees = 3;
    wanted.width_mm = 200;
    wanted.height_mm = 280;
    wanted.margin_mm = 3;
    wanted.bits = 24;
    return DrawSheet(wanted);
  }();
  return sheet;
}

const std::vector<unsigned char>& Jpeg() {
  static const std::vector<unsigned char> bytes = [] {
    const tagZELIMAGEINFO& info = Sheet().image->info;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0, libjpeg allocates the output itself and grows it as needed. The
    // buffer belongs to the caller, so it outlives jpeg_destroy_compress and has to be freed here.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(info.lWidth);
    c.image_height = static_cast<JDIMENSION>(info.lHeight);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // Rows are lSync bytes apart, which may be more than three bytes per pixel.
      // jpeg_write_scanlines advances next_scanline, which ends the loop.
      JSAMPROW row = info.lpImage + c.next_scanline * info.lSync;
      jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the last bytes and sets the final size; out and size may be copied only after this.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> v(out, out + size);
    free(out);
    return v;
  }();
  return bytes;
}

void Detect(benchmark::State& state) {
  const tagZELIMAGEINFO& info = Sheet().image->info;
  CImg::tagIMGSET view;
  // Converted once, outside the timed loop, while building the engine and filling its option and
  // result records count towards the detection time.
  Convert_ZELIMAGEINFOtoIMGSET(&info, view);
  for (auto _ : state) {
    CDetectSize3 engine;
    CDetectSize3::tagOPTION option{};
    option.size = sizeof option;
    option.check1 = option.check2 = {-1, -1};
    option.page_length = info.lHeight - 236;
    option.length_tolerance = option.top_margin = 118;
    option.threshold0 = 10;
    option.threshold1 = 50;
    option.corner_margin = option.line_gap = option.longest_shadow = option.darkness = -1;
    CDetectSize3::tagDETECTSIZEINFO result{};
    result.size = sizeof result;
    engine.result(view, result, option);
    benchmark::DoNotOptimize(result.slant);
  }
}

void DecodeJpeg(benchmark::State& state) {
  // Fetched before the loop so that drawing and encoding the page on first use stay out of the
  // decode time.
  const std::vector<unsigned char>& bytes = Jpeg();
  const tagZELIMAGEINFO& info = Sheet().image->info;
  std::vector<unsigned char> pixels(static_cast<size_t>(info.lSync * info.lHeight));
  for (auto _ : state) {
    decode_jpeg_rows(bytes, pixels.data(), static_cast<size_t>(info.lSync));
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(Detect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The text has to follow the name of the detection benchmark, as ours() is printed as its time
  // and peer() as the decoder's.
  RatioReporter reporter("Detect");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark filter can leave one side without a time; no ratio is printed then, which also
  // avoids dividing by zero. Times of 10 and 40 ms would print 0.25.
  if (reporter.ours() > 0 && reporter.peer() > 0) {
    std::printf("\nratio detection / JPEG decode: %.2f\n", reporter.ours() / reporter.peer());
  }
  return 0;
}
