// Colour fringe correction: class and judge tables, mark smoothing, the
// 13-line delay of band and page schedules, fringes grayed on small pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/color/color_gap.h"
#include "border/zelip/zelip_exports.h"

namespace {

using namespace color_gap;

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);
constexpr long kNoMemory = static_cast<long>(ZELIP_E_OUT_OF_MEMORY);

struct Rgb {
  int r, g, b;
};

// Packs a colour into the bytes of one pixel, red first, and lets ClassIndex find its table entry.
// The tests count on an index of five bits a channel, red highest: {64, 200, 64} gives 8, 25 and
// 8, so 8 x 1024 + 25 x 32 + 8 = 9000. The low three bits of a byte do not change the index.
int64_t IndexOfColour(Rgb c) {
  const uint8_t px[3] = {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)};
  return ClassIndex(px);
}

// Clearing the whole record leaves pObject, pParam and both table pointers null and the channel
// order 0, so a test sets just the fields it is about. The size can be passed in because the
// library decides by dwSize which fields it reads. bPageMode doubles as the final flag of a run of
// bands.
COLORGAPINFO Record(bool final_call, uint32_t size = sizeof(COLORGAPINFO)) {
  COLORGAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = size;
  info.bPageMode = final_call ? 1 : 0;
  return info;
}

// Writes the pixels of a line and leaves the padding after them alone, so a comparison of whole
// buffers still covers bytes the correction has no reason to touch.
void FillLine(TestImage& page, int64_t y, Rgb c) {
  for (int64_t x = 0; x < page.info.lWidth; ++x) {
    page.row(y)[3 * x] = static_cast<uint8_t>(c.r);
    page.row(y)[3 * x + 1] = static_cast<uint8_t>(c.g);
    page.row(y)[3 * x + 2] = static_cast<uint8_t>(c.b);
  }
}

