#include "tests/sane/blank_page_scan.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "emulator/libusb/stand_in_control.h"
#include "tests/sane/backend_loader.h"
#include "border/zelip/zelip_records.h"

namespace blank_pages {

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kScenario[] = "/tmp/blank_pages.scenario";
constexpr double kMarginMillimetres = 5, kMillimetresPerInch = 25.4;

std::string picture_path(size_t index) { return "/tmp/blank_page_" + std::to_string(index) + ".ppm"; }

using CountEdgeFunc = long (*)(tagZELIMAGEINFO*, tagCOUNT_EDGE_INFO*);

CountEdgeFunc count_edge_export() {
  static CountEdgeFunc f = [] {
    void* library = dlopen((std::string(kLibraryDir) + "libzelip.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<CountEdgeFunc>(dlsym(library, "CountEdge")) : nullptr;
  }();
  return f;
}

}  // namespace

void prepare_feeder(int dpi, bool separators, int variants) {
  std::ofstream scenario(kScenario);
  size_t n = 0;
  for (const KindInfo& kind : kinds())
    for (int v = 0; v < variants; ++v, ++n) {
      write_ppm(render(kind.kind, dpi, v), picture_path(n));
      if (separators) scenario << "sheets count=1 size=a4 content=bw\n";
      scenario << "sheets count=1 front=" << picture_path(n) << " front_dpi=" << dpi << "\n";
    }
  if (separators) scenario << "sheets count=1 size=a4 content=bw\n";
  setenv("VKT_EMU_SCENARIO", kScenario, 1);
}

Session::Session() {
  if (backend().init(nullptr, nullptr) != SANE_STATUS_GOOD) return;
  if (backend().open(kDevice, &m_handle) != SANE_STATUS_GOOD) m_handle = nullptr;
}

Session::~Session() {
  if (m_handle) {
    backend().cancel(m_handle);
    backend().close(m_handle);
  }
  backend().exit();
}

std::vector<ScannedPage> Session::scan(const char* mode, int dpi, bool skip, int level) {
  std::vector<ScannedPage> pages;
  if (!m_handle) return pages;
  if (set_text_option(m_handle, "mode", mode) != SANE_STATUS_GOOD ||
      set_text_option(m_handle, "source", "Simplex") != SANE_STATUS_GOOD ||
      set_text_option(m_handle, "page size", "A4") != SANE_STATUS_GOOD ||
      set_word_option(m_handle, "resolution", dpi) != SANE_STATUS_GOOD ||
      set_word_option(m_handle, "blank page", skip ? SANE_TRUE : SANE_FALSE) != SANE_STATUS_GOOD ||
      (skip && level >= 0 && set_word_option(m_handle, "blank page threshold", level) != SANE_STATUS_GOOD)) {
    std::fprintf(stderr, "blank_pages: an option was refused\n");
    return pages;
  }
  std::vector<SANE_Byte> chunk(1 << 20);
  for (;;) {
    const SANE_Status started = backend().start(m_handle);
    if (started != SANE_STATUS_GOOD) {
      if (started != SANE_STATUS_NO_DOCS) std::fprintf(stderr, "blank_pages: start: %s\n", backend().strstatus(started));
      break;
    }
    ScannedPage page;
    SANE_Status status = SANE_STATUS_GOOD;
    for (;;) {
      SANE_Int length = 0;
      status = backend().read(m_handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
      if (status != SANE_STATUS_GOOD) break;
      page.bytes.insert(page.bytes.end(), chunk.begin(), chunk.begin() + length);
    }
    backend().get_parameters(m_handle, &page.params);
    if (status != SANE_STATUS_EOF) {
      std::fprintf(stderr, "blank_pages: read: %s\n", backend().strstatus(status));
      break;
    }
    pages.push_back(std::move(page));
  }
  backend().cancel(m_handle);
  emu_usb::stand_in::reload_feeder();
  return pages;
}

long count_edges(const ScannedPage& page, int dpi, bool maximum) {
  CountEdgeFunc count_edge = count_edge_export();
  if (!count_edge) return -1;
  const SANE_Parameters& p = page.params;
  tagZELIMAGEINFO image{};
  image.cbSize = sizeof image;
  image.lpImage = const_cast<unsigned char*>(page.bytes.data());
  image.lWidth = p.pixels_per_line;
  image.lHeight = p.lines;
  image.lSync = p.bytes_per_line;
  image.tImageSize = page.bytes.size();
  image.lBps = p.depth;
  image.lSpp = p.format == SANE_FRAME_RGB ? 3 : 1;
  image.lXResolution = dpi;
  image.lYResolution = dpi;
  const long margin = static_cast<long>(dpi * kMarginMillimetres / kMillimetresPerInch);
  tagCOUNT_EDGE_INFO info{};
  info.dwSize = sizeof info;
  info.dwMethod = 10;
  info.dwLevel1 = 128;
  info.dwLevel2 = 128;
  info.lLeft = margin;
  info.lTop = margin;
  info.lRight = p.pixels_per_line - margin;
  info.lBottom = p.lines - margin;
  info.dwFlags = maximum ? ZELIP_COUNT_EDGE_MAXIMUM : 0;
  if (count_edge(&image, &info) != 0) return -1;
  return static_cast<long>(info.dwCountX) + static_cast<long>(info.dwCountY);
}

double dark_share(const ScannedPage& page) {
  const SANE_Parameters& p = page.params;
  if (p.lines <= 0 || p.pixels_per_line <= 0) return 0;
  size_t dark = 0, samples = 0;
  for (int y = 0; y < p.lines; ++y) {
    const SANE_Byte* row = page.bytes.data() + static_cast<size_t>(y) * p.bytes_per_line;
    if (p.depth == 1) {
      for (int x = 0; x < p.pixels_per_line; ++x) dark += (row[x / 8] >> (7 - x % 8)) & 1;
      samples += static_cast<size_t>(p.pixels_per_line);
    } else {
      const int n = p.pixels_per_line * (p.format == SANE_FRAME_RGB ? 3 : 1);
      for (int x = 0; x < n; ++x) dark += row[x] < 128 ? 1 : 0;
      samples += static_cast<size_t>(n);
    }
  }
  return static_cast<double>(dark) / static_cast<double>(samples);
}

}  // namespace blank_pages
