// The 3 x 3 pattern filter of 1-bit pages.
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "zelip/src/binarize/bin_filter.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A size of 32 is accepted where 31 is refused. Zero initialisation leaves both handles null, so
// each page starts without a filter.
tagBINFILTERINFO Record(uint32_t mode) {
  tagBINFILTERINFO info{};
  info.dwSize = 32;
  info.dwMode = mode;
  return info;
}

// A 1-bit image from rows of '#' (black) and '.' (white).
void Draw(TestImage& image, std::initializer_list<const char*> rows) {
  int64_t y = 0;
  for (const char* row : rows) {
    for (int64_t x = 0; row[x] != '\0'; ++x) image.set_bit(x, y, row[x] == '#');
    ++y;
  }
}

std::string Picture(const TestImage& image) {
  std::string text;
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = 0; x < image.info.lWidth; ++x) text += image.bit(x, y) ? '#' : '.';
    text += '\n';
  }
  return text;
}

// Runs one whole page from a drawn picture. The width comes from the first row, so no other row
// may be longer. The checks are EXPECT and not ASSERT because ASSERT needs a function returning
// void.
std::string Filtered(uint32_t mode, std::initializer_list<const char*> rows) {
  const int64_t w = static_cast<int64_t>(std::strlen(*rows.begin()));
  const int64_t h = static_cast<int64_t>(rows.size());
  TestImage src(w, h, 1, 1), dst(w, h, 1, 1);
  Draw(src, rows);
  tagBINFILTERINFO info = Record(mode);
  EXPECT_EQ(0, BinFilter(&dst.info, &src.info, &info));
  EXPECT_EQ(nullptr, info.hFilter);
  EXPECT_EQ(h, dst.info.lHeight);
  return Picture(dst);
}

// Only x may leave the page, and then the given outside value is the answer; the caller has to
// keep y between 0 and the last line.
bool Neighbour(const TestImage& src, int64_t x, int64_t y, bool outside) {
  if (x < 0 || x >= src.info.lWidth) return outside;
  return src.bit(x, y);
}

}  // namespace

TEST(BinFilter, levels_hold_the_documented_number_of_patterns) {
  const size_t sizes[7] = {0, 128, 180, 222, 225, 245, 255};
  for (int level = 0; level <= 7; ++level) {
    const std::vector<int> patterns = CBinFilter2::LevelPatterns(level);
    // Level 7 is beyond the filter and must be empty; the condition also keeps it from indexing
    // past the seven sizes. Level 6 holds 255 of the 256 nine-bit patterns that contain bit 0x10.
    EXPECT_EQ(level <= 6 ? sizes[level] : 0u, patterns.size()) << level;
    for (int p : patterns) EXPECT_TRUE(p & 0x10) << p;
  }
  // Nested levels.
  for (int level = 1; level < 6; ++level) {
    const std::vector<int> lower = CBinFilter2::LevelPatterns(level);
    const std::vector<int> upper = CBinFilter2::LevelPatterns(level + 1);
    // std::includes requires sorted ranges, so LevelPatterns has to return its patterns in
    // ascending order.
    EXPECT_TRUE(std::includes(upper.begin(), upper.end(), lower.begin(), lower.end())) << level;
  }
  // Thickening flags the complements, thinning the patterns themselves.
  CBinFilter2 thick(0x1006, 4, 32), thin(0x3006, 4, 32);
  // 16 ^ 511 is 495: a white centre among eight black neighbours, which thickening turns black.
  // Thinning flags 16, the lone black centre, but not 511, where no neighbour is white.
  EXPECT_TRUE(thick.Flagged(16 ^ 511));
  EXPECT_FALSE(thick.Flagged(0));
  EXPECT_TRUE(thin.Flagged(16));
  EXPECT_FALSE(thin.Flagged(511));
}

// The pictures show the limits of a mode as well as its effect: 0x008 clears a lone black pixel,
// yet keeps a pair and a lone pixel on the first line.
TEST(BinFilter, pattern_groups_change_the_pixels_they_name) {
  struct Case {
    uint32_t mode;
    std::initializer_list<const char*> in;
    const char* out;
  } cases[] = {
      {0x008, {"..#..", ".....", "....."}, "..#..\n.....\n.....\n"},  // the first line is kept
      {0x008, {".....", ".....", "..#..", ".....", "....."}, ".....\n.....\n.....\n.....\n.....\n"},
      {0x008, {".....", ".....", "..##.", ".....", "....."}, ".....\n.....\n..##.\n.....\n.....\n"},
      {0x004, {"#####", "###.#", "#####"}, "#####\n#####\n#####\n"},
      // Mode 51: notch filled, spur removed.
      {51, {"......", ".###..", ".#.#..", "......"}, "......\n.###..\n.###..\n......\n"},
      {51, {"......", "......", "..#...", ".###..", "......"}, "......\n......\n......\n.###..\n......\n"},
      // Bits 0x10 and 0x20 select nothing: mode 51 acts as mode 3.
      {0x003, {"......", "......", "..#...", ".###..", "......"}, "......\n......\n......\n.###..\n......\n"},
      // Gap bridged between two opposite black pixels.
      {0x200, {"......", ".#.#..", "......"}, "......\n.###..\n......\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Filtered(c.mode, c.in)) << c.mode;
}

TEST(BinFilter, level_six_thickens_and_thins_every_border_pixel) {
  const int64_t w = 37, h = 23;
  TestImage src(w, h, 1, 1);
  FillPattern(src.pixels, 11);
  for (bool thin : {false, true}) {
    TestImage dst(w, h, 1, 1);
    tagBINFILTERINFO info = Record(0x1006 | (thin ? 0x2000 : 0));
    ASSERT_EQ(0, BinFilter(&dst.info, &src.info, &info));
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        bool want = src.bit(x, y);
        // The first and last line and the last column are expected unchanged, while column 0 is
        // filtered with an assumed neighbour to its left.
        if (y > 0 && y < h - 1 && x < w - 1) {
          // Thickening: any black neighbour; thinning: any white one (left
          // of the line counts as black).
          bool any = false;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              // The centre is among the nine, without effect: a black centre already makes the
              // thickened pixel black, and a white one already makes the thinned pixel white.
              const bool n = Neighbour(src, x + dx, y + dy, thin);
              any |= thin ? !n : n;
            }
          }
          want = thin ? (want && !any) : (want || any);
        }
        ASSERT_EQ(want, dst.bit(x, y)) << thin << " " << x << " " << y;
      }
    }
  }
}

