// Text-direction recognition of 300 dpi A4 text pages (Japanese and English,
// each in its four quarter turns) through the entry point the driver core
// binds (OcrRecognizeDirection) and the English one, beside Tesseract's
// orientation and script detection (OSD, single-threaded) on the same 1-bit
// pages. CPU time of all threads of the process is measured; printed at the
// end: per recogniser min / median / max milliseconds per page, the answers,
// and the ratio of our median to Tesseract's.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/text_page_composer.h"
#include "tqd/direction/ocr_direction.h"

namespace {

constexpr int kWidth = 2496, kHeight = 3520;  // A4 at 300 dpi, sides multiples of 32
constexpr int kLines = 56;

struct BenchPage {
  std::string name;
  int turns;  // the text stands turned this many quarter turns clockwise
  TestPage page;
  std::vector<unsigned char> white_ones;  // the same page with 1 = white, for Tesseract
};

std::vector<BenchPage>& pages() {
  static std::vector<BenchPage> list = [] {
    std::vector<BenchPage> out;
    for (auto script : {text_page::Script::japanese, text_page::Script::english}) {
      const TestPage upright = text_page::compose(script, kWidth, kHeight, kLines);
      for (int turns = 0; turns < 4; ++turns) {
        BenchPage p{script == text_page::Script::japanese ? "japanese" : "english", turns,
                    upright.turned_clockwise(turns), {}};
        p.white_ones = p.page.bits;
        for (unsigned char& b : p.white_ones) b = static_cast<unsigned char>(~b);
        out.push_back(std::move(p));
      }
    }
    return out;
  }();
  return list;
}

std::map<std::string, std::string>& answers() {
  static std::map<std::string, std::string> a;
  return a;
}

void Ours(benchmark::State& state, OcrRecognizeDirectionFunc entry, const char* label) {
  BenchPage& p = pages()[static_cast<size_t>(state.range(0))];
  OCR_ImageInfo image = p.page.image();
  uint32_t direction = 0;
  uint32_t result = 0;
  for (auto _ : state) {
    result = entry(&image, &direction);
    benchmark::DoNotOptimize(direction);
  }
  answers()[std::string(label) + " " + p.name + " " + std::to_string(p.turns * 90)] =
      result == 0 ? std::to_string(direction) : "code " + std::to_string(result);
}

void Ours_Japanese(benchmark::State& state) { Ours(state, OcrRecognizeDirection, "ours(J)"); }
void Ours_English(benchmark::State& state) { Ours(state, OcrRecognizeDirection_E, "ours(E)"); }

void Tesseract_OSD(benchmark::State& state) {
  BenchPage& p = pages()[static_cast<size_t>(state.range(0))];
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
    state.SkipWithError("Tesseract's osd data is missing");
    return;
  }
  api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
  int degrees = -1;
  for (auto _ : state) {
    api.SetImage(p.white_ones.data(), p.page.width, p.page.height, 0, p.page.stride);
    api.SetSourceResolution(300);
    float orientation_confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    if (!api.DetectOrientationScript(&degrees, &orientation_confidence, &script, &script_confidence))
      degrees = -1;
    benchmark::DoNotOptimize(degrees);
  }
  // Tesseract names the page's clockwise turn, as the answers above do.
  answers()["tesseract " + p.name + " " + std::to_string(p.turns * 90)] =
      degrees < 0 ? "none" : std::to_string(degrees);
  api.End();
}

// Keeps each run's CPU time per iteration by recogniser.
class CpuReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      times[name.substr(0, name.find('/'))].push_back(run.cpu_accumulated_time /
                                                      static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMP_THREAD_LIMIT", "1", 1);  // Tesseract on one thread
  const int n = static_cast<int>(pages().size());
  benchmark::RegisterBenchmark("Ours_Japanese", Ours_Japanese)->DenseRange(0, n - 1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Ours_English", Ours_English)->DenseRange(0, n - 1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Tesseract_OSD", Tesseract_OSD)->DenseRange(0, n - 1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  CpuReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nanswers (degrees the text stands turned clockwise):\n");
  for (const auto& [key, value] : answers()) std::printf("  %-28s %s\n", key.c_str(), value.c_str());
  std::printf("\nCPU ms per page over %d pages:\n", n);
  for (const auto& [name, t] : reporter.times) {
    if (t.empty()) continue;
    std::printf("  %-14s min %8.1f  median %8.1f  max %8.1f\n", name.c_str(),
                1000 * *std::min_element(t.begin(), t.end()), 1000 * median(t),
                1000 * *std::max_element(t.begin(), t.end()));
  }
  const auto peer = reporter.times.find("Tesseract_OSD");
  if (peer != reporter.times.end() && !peer->second.empty())
    for (const char* ours : {"Ours_Japanese", "Ours_English"}) {
      const auto it = reporter.times.find(ours);
      if (it != reporter.times.end() && !it->second.empty())
        std::printf("  %s / Tesseract_OSD (median CPU): %.3f\n", ours,
                    median(it->second) / median(peer->second));
    }
  benchmark::Shutdown();
  return 0;
}
