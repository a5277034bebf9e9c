// The black-backing engine's per-line edge tables and its rule on the
// second sample alone.
#include <gtest/gtest.h>

#include <cstring>

#include "support/image_fixture.h"
#include "zelip/src/detect/side_edge.h"
#include "border/zelip/zelip_exports.h"

namespace {

using Engine = CDetectSlantAndSize_SideEdge;
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

Engine::tagOPTION Option(int64_t side_margin_um) {
  Engine::tagOPTION option{};
  option.size = sizeof option;
  option.threshold = 50;
  option.worm_size = 2000;  // 23 pixels at 300 dpi
  option.side_margin = side_margin_um;
  return option;
}

int64_t Entry(const Engine::EdgeTable& table, int64_t line) {
  const Engine::EdgeBlock& block = table[static_cast<size_t>(line / Engine::kBlockLines)];
  return block ? block[static_cast<size_t>(line % Engine::kBlockLines)] : -2;
}

}  // namespace

// A gray sheet whose edges move line by line, over more than one block; some
// lines carry no sheet. The left table holds the first sheet column of each
// line and the right table the last, in image columns also past a margin.
TEST(SideEdge, edge_tables_hold_each_lines_first_and_last_sheet_column) {
  constexpr int64_t kW = 200, kH = Engine::kBlockLines + 76;
  auto left = [](int64_t y) { return 40 + y / 100; };
  auto right = [](int64_t y) { return 150 - y / 200; };
  auto blank = [](int64_t y) { return y % 97 == 5; };
  TestImage page(kW, kH, 8, 1, 0, 0, 10);
  for (int64_t y = 0; y < kH; ++y) {
    if (blank(y)) continue;
    for (int64_t x = left(y); x <= right(y); ++x) page.row(y)[x] = 220;
  }
  for (int64_t margin_um : {int64_t{0}, int64_t{2540}}) {  // 0 and 30 pixels
    SCOPED_TRACE(testing::Message() << "margin " << margin_um << " um");
    const Engine::tagOPTION option = Option(margin_um);
    Engine engine;
    ASSERT_EQ(0, engine.Initialize(&page.info, &option));
    ASSERT_EQ(0, engine.Image(&page.info));
    const Engine::EdgeTable& lefts = engine.GetEdgePointCore(true);
    const Engine::EdgeTable& rights = engine.GetEdgePointCore(false);
    for (int64_t y = 0; y < kH; ++y) {
      ASSERT_EQ(blank(y) ? -1 : left(y), Entry(lefts, y)) << "line " << y;
      ASSERT_EQ(blank(y) ? -1 : right(y), Entry(rights, y)) << "line " << y;
    }
    EXPECT_EQ(-1, Entry(lefts, kH)) << "a made block is -1 past the fed lines";
    EXPECT_EQ(-1, Entry(rights, Engine::kBlockLines * 2 - 1));
    EXPECT_FALSE(lefts[2]) << "no block past the fed lines";
    EXPECT_FALSE(rights[2]);
    engine.Release();
    EXPECT_FALSE(engine.GetEdgePointCore(true)[0]) << "Release frees the blocks";
    EXPECT_FALSE(engine.GetEdgePointCore(false)[0]);
  }
}

