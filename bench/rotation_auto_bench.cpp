// CPU of rotation "Auto"'s direction step (zelsdk_detect_orientation_ex:
// the faint-page levels, the binarisations and the text-direction library's
// queries, the libraries opened and closed as in the product) on the gray
// pages the step meets in a scan: the rotation page set scanned through the
// emulator with rotation "0" (bench/rotation_auto_set.sh with ROTATION=0
// writes them, NNN.pnm beside a copy of pages.txt), beside Tesseract's
// orientation detection (OSD, one thread) on the same gray pages at 300 dpi
// (its data loaded and the pages made its images before the runs).
//
//   ROTATION_SET_DIR=DIR rotation_auto_bench
//
// Each side runs over the whole set three times, measured as CPU time of
// all threads of the process. Printed at the end: per page the least CPU
// milliseconds of each side and its answer against the page's turn, the
// counts of right, wrong and undecided pages, both sides' CPU a page and
// the ratio ours / Tesseract.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "src/base/global_apis.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelsdk_rotate.h"

namespace {

struct SetPage {
  std::string name;
  long turns = 0;  // -1: no text
  long width = 0, height = 0;
  std::vector<unsigned char> pixels;
  double least_ms = 1e9, peer_least_ms = 1e9;
  std::string answer, peer_answer;
};

bool read_pgm(const std::string& path, SetPage& page) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P5") return false;
  long fields[3] = {};
  for (long& f : fields) {
    while (in.peek() == '#' || std::isspace(in.peek())) {
      if (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
      } else {
        in.get();
      }
    }
    in >> f;
  }
  in.get();
  page.width = fields[0];
  page.height = fields[1];
  page.pixels.resize(static_cast<size_t>(page.width * page.height));
  in.read(reinterpret_cast<char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
  return static_cast<bool>(in);
}

std::vector<SetPage>& pages() {
  static std::vector<SetPage> list = [] {
    std::vector<SetPage> out;
    const char* dir = std::getenv("ROTATION_SET_DIR");
    if (!dir) return out;
    std::ifstream index(std::string(dir) + "/pages.txt");
    for (std::string line; std::getline(index, line);) {
      std::istringstream fields(line);
      SetPage page;
      std::string turn;
      fields >> page.name >> turn;
      page.turns = turn == "none" ? -1 : std::atol(turn.c_str());
      if (read_pgm(std::string(dir) + "/" + page.name.substr(0, 3) + ".pnm", page)) out.push_back(std::move(page));
    }
    return out;
  }();
  return list;
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A direction (degrees the text stands turned clockwise) or -1 against the
// page's turn; a sheet without text (turn -1) is right when left unturned.
std::string judge(long turns, long direction) {
  if (turns < 0) return direction <= 0 ? "right" : "wrong";
  return direction < 0 ? "undecided" : direction == turns ? "right" : "wrong";
}

void Ours_DirectionStep(benchmark::State& state) {
  std::vector<CVSKVDSDKImage*> images;
  for (const SetPage& p : pages()) {
    CVSKVDSDKImage* page = create_vskvdsdk_image();
    page->width(p.width);
    page->spp(1);
    page->bps(8);
    page->sync(p.width);
    page->xdpi(300);
    page->ydpi(300);
    page->size(p.width * p.height);
    page->height(p.height);
    std::memcpy(page->img(), p.pixels.data(), p.pixels.size());
    images.push_back(page);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < images.size(); ++i) {
      SetPage& p = pages()[i];
      long direction = -1;
      const double start = process_cpu_ms();
      const long result = zelsdk_detect_orientation_ex(images[i], &direction);
      p.least_ms = std::min(p.least_ms, process_cpu_ms() - start);
      p.answer = judge(p.turns, result != 0 ? -1 : direction);
    }
  }
  for (CVSKVDSDKImage* page : images) page->Release();
}

void Tesseract_OSD(benchmark::State& state) {
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
    state.SkipWithError("Tesseract's osd data is missing");
    return;
  }
  api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
  // The pages as Tesseract's images, their resolution set (its line finding
  // reads it from the image).
  std::vector<Pix*> images;
  for (const SetPage& p : pages()) {
    Pix* image = pixCreate(static_cast<int>(p.width), static_cast<int>(p.height), 8);
    pixSetResolution(image, 300, 300);
    for (long y = 0; y < p.height; ++y) {
      l_uint32* line = pixGetData(image) + y * pixGetWpl(image);
      const unsigned char* from = &p.pixels[static_cast<size_t>(y * p.width)];
      for (long x = 0; x < p.width; ++x) SET_DATA_BYTE(line, x, from[x]);
    }
    images.push_back(image);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < images.size(); ++i) {
      SetPage& p = pages()[i];
      const double start = process_cpu_ms();
      api.SetImage(images[i]);
      int degrees = -1;
      float orientation_confidence = 0, script_confidence = 0;
      const char* script = nullptr;
      if (!api.DetectOrientationScript(&degrees, &orientation_confidence, &script, &script_confidence))
        degrees = -1;
      p.peer_least_ms = std::min(p.peer_least_ms, process_cpu_ms() - start);
      // Tesseract names the clockwise turn of the text, as the page's turn does.
      p.peer_answer = judge(p.turns, degrees);
    }
  }
  api.End();
  for (Pix* image : images) pixDestroy(&image);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMP_THREAD_LIMIT", "1", 1);  // Tesseract on one thread
  char model[] = "VK-A220";
  zelsdk_set_scanner_name(model);
  std::string library = ROTATION_BENCH_LIBRARY_DIR "/";
  zelsdk_set_library_path(&library[0]);
  if (pages().empty()) {
    std::fprintf(stderr, "rotation_auto_bench: set ROTATION_SET_DIR to a scanned page set\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Ours_DirectionStep", Ours_DirectionStep)
      ->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Tesseract_OSD", Tesseract_OSD)
      ->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("Ours_");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\npage, turn: ours (answer, least CPU ms of 3), Tesseract (answer, least CPU ms of 3)\n");
  int right = 0, wrong = 0, undecided = 0, peer_right = 0, peer_wrong = 0, peer_undecided = 0;
  for (const SetPage& p : pages()) {
    std::printf("%s turned %ld: ours %s %.1f ms, tesseract %s %.1f ms\n", p.name.c_str(), p.turns,
                p.answer.empty() ? "-" : p.answer.c_str(), p.answer.empty() ? 0.0 : p.least_ms,
                p.peer_answer.empty() ? "-" : p.peer_answer.c_str(), p.peer_answer.empty() ? 0.0 : p.peer_least_ms);
    right += p.answer == "right";
    wrong += p.answer == "wrong";
    undecided += p.answer == "undecided";
    peer_right += p.peer_answer == "right";
    peer_wrong += p.peer_answer == "wrong";
    peer_undecided += p.peer_answer == "undecided";
  }
  const double n = static_cast<double>(pages().size());
  std::printf("pages %zu\n  ours:      right %d wrong %d undecided %d; %.1f ms CPU a page (mean of 3 runs)\n",
              pages().size(), right, wrong, undecided, 1000 * reporter.ours_cpu() / n);
  std::printf("  tesseract: right %d wrong %d undecided %d; %.1f ms CPU a page (mean of 3 runs)\n", peer_right,
              peer_wrong, peer_undecided, 1000 * reporter.peer_cpu() / n);
  if (reporter.ours_cpu() > 0 && reporter.peer_cpu() > 0)
    std::printf("ratio ours / Tesseract, CPU of all threads (below 1.0: ours is faster): %.3f\n",
                reporter.ours_cpu() / reporter.peer_cpu());
  benchmark::Shutdown();
  return 0;
}
