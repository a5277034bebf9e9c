// Prints the marker of the emulated sheet a PNM page shows (the paper's
// top-left corner at the page's), or an empty line when none is found.
// Exit 2 for a file it cannot read.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "emulator/device/sheet_image.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PAGE.pnm PAPER_WIDTH_INCH DPI\n", argv[0]);
    return 2;
  }
  emu::Raster page;
  std::string error;
  if (!emu::load_pnm(argv[1], page, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 2;
  }
  const int dpi = std::atoi(argv[3]);
  std::cout << emu::read_marker(page, 0, 0, dpi, dpi, std::atof(argv[2])) << "\n";
  return 0;
}
