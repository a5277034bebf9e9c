// Deterministic pictures of the sheets: each side carries a large marker
// ("<sheet number>F" or "<sheet number>B") so that tests can check order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/device/scenario.h"

namespace emu {

struct Raster {
  size_t width = 0, height = 0, channels = 1;  // channels 1 (gray) or 3 (RGB)
  std::vector<uint8_t> pixels;                  // rows of width * channels bytes
  uint8_t* row(size_t y) { return pixels.data() + y * width * channels; }
  const uint8_t* row(size_t y) const { return pixels.data() + y * width * channels; }
};

// A PNM picture (P4, P5 or P6) loaded as gray or RGB; false on any error.
bool load_pnm(const std::string& path, Raster& out, std::string& error);

// Where a side of a sheet lands in the device image.
struct SideGeometry {
  int32_t xres = 300, yres = 300;  // dpi of the image
  size_t width = 0, height = 0;    // image size in pixels
  int64_t paper_left = 0;          // image column of the left edge of the skewed paper's bounding box
  int64_t paper_top_line = 0;      // image line of its top edge (either may lie outside the image)
  size_t channels = 3;
};

// Bounding box of the (skewed) paper in inches.
void paper_bounding_box(const SheetSpec& sheet, double& width_inch, double& length_inch);

// Renders one side (0 front, 1 back) without its marker: the paper and
// its content on the backing. `pnm` is the side's picture when the
// scenario names one (else null). Integer arithmetic per pixel.
Raster render_side(const SheetSpec& sheet, int side, const SideGeometry& geometry, const Raster* pnm);

// Image rows [first, end) that the marker of the side touches (empty for
// sheets with a picture, which carry none).
void marker_rows(const SheetSpec& sheet, int side, const SideGeometry& geometry, size_t& first, size_t& end);
// Paints the marker ("<sheet number>F" or "<sheet number>B") of the side
// onto a picture made by render_side with the same geometry.
void paint_marker(Raster& image, const SheetSpec& sheet, int side, uint32_t sheet_number,
                  const SideGeometry& geometry);

// Reads the marker back from a decoded side whose paper (unskewed) has its
// top-left corner at pixel (left, top); paper_width_inch is the sheet's
// width. Answers the recognised characters ("3F"), '?' for unknown ones.
std::string read_marker(const Raster& image, double left, double top, int32_t xres, int32_t yres,
                        double paper_width_inch, size_t max_chars = 6);

}  // namespace emu