bool LineIs(const TestImage& page, int64_t y, Rgb c) {
  for (int64_t x = 0; x < page.info.lWidth; ++x) {
    const uint8_t* p = page.row(y) + 3 * x;
    if (p[0] != c.r || p[1] != c.g || p[2] != c.b) return false;
  }
  return true;
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Runs the correction band by band into a separate page; every band's
// destination offers the rest of the page.
std::vector<uint8_t> CorrectInBands(const TestImage& page, int64_t band) {
  const int64_t height = page.info.lHeight;
  const int64_t sync = page.info.lSync;
  TestImage out(page.info.lWidth, height, 8, 3);
  // One record serves the whole loop. Its pObject carries the engine, and with it the lines still
  // held back, from one call to the next, so a fresh record for each band would lose them.
  COLORGAPINFO info = Record(false);
  int64_t read = 0, written = 0;
  while (read < height) {
    const int64_t lines = std::min(band, height - read);
    tagZELIMAGEINFO src = page.info;
    src.lpImage += read * sync;
    src.lHeight = lines;
    src.tImageSize = static_cast<uint64_t>(lines * sync);
    tagZELIMAGEINFO dst = out.info;
    dst.lpImage += written * sync;
    // lHeight of the destination works in both directions: it offers room on entry and holds the
    // number of lines written on return. The offer has to be renewed for each band, which is why
    // dst is copied from out.info again each time.
    dst.lHeight = height - written;
    dst.tImageSize = static_cast<uint64_t>((height - written) * sync);
    // The last band raises the final flag, which makes the call write the 13 lines held back as
    // well. With 40 lines in bands of 5, the first two calls write nothing, the third writes 15 -
    // 13 = 2, and the last writes the 5 lines due plus 13.
    info.bPageMode = read + lines == height ? 1 : 0;
    EXPECT_EQ(0, ColorGapCorrect(&dst, &src, &info)) << "band at " << read;
    // The destination moves on by the lines that came out and the source by the lines that went
    // in. The two differ until the final call, so neither can stand in for the other.
    written += dst.lHeight;
    read += lines;
  }
  // The delay must neither lose nor repeat lines over the whole run, and the final call must have
  // released the engine and cleared the handle.
  EXPECT_EQ(height, written);
  EXPECT_EQ(nullptr, info.pObject);
  return out.pixels;
}

TEST(ColorGapTables, classes_of_known_colours_with_the_lowest_resolution_defaults) {
  std::vector<uint8_t> table(kClassTableSize);
  // A resolution of 100 falls in the lowest row, which reaches up to 150. The classes below hold
  // for these thresholds; another row may put the same colours elsewhere.
  BuildClassTable(DefaultThresholds(100), table.data());
  const struct {
    Rgb colour;
    int klass;
  } cases[] = {
      {{248, 248, 248}, 27}, {{0, 0, 0}, 19},  {{128, 128, 128}, 23}, {{248, 0, 0}, 4},
      {{0, 0, 248}, 5},      {{0, 248, 0}, 31}, {{64, 200, 64}, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.klass, table[IndexOfColour(c.colour)]) << c.colour.r << "," << c.colour.g << "," << c.colour.b;
}

// The upper bound belongs to its row: 150 still takes the first row and 151 the next, and the same
// holds at 300 and 400. Neighbouring rows can share values, so three thresholds are compared. At
// 300 to 301 the ninth alone tells them apart, 56 against 48.
TEST(ColorGapTables, default_thresholds_follow_the_resolution_rows) {
  const struct {
    int64_t dpi;
    uint32_t t1, t9, t13;
  } cases[] = {{1, 104, 56, 96},   {150, 104, 56, 96}, {151, 96, 56, 96}, {200, 96, 56, 96},
               {300, 84, 56, 92},  {301, 84, 48, 92},  {400, 84, 48, 92}, {401, 80, 40, 80}};
  for (const auto& c : cases) {
    const uint32_t* t = DefaultThresholds(c.dpi);
    EXPECT_EQ(c.t1, t[0]) << c.dpi;
    EXPECT_EQ(c.t9, t[8]) << c.dpi;
    EXPECT_EQ(c.t13, t[12]) << c.dpi;
  }
}

// The table holds 32 rows of 32 entries, row by the class on the line before and column by the
// class on this line. Class 8 followed by 23 is entry 8 x 32 + 23 = 279. A nonzero entry means
// suspicious, whatever its value.
TEST(ColorGapTables, judge_table_marks_the_suspicious_changes_only) {
  const uint8_t* judge = BuiltInJudgeTable();
  const struct {
    int previous, current;
    bool suspicious;
  } cases[] = {{0, 1, true},   {0, 4, false},  {0, 27, true},  {1, 1, false}, {2, 16, true},
               {3, 0, false},  {8, 23, true},  {9, 27, true},  {11, 16, true}, {11, 17, false},
               {19, 5, true},  {19, 19, false}, {27, 4, true}, {27, 27, false}, {26, 1, false},
               {31, 0, false}, {31, 31, false}, {30, 11, true}};
  for (const auto& c : cases)
    EXPECT_EQ(c.suspicious, judge[c.previous * 32 + c.current] != 0) << c.previous << " -> " << c.current;
  // The row of class 31 is empty: whatever follows a pixel of that class, the change is not
  // suspicious. The test of the strong colour dot further down leans on this.
  for (int current = 0; current < 32; ++current) EXPECT_EQ(0, judge[31 * 32 + current]);
}

// Sets the resolution in the image itself and returns a copy of its record. A later call on the
// same image replaces the resolution, so each Initialize gets its own call.
tagZELIMAGEINFO Page(TestImage& image, int64_t dpi) {
  image.info.lYResolution = dpi;
  return image.info;
}

TEST(ColorGapTables, the_engine_takes_its_tables_from_the_record_or_builds_them) {
  TestImage image(4, 1, 8, 3);
  std::vector<uint8_t> given(kClassTableSize, 7);
  given[5] = 0xE3;  // Only five bits of a class count.
  std::vector<uint8_t> judge(kJudgeTableSize, 1);
  std::vector<uint8_t> built(kClassTableSize);
  BuildClassTable(DefaultThresholds(300), built.data());
  tagGAPPARAM block;
  block.dwSize = 56;
  // The block carries the thresholds of 600 while the pages below say 300 or 0. Block and
  // resolution therefore ask for different rows, and the comparisons show which of them the engine
  // followed.
  std::memcpy(block.dwParam, DefaultThresholds(600), sizeof block.dwParam);
  std::vector<uint8_t> from_block(kClassTableSize);
  BuildClassTable(DefaultThresholds(600), from_block.data());

  {
    COLORGAPINFO info = Record(true);
    info.pClassTable = given.data();
    info.dwClassTableSize = kClassTableSize;
    info.pJudgeTable = judge.data();
    info.dwJudgeTableSize = kJudgeTableSize;
    CZelColorGap engine;
    ASSERT_EQ(0u, engine.Initialize(Page(image, 300), info));
    EXPECT_EQ(7, engine.class_table()[0]);
    // 0xE3 is 1110 0011 in binary, and its low five bits give 3. The engine has to mask a caller's
    // classes, since a class above 31 would index past the 32 x 32 judge table.
    EXPECT_EQ(3, engine.class_table()[5]);
    EXPECT_EQ(0, std::memcmp(judge.data(), engine.judge_table(), kJudgeTableSize));
  }
  {
    // A table of another size, or one beside a threshold block, is not used.
    COLORGAPINFO info = Record(true);
    info.pClassTable = given.data();
    // One byte short is enough to have the table passed over. Initialize still succeeds and falls
    // back to the table of the page's resolution, so a caller with a wrong size gets no error,
    // just other classes.
    info.dwClassTableSize = kClassTableSize - 1;
    info.pJudgeTable = judge.data();
    info.dwJudgeTableSize = 1000;
    CZelColorGap engine;
    ASSERT_EQ(0u, engine.Initialize(Page(image, 300), info));
    EXPECT_EQ(0, std::memcmp(built.data(), engine.class_table(), kClassTableSize));
    EXPECT_EQ(0, std::memcmp(BuiltInJudgeTable(), engine.judge_table(), kJudgeTableSize));
    // The size is right now, so the block is the sole reason left for passing over the caller's
    // table. The engine must build from the block's thresholds, neither copying the given table
    // nor using the row for 300.
    info.dwClassTableSize = kClassTableSize;
    info.pParam = &block;
    CZelColorGap with_block;
    ASSERT_EQ(0u, with_block.Initialize(Page(image, 300), info));
    EXPECT_EQ(0, std::memcmp(from_block.data(), with_block.class_table(), kClassTableSize));
  }
  {
    // Resolution unknown: the built-in table, whatever block is given.
    COLORGAPINFO info = Record(true);
    info.pParam = &block;
    CZelColorGap engine;
    ASSERT_EQ(0u, engine.Initialize(Page(image, 0), info));
    EXPECT_EQ(0, std::memcmp(BuiltInClassTable(), engine.class_table(), kClassTableSize));
  }
}

// Each engine gets the table BuildClassTable builds for its resolution's
// row or its record's block, whichever rows came before it (many rows,
// the same again, engines on four threads at once).
TEST(ColorGapTables, every_engine_takes_the_table_its_thresholds_build) {
  struct Case {
    int64_t dpi;
    tagGAPPARAM block;  // dwSize 0: none
  };
  std::vector<Case> cases;
  // The list takes both sides of each row boundary, so neighbouring entries sometimes share a row
  // and sometimes change it.
  for (int64_t dpi : {1, 150, 151, 200, 201, 300, 301, 400, 401, 600, 1200}) cases.push_back({dpi, {}});
  for (uint32_t k = 0; k < 12; ++k) {
    // The twelve blocks all go with a resolution of 300, so just the block can tell them apart.
    // Each starts from one of five resolutions and raises a different threshold: k = 7 starts from
    // 350 and adds 8 x 2 = 16 to dwParam[7].
    Case c{300, {}};
    c.block.dwSize = 56;
    std::memcpy(c.block.dwParam, DefaultThresholds(150 + 100 * (k % 5)), sizeof c.block.dwParam);
    c.block.dwParam[k] += 8 * (k / 5 + 1);
    cases.push_back(c);
  }
  // The expected tables are built before any engine exists, straight from BuildClassTable. The
  // threads later read them and the cases without writing, so these need no lock.
  std::vector<std::vector<uint8_t>> expected;
  for (const Case& c : cases) {
    expected.emplace_back(kClassTableSize);
    BuildClassTable(c.block.dwSize != 0 ? c.block.dwParam : DefaultThresholds(c.dpi), expected.back().data());
  }
  // Answers with a bool so that the main thread does the expecting. Each call has its own image
  // because Page writes the resolution into it, and threads sharing one would change each other's
  // input.
  auto check_all = [&](size_t first, int rounds) {
    TestImage image(4, 1, 8, 3);
    for (int round = 0; round < rounds; ++round) {
      for (size_t n = 0; n < cases.size(); ++n) {
        // The step grows with the round, so each engine follows a different predecessor: from 0
        // with step 2 the order is 0, 2, 4 up to 22, then 1, 3 and on. The 23 cases are a prime
        // number, so each step visits them all. With 24 cases, step 2 would reach just half.
        const size_t k = (first + n * (round + 1)) % cases.size();
        COLORGAPINFO info = Record(true);
        if (cases[k].block.dwSize != 0) info.pParam = &cases[k].block;
        CZelColorGap engine;
        if (engine.Initialize(Page(image, cases[k].dpi), info) != 0 ||
            std::memcmp(expected[k].data(), engine.class_table(), kClassTableSize) != 0)
          return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(check_all(0, 3));
  bool agreed[4] = {};
  std::vector<std::thread> threads;
  // The threads start at cases 0, 5, 10 and 15, so they ask for different tables at the same
  // moment. Each writes its own element of agreed, and the main thread reads the array after
  // joining all four.
  for (size_t t = 0; t < 4; ++t) threads.emplace_back([&, t] { agreed[t] = check_all(5 * t, 2); });
  for (auto& thread : threads) thread.join();
  for (bool a : agreed) EXPECT_TRUE(a);
}

TEST(ColorGapTables, channel_order_moves_each_entry_when_the_record_is_long_enough) {
  TestImage image(4, 1, 8, 3);
  std::vector<uint8_t> rgb(kClassTableSize);
  BuildClassTable(DefaultThresholds(150), rgb.data());
  const Rgb samples[] = {{248, 0, 0}, {64, 200, 64}, {0, 40, 200}, {120, 16, 232}};
  // The channel order counts when dwSize is above 152. At 152 the field is set but must be
  // ignored, and 153 is the smallest size that makes it take effect.
  for (uint32_t size : {152u, 153u, 160u}) {
    COLORGAPINFO info = Record(true, size);
    info.dwChannelOrder = 2;
    CZelColorGap engine;
    ASSERT_EQ(0u, engine.Initialize(Page(image, 150), info));
    for (const Rgb& c : samples) {
      // Order 2 swaps the first two fields of an index. The entry of {248, 0, 0} stands at 31 x
      // 1024 = 31744 in the plain table and moves to 31 x 32 = 992, where a pixel with green first
      // will look for it.
      const Rgb swapped{c.g, c.r, c.b};
      const int64_t looked_up = size > 152 ? IndexOfColour(swapped) : IndexOfColour(c);
      EXPECT_EQ(rgb[IndexOfColour(c)], engine.class_table()[looked_up]) << size;
    }
  }
  // Every order is a permutation of the three fields.
  const int64_t r = 3, g = 17, b = 29;
  // Three different field values make the six targets distinct, so a wrong permutation cannot land
  // on the right entry by chance. Order 0 leaves the entry at 3 x 1024 + 17 x 32 + 29 = 3645, and
  // order 1 moves it to 29 x 1024 + 17 x 32 + 3 = 30243.
  const int64_t moved[6] = {r * 1024 + g * 32 + b, b * 1024 + g * 32 + r, g * 1024 + r * 32 + b,
                            b * 1024 + r * 32 + g, r * 1024 + b * 32 + g, g * 1024 + b * 32 + r};
  // Order 6 lies past the last permutation and must leave the table as it is, which is why it is
  // looked up in the place of order 0.
  for (uint32_t order = 0; order <= 6; ++order) {
    std::vector<uint8_t> table(kClassTableSize, 0);
    table[r * 1024 + g * 32 + b] = 9;
    ReorderClassTable(table.data(), order);
    EXPECT_EQ(9, table[moved[order == 6 ? 0 : order]]) << order;
  }
}

// Filling has to come before dropping. In the second case the marks at 4 and 6 are each alone, yet
// they survive because the gap at 5 is filled first and joins them. A gap of two columns, as in
// the fourth case, stays open.
TEST(ColorGapMarks, single_gaps_are_filled_and_single_marks_dropped) {
  const struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {{0, 1, 1, 1, 0, 1, 1, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
      {{0, 1, 1, 0, 0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
      // Column 0 stays; an isolated last column goes.
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Both versions work in place, so each gets its own copy of the input. The hand-written rows
    // check the plain version too, which the random test below uses as its reference.
    for (auto smooth : {SideCheckRow, SideCheckRowPlain}) {
      std::vector<uint8_t> marks = c.in;
      smooth(marks.data(), static_cast<int64_t>(marks.size()));
      EXPECT_EQ(c.out, marks);
    }
  }
}

// Random rows from almost empty to almost full, in runs of any length and
// with mark bytes other than 1, around the eight-byte steps and the row end.
TEST(ColorGapMarks, smoothing_gives_the_byte_by_byte_result) {
  uint32_t state = 7;
  // A small generator with a fixed start, so a failure comes back on each run. The state wraps at
  // 32 bits, and the upper half is returned because the low bits of such a generator repeat after
  // few steps.
  const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (int64_t width : {1, 2, 3, 8, 9, 10, 16, 17, 18, 40, 129, 2480}) {
    // Density counts in 64ths: 0 gives no marks, since no remainder is below it, and 64 marks
    // every run.
    for (uint32_t density : {0u, 1u, 8u, 32u, 56u, 63u, 64u}) {
      for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "width " << width << " density " << density << " round " << round);
        std::vector<uint8_t> marks(static_cast<size_t>(width));
        // Runs of one value, up to 20 columns long.
        for (int64_t x = 0; x < width;) {
          const int64_t run = 1 + next() % 20;
          // Two of the eight rounds, 2 and 5, draw mark bytes from 1 to 255, and the others use 1.
          // An eight-byte step that took a mark for exactly 1 would show up in those two.
          const uint8_t value = next() % 64 < density ? static_cast<uint8_t>(round % 3 == 2 ? 1 + next() % 255 : 1) : 0;
          for (int64_t k = x; k < std::min(width, x + run); ++k) marks[k] = value;
          x += run;
        }
        std::vector<uint8_t> expected = marks;
        SideCheckRowPlain(expected.data(), width);
        SideCheckRow(marks.data(), width);
        EXPECT_EQ(expected, marks);
      }
    }
  }
}

// A black bar on white with the fringes a one-line sensor's gap of a third
// of a line leaves: orange above the bar, blue below it.
constexpr Rgb kOrangeFringe{255, 171, 87};
// Both fringes climb in equal steps of 84 between their channels, so the gray value equals the
// middle one: (0 + 2 x 84 + 168) / 4 = 84. The tests below can expect it without rounding.
constexpr Rgb kBlueFringe{0, 84, 168};
constexpr int64_t kFringeAbove = 15, kBarFirst = 16, kBarLast = 20, kFringeBelow = 21;

void DrawFringedBar(TestImage& page) {
  for (int64_t y = 0; y < page.info.lHeight; ++y) FillLine(page, y, kWhite);
  FillLine(page, kFringeAbove, kOrangeFringe);
  for (int64_t y = kBarFirst; y <= kBarLast; ++y) FillLine(page, y, kBlack);
  FillLine(page, kFringeBelow, kBlueFringe);
}

TEST(ColorGapCorrect, fringes_of_a_dark_bar_become_gray_and_nothing_else_changes) {
  TestImage page(8, 40, 8, 3);
  DrawFringedBar(page);
  COLORGAPINFO info = Record(true);
  // Source and destination are the same image here, the in-place use. The engine has to judge
  // lines from what they held before graying, although the corrected bytes go back into the same
  // buffer.
  ASSERT_EQ(0, ColorGapCorrect(&page.info, &page.info, &info));
  EXPECT_EQ(13, info.lDelayLines);
  EXPECT_EQ(nullptr, info.pObject);
  EXPECT_EQ(40, page.info.lHeight);
  for (int64_t y = 0; y < 40; ++y) {
    SCOPED_TRACE(y);
    if (y == kFringeAbove) {
      EXPECT_TRUE(LineIs(page, y, {171, 171, 171}));  // (255 + 2 x 171 + 87) / 4
    } else if (y == kFringeBelow) {
      EXPECT_TRUE(LineIs(page, y, {84, 84, 84}));
    } else {
      EXPECT_TRUE(LineIs(page, y, y >= kBarFirst && y <= kBarLast ? kBlack : kWhite));
    }
  }
}

// A column of alternating faint tints (classes 0 and 1) below white stays a
// suspicious open run; one that is still open 12 lines after it opened is
// marked and restarted, so the cancel that follows keeps the marks.
TEST(ColorGapCorrect, a_run_still_open_after_twelve_lines_is_marked) {
  constexpr Rgb kReddish{40, 0, 0}, kBluish{0, 0, 40};
  for (int tints : {11, 12}) {
    SCOPED_TRACE(tints);
    TestImage page(8, 48, 8, 3);
    const int64_t first = 10;
    for (int64_t y = 0; y < 48; ++y) FillLine(page, y, kWhite);
    // The line after the last tint repeats its class, which cancels the run.
    for (int64_t k = 0; k < 20; ++k)
      FillLine(page, first + k, std::min<int64_t>(k, tints - 1) % 2 ? kBluish : kReddish);
    COLORGAPINFO info = Record(true);
    ASSERT_EQ(0, ColorGapCorrect(&page.info, &page.info, &info));
    for (int64_t k = 0; k < 20; ++k) {
      const bool grayed = tints == 12 && k <= 12;
      const uint8_t* p = page.row(first + k);
      // Each tint has one channel at 40 and two at 0, so equal channels can come from graying
      // alone, which turns either tint into 40 / 4 = 10.
      EXPECT_EQ(grayed, p[0] == p[1] && p[1] == p[2]) << "line " << first + k;
    }
  }
}

TEST(ColorGapCorrect, neutral_pages_and_a_strong_colour_dot_stay_unchanged) {
  TestImage gray(24, 32, 8, 3);
  std::vector<uint8_t> levels(static_cast<size_t>(24 * 32));
  FillPattern(levels, 7);
  // Each pixel gets one level in all three channels. The levels jump freely from line to line, but
  // a change between neutral colours must not be taken for a fringe.
  for (int64_t y = 0; y < 32; ++y)
    for (int64_t x = 0; x < 24; ++x) std::memset(gray.row(y) + 3 * x, levels[y * 24 + x], 3);
  const std::vector<uint8_t> gray_before = gray.pixels;

  TestImage dot(24, 32, 8, 3);
  dot.info.lYResolution = 100;
  for (int64_t y = 0; y < 32; ++y) FillLine(dot, y, {248, 248, 248});
  // Clearing red and blue leaves {0, 248, 0}, which is class 31 at this resolution. The judge row
  // of 31 is empty, so the step from the dot back to paper raises no suspicion.
  dot.row(12)[3 * 10 + 0] = 0;
  dot.row(12)[3 * 10 + 2] = 0;
  const std::vector<uint8_t> dot_before = dot.pixels;

  for (TestImage* page : {&gray, &dot}) {
    COLORGAPINFO info = Record(true);
    ASSERT_EQ(0, ColorGapCorrect(&page->info, &page->info, &info));
  }
  EXPECT_EQ(gray_before, gray.pixels);
  EXPECT_EQ(dot_before, dot.pixels);
}

TEST(ColorGapCorrect, bands_give_the_page_the_whole_page_call_gives) {
  TestImage page(8, 40, 8, 3);
  DrawFringedBar(page);
  TestImage whole(8, 40, 8, 3);
  whole.pixels = page.pixels;
  // The pointer is set to the copied vector's own data, because the correction follows lpImage and
  // an assignment may move the storage.
  whole.info.lpImage = whole.pixels.data();
  COLORGAPINFO info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&whole.info, &whole.info, &info));
  // The bands reach from a single line to one short of the page, with 13 equal to the delay. A
  // band of 39 leaves one line for the final call, which then writes 1 + 13 = 14 lines.
  for (int64_t band : {1, 5, 13, 16, 39}) EXPECT_EQ(whole.pixels, CorrectInBands(page, band)) << band;
}

// On a busy page the flush of the last 13 lines differs between the two
// schedules (the page schedule does not count line 0); every line before
// it agrees.
TEST(ColorGapCorrect, bands_and_page_agree_before_the_final_flush_on_a_busy_page) {
  TestImage page(32, 64, 8, 3);
  FillPattern(page.pixels, 3);
  // Pushes each byte to one end of the range: 0 to 63 stay, and the rest become 192 to 255. 0x25
  // stays 37, while 0x85 has low bits of 5 and becomes 250. Neighbouring lines then differ
  // strongly and many runs open and close.
  for (auto& b : page.pixels) b = static_cast<uint8_t>(b & 0xC0 ? 255 - (b & 0x3F) : b);
  TestImage whole(32, 64, 8, 3);
  TestImage separate(32, 64, 8, 3);
  COLORGAPINFO info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&separate.info, &page.info, &info));
  whole.pixels = page.pixels;
  info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&whole.info, &whole.info, &info));
  // In place and into a separate page must agree even here, where many pixels change. The next
  // check makes sure that something was corrected, since two untouched copies would agree as well.
  EXPECT_EQ(whole.pixels, separate.pixels);
  EXPECT_NE(page.pixels, whole.pixels);
  const size_t agreed = static_cast<size_t>((64 - 13) * page.info.lSync);
  for (int64_t band : {3, 20}) {
    const std::vector<uint8_t> banded = CorrectInBands(page, band);
    EXPECT_TRUE(std::equal(banded.begin(), banded.begin() + agreed, whole.pixels.begin())) << band;
  }
}

