// Measurement stand-in for the text-direction library (bench/rotation_auto_set.sh
// lays it out as tqd.so): forwards OcrRecognizeDirection to the real library
// named by VKT_DIRECTION_LIBRARY and appends one line per query to the file
// named by VKT_DIRECTION_RECORD: "<code> <direction> <thread CPU microseconds>";
// with VKT_DIRECTION_DUMP set, each queried 1-bit page is also written beside
// the record as RECORD.<k>.pbm (k from 0), for bench/direction_pages.cpp.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Entry = uint32_t (*)(void*, uint32_t*);

Entry real_entry() {
  static Entry entry = [] {
    const char* path = std::getenv("VKT_DIRECTION_LIBRARY");
    void* handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle) std::fprintf(stderr, "direction shim: cannot open %s\n", path ? path : "(unset)");
    return handle ? reinterpret_cast<Entry>(dlsym(handle, "OcrRecognizeDirection")) : nullptr;
  }();
  return entry;
}

long thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t OcrRecognizeDirection(void* image, uint32_t* answer) {
  Entry entry = real_entry();
  if (!entry) return 0xFFFFFFFFu;
  const long start = thread_cpu_us();
  const uint32_t code = entry(image, answer);
  const long spent = thread_cpu_us() - start;
  const char* record = std::getenv("VKT_DIRECTION_RECORD");
  if (!record) return code;
  int queries = 0;
  if (FILE* f = std::fopen(record, "r")) {
    for (int c; (c = std::fgetc(f)) != EOF;) queries += c == '\n';
    std::fclose(f);
  }
  if (FILE* f = std::fopen(record, "a")) {
    std::fprintf(f, "%u %u %ld\n", code, code == 0 ? *answer : 0u, spent);
    std::fclose(f);
  }
  if (std::getenv("VKT_DIRECTION_DUMP")) {
    // The page record: bits, bytes per row, width, rows, dpi.
    struct Page {
      unsigned char* bits;
      int32_t row, width, height, dpi;
    };
    const Page* page = static_cast<const Page*>(image);
    const std::string path = std::string(record) + "." + std::to_string(queries) + ".pbm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "P4\n# dpi %d\n%d %d\n", page->dpi, page->width, page->height);
      for (int32_t y = 0; y < page->height; ++y)
        std::fwrite(page->bits + static_cast<size_t>(y) * page->row, 1, static_cast<size_t>(page->width + 7) / 8, f);
      std::fclose(f);
    }
  }
  return code;
}
