/*
 * Exercises the projections that reduce a one-bit page to vectors of inked columns or rows, the
 * lister that turns such a vector into first and last positions, and the check that tells solid
 * bars from content. A byte's highest bit is its first pixel, and a vector starts at a known page
 * position, so expected bits are converted from page coordinates. The row functions need just the
 * page, while the column functions share a cache that earlier calls have filled, which makes call
 * order part of those tests. Ink is placed just inside and just outside the range to expose a
 * wrong end mask.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_project.h"

using namespace seg_test;

namespace {

// A column cache with its strip buffer.
struct Cache {
  // Eight strip rows, one for each pixel column of a page byte, laid end to end.
  std::vector<unsigned char> strip;
  // Holds a raw pointer into strip, so a copied Cache would still point at the buffer of the one
  // it was copied from.
  OCRSeg_V_STAT stat{};
  // The row count is rounded up to a multiple of 32 bits: 21 rows give (21 + 31) / 32 * 4 = 4
  // bytes per strip row and 32 bytes in all. The capacity handed over is the length of one strip
  // row, not of the whole buffer.
  explicit Cache(int32_t rows) : strip(8 * static_cast<size_t>((rows + 31) / 32 * 4)) {
    stat.strip = strip.data();
    stat.capacity = (rows + 31) / 32 * 4;
  }
};

// Counts from the highest bit: i = 13 tests byte 1 with 0x80 >> 5 = 0x04.
bool bit(const unsigned char* v, int32_t i) { return v[i / 8] & (0x80u >> (i % 8)); }

}  // namespace

TEST(SegProjection, tables_hold_masks_and_bit_counts) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ocrBitmask[i], 0x80 >> i);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(ocrBits[v], __builtin_popcount(v)) << v;
}

// Both range ends are inclusive. Columns 3 to 4 lie in one byte, so the left and the right mask
// must both be applied to it, or the ink at 2 or 5 would be found.
TEST(SegProjection, row_existence_sees_only_the_range) {
  Page page(64, 4);
  page.set(2, 0);
  page.set(5, 0);
  page.set(20, 1);
  page.set(63, 2);
  struct Case {
    int32_t x0, x1, y, expected;
  } cases[] = {
      {3, 4, 0, 0},    // both ends in one byte, ink just outside
      {2, 4, 0, 1},
      {3, 5, 0, 1},
      {0, 63, 3, 0},   // white row
      {9, 30, 1, 1},   // ink in a middle byte
      {21, 63, 1, 0},
      {8, 62, 2, 0},
      {8, 63, 2, 1},   // ink in the last masked byte
  };
  // Compared as zero or non-zero, so the exact value returned for ink is left open.
  for (const Case& c : cases)
    EXPECT_EQ(ocrXExist(page.bits(), page.stride(), c.x0, c.x1, c.y) != 0, c.expected != 0)
        << c.x0 << ".." << c.x1 << " row " << c.y;
}

TEST(SegProjection, row_projection_sets_exactly_the_inked_columns) {
  Page page(64, 4);
  page.set(13, 1);
  unsigned char v[8];
  // A non-zero pattern makes a stray write visible; with a cleared vector, writing zeros for the
  // white row would go unnoticed.
  std::memset(v, 0xA5, sizeof v);
  EXPECT_EQ(ocrXProject(page.bits(), page.stride(), 10, 40, 0, v), 0);
  for (unsigned char b : v) EXPECT_EQ(b, 0xA5) << "white segment leaves the vector";
  // The check below covers all 64 bits, while columns 10 to 40 touch just page bytes 1 to 5, so
  // the rest of the vector must start out as zero.
  std::memset(v, 0, sizeof v);
  EXPECT_EQ(ocrXProject(page.bits(), page.stride(), 10, 40, 1, v), 1);
  // Vector byte 0 stands for columns 8..15.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bit(v, i), i == 13 - 8) << i;
}

// Column 41 shares its byte with the last column 40, so only the end mask keeps it out. The row
// argument is a count: 9 rows from row 0 end at row 8 and leave out the ink on row 9.
TEST(SegProjection, area_projection_ors_rows_and_ignores_columns_outside) {
  Page page(64, 10);
  page.set(3, 2);    // left of the range
  page.set(9, 3);
  page.set(30, 5);
  page.set(41, 6);   // right of the range
  page.set(20, 9);   // below the rows
  unsigned char v[8] = {};
  ocrXAreaProject(page.bits(), page.stride(), 8, 40, 0, 9, v);
  for (int x = 8; x < 48; ++x) EXPECT_EQ(bit(v, x - 8), x == 9 || x == 30) << x;
  unsigned char untouched[8] = {};
  // With a count of zero rows nothing is merged in and the vector stays as it was.
  ocrXAreaProject(page.bits(), page.stride(), 8, 40, 0, 0, untouched);
  for (unsigned char b : untouched) EXPECT_EQ(b, 0);
}

// Column 10 lies in byte column 1, together with 11 and 12. Ink on rows 3 to 5 and 20, counted
// from first row 2, must give bits 1 to 3 and 18; the pixel at column 11 must not leak in.
TEST(SegProjection, column_projection_transposes_the_byte_column) {
  Page page(32, 21);
  page.box(10, 3, 10, 5);
  page.set(10, 20);
  page.set(11, 7);   // another pixel column of the same byte
  Cache cache(21);
  unsigned char v[4] = {};
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 2, 20, 10, v, &cache.stat), 1);
  // Rows relative to the first row 2.
  for (int r = 0; r < 32; ++r) EXPECT_EQ(bit(v, r), r == 1 || r == 2 || r == 3 || r == 18) << r;
  // State 1 means the strip is filled, so another column of the same byte can be answered from it.
  EXPECT_EQ(cache.stat.state, 1);
  EXPECT_EQ(cache.stat.row_bytes, 4);

  // Column 12 belongs to the byte column already cached. A white column returns 0 without touching
  // the vector, so a caller can't read the vector as this column's result.
  unsigned char w[4] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 2, 20, 12, w, &cache.stat), 0);
  EXPECT_EQ(w[0], 0x11);
  EXPECT_EQ(w[3], 0x44) << "a white column leaves the vector";
}

// Rows 11 to 15 are inked as well but lie past last row 10, so the second byte must be cut to
// 0xE0, its top three bits.
TEST(SegProjection, column_projection_reports_no_rows_beyond_the_last) {
  Page page(8, 16);
  page.box(0, 0, 0, 15);  // column 0 inked over all rows
  Cache cache(16);
  unsigned char v[2] = {};
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 0, 10, 0, v, &cache.stat), 1);
  EXPECT_EQ(v[0], 0xFF);
  EXPECT_EQ(v[1], 0xE0) << "rows 8..10 only";
  // Sixteen page rows fill two bytes of a strip row, and the remaining padding bytes must stay
  // zero in each of the eight rows.
  for (int r = 0; r < 8; ++r) {
    const unsigned char* row = cache.stat.strip + r * cache.stat.row_bytes;
    for (int i = 2; i < cache.stat.row_bytes; ++i) EXPECT_EQ(row[i], 0);
  }
}

// The page is changed between calls on purpose: an answer that disagrees with the current page
// proves that it came from the cache. The steps depend on one another and can't be reordered.
TEST(SegProjection, column_cache_reuses_the_or_and_the_strip_per_key) {
  Page page(16, 16);
  page.set(3, 4);
  Cache cache(16);
  EXPECT_NE(ocrYExist(page.bits(), page.stride(), 0, 15, 3, &cache.stat), 0);
  // State 2 marks a cache that holds just the OR of the rows, one byte for the whole byte column.
  EXPECT_EQ(cache.stat.state, 2);
  page.clear(3, 4);  // a second read of the image would now find nothing
  EXPECT_NE(ocrYExist(page.bits(), page.stride(), 0, 15, 3, &cache.stat), 0)
      << "same key: cached OR";
  // The cached OR is 0x10, from column 3; column 4 tests 0x08 in it and finds nothing.
  EXPECT_EQ(ocrYExist(page.bits(), page.stride(), 0, 15, 4, &cache.stat), 0)
      << "same byte column, other pixel column";

  unsigned char v[2] = {};
  // The OR can't tell which rows are inked, so the page is read again. It is white by now, hence
  // 0, and the state moves from 2 to 1.
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 0, 15, 3, v, &cache.stat), 0)
      << "an OR-only cache is not enough for a projection";
  EXPECT_EQ(cache.stat.state, 1);
  // The ink is back, yet the next call still answers 0 because the strip was filled while the page
  // was white.
  page.set(3, 4);
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 0, 15, 3, v, &cache.stat), 0)
      << "same key: cached strip";
  // The first row is part of the key, so 1 instead of 0 forces a new read. Row 4 then lands on bit
  // 4 - 1 = 3.
  EXPECT_EQ(ocrYProject(page.bits(), page.stride(), 1, 15, 3, v, &cache.stat), 1)
      << "another first row starts afresh";
  EXPECT_TRUE(bit(v, 3));
}

// Six columns from column 5 reach to 10 and so cross from byte 0 into byte 1. Both byte columns go
// through the same cache, and their rows must add up in one vector.
TEST(SegProjection, column_area_projection_ors_columns_across_bytes) {
  Page page(24, 12);
  page.set(6, 1);
  page.set(9, 10);
  page.set(17, 4);   // outside the columns
  Cache cache(12);
  unsigned char v[2] = {};
  ocrYAreaProject(page.bits(), page.stride(), 0, 11, 5, 6, v, &cache.stat);
  for (int r = 0; r < 12; ++r) EXPECT_EQ(bit(v, r), r == 1 || r == 10) << r;
  unsigned char none[2] = {};
  ocrYAreaProject(page.bits(), page.stride(), 0, 11, 5, 0, none, &cache.stat);
  EXPECT_EQ(none[0] | none[1], 0);
}

namespace {

// Builds a vector from inclusive runs given in page positions. With base 8 the run 10 to 12 sets
// bits 2 to 4 of byte 0, which is 0x38. Runs must not start before base or reach past the given
// bytes, since the index isn't checked.
std::vector<unsigned char> vector_with_runs(std::initializer_list<std::pair<int, int>> runs,
                                            int base, int bytes) {
  std::vector<unsigned char> v(static_cast<size_t>(bytes));
  for (auto [a, b] : runs)
    for (int p = a; p <= b; ++p) v[(p - base) / 8] |= static_cast<unsigned char>(0x80u >> ((p - base) % 8));
  return v;
}

}  // namespace

// With room for one run per call, p carries the scan from call to call. The run 10 to 12 is closed
// by the white pixel 13, so the scan resumes at 14. A call that finds nothing resets the count
// left by the call before.
TEST(SegPositionList, one_run_at_a_time_resumes_after_each) {
  auto v = vector_with_runs({{10, 12}, {20, 25}}, 8, 5);
  chopped_blk_run runs[16];
  chopped_blk list{0, runs};
  int32_t p = 8;
  const int32_t last = 40;
  ASSERT_EQ(ocrGetPosList(v.data(), &p, &last, 8, &list, 1), 1);
  EXPECT_EQ(runs[0].first, 10);
  EXPECT_EQ(runs[0].last, 12);
  EXPECT_EQ(p, 14);
  ASSERT_EQ(ocrGetPosList(v.data(), &p, &last, 8, &list, 1), 1);
  EXPECT_EQ(runs[0].first, 20);
  EXPECT_EQ(runs[0].last, 25);
  EXPECT_EQ(ocrGetPosList(v.data(), &p, &last, 8, &list, 1), 0);
  EXPECT_EQ(list.count, 0);
}

TEST(SegPositionList, runs_are_cut_to_the_range_and_the_vector_stays) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> ink;
    int32_t p, last;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {"whole bytes", {{8, 23}, {32, 39}}, 0, 47, {{8, 23}, {32, 39}}},
      {"run ending at L on a byte's last bit", {{16, 31}}, 0, 31, {{16, 31}}},
      {"run cut at L", {{16, 40}}, 0, 27, {{16, 27}}},
      {"run cut at p", {{2, 12}}, 5, 47, {{5, 12}}},
      {"white", {}, 0, 47, {}},
      {"single pixels", {{0, 0}, {7, 7}, {47, 47}}, 0, 47, {{0, 0}, {7, 7}, {47, 47}}},
  };
  for (const Case& c : cases) {
    auto v = vector_with_runs(c.ink, 0, 6);
    // The vector is compared afterwards because cutting a run at p or at the last position must
    // not clear the caller's bits.
    const auto before = v;
    chopped_blk_run runs[16];
    chopped_blk list{0, runs};
    int32_t p = c.p;
    const int32_t n = ocrGetPosList(v.data(), &p, &c.last, 0, &list, 16);
    ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.what;
    EXPECT_EQ(list.count, n) << c.what;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(runs[i].first, c.expected[i].first) << c.what << " " << i;
      EXPECT_EQ(runs[i].last, c.expected[i].second) << c.what << " " << i;
    }
    // Sixteen slots are never filled here, so the scan runs to the end and p is rounded up to a
    // whole byte: last 27 gives (27 / 8 + 1) * 8 = 32.
    EXPECT_EQ(p, (c.last / 8 + 1) * 8) << c.what << ": resumes after the last byte";
    EXPECT_EQ(v, before) << c.what;
  }
}

TEST(SegPositionList, position_beyond_the_last_finds_nothing_and_stays) {
  auto v = vector_with_runs({{0, 7}}, 0, 2);
  chopped_blk_run runs[1];
  // The count starts at a stale 5 to show that it is reset even when there is nothing to scan.
  chopped_blk list{5, runs};
  int32_t p = 12;
  const int32_t last = 11;
  EXPECT_EQ(ocrGetPosList(v.data(), &p, &last, 0, &list, 16), 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(p, 12);
  // A negative position is turned away in the same manner and isn't moved up to 0.
  p = -1;
  EXPECT_EQ(ocrGetPosList(v.data(), &p, &last, 0, &list, 16), 0);
  EXPECT_EQ(p, -1);
}

// The run 0 to 15 is closed by the white byte for 16 to 23. That byte is skipped whole, so p
// becomes 24, not 17 as it would if a single white pixel had closed the run.
TEST(SegPositionList, run_closed_by_a_white_byte_resumes_after_that_byte) {
  auto v = vector_with_runs({{0, 15}, {32, 33}}, 0, 5);
  chopped_blk_run runs[1];
  chopped_blk list{0, runs};
  int32_t p = 0;
  const int32_t last = 39;
  ASSERT_EQ(ocrGetPosList(v.data(), &p, &last, 0, &list, 1), 1);
  EXPECT_EQ(runs[0].last, 15);
  EXPECT_EQ(p, 24);
}

// The last two boxes are solid too, yet they count as content because they fit within one row
// group or one byte.
TEST(SegSeparator, solid_bars_are_separators_and_broken_ones_content) {
  struct Case {
    const char* what;
    int32_t x, y, w, h, thickness;
    bool break_middle_row, expected_content;
  } cases[] = {
      {"solid wide bar", 0, 0, 32, 10, 5, false, false},
      {"wide bar with a broken middle row", 0, 0, 32, 10, 5, true, true},
      {"wide bar thinner than the separator", 0, 0, 32, 4, 5, false, false},
      {"solid tall bar", 8, 0, 10, 40, 5, false, false},
      {"tall box narrower than the separator", 8, 0, 4, 40, 5, false, false},
      {"tall box within one row group", 8, 0, 6, 7, 5, false, true},
      {"wide box within one byte", 1, 0, 6, 5, 3, false, true},
  };
  for (const Case& c : cases) {
    Page page(64, 48);
    page.box(c.x, c.y, c.x + c.w - 1, c.y + c.h - 1);
    // Removes every third pixel of row y + h / 2. For the 32 x 10 bar that is row 5, columns 0, 3,
    // 6 up to 30.
    if (c.break_middle_row)
      for (int32_t x = c.x; x < c.x + c.w; x += 3) page.clear(x, c.y + c.h / 2);
    EXPECT_EQ(ocrNotSeparator(page.bits(), page.stride(), c.x, c.y, c.w, c.h, c.thickness),
              c.expected_content ? 1 : 0)
        << c.what;
  }
}

TEST(SegSeparator, wide_box_of_sparse_glyph_strokes_is_content) {
  // A row of glyph-like boxes with a full-width underline in the middle row:
  // the middle row is solid, but the byte columns' runs are not.
  Page page(64, 24);
  // The boxes fall into byte columns 0, 2, 4 and 6, so the odd byte columns hold nothing but the
  // one underline row.
  for (int x = 0; x < 64; x += 16) page.box(x, 0, x + 3, 23);
  page.box(0, 12, 63, 12);
  EXPECT_EQ(ocrNotSeparator(page.bits(), page.stride(), 0, 0, 64, 24, 5), 1);
  // The same with every byte column carrying one short black run: the runs
  // are too short against the height.
  Page dots(64, 24);
  dots.box(0, 12, 63, 12);
  EXPECT_EQ(ocrNotSeparator(dots.bits(), dots.stride(), 0, 0, 64, 24, 5), 1);
}
