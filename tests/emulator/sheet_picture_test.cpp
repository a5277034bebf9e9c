// The pictures of ruled sheets and the sheet's shadow on the backing.
#include <gtest/gtest.h>

#include "emulator/device/scenario.h"
#include "emulator/device/sheet_image.h"

namespace {

// An unskewed A5 sheet at 150 dpi with 20 lines of backing around it.
struct Picture {
  emu::SheetSpec sheet;
  emu::SideGeometry g;
  explicit Picture(bool dark) {
    emu::paper_size("a5", sheet.width_1200, sheet.length_1200);
    sheet.content = emu::Content::ruled;
    sheet.dark_backing = dark;
    g.xres = g.yres = 150;
    g.channels = 1;
    g.paper_left = 20;
    g.paper_top_line = 20;
    g.width = 874 + 40;
    g.height = 1240 + 40;
  }
  uint8_t at(const emu::Raster& r, size_t x, size_t y) const { return r.row(y)[x]; }
};

TEST(EmuSheetPicture, a_ruled_sheet_has_a_frame_and_rules_across_it) {
  Picture p(false);
  const emu::Raster front = emu::render_side(p.sheet, 0, p.g, nullptr);
  // The frame lies 0.4 inch (60 lines) inside the paper, 0.03 inch (4 or 5 lines) wide.
  const size_t middle = 20 + 874 / 2;
  EXPECT_GT(p.at(front, middle, 20 + 59), 200);
  EXPECT_LT(p.at(front, middle, 20 + 61), 50);
  EXPECT_GT(p.at(front, 20 + 59, 20 + 300), 200);
  EXPECT_LT(p.at(front, 20 + 61, 20 + 300), 50);
  // Rules every 0.5 inch (75 lines) from 40 % of the length (496) down.
  for (size_t rule = 0; rule < 3; ++rule) {
    EXPECT_LT(p.at(front, middle, 20 + 496 + 75 * rule + 1), 50) << rule;
    EXPECT_GT(p.at(front, middle, 20 + 496 + 75 * rule + 30), 200) << rule;
  }
}

TEST(EmuSheetPicture, the_shadow_lies_above_the_front_and_below_the_back_on_a_light_backing_only) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark backing" : "light backing");
    Picture p(dark);
    const uint8_t backing = dark ? 24 : 226, shadow = dark ? 24 : 60;
    const emu::Raster front = emu::render_side(p.sheet, 0, p.g, nullptr);
    const emu::Raster back = emu::render_side(p.sheet, 1, p.g, nullptr);
    const size_t x = 20 + 100;
    // 1/60 inch at 150 dpi: the two lines next to the paper's edge.
    EXPECT_EQ(p.at(front, x, 17), backing);
    EXPECT_EQ(p.at(front, x, 18), shadow);
    EXPECT_EQ(p.at(front, x, 19), shadow);
    EXPECT_GT(p.at(front, x, 20), 200);  // paper
    EXPECT_EQ(p.at(front, x, 20 + 1240), backing);
    EXPECT_EQ(p.at(back, x, 19), backing);
    EXPECT_EQ(p.at(back, x, 20 + 1240), shadow);
    EXPECT_EQ(p.at(back, x, 20 + 1241), shadow);
    EXPECT_EQ(p.at(back, x, 20 + 1242), backing);
    // Only along the paper, not beside it.
    EXPECT_EQ(p.at(front, 10, 19), backing);
  }
}

}  // namespace