// Lines of a pixel-order colour page fed one at a time, with the sheet told
// by the second sample alone: bright from the threshold up, the run counting
// the pixel that reaches it (left edge the column before the run, right edge
// the column after it, both kept inside the line).
TEST(SideEdge, color_line_judges_the_second_sample_alone) {
  constexpr int64_t kW = 120;
  struct Case {
    const char* what;
    int64_t from, to;   // columns with the samples below, dark elsewhere
    int64_t from2, to2;  // a second such run, or none
    int r, g, b;
    int64_t want_left, want_right;
    int64_t any_left;   // Line's rule on all three samples, same line
  };
  const Case cases[] = {
      {"second sample bright", 20, 90, 0, -1, 0, 200, 0, 19, 91, 19},
      {"first and third bright only", 20, 90, 0, -1, 200, 0, 200, -1, -1, 19},
      {"second sample at the threshold", 20, 90, 0, -1, 0, 50, 0, 19, 91, 19},
      {"second sample just below", 20, 90, 0, -1, 49, 49, 49, -1, -1, -1},
      {"run as long as the worm", 20, 42, 0, -1, 0, 200, 0, -1, -1, -1},
      {"run as long as the worm before the sheet", 5, 27, 40, 100, 0, 200, 0, 39, 101, 39},
      {"runs from both sides meet", 20, 60, 0, -1, 0, 200, 0, -1, -1, -1},
      {"sheet from the first column", 0, 60, 0, -1, 0, 200, 0, 0, 61, 0},
      {"sheet to the last column", 50, kW - 1, 0, -1, 0, 200, 0, 49, kW - 1, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage page(kW, 1, 8, 3, 0, 0, 0);
    for (int64_t x = 0; x < kW; ++x) {
      if (!(x >= c.from && x <= c.to) && !(x >= c.from2 && x <= c.to2)) continue;
      uint8_t* p = page.row(0) + 3 * x;
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
    }
    const Engine::tagOPTION option = Option(0);
    Engine engine;
    ASSERT_EQ(0, engine.Initialize(&page.info, &option));
    ASSERT_EQ(0, engine.ColorLine(page.row(0)));
    EXPECT_EQ(1, engine.lines()) << "the line is counted";
    EXPECT_EQ(c.want_left, Entry(engine.GetEdgePointCore(true), 0));
    EXPECT_EQ(c.want_right, Entry(engine.GetEdgePointCore(false), 0));
    ASSERT_EQ(0, engine.Image(&page.info));
    EXPECT_EQ(c.any_left, Entry(engine.GetEdgePointCore(true), 1)) << "Line's own rule";
  }
}

// Columns where the second sample stays bright for more than the worm's
// lines get their first line; columns where only the other samples are
// bright get none.
TEST(SideEdge, color_lines_give_the_columns_first_sheet_line) {
  constexpr int64_t kW = 120, kH = 40;
  TestImage page(kW, kH, 8, 3, 0, 0, 0);
  for (int64_t y = 10; y < kH; ++y) {
    for (int64_t x = 20; x <= 90; ++x) page.row(y)[3 * x + 1] = 200;
    for (int64_t x = 91; x <= 110; ++x) page.row(y)[3 * x] = 200;
  }
  const Engine::tagOPTION option = Option(0);
  Engine engine;
  ASSERT_EQ(0, engine.Initialize(&page.info, &option));
  for (int64_t y = 0; y < kH; ++y) ASSERT_EQ(0, engine.ColorLine(page.row(y))) << y;
  EXPECT_EQ(kH, engine.lines());
  // The run of lines 10.. exceeds 23 lines on line 33: 33 - 24.
  EXPECT_EQ(9, engine.top_profile()[50]);
  EXPECT_EQ(9, engine.top_profile()[90]);
  EXPECT_EQ(-1, engine.top_profile()[100]);
  EXPECT_EQ(-1, engine.top_profile()[5]);
}

TEST(SideEdge, color_line_refuses_pages_not_three_samples_in_pixel_order) {
  const Engine::tagOPTION option = Option(0);
  TestImage gray(64, 1, 8, 1, 0, 0, 200), planes(64, 1, 8, 3, 0, 1, 200), pixels(64, 1, 8, 3, 0, 0, 200);
  for (TestImage* page : {&gray, &planes}) {
    Engine engine;
    ASSERT_EQ(0, engine.Initialize(&page->info, &option));
    EXPECT_EQ(kInvalid, engine.ColorLine(page->row(0)));
    EXPECT_EQ(0, engine.lines());
  }
  Engine engine;
  EXPECT_EQ(kInvalid, engine.ColorLine(pixels.row(0))) << "before Initialize";
  ASSERT_EQ(0, engine.Initialize(&pixels.info, &option));
  EXPECT_EQ(kInvalid, engine.ColorLine(nullptr));
  EXPECT_EQ(0, engine.ColorLine(pixels.row(0)));
}