// Sixteen lines are the shortest page that takes the page schedule; the next test shows 15 going
// to the band schedule. All 16 lines must come out of the single call, although 13 of them lie
// within the delay.
TEST(ColorGapCorrect, sixteen_lines_in_page_mode_come_out_complete) {
  TestImage page(8, 16, 8, 3);
  for (int64_t y = 0; y < 16; ++y) FillLine(page, y, kWhite);
  FillLine(page, 6, kOrangeFringe);
  for (int64_t y = 7; y < 10; ++y) FillLine(page, y, kBlack);
  TestImage out(8, 16, 8, 3, 0, 0, 0x5A);
  COLORGAPINFO info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&out.info, &page.info, &info));
  EXPECT_EQ(13, info.lDelayLines);
  EXPECT_EQ(16, out.info.lHeight);
  EXPECT_TRUE(LineIs(out, 6, {171, 171, 171}));
  for (int64_t y : {0, 5, 10, 15}) EXPECT_TRUE(LineIs(out, y, kWhite)) << y;
}

TEST(ColorGapCorrect, fifteen_lines_with_the_final_flag_take_the_band_schedule_in_one_call) {
  TestImage page(8, 15, 8, 3);
  for (int64_t y = 0; y < 15; ++y) {
    // Each line has its own gray level, from 0 to 140. Neutral lines pass unchanged, so a line
    // that came out twice or in the wrong place would show in the final comparison.
    const int level = static_cast<int>(10 * y);
    FillLine(page, y, {level, level, level});
  }
  // Room for the two lines due and the 13 of the flush, one line short.
  TestImage out(8, 15, 8, 3);
  out.info.lHeight = 14;
  COLORGAPINFO info = Record(true);
  EXPECT_EQ(kInvalid, ColorGapCorrect(&out.info, &page.info, &info));
  // The two lines due, 15 - 13, are written before the flush finds too little room, and lHeight
  // reports them even though the call fails.
  EXPECT_EQ(2, out.info.lHeight);
  ASSERT_NE(nullptr, info.pObject);  // kept: the caller may finish or release it
  ReleaseColorGapHandle(&info);
  EXPECT_EQ(nullptr, info.pObject);

  // The failed call left 2 in lHeight, so the room has to be set again, and a new record makes
  // this an independent run.
  out.info.lHeight = 15;
  info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&out.info, &page.info, &info));
  EXPECT_EQ(15, out.info.lHeight);
  EXPECT_EQ(nullptr, info.pObject);
  // Compares 24 bytes, the 8 pixels of a line at 3 bytes each.
  for (int64_t y = 0; y < 15; ++y) EXPECT_EQ(0, std::memcmp(page.row(y), out.row(y), 24)) << y;
}

