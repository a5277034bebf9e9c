// Edge counts of the blank-page set as the core's blank test takes them, at
// one resolution, in lineart, gray and colour: one tab-separated line per
// page (kind, printed, text line, dpi, bits per pixel, count with the planes
// averaged, count with the largest plane, variant) on standard output. Runs inside
// the test sandbox; scripts/measure-blank-pages.sh runs it for every
// resolution and makes docs/blank-page-tables.md from the lines.
#include <cstdio>
#include <cstdlib>

#include "tests/sane/blank_page_scan.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blank_page_measure DPI\n");
    return 2;
  }
  const int dpi = std::atoi(argv[1]);
  blank_pages::prepare_feeder(dpi, false, blank_pages::kVariants);
  blank_pages::Session session;
  if (!session.ok()) {
    std::fprintf(stderr, "blank_page_measure: the scanner does not open\n");
    return 1;
  }
  const auto& kinds = blank_pages::kinds();
  struct Mode {
    const char* name;
    int bits;
  } modes[] = {{"Lineart", 1}, {"Gray", 8}, {"Color", 24}};
  for (const Mode& mode : modes) {
    const auto pages = session.scan(mode.name, dpi, false);
    const size_t sheets = kinds.size() * blank_pages::kVariants;
    if (pages.size() != sheets) {
      std::fprintf(stderr, "blank_page_measure: %zu pages in %s, %zu sheets\n", pages.size(), mode.name, sheets);
      return 1;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      const blank_pages::KindInfo& kind = kinds[i / blank_pages::kVariants];
      const long average = blank_pages::count_edges(pages[i], dpi, false);
      const long maximum = mode.bits == 24 ? blank_pages::count_edges(pages[i], dpi, true) : average;
      std::printf("%s\t%d\t%d\t%d\t%d\t%ld\t%ld\t%zu\n", kind.name, kind.printed ? 1 : 0, kind.text_line ? 1 : 0, dpi,
                  mode.bits, average, maximum, i % blank_pages::kVariants);
    }
    std::fflush(stdout);
  }
  return 0;
}
