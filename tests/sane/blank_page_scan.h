// Scans of the blank-page set through the built backend, the real core and
// transport and the emulator's stand-in libusb (inside the test sandbox),
// and the edge count of a scanned page as the core's blank test takes it.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sane/blank_page_set.h"

namespace blank_pages {

struct ScannedPage {
  SANE_Parameters params{};
  std::vector<SANE_Byte> bytes;
};

// Writes the set's pictures at dpi under /tmp and a scenario that feeds
// them in the order of kinds(), `variants` of each kind one after the
// other; with `separators`, every picture follows a sheet of the emulator's
// printed text, so the pages a batch keeps can be told apart. Call before
// the backend is opened.
void prepare_feeder(int dpi, bool separators, int variants = 1);

// The backend opened on the emulated scanner; one batch per scan().
class Session {
 public:
  Session();
  ~Session();
  // Scans the whole feeder in the mode ("Lineart", "Gray", "Color") at
  // dpi, A4 simplex, with blank-page skipping on or off (`level` sets its
  // threshold level; negative: the option's default), then puts the sheets
  // back into the feeder.
  std::vector<ScannedPage> scan(const char* mode, int dpi, bool skip, int level = -1);
  bool ok() const { return m_handle != nullptr; }

 private:
  SANE_Handle m_handle = nullptr;
};

// x + y edge count of the page inside its 5 mm margin, through the image
// library's CountEdge as the core calls it (method 10, levels 128);
// `maximum`: colour pages count the largest plane.
long count_edges(const ScannedPage& page, int dpi, bool maximum);

// Share of samples darker than 128: the emulator's text sheets carry
// several per cent, the set's pages far less.
double dark_share(const ScannedPage& page);

}  // namespace blank_pages