// Ten lines are fewer than the 13 held back, so the call succeeds with a height of 0. That is a
// normal result for a caller to expect, not an error.
TEST(ColorGapCorrect, a_first_band_shorter_than_the_delay_writes_nothing) {
  TestImage page(8, 10, 8, 3);
  TestImage out(8, 10, 8, 3);
  COLORGAPINFO info = Record(false);
  ASSERT_EQ(0, ColorGapCorrect(&out.info, &page.info, &info));
  EXPECT_EQ(0, out.info.lHeight);
  EXPECT_EQ(13, info.lDelayLines);
  EXPECT_NE(nullptr, info.pObject);
  // No final call follows, so the engine must be released by hand. Releasing clears the handle,
  // and passing a null record is allowed.
  ReleaseColorGapHandle(&info);
  EXPECT_EQ(nullptr, info.pObject);
  ReleaseColorGapHandle(nullptr);
}

TEST(ColorGapCorrect, refuses_records_and_images_it_cannot_serve) {
  enum Fault {
    kNullDestination, kNullSource, kNullRecord, kShortRecord, kLineOrderSource, kLineOrderDestination,
    kNoWidth, kNoLines, kGraySource, kBandWithoutRoom, kBandRoomTooSmall, kPageSizesDiffer, kBufferTooSmall
  };
  const struct {
    Fault fault;
    long expected;
  } cases[] = {{kNullDestination, kInvalid}, {kNullSource, kInvalid},        {kNullRecord, kInvalid},
               {kShortRecord, kInvalid},     {kLineOrderSource, kInvalid},   {kLineOrderDestination, kInvalid},
               {kNoWidth, kInvalid},         {kNoLines, kInvalid},           {kGraySource, kInvalid},
               {kBandWithoutRoom, kInvalid}, {kBandRoomTooSmall, kInvalid},  {kPageSizesDiffer, kNoMemory},
               {kBufferTooSmall, kInvalid}};
  // Each case starts from a valid pair of 20-line pages and a valid record and breaks one thing,
  // so the returned code belongs to that fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    TestImage src(8, 20, 8, 3, 0, 0, 200);
    TestImage dst(8, 20, 8, 3, 0, 0, 7);
    COLORGAPINFO info = Record(true);
    tagZELIMAGEINFO* d = &dst.info;
    tagZELIMAGEINFO* s = &src.info;
    COLORGAPINFO* r = &info;
    switch (c.fault) {
      case kNullDestination: d = nullptr; break;
      case kNullSource: s = nullptr; break;
      case kNullRecord: r = nullptr; break;
      case kShortRecord: info.dwSize = 23; break;
      case kLineOrderSource: src.info.dwRGBOrder = 1; break;
      case kLineOrderDestination: dst.info.dwRGBOrder = 1; break;
      case kNoWidth: src.info.lWidth = 0; break;
      // Page mode is turned off for this case and for the two about band room, so that they reach
      // the rules for bands. The remaining cases keep the final flag set.
      case kNoLines: src.info.lHeight = 0; info.bPageMode = 0; break;
      case kGraySource: src.info.lSpp = 1; break;
      case kBandWithoutRoom: info.bPageMode = 0; dst.info.lHeight = 0; break;
      case kBandRoomTooSmall: info.bPageMode = 0; dst.info.lHeight = 6; break;  // 7 lines become due
      // A page and a destination of different heights give the memory code, unlike the other
      // faults. Callers that tell the codes apart depend on this.
      case kPageSizesDiffer: dst.info.lHeight = 19; break;
      case kBufferTooSmall: src.info.tImageSize -= 1; break;
    }
    const std::vector<uint8_t> before = dst.pixels;
    EXPECT_EQ(c.expected, ColorGapCorrect(d, s, r));
    // A refused call leaves nothing behind: no handle to release and not one byte changed in the
    // destination. A check made after the first line was written would break the second rule.
    EXPECT_EQ(nullptr, info.pObject);
    EXPECT_EQ(before, dst.pixels);
  }
}