TEST(BinFilter, bands_give_the_same_page_as_one_call) {
  const int64_t w = 45, h = 31;
  TestImage src(w, h, 1, 1);
  FillPattern(src.pixels, 5);
  for (uint32_t mode : {0x008u, 51u, 0x10Fu, 0x30Fu, 0x1003u, 0x3004u}) {
    TestImage whole(w, h, 1, 1, 0, 0, 0xAA);
    tagBINFILTERINFO info = Record(mode);
    ASSERT_EQ(0, BinFilter(&whole.info, &src.info, &info));
    // First and last line pass unchanged.
    EXPECT_EQ(0, std::memcmp(whole.row(0), src.row(0), 6)) << mode;
    EXPECT_EQ(0, std::memcmp(whole.row(h - 1), src.row(h - 1), 6)) << mode;

    TestImage banded(w, h, 1, 1, 0, 0, 0xAA);
    tagBINFILTERINFO bands = Record(mode);
    const int64_t cuts[] = {0, 7, 17, h};
    for (int k = 0; k < 3; ++k) {
      tagZELIMAGEINFO in = src.info, out = banded.info;
      in.lYpos = cuts[k];
      in.lHeight = cuts[k + 1] - cuts[k];
      // A 3 x 3 window needs the line below, so finished output need not keep step with the input.
      // The write position is therefore taken from the lines the record counts as done.
      out.lYpos = bands.lLines;
      const int rc = k == 0   ? BinFilterStart(&out, &in, &bands)
                     : k == 1 ? BinFilterCont(&out, &in, &bands)
                              : BinFilterEnd(&out, &in, &bands);
      ASSERT_EQ(1, rc) << mode << " " << k;
    }
    EXPECT_EQ(h, bands.lLines) << mode;
    EXPECT_EQ(nullptr, bands.hFilter);
    EXPECT_EQ(nullptr, bands.hFirstPass);
    EXPECT_EQ(whole.pixels, banded.pixels) << mode;
  }
}

TEST(BinFilter, levels_outside_the_filter_and_empty_modes_leave_the_page) {
  TestImage src(20, 6, 1, 1);
  FillPattern(src.pixels, 3);
  for (uint32_t mode : {0x1000u, 0x1007u, 0x3007u, 0x0u, 0x030u, 0x400u}) {
    TestImage dst(20, 6, 1, 1, 0, 0, 0x3C);
    // A wrong height is not refused here: even a mode that selects nothing sets it to the 6 source
    // lines, while the pixels keep their 0x3C.
    dst.info.lHeight = 2;
    tagBINFILTERINFO info = Record(mode);
    ASSERT_EQ(0, BinFilter(&dst.info, &src.info, &info));
    EXPECT_EQ(6, dst.info.lHeight);
    for (uint8_t b : dst.pixels) ASSERT_EQ(0x3C, b) << mode;
  }
}

TEST(BinFilter, short_records_and_mismatched_images_are_refused) {
  TestImage src(16, 4, 1, 1), dst(16, 4, 1, 1, 0, 0, 0x77), wide(17, 4, 1, 1);
  TestImage gray(16, 4, 8, 1);
  tagBINFILTERINFO info = Record(0x008);
  info.dwSize = 31;
  // The 5 shows that both calls refuse the short record before they reset its line count.
  info.lLines = 5;
  EXPECT_EQ(-1, BinFilter(&dst.info, &src.info, &info));
  EXPECT_EQ(-1, BinFilterStart(&dst.info, &src.info, &info));
  EXPECT_EQ(5, info.lLines);
  EXPECT_EQ(nullptr, info.hFilter);
  EXPECT_EQ(-1, BinFilter(&dst.info, &src.info, nullptr));
  tagBINFILTERINFO good = Record(0x008);
  EXPECT_EQ(-1, BinFilter(&wide.info, &src.info, &good));
  EXPECT_EQ(-1, BinFilter(&dst.info, &gray.info, &good));
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), IpGetLastError());
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x77, b);
}

TEST(BinFilter, release_frees_the_filters_of_an_unfinished_page) {
  TestImage src(16, 8, 1, 1), dst(16, 8, 1, 1);
  tagBINFILTERINFO info = Record(0x30F);
  // The page is left open after its first call, so both filters of mode 0x30F are still held.
  // Without BinFilterEnd, the release has to free them and clear both handles.
  ASSERT_EQ(1, BinFilterStart(&dst.info, &src.info, &info));
  EXPECT_NE(nullptr, info.hFilter);
  EXPECT_NE(nullptr, info.hFirstPass);
  ReleaseBinFilterHandle(&info);
  EXPECT_EQ(nullptr, info.hFilter);
  EXPECT_EQ(nullptr, info.hFirstPass);
}
