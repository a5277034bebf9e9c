/*
 * Labels connected ink inside a box of a synthetic page and checks what is built on those labels:
 * the segments handed out one by one, the features taken from them and the split recognition of a
 * whole entry. The page image goes into obj and the labels into context, so label() has to run
 * before segments(), which drains an iterator kept in that same context. label() takes page
 * coordinates, while segments come back relative to the box.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "support/recog_test_page.h"
#include "tqd/recognise/english/english_dictionary.h"
#include "tqd/recognise/english/english_lines.h"
#include "tqd/recognise/english/english_split.h"

namespace {

struct SplitFixture : ::testing::Test {
  std::unique_ptr<alldata> context = std::make_unique<alldata>();
  std::unique_ptr<_rdem_obj> obj = std::make_unique<_rdem_obj>();
  TestPage page{600, 300};

  void SetUp() override {
    std::memset(context.get(), 0, sizeof(alldata));
    std::memset(obj.get(), 0, sizeof(_rdem_obj));
    // Must follow the memset of the context, which would wipe the dictionary record that setup
    // writes there.
    EM_dic_setup(context.get());
    obj->x_scale = obj->y_scale = 100;
  }
  int label(int x, int y, int w, int h, int component_limit = 0) {
    obj->block.image = page.image();
    obj->th.comp_limit = component_limit;
    return rdEM_lab_mklabel(obj.get(), x, y, w, h, context.get());
  }
  struct Segment {
    int x, y, w, h;
    const uint8_t* raster;
    int stride;
    const uint8_t* map;
    std::array<uint8_t, 64> own_map;  // the iterator reuses one map
  };
  std::vector<Segment> segments() {
    std::vector<Segment> out;
    Segment s{};
    while (rdEM_lab_getseg(&s.raster, &s.stride, &s.x, &s.y, &s.w, &s.h, &s.map, context.get())) {
      std::memcpy(s.own_map.data(), s.map, 64);
      out.push_back(s);
    }
    // The pointers are set only after the vector has stopped growing: a reallocation moves the
    // elements, and each own_map with them, so a pointer taken inside the loop could dangle.
    for (Segment& seg : out) seg.map = seg.own_map.data();
    return out;
  }
};

TEST_F(SplitFixture, labelling_limits) {
  // 63 specks on the page, the box decides how many are seen.
  for (int i = 0; i < 63; ++i) page.set(2 + 3 * i, 2);
  // The raster has a border of one cell on each side. A box of 400 x 200 thus needs 402 x 202 =
  // 81,204 bytes and fails with -1, while 398 x 198 needs exactly 80,000, passes that limit and
  // fails only on its 63 specks with -2. The last speck is at column 188, so a box of 187 columns
  // (0 to 186) sees 62.
  struct Case {
    const char* what;
    int x, y, w, h;
    int expected;
  } cases[] = {
      {"raster 402 x 202 is too large", 0, 0, 400, 200, -1},
      {"raster of exactly 80,000 bytes", 0, 0, 398, 198, -2},
      {"63 specks", 0, 0, 200, 5, -2},
      {"62 specks", 0, 0, 187, 5, 62},
      {"no rows", 0, 0, 100, 0, -3},
      {"no ink", 0, 10, 100, 20, -3},
      {"box beyond the page holds no ink", 590, 290, 40, 40, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(label(c.x, c.y, c.w, c.h), c.expected) << c.what;
}

TEST_F(SplitFixture, eight_connected_runs_merge_into_the_smaller_label) {
  // A "V": two strokes that meet only at the bottom, diagonally.
  for (int j = 0; j <= 10; ++j) {
    page.set(10 + j, 10 + j);
    page.set(30 - j, 10 + j);
  }
  page.fill(50, 10, 5, 5);  // a separate square to the right
  ASSERT_EQ(label(5, 5, 60, 20), 2);
  const auto segs = segments();
  ASSERT_EQ(segs.size(), 2u);
  // The V covers page columns 10 to 30 and rows 10 to 20. Relative to the box at (5, 5) that is x
  // = 5, y = 5, with w = 21 and h = 11.
  EXPECT_EQ(segs[0].x, 5);
  EXPECT_EQ(segs[0].w, 21);
  EXPECT_EQ(segs[0].y, 5);
  EXPECT_EQ(segs[0].h, 11);
  EXPECT_EQ(segs[1].x, 45);
  // Both strokes of the V show as ink in its map, the square does not.
  const auto at = [&](const Segment& s, int bx, int by) {
    // The border shifts box pixel (bx, by) to raster row by + 1 and column bx + 1. The label found
    // there indexes the segment's map, which gives 8 for the segment's own ink and 0 for
    // everything else.
    return s.map[s.raster[(by + 1) * s.stride + bx + 1]];
  };
  EXPECT_EQ(at(segs[0], 5, 5), 8);
  // Box (25, 5) is the top of the right stroke. It is far from the left one when its row is
  // scanned, so it reads as ink of the same segment only if the later contact joined the two.
  EXPECT_EQ(at(segs[0], 25, 5), 8);
  EXPECT_EQ(at(segs[0], 45, 5), 0);
  EXPECT_EQ(at(segs[1], 45, 5), 8);
  EXPECT_EQ(at(segs[1], 5, 5), 0);
}

TEST_F(SplitFixture, a_row_contributes_at_most_99_runs) {
  // One bar above 120 short runs: every run touches the bar.
  page.fill(10, 10, 240, 1);
  for (int i = 0; i < 120; ++i) page.set(10 + 2 * i, 11);
  ASSERT_EQ(label(10, 10, 240, 2), 1);
  const rdEM_labwork& lab = context->lab;
  // Box row 1 is raster row 2, and the speck with index 98 is at box column 196. Runs after the
  // 99th are left as background, so they add no component of their own and the count stays 1.
  EXPECT_EQ(lab.raster[2 * lab.stride + 1 + 2 * 98], 1);  // 99th run
  EXPECT_EQ(lab.raster[2 * lab.stride + 1 + 2 * 99], 0);  // 100th run
}

TEST_F(SplitFixture, small_components_attach_to_the_neighbour_holding_the_probe) {
  struct Case {
    const char* what;
    int speck_x, speck_y;  // 2 x 2 speck, box coordinates
    int expected;
  } cases[] = {
      // Right half: probe = centre row + 1 must lie in the next component.
      {"right half, probe inside the right neighbour", 52, 6, 2},
      {"right half, probe outside both", 52, 30, 3},
      {"left half, centre row inside the left neighbour", 30, 10, 2},
  };
  for (const Case& c : cases) {
    // A fresh page per case, because the speck of the previous case would otherwise remain as
    // another component.
    page = TestPage(600, 300);
    page.fill(100, 100, 20, 20);  // left component: box columns 0..19, rows 0..19
    page.fill(160, 107, 20, 20);  // right component: columns 60..79, rows 7..26
    // The speck touches neither square, so plain labelling sees three components. A result of 2
    // means that it was attached to one of them.
    page.fill(100 + c.speck_x, 100 + c.speck_y, 2, 2);
    EXPECT_EQ(label(100, 100, 80, 40, 500), c.expected) << c.what;
    if (c.expected == 2) {
      const auto segs = segments();
      ASSERT_EQ(segs.size(), 2u);
      const bool right = c.speck_x >= 40;
      const Segment& grown = segs[right ? 1 : 0];
      // The segment that takes the speck grows to cover it: the right one starts at column 60 by
      // itself and moves out to 52, the left one starts at 0 already.
      EXPECT_EQ(grown.x, right ? c.speck_x : 0) << c.what;
      EXPECT_EQ(grown.map[grown.raster[(c.speck_y + 1) * grown.stride + c.speck_x + 1]], 8)
          << c.what;
    }
  }
}

TEST_F(SplitFixture, label_feature_matches_the_page_feature_of_the_same_shape) {
  struct Case {
    const char* what;
    int w, h;
  } cases[] = {{"ordinary ring", 18, 24}, {"flat bar, padded rows", 40, 6}, {"tall bar", 4, 30}};
  for (const Case& c : cases) {
    page = TestPage(600, 300);
    page.fill(50, 50, c.w, c.h);
    // Only the 18 x 24 shape is hollowed, leaving walls three pixels thick. The bars are too
    // narrow for that and stay solid.
    if (c.w > 8 && c.h > 8) {
      for (int j = 3; j < c.h - 3; ++j)
        for (int i = 3; i < c.w - 3; ++i) page.bits[(50 + j) * page.stride + (50 + i) / 8] &=
            static_cast<unsigned char>(~(0x80 >> ((50 + i) % 8)));
    }
    // It stands four pixels off the shape but inside the labelled box, so it becomes the second
    // component and only the segment's map keeps it out of the feature.
    page.fill(50 + c.w + 4, 50, 3, c.h);  // a neighbour that must not leak in
    ASSERT_EQ(label(45, 45, c.w + 20, c.h + 10), 2) << c.what;
    const auto segs = segments();
    int16_t from_labels[64];
    int16_t from_page[64];
    const OCR_ImageInfo image = page.image();
    // The segment position is relative to the box at (45, 45), while the page variant below takes
    // page coordinates. All 64 values must agree all the same.
    ASSERT_EQ(Mocr_get_feat_lzbuf(segs[0].raster, segs[0].stride, segs[0].x, segs[0].y,
                                  segs[0].w, segs[0].h, segs[0].map, from_labels, context.get()),
              0);
    ASSERT_EQ(Mocr_get_feat_bw(&image, 50, 50, c.w, c.h, from_page, context.get()), 0);
    EXPECT_EQ(std::memcmp(from_labels, from_page, sizeof from_page), 0) << c.what;
  }
  int16_t feature[64];
  // A width of 0 is refused with -2.
  EXPECT_EQ(Mocr_get_feat_lzbuf(context->lab.raster, 10, 0, 0, 0, 5, context->lab.label_map,
                                feature, context.get()),
            -2);
}

int calls = 0;
void count_call(int, int, alldata*) { ++calls; }

TEST_F(SplitFixture, split_recognition_counts_components_and_reports_the_quota) {
  // A thin stroke (class 3 at a 40-pixel line) beside an ordinary ring.
  page.fill(100, 100, 6, 30);
  page.fill(112, 100, 24, 30);
  for (int j = 104; j < 126; ++j)
    for (int i = 116; i < 132; ++i)
      page.bits[j * page.stride + i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
  struct Case {
    int quota;
    int expected;
    int counted;
  } cases[] = {{10, 0, 2}, {1, 1, 2}, {2, 0, 2}};
  for (const Case& c : cases) {
    obj->block.image = page.image();
    // The count is kept in obj, which all the cases share, so each one starts again from 0.
    obj->block_count = 0;
    obj->block_quota = c.quota;
    obj->callback = count_call;
    rdEM_set_lparam(obj.get(), 40);
    calls = 0;
    CHR_STOCK_ENTRY entry{};
    entry.x = 100;
    entry.y = 100;
    entry.w = 36;
    entry.h = 30;
    // The result turns to 1 when the count exceeds the quota: two components against a quota of 1
    // give 1, against a quota of 2 still 0. Both components are counted in either case.
    EXPECT_EQ(rdEM_rec_bulk(obj.get(), &entry, context.get()), c.expected);
    EXPECT_EQ(obj->block_count, c.counted);
    EXPECT_EQ(entry.space, kMarkUsed);
  }
  // Too large to split: nothing is recognised, the entry is still used up.
  CHR_STOCK_ENTRY big{};
  big.w = 400;
  big.h = 200;
  obj->block_count = 0;
  // The labelling limits above refuse a box of this size with -1. Here that is no error: the
  // result is 0 and the count is untouched.
  EXPECT_EQ(rdEM_rec_bulk(obj.get(), &big, context.get()), 0);
  EXPECT_EQ(obj->block_count, 0);
  EXPECT_EQ(big.space, kMarkUsed);
}

}  // namespace