// Scanned-looking pages pinned by the hash of their corrected bytes: paper
// with noise, dark strokes with a one-line fringe above and below, and
// patches of random colour; odd widths and padded lines.
struct PinnedPage {
  // Two hashes for each page, because the page and band schedules may treat the last 13 lines
  // differently. They differ for seeds 2, 4 and 8 and agree for the others.
  uint32_t seed;
  int64_t width, height, resolution;
  uint64_t page_hash, band_hash;
};

// An xorshift step that advances the caller's state and returns it. A state of 0 stays 0 for good,
// so callers must start from another value.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Paper of `paper` + 0 .. noise - 1 levels a byte (flat paper for a noise
// of 1), dark bars with a fringe above and below, and patches of random
// colours.
void DrawScannedPage(TestImage& page, uint32_t seed, int paper = 240, uint32_t noise = 16) {
  // The pinned hashes depend on each draw that follows and on its order. Adding, removing or
  // swapping a call to NextRandom changes the pages and with them all the hashes.
  uint32_t state = seed * 2654435761u + 7;
  const int64_t width = page.info.lWidth, height = page.info.lHeight;
  // Default paper runs from 240 to 255, so its top five bits are 30 or 31 and the class index
  // varies from pixel to pixel. Padding bytes are not drawn.
  for (int64_t y = 0; y < height; ++y)
    for (int64_t i = 0; i < 3 * width; ++i)
      page.row(y)[i] = static_cast<uint8_t>(paper + NextRandom(state) % noise);
  auto put = [&](int64_t x, int64_t y, int r, int g, int b) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    uint8_t* p = page.row(y) + 3 * x;
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
  };
  // The constant part gives even the smallest page two bars. A page of 97 x 40 gets 2 + 3880 / 400
  // = 11.
  const int64_t strokes = 2 + width * height / 400;
  for (int64_t s = 0; s < strokes; ++s) {
    const int64_t x0 = NextRandom(state) % width, y0 = NextRandom(state) % height;
    const int64_t w = 1 + NextRandom(state) % 40, h = 1 + NextRandom(state) % 6;
    const int dark = static_cast<int>(NextRandom(state) % 60);
    for (int64_t x = x0; x < x0 + w; ++x) {
      // With dark at most 59 the sums stay within a byte: the largest are 150 + 59 = 209 here and
      // 160 + 59 = 219 in the fringe below.
      put(x, y0 - 1, 255, 150 + dark, 60 + dark);
      for (int64_t y = y0; y < y0 + h; ++y) put(x, y, dark, dark, dark);
      put(x, y0 + h, dark / 2, 70 + dark, 160 + dark);
    }
  }
  const int64_t patches = 1 + width * height / 3000;
  for (int64_t s = 0; s < patches; ++s) {
    const int64_t x0 = NextRandom(state) % width, y0 = NextRandom(state) % height;
    const int64_t w = 1 + NextRandom(state) % 12, h = 1 + NextRandom(state) % 20;
    for (int64_t y = y0; y < y0 + h; ++y)
      for (int64_t x = x0; x < x0 + w; ++x) {
        const uint32_t c = NextRandom(state);
        // All three channels come from one draw, so a patch pixel advances the generator by one
        // step.
        put(x, y, static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255), static_cast<int>((c >> 16) & 255));
      }
  }
}

// The 64-bit FNV-1a hash: exclusive-or first, then multiply, with overflow wrapping as the
// algorithm expects. It runs over the whole buffer, so a changed padding byte would change the
// result too.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// Band heights drawn from the seed, 1 to 40 lines.
std::vector<uint8_t> CorrectInRandomBands(const TestImage& page, uint32_t seed) {
  const int64_t height = page.info.lHeight, sync = page.info.lSync;
  TestImage out(page.info.lWidth, height, 8, 3, sync);
  COLORGAPINFO info = Record(false);
  uint32_t state = seed + 99;
  int64_t read = 0, written = 0;
  while (read < height) {
    // The last band is cut to what remains, so the run ends exactly at the page height. The
    // heights come from a generator of their own and do not disturb the drawing of the page.
    const int64_t lines = std::min<int64_t>(1 + NextRandom(state) % 40, height - read);
    tagZELIMAGEINFO src = page.info;
    src.lpImage += read * sync;
    src.lHeight = lines;
    src.tImageSize = static_cast<uint64_t>(lines * sync);
    tagZELIMAGEINFO dst = out.info;
    dst.lpImage += written * sync;
    dst.lHeight = height - written;
    dst.tImageSize = static_cast<uint64_t>((height - written) * sync);
    info.bPageMode = read + lines == height ? 1 : 0;
    EXPECT_EQ(0, ColorGapCorrect(&dst, &src, &info)) << "band at " << read;
    written += dst.lHeight;
    read += lines;
  }
  EXPECT_EQ(height, written);
  return out.pixels;
}

