// CPU of rotation "Auto"'s direction step (zelsdk_detect_orientation_ex:
// the faint-page levels, the binarisations and the text-direction library's
// queries, the libraries opened and closed as in the product) on the gray
// pages the step meets in a scan: the rotation page set scanned through the
// emulator with rotation "0" (bench/rotation_auto_set.sh with ROTATION=0
// writes them, NNN.pnm beside a copy of pages.txt).
//
//   ROTATION_SET_DIR=DIR rotation_auto_bench
//
// Each page runs three times; printed at the end: the page's least CPU
// milliseconds, its answer against its turn, and the mean over the set.
// Nothing is compared against a peer here: Tesseract's answers on the same
// pages come from bench/rotation_auto_set.sh --tesseract.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/base/global_apis.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelsdk_rotate.h"

namespace {

struct SetPage {
  std::string name;
  long turns = 0;  // -1: no text
  long width = 0, height = 0;
  std::vector<unsigned char> pixels;
  double least_ms = 1e9;
  std::string answer;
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

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void RotationAuto_DirectionStep(benchmark::State& state) {
  SetPage& p = pages()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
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
    long direction = -1;
    const double start = thread_cpu_ms();
    const long result = zelsdk_detect_orientation_ex(page, &direction);
    p.least_ms = std::min(p.least_ms, thread_cpu_ms() - start);
    page->Release();
    // A sheet without text (turn -1) is right when it is left unturned.
    if (p.turns < 0) p.answer = result != 0 || direction == 0 ? "right" : "wrong";
    else p.answer = result != 0 ? "undecided" : direction == p.turns ? "right" : "wrong";
  }
}

}  // namespace

int main(int argc, char** argv) {
  char model[] = "VK-A220";
  zelsdk_set_scanner_name(model);
  std::string library = ROTATION_BENCH_LIBRARY_DIR "/";
  zelsdk_set_library_path(&library[0]);
  if (pages().empty()) {
    std::fprintf(stderr, "rotation_auto_bench: set ROTATION_SET_DIR to a scanned page set\n");
    return 1;
  }
  for (size_t i = 0; i < pages().size(); ++i)
    benchmark::RegisterBenchmark("RotationAuto/DirectionStep", RotationAuto_DirectionStep)
        ->Arg(static_cast<int64_t>(i))
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  int right = 0, wrong = 0, undecided = 0;
  double total = 0;
  size_t ran = 0;
  for (const SetPage& p : pages()) {
    if (p.answer.empty()) continue;  // left out by a filter
    ++ran;
    std::printf("%s turned %ld: %s, %.1f ms\n", p.name.c_str(), p.turns, p.answer.c_str(), p.least_ms);
    right += p.answer == "right";
    wrong += p.answer == "wrong";
    undecided += p.answer == "undecided";
    total += p.least_ms;
  }
  std::printf("pages %zu: right %d wrong %d undecided %d; direction step %.1f ms CPU a page (least of 3)\n",
              ran, right, wrong, undecided, ran ? total / static_cast<double>(ran) : 0.0);
  benchmark::Shutdown();
  return 0;
}