TEST(ColorGapCorrect, scanned_pages_keep_their_corrected_bytes_in_both_schedules) {
  // The sizes include the limits: 16 lines is the shortest page schedule, 15 lines goes through
  // the band schedule even in page mode, and widths of 1, 2 and 3 leave hardly any neighbours for
  // the mark smoothing.
  const PinnedPage pages[] = {
      {1, 97, 40, 300, 0x57e54ee43f44c8abull, 0x57e54ee43f44c8abull},
      {2, 333, 121, 300, 0x6ed936246484e05cull, 0x0440721c51405102ull},
      {3, 17, 16, 200, 0x5cf8300ed653dbefull, 0x5cf8300ed653dbefull},
      {4, 641, 300, 300, 0x8f127161b4fbb333ull, 0x5c7936ea64d2a45cull},
      {5, 1, 50, 300, 0x48b946b58fb51273ull, 0x48b946b58fb51273ull},
      {6, 2, 33, 600, 0x87f203dff5d11df6ull, 0x87f203dff5d11df6ull},
      {7, 255, 200, 150, 0x267a2ba60f8ecab4ull, 0x267a2ba60f8ecab4ull},
      {8, 1023, 64, 400, 0x482f68b060163324ull, 0xb18a7f019a21dc2eull},
      {9, 3, 15, 300, 0x50df07f6e33770b4ull, 0x50df07f6e33770b4ull},
  };
  for (const PinnedPage& c : pages) {
    SCOPED_TRACE(c.seed);
    const int64_t sync = 3 * c.width + 5;  // padded lines
    TestImage page(c.width, c.height, 8, 3, sync);
    page.info.lYResolution = c.resolution;
    DrawScannedPage(page, c.seed);
    TestImage separate(c.width, c.height, 8, 3, sync);
    separate.info.lYResolution = c.resolution;
    COLORGAPINFO info = Record(true);
    ASSERT_EQ(0, ColorGapCorrect(&separate.info, &page.info, &info));
    TestImage in_place(c.width, c.height, 8, 3, sync);
    in_place.pixels = page.pixels;
    in_place.info.lpImage = in_place.pixels.data();
    in_place.info.lYResolution = c.resolution;
    info = Record(true);
    ASSERT_EQ(0, ColorGapCorrect(&in_place.info, &in_place.info, &info));
    EXPECT_EQ(in_place.pixels, separate.pixels);
    // A hash can pin an uncorrected page just as well, so each page must also show some change.
    EXPECT_NE(page.pixels, in_place.pixels);
    const std::vector<uint8_t> banded = CorrectInRandomBands(page, c.seed);
    EXPECT_EQ(c.page_hash, Fnv1a(in_place.pixels)) << std::hex << Fnv1a(in_place.pixels);
    EXPECT_EQ(c.band_hash, Fnv1a(banded)) << std::hex << Fnv1a(banded);
    // The schedules agree on every line before the page's final flush.
    const size_t agreed = static_cast<size_t>(std::max<int64_t>(0, c.height - kDelayLines) * sync);
    EXPECT_TRUE(std::equal(banded.begin(), banded.begin() + agreed, in_place.pixels.begin()));
  }
}

}  // namespace

// Page mode into a destination that overlaps the source a few lines above
// or below it in one buffer gives the page a separate destination gets.
TEST(ColorGapCorrect, a_destination_overlapping_the_source_gets_the_separate_result) {
  constexpr int64_t kWidth = 40, kHeight = 48;
  TestImage page(kWidth, kHeight, 8, 3);
  DrawScannedPage(page, 12);
  TestImage separate(kWidth, kHeight, 8, 3);
  COLORGAPINFO info = Record(true);
  ASSERT_EQ(0, ColorGapCorrect(&separate.info, &page.info, &info));
  for (int64_t shift : {-5, -1, 1, 3, 20}) {
    SCOPED_TRACE(shift);
    const int64_t sync = page.info.lSync;
    std::vector<uint8_t> buffer(static_cast<size_t>((kHeight + std::abs(shift)) * sync));
    const int64_t src_line = shift > 0 ? 0 : -shift, dst_line = shift > 0 ? shift : 0;
    std::copy(page.pixels.begin(), page.pixels.end(), buffer.begin() + src_line * sync);
    tagZELIMAGEINFO src = page.info, dst = page.info;
    src.lpImage = buffer.data() + src_line * sync;
    dst.lpImage = buffer.data() + dst_line * sync;
    info = Record(true);
    ASSERT_EQ(0, ColorGapCorrect(&dst, &src, &info));
    EXPECT_TRUE(std::equal(separate.pixels.begin(), separate.pixels.end(), buffer.begin() + dst_line * sync));
  }
}

// The AVX2 classification against its plain twin: random pixels, classes
// from random caller tables (every class 0 to 31) and judge entries of any
// byte value, widths around the 64-column chunks and the line end.
TEST(ColorGapVector, classification_gives_the_plain_twins_bytes) {
  // Without AVX2 the test fails instead of passing quietly, so a run that compared nothing cannot
  // look like a good one.
  if (!UseAvx2Kernels()) {
    ADD_FAILURE() << "the processor lacks AVX2: the vector twin cannot be compared";
    return;
  }
  uint32_t state = 99;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, static_cast<uint8_t>(state >> 16); };
  std::vector<uint8_t> classes(kClassTableSize), judge(kJudgeTableSize);
  for (int round = 0; round < 4; ++round) {
    for (int64_t i = 0; i < kClassTableSize; ++i) classes[i] = next() & 31;
    // The first round uses entries of 0 and 1, the others any byte. Packing must treat each
    // nonzero entry as a flag, and the judged bytes must still equal the plain version's.
    for (int64_t i = 0; i < kJudgeTableSize; ++i) judge[i] = round == 0 ? (next() & 1) : next();
    const PackedJudge judge_bits = PackJudgeTable(judge.data());
    for (int64_t width : {1, 7, 8, 9, 10, 17, 25, 64, 65, 66, 67, 130, 131, 250, 2481}) {
      SCOPED_TRACE(width);
      // The line ends where its buffer ends: no read past the last pixel.
      std::vector<uint8_t> line(static_cast<size_t>(3 * width)), previous(width);
      for (auto& b : line) b = next();
      for (auto& c : previous) c = next() & 31;
      std::vector<uint8_t> plain_now(width), plain_judged(width), wide_now(width), wide_judged(width);
      ClassifyAndJudgePlain(line.data(), width, classes.data(), judge.data(), previous.data(), plain_now.data(),
                            plain_judged.data());
      // Filling the keys with kNoKey says that nothing is known of the line before, so no column
      // may be taken as unchanged. Here previous is random and does not come from an earlier call.
      std::vector<uint16_t> keys(static_cast<size_t>(KeyCount(width)), kNoKey);
      ClassifyAndJudgeAvx2(line.data(), width, classes.data(), judge_bits, previous.data(), wide_now.data(),
                           wide_judged.data(), keys.data(), true);
      EXPECT_EQ(plain_now, wide_now);
      EXPECT_EQ(plain_judged, wide_judged);
    }
  }
}

namespace {

// Judge tables with an all-0 diagonal (the built-in one, a random one) and
// one with entries on it.
std::vector<std::vector<uint8_t>> JudgeTablesOfBothDiagonals(uint32_t& state) {
  std::vector<std::vector<uint8_t>> judges(3, std::vector<uint8_t>(kJudgeTableSize));
  judges[0].assign(BuiltInJudgeTable(), BuiltInJudgeTable() + kJudgeTableSize);
  for (int64_t i = 0; i < kJudgeTableSize; ++i) {
    // An entry for a class followed by itself sits at 33 times the class. Where these are all 0, a
    // column whose class index repeats needs no judging, because its class repeats too and the
    // flag must be 0.
    const bool diagonal = i % 33 == 0;  // previous x 32 + previous
    judges[1][i] = !diagonal && NextRandom(state) % 4 == 0 ? 1 : 0;
    // Setting the lowest bit keeps a chosen entry nonzero, so about a third of the entries are
    // flags of varying value.
    judges[2][i] = NextRandom(state) % 3 == 0 ? static_cast<uint8_t>(NextRandom(state) | 1) : 0;
  }
  // Entry 891 is class 27 followed by 27. Setting it makes sure that this table has a flag on its
  // diagonal, whatever the random draws gave.
  judges[2][33 * 27] = 1;
  return judges;
}

}  // namespace

// The AVX2 classification line after line, its keys kept from each line for
// the next, against its plain twin: random lines and lines that keep most
// columns' class indices (the same bytes or other low bits, whole blocks
// unchanged) with a few new columns; classes from a random table; judge
// tables with an all-0 diagonal and with entries on it; every width from 1
// to 300, lines ending where their buffers end.
TEST(ColorGapVector, line_after_line_with_kept_keys_gives_the_plain_twins_bytes) {
  if (!UseAvx2Kernels()) {
    ADD_FAILURE() << "the processor lacks AVX2: the vector twin cannot be compared";
    return;
  }
  uint32_t state = 41;
  std::vector<uint8_t> classes(kClassTableSize);
  for (auto& c : classes) c = NextRandom(state) & 31;
  const std::vector<std::vector<uint8_t>> judges = JudgeTablesOfBothDiagonals(state);
  const bool quiet[] = {true, true, false};
  for (size_t t = 0; t < judges.size(); ++t) {
    const PackedJudge packed = PackJudgeTable(judges[t].data());
    // Packing must notice the diagonal by itself. If it called the third table quiet, columns that
    // repeat a flagged class would lose their flag.
    EXPECT_EQ(quiet[t], packed.quiet_diagonal) << "table " << t;
    for (int64_t width = 1; width <= 300; ++width) {
      SCOPED_TRACE(testing::Message() << "table " << t << " width " << width);
      std::vector<uint8_t> line(static_cast<size_t>(3 * width)), plain_before(width), wide_before;
      for (auto& c : plain_before) c = NextRandom(state) & 31;
      wide_before = plain_before;
      // The keys start empty for each width and are then handed on from line to line together with
      // the classes in wide_before. Both must describe the same line, or a column would be taken
      // as unchanged against the wrong class.
      std::vector<uint16_t> keys(static_cast<size_t>(KeyCount(width)), kNoKey);
      const int64_t lines = 2 + width % 7;
      for (int64_t y = 0; y < lines; ++y) {
        const uint32_t kind = NextRandom(state) % 4;
        for (int64_t i = 0; i < 3 * width; ++i) {
          if (y == 0 || kind == 0) {
            line[i] = static_cast<uint8_t>(NextRandom(state));
          } else if (kind == 1 && NextRandom(state) % 2 == 0) {
            // Keeping the top five bits and drawing the low three anew changes the byte but not
            // the index: 0xC5 may become anything from 0xC0 to 0xC7. The bytes differ, yet the
            // column counts as unchanged.
            line[i] = static_cast<uint8_t>((line[i] & 0xF8) | (NextRandom(state) & 7));  // same index
          } else if (kind == 2 && NextRandom(state) % 64 == 0) {
            line[i] = static_cast<uint8_t>(NextRandom(state));
          }  // kind 3: the line before again
        }
        std::vector<uint8_t> plain_now(width), plain_judged(width), wide_now(width), wide_judged(width);
        ClassifyAndJudgePlain(line.data(), width, classes.data(), judges[t].data(), plain_before.data(),
                              plain_now.data(), plain_judged.data());
        ClassifyAndJudgeAvx2(line.data(), width, classes.data(), packed, wide_before.data(), wide_now.data(),
                             wide_judged.data(), keys.data(), y % 2 == 0);  // page and ring lines in turn
        // Stops at the first difference, because each later line builds on the classes of this one
        // and would fail as a consequence.
        ASSERT_EQ(plain_now, wide_now) << "line " << y;
        ASSERT_EQ(plain_judged, wide_judged) << "line " << y;
        plain_before.swap(plain_now);
        wide_before.swap(wide_now);
      }
    }
  }
}

// Every 5-bit colour (with random low bits) through the AVX2 classification
// with the table of every resolution row and the built-in one: each class
// is the table's entry, each flag the plain twin's.
TEST(ColorGapVector, every_colour_takes_its_table_class) {
  if (!UseAvx2Kernels()) {
    ADD_FAILURE() << "the processor lacks AVX2: the vector twin cannot be compared";
    return;
  }
  uint32_t state = 3;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, static_cast<uint8_t>(state >> 16); };
  std::vector<uint8_t> line(3 * kClassTableSize), previous(kClassTableSize);
  // Pixel i gets the colour whose class index is i. For 9000 the top bits are 8, 25 and 8, so the
  // bytes start at 64, 200 and 64. The classes of the line must then equal the table itself, entry
  // by entry.
  for (int64_t i = 0; i < kClassTableSize; ++i) {
    line[3 * i] = static_cast<uint8_t>(8 * (i >> 10) + (next() & 7));
    line[3 * i + 1] = static_cast<uint8_t>(8 * ((i >> 5) & 31) + (next() & 7));
    line[3 * i + 2] = static_cast<uint8_t>(8 * (i & 31) + (next() & 7));
    previous[i] = next() & 31;
  }
  const PackedJudge judge_bits = PackJudgeTable(BuiltInJudgeTable());
  std::vector<uint8_t> table(kClassTableSize);
  // The 0 stands for the built-in table, matching an engine whose page has no known resolution.
  for (int64_t dpi : {150, 200, 300, 400, 600, 0}) {
    SCOPED_TRACE(dpi);
    if (dpi > 0) {
      BuildClassTable(DefaultThresholds(dpi), table.data());
    } else {
      table.assign(BuiltInClassTable(), BuiltInClassTable() + kClassTableSize);
    }
    std::vector<uint8_t> now(kClassTableSize), judged(kClassTableSize), plain_now(kClassTableSize),
        plain_judged(kClassTableSize);
    std::vector<uint16_t> keys(static_cast<size_t>(KeyCount(kClassTableSize)), kNoKey);
    ClassifyAndJudgeAvx2(line.data(), kClassTableSize, table.data(), judge_bits, previous.data(), now.data(),
                         judged.data(), keys.data(), true);
    ClassifyAndJudgePlain(line.data(), kClassTableSize, table.data(), BuiltInJudgeTable(), previous.data(),
                          plain_now.data(), plain_judged.data());
    EXPECT_EQ(table, now);
    EXPECT_EQ(plain_now, now);
    EXPECT_EQ(plain_judged, judged);
  }
}

// Whole pages: the engine on the processor's path and on the plain one.
TEST(ColorGapVector, pages_match_the_plain_engine) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (int64_t width : {9, 31, 640}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << width);
      TestImage source(width, 120, 8, 3, 3 * width + 1);
      DrawScannedPage(source, seed);
      std::vector<uint8_t> results[2];
      for (ColorGapPath path : {ColorGapPath::kProcessor, ColorGapPath::kPlain}) {
        TestImage page(width, 120, 8, 3, 3 * width + 1);
        page.pixels = source.pixels;
        page.info.lpImage = page.pixels.data();
        CZelColorGap engine(path);
        ASSERT_EQ(0u, engine.Initialize(page.info, Record(true)));
        engine.PageProcess(page.info, page.info);
        // The comparison gives the index: 0 for the processor's path and 1 for the plain one.
        results[path == ColorGapPath::kPlain].swap(page.pixels);
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_NE(source.pixels, results[1]);
    }
  }
}

// Whole pages of flat paper and of paper with a few levels of noise, where
// most columns keep their class indices from line to line, on the
// processor's path and on the plain one, with the built-in judge table and
// with callers' tables of both diagonals, in page and band mode.
TEST(ColorGapVector, flat_and_slightly_noisy_pages_match_the_plain_engine) {
  uint32_t state = 77;
  const std::vector<std::vector<uint8_t>> judges = JudgeTablesOfBothDiagonals(state);
  for (size_t t = 0; t <= judges.size(); ++t) {  // t == judges.size(): no table in the record
    for (uint32_t noise : {1u, 3u}) {
      for (int64_t width : {1, 31, 33, 64, 97, 300}) {
        for (int64_t height : {16, 41}) {
          SCOPED_TRACE(testing::Message() << "table " << t << " noise " << noise << " width " << width << " height "
                                          << height);
          const int64_t sync = 3 * width + 3;
          TestImage source(width, height, 8, 3, sync);
          // Paper of 244 with a noise of 3 covers 244 to 246, and all of these give 30 in the top
          // five bits. The bytes vary while the class indices stand still, which is the case the
          // kept keys are for.
          DrawScannedPage(source, static_cast<uint32_t>(width + height + noise), 244, noise);
          COLORGAPINFO record = Record(true);
          if (t < judges.size()) {
            record.pJudgeTable = judges[t].data();
            record.dwJudgeTableSize = kJudgeTableSize;
          }
          std::vector<uint8_t> pages[2], bands[2];
          for (ColorGapPath path : {ColorGapPath::kProcessor, ColorGapPath::kPlain}) {
            const bool plain = path == ColorGapPath::kPlain;
            TestImage page(width, height, 8, 3, sync);
            page.pixels = source.pixels;
            page.info.lpImage = page.pixels.data();
            CZelColorGap engine(path);
            ASSERT_EQ(0u, engine.Initialize(page.info, record));
            engine.PageProcess(page.info, page.info);
            pages[plain].swap(page.pixels);
            // Bands of 5 lines.
            TestImage out(width, height, 8, 3, sync);
            // A second engine, so that the bands do not start with lines or marks left over from
            // the page run.
            CZelColorGap banded(path);
            ASSERT_EQ(0u, banded.Initialize(source.info, record));
            int64_t read = 0, written = 0;
            while (read < height) {
              tagZELIMAGEINFO band = source.info;
              band.lpImage += read * sync;
              band.lHeight = std::min<int64_t>(5, height - read);
              // FirstProcess takes the opening band once, before any Process call, and Process
              // then starts at 1 in that band and at 0 in later ones. ProcessLast has to follow
              // the last band, or the lines held back would be left out of the count.
              if (read == 0) banded.FirstProcess(band);
              written += banded.Process(out.row(written), band, read == 0 ? 1 : 0);
              read += band.lHeight;
            }
            written += banded.ProcessLast(out.row(written));
            ASSERT_EQ(height, written);
            bands[plain].swap(out.pixels);
          }
          EXPECT_EQ(pages[0], pages[1]);
          EXPECT_EQ(bands[0], bands[1]);
          // Narrower pages may draw no visible fringe, and a caller's random table promises
          // nothing about what it marks, so a change is required just for the built-in table from
          // width 31.
          if (t == judges.size() && width >= 31) {
            EXPECT_NE(source.pixels, pages[1]);  // fringes were grayed
          }
        }
      }
    }
  }
}

// The AVX2 graying against its plain twin: random pixels under mark rows
// from empty to full (mark bytes of any value), widths around the 32-column
// blocks; the buffers end where the line ends.
TEST(ColorGapVector, graying_gives_the_plain_twins_bytes) {
  if (!UseAvx2Kernels()) {
    ADD_FAILURE() << "the processor lacks AVX2: the vector twin cannot be compared";
    return;
  }
  uint32_t state = 5;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, static_cast<uint8_t>(state >> 16); };
  for (int64_t width : {1, 7, 8, 31, 32, 33, 63, 64, 65, 97, 2481}) {
    // Density counts in 256ths of a byte's range: 0 marks nothing, 255 leaves out about one column
    // in 256, and 256 marks them all, since every byte is below it.
    for (int density : {0, 1, 16, 128, 255, 256}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " density " << density);
      std::vector<uint8_t> line(static_cast<size_t>(3 * width));
      for (auto& b : line) b = next();
      std::vector<uint8_t> rows[3];
      for (auto& row : rows) {
        row.resize(static_cast<size_t>(width));
        // About half of the marks are 1 and the others are odd bytes of any size, so graying must
        // test for nonzero and not for one value.
        for (auto& m : row) m = next() < density ? (next() & 1 ? 1 : next() | 1) : 0;
      }
      std::vector<uint8_t> plain = line, wide = line;
      GrayMarkedPlain(plain.data(), width, rows[0].data(), rows[1].data(), rows[2].data());
      GrayMarkedAvx2(wide.data(), width, rows[0].data(), rows[1].data(), rows[2].data());
      EXPECT_EQ(plain, wide);
      // With every column marked in all three rows the random pixels have to change. This guards
      // against two versions that agree because neither does anything.
      if (density == 256) {
        EXPECT_NE(line, plain);
      }
    }
  }
}

// The engine in band mode on both paths: scanned-looking pages and pages
// of random bytes, tiny and odd widths, padded lines, random band heights.
TEST(ColorGapVector, bands_match_the_plain_engine) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    for (int64_t width : {1, 2, 5, 31, 33, 97, 640}) {
      for (bool noise : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << width << " noise " << noise);
        const int64_t height = 90, sync = 3 * width + 7;
        TestImage source(width, height, 8, 3, sync);
        if (noise) {
          FillPattern(source.pixels, seed);
        } else {
          DrawScannedPage(source, seed + 20);
        }
        std::vector<uint8_t> results[2];
        for (ColorGapPath path : {ColorGapPath::kProcessor, ColorGapPath::kPlain}) {
          TestImage out(width, height, 8, 3, sync);
          CZelColorGap engine(path);
          ASSERT_EQ(0u, engine.Initialize(source.info, Record(false)));
          // The band heights start again from the seed for each path, so both engines see the same
          // cuts and a difference can come from the path alone.
          uint32_t bands = seed;
          int64_t read = 0, written = 0;
          while (read < height) {
            const int64_t lines = std::min<int64_t>(1 + NextRandom(bands) % 30, height - read);
            tagZELIMAGEINFO band = source.info;
            band.lpImage += read * sync;
            band.lHeight = lines;
            int64_t first = 0;
            if (read == 0) {
              engine.FirstProcess(band);
              first = 1;
            }
            written += engine.Process(out.row(written), band, first);
            read += lines;
          }
          written += engine.ProcessLast(out.row(written));
          // Checked before the comparison: two engines that both dropped the same lines would
          // otherwise still match.
          ASSERT_EQ(height, written);
          results[path == ColorGapPath::kPlain].swap(out.pixels);
        }
        EXPECT_EQ(results[0], results[1]);
      }
    }
  }
}
