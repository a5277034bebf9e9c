/*
 * Opens blocks on drawn pages and pulls text lines out of them one at a time. A block must be
 * initialised and then opened with caller-owned storage before OCRGetLine works; opening picks the
 * strategy from writing mode, divisions and mode, and the strategy decides how much storage is
 * needed. Each call of OCRGetLine hands out the next line and refreshes the projection held in the
 * block, until it returns null and leaves the reason in the block's error. The later tests vary
 * how runs of separate divisions are skipped, joined or deepened into one line.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

struct Storage {
  // Declared before area, whose base pointer is taken from it during construction. The 64-bit
  // words keep the base aligned, so the offsets in the size tests depend on the used count alone.
  std::vector<uint64_t> words;
  OCR_AreaInfo area;
  explicit Storage(uint64_t size, uint64_t used = 0)
      : words(size / 8 + 2), area{reinterpret_cast<unsigned char*>(words.data()), used, size} {}
};

// A row of glyph boxes: columns x0..x1 in steps, rows y0..y1.
void glyph_row(Page& page, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t glyph = 20,
               int32_t pitch = 28) {
  // A glyph that would pass x1 is left out entirely: with 20 to 380 the last one covers 356 to
  // 375, and the row ends there.
  for (int32_t x = x0; x + glyph - 1 <= x1; x += pitch) page.box(x, y0, x + glyph - 1, y1);
}

void glyph_column(Page& page, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t glyph = 20,
                  int32_t pitch = 28) {
  for (int32_t y = y0; y + glyph - 1 <= y1; y += pitch) page.box(x0, y, x1, y + glyph - 1);
}

// Position 0 is the top bit of the first byte.
bool bit(const unsigned char* v, int32_t i) { return v[i / 8] & (0x80u >> (i % 8)); }

// Position p lies on a glyph that glyph_row or glyph_column drew over x0..x1.
bool on_glyph(int32_t p, int32_t x0, int32_t x1, int32_t glyph = 20, int32_t pitch = 28) {
  if (p < x0) return false;
  // The start of the glyph cell that holds p. For x0 = 20, position 47 falls in the cell from 20
  // and is 27 in, past the 20 glyph pixels; 48 starts the next cell. The last condition repeats
  // the drawing rule that cut-off glyphs are not drawn.
  const int32_t first = x0 + (p - x0) / pitch * pitch;
  return p - first < glyph && first + glyph - 1 <= x1;
}

struct LineBox {
  int16_t position, thickness, start, end;
};

// Drains the block. The null that ends the loop does not say why it ended, so callers look at the
// block's error when that matters.
std::vector<LineBox> all_lines(seg_blockdata* b) {
  std::vector<LineBox> out;
  while (ocrseg_line* l = OCRGetLine(b)) out.push_back({l->position, l->thickness, l->start, l->end});
  return out;
}

}  // namespace

TEST(SegBlockOpen, storage_size_covers_any_block_of_the_page) {
  Page a4(2480, 3508);
  // The taller need wins. 3508 rows take 440 bytes as a bit vector rounded up to 32 bits, and the
  // vertical area projection asks for ten of those plus 40.
  EXPECT_EQ(OCRSeg_OpenWorkSize(a4.info()), 4440u);
  Page wide(4000, 40);
  // Here the horizontal area projection needs more: two vectors of 500 bytes for 4000 columns plus
  // 40.
  EXPECT_EQ(OCRSeg_OpenWorkSize(wide.info()), 125u * 8 + 40);
  EXPECT_EQ(OCRSeg_OpenWorkSize(nullptr), 0u);
}

TEST(SegBlockOpen, storage_is_checked_against_each_strategys_buffers) {
  struct Case {
    const char* what;
    uint8_t writing_mode, divisions, mode;
    uint64_t need;
  } cases[] = {
      // Block 3..202 spans 26 image bytes: P = 28. Height 100: V = 16.
      {"horizontal existence", 0, 255, 0, 40},
      {"horizontal projection", 0, 255, 1, 28 + 40},
      {"horizontal area projection", 0, 3, 1, 2 * 28 + 40},
      {"vertical existence", 2, 255, 7, 40},
      {"vertical projection", 2, 255, 1, 9 * 16 + 40},
      {"vertical area projection", 1, 3, 1, 10 * 16 + 40},
  };
  for (const Case& c : cases) {
    Page page(300, 200);
    // The four bytes up to the rounded start do not count as room. For a need of 40, a size of 43
    // leaves 39 and fails with 24, while 44 just fits.
    for (uint64_t size : {c.need + 3, c.need + 4}) {
      Block blk;
      ASSERT_EQ(blk.init(page.info(), {3, 5, 200, 100}, param(c.writing_mode, c.divisions)), 0);
      Storage st(size, 1);  // one byte used: the buffers start 4 bytes in
      const int32_t expected = size == c.need + 4 ? 0 : 24;
      EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, c.mode), expected) << c.what << " " << size;
      // A refused opening must leave the block closed, so it can be tried again with larger
      // storage.
      EXPECT_EQ(blk.area->state, expected == 0 ? 2 : 0) << c.what;
    }
  }
}

TEST(SegBlockOpen, opening_and_closing_follow_the_block_state) {
  Page page(100, 100);
  Block blk;
  Storage st(4096);
  EXPECT_EQ(OCRSeg_OpenBlock(nullptr, &st.area, 1), 20);
  // The answers separate the causes: 20 for no block, 21 for one not initialised, 22 for one
  // already open, 23 for unusable storage and 25 for one that is not open.
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 21) << "built, not initialised";
  ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 100}, param(0, 255)), 0);
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, nullptr, 1), 23);
  OCR_AreaInfo no_base{nullptr, 0, 4096};
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &no_base, 1), 23);
  Storage full(64, 61);  // used rounds up to 64: no free byte
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &full.area, 1), 23);
  EXPECT_EQ(OCRSeg_CloseBlock(blk.area), 25);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 22);
  EXPECT_EQ(blk.area->state, 2);
  EXPECT_EQ(tqd_seg::used_of(&st.area), 0u) << "the storage record stays the caller's";
  EXPECT_EQ(OCRSeg_CloseBlock(blk.area), 0);
  EXPECT_EQ(blk.area->state, 0);
  // The projection lies in the caller's storage, so closing must drop the pointer before the
  // caller reuses that memory.
  EXPECT_EQ(tqd_seg::line_proj_of(blk.area), nullptr);
  EXPECT_EQ(tqd_seg::strategy_of(blk.area), nullptr);
  EXPECT_EQ(OCRSeg_CloseBlock(blk.area), 25);
  EXPECT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0) << "a closed block opens again";
}

TEST(SegBlockOpen, error_queries_need_a_record_of_an_open_block) {
  Page page(100, 100);
  page.box(10, 10, 60, 30);
  Block blk;
  Storage st(4096);
  unsigned char stranger[64] = {7};
  ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 100}, param(0, 255)), 0);
  EXPECT_EQ(OCRSeg_GetError(blk.area), 25);
  EXPECT_EQ(ocrResetError(blk.area), 25);
  EXPECT_EQ(OCRSeg_ResetBlockWork(blk.area), 25);
  EXPECT_EQ(OCRSeg_GetError(stranger), 20);
  EXPECT_EQ(OCRSeg_ResetBlockWork(nullptr), 20);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* line = OCRGetLine(blk.area);
  ASSERT_NE(line, nullptr);
  // This second call finds nothing more and sets the error 255 that the following queries read.
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
  EXPECT_EQ(OCRSeg_GetError(line), 255) << "the line's block answers";
  EXPECT_EQ(OCRSeg_GetError(OCRSeg_AddChar(line, 10, 10, 5, 5)), 255);
  // Clearing through the line clears the block's error, since the line keeps none of its own.
  EXPECT_EQ(ocrResetError(line), 0);
  EXPECT_EQ(OCRSeg_GetError(blk.area), 0);
  EXPECT_EQ(OCRGetLine(nullptr), nullptr);
}

TEST(SegLineExtraction, blank_block_has_no_line) {
  Page page(100, 100);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 100}, param(0, 255)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
  EXPECT_EQ(tqd_seg::error_of(blk.area), 255u);
}

TEST(SegLineExtraction, horizontal_lines_come_top_to_bottom_with_their_projection) {
  Page page(400, 300);
  glyph_row(page, 20, 380, 30, 59);
  glyph_row(page, 20, 200, 100, 124);
  glyph_row(page, 60, 380, 200, 229);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {10, 20, 380, 260}, param(0, 255)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);

  ocrseg_line* first = OCRGetLine(blk.area);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->position, 30);
  EXPECT_EQ(first->thickness, 30);
  // Start and end are the block's own columns, 10 to 10 + 380 - 1, not those of the outermost
  // glyphs.
  EXPECT_EQ(first->start, 10);
  EXPECT_EQ(first->end, 389);
  EXPECT_EQ(tqd_seg::line_pairs(first)[0], 30);
  EXPECT_EQ(tqd_seg::line_pairs(first)[1], 59);
  EXPECT_EQ(tqd_seg::held_line_of(blk.area), first);
  // The projection is an X vector from byte 10 / 8 = 1: glyphs at 20..39, 48..67, ...
  const unsigned char* proj = blk.area->line_proj;
  // The vector begins at a whole byte, so column x is bit x - 8. Columns 8 and 9 lie left of the
  // block and must stay clear.
  for (int32_t x = 8; x < 390; ++x)
    EXPECT_EQ(bit(proj, x - 8), on_glyph(x, 20, 380)) << x;

  ocrseg_line* second = OCRGetLine(blk.area);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->position, 100);
  EXPECT_EQ(second->thickness, 25);
  // Column 300 begins a glyph of the first line, while the second row of glyphs stops before 200.
  // A bit set here would be left over from the first line.
  EXPECT_EQ(bit(blk.area->line_proj, 300 - 8), false) << "the projection is the new line's";
  ocrseg_line* third = OCRGetLine(blk.area);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->position, 200);
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
  EXPECT_EQ(tqd_seg::error_of(blk.area), 255u);
  EXPECT_EQ(OCRSetTopLine(blk.area), first);
  EXPECT_EQ(tqd_seg::next_of(first), second);
  // The lines already handed out stay chained in the block in order of extraction, so they can be
  // walked again afterwards.
  EXPECT_EQ(OCRSetLastLine(blk.area), third);
}

TEST(SegLineExtraction, too_thick_runs_are_skipped) {
  Page page(300, 600);
  page.box(20, 10, 280, 260);  // 251 rows: above limit 1 (200 at 300 dpi)
  glyph_row(page, 20, 280, 300, 329);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 300, 600}, param(0, 255)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 0), 0);
  const auto lines = all_lines(blk.area);
  // The thick box must neither become a line nor end the search, which goes on to the row below
  // it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].position, 300);
  EXPECT_EQ(lines[0].thickness, 30);
}

TEST(SegLineExtraction, thin_runs_in_small_blocks_need_divisions_and_content) {
  struct Case {
    const char* what;
    uint8_t divisions;
    bool dotted;
    size_t lines;
  } cases[] = {
      {"one division", 255, true, 0},
      {"two divisions, dotted run", 2, true, 1},
      {"two divisions, solid rule", 2, false, 0},
  };
  for (const Case& c : cases) {
    Page page(100, 50);
    // A run of two rows across the whole block (100 x 50 is smaller than
    // one centimetre by five millimetres at 300 dpi).
    for (int32_t x = 0; x < 100; ++x)
      if (!c.dotted || x % 4 == 0) page.box(x, 20, x, 21);
    Block blk;
    // Lowered so that the two-row run is not thrown out for thinness alone, and the number of
    // divisions and the ink inside the run decide.
    blk.thresh.limit[0] = 1;  // runs of one row are thick enough
    blk.thresh.limit[4] = 1;  // separator thickness
    ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 50}, param(0, c.divisions)), 0) << c.what;
    Storage st(4096);
    ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 0), 0) << c.what;
    EXPECT_EQ(all_lines(blk.area).size(), c.lines) << c.what;
  }
}

TEST(SegLineExtraction, runs_of_several_divisions_make_one_line) {
  Page page(400, 200);
  glyph_row(page, 10, 390, 50, 79);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 200}, param(0, 3)), 0);
  ASSERT_EQ(blk.area->divisions, 3);
  // With several divisions and mode 1 the projection is held per division and has to be assembled
  // for the line, unlike in the single-division test above.
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* l = OCRGetLine(blk.area);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->position, 50);
  EXPECT_EQ(l->thickness, 30);
  EXPECT_EQ(l->start, 0);
  EXPECT_EQ(l->end, 399);
  for (int i = 0; i < 3; ++i) {
    // A line carries one pair of first and last row per division, at indexes 2i and 2i + 1.
    EXPECT_EQ(tqd_seg::line_pairs(l)[2 * i], 50) << i;
    EXPECT_EQ(tqd_seg::line_pairs(l)[2 * i + 1], 79) << i;
  }
  // The line projection is put together from the divisions' area projections.
  for (int32_t x = 0; x < 400; ++x)
    EXPECT_EQ(bit(blk.area->line_proj, x), on_glyph(x, 10, 390)) << x;
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
}

TEST(SegLineExtraction, side_by_side_columns_give_their_lines_in_turn) {
  Page page(400, 200);
  glyph_row(page, 10, 180, 10, 29);
  glyph_row(page, 10, 180, 70, 89);
  glyph_row(page, 220, 390, 40, 59);
  glyph_row(page, 220, 390, 100, 119);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 200}, param(0, 2)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  struct Expected {
    int16_t position;
    uint16_t div0, div1;  // run start of each division, 0xFFFF when left out
  } expected[] = {{10, 10, 0xFFFF}, {40, 0xFFFF, 40}, {70, 70, 0xFFFF}, {100, 0xFFFF, 100}};
  // No run on the left shares a row with one on the right, so they cannot form common lines. The
  // lines come in order of their first row, switching sides each time, and the division without a
  // share holds 0xFFFF.
  for (const Expected& e : expected) {
    ocrseg_line* l = OCRGetLine(blk.area);
    ASSERT_NE(l, nullptr) << e.position;
    EXPECT_EQ(l->position, e.position);
    EXPECT_EQ(l->thickness, 20);
    EXPECT_EQ(tqd_seg::line_pairs(l)[0], e.div0) << e.position;
    EXPECT_EQ(tqd_seg::line_pairs(l)[2], e.div1) << e.position;
  }
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
}

TEST(SegLineExtraction, thin_neighbour_is_deepened_to_the_line) {
  Page page(400, 100);
  glyph_row(page, 10, 190, 10, 39);  // glyphs in division 0
  page.box(220, 20, 260, 25);         // a dash in division 1
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 100}, param(0, 2)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* l = OCRGetLine(blk.area);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(tqd_seg::line_pairs(l)[0], 10);
  EXPECT_EQ(tqd_seg::line_pairs(l)[1], 39);
  // The dash keeps its own start at row 20; only its end moves, from 25 to 39. The line's
  // thickness still comes to 30 because the glyphs already reach from 10 to 39.
  EXPECT_EQ(tqd_seg::line_pairs(l)[2], 20);
  EXPECT_EQ(tqd_seg::line_pairs(l)[3], 39) << "deepened to its neighbour's end";
  EXPECT_EQ(l->thickness, 30);
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
}

TEST(SegLineExtraction, vertical_lines_come_right_to_left) {
  struct Case {
    const char* what;
    uint8_t writing_mode, divisions, mode;
  } cases[] = {
      {"existence", 2, 255, 0},
      {"projection", 2, 255, 1},
      {"area projection", 1, 3, 1},
  };
  for (const Case& c : cases) {
    Page page(200, 300);
    glyph_column(page, 150, 179, 10, 290);
    glyph_column(page, 90, 114, 10, 150);
    glyph_column(page, 30, 59, 40, 290);
    Block blk;
    Storage st(8192);
    ASSERT_EQ(blk.init(page.info(), {0, 0, 200, 300}, param(c.writing_mode, c.divisions)), 0);
    ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, c.mode), 0) << c.what;
    ocrseg_line* l = OCRGetLine(blk.area);
    ASSERT_NE(l, nullptr) << c.what;
    // For vertical lines the position is the rightmost column and the thickness counts leftward,
    // so 179 and 30 cover columns 150 to 179. Start and end are rows of the block.
    EXPECT_EQ(l->position, 179) << c.what;
    EXPECT_EQ(l->thickness, 30) << c.what;
    EXPECT_EQ(l->start, 0) << c.what;
    EXPECT_EQ(l->end, 299) << c.what;
    // The projection is checked only for mode 1; the existence case looks at line positions alone.
    if (c.mode == 1) {
      // A Y vector from row 0: glyphs at rows 10..29, 38..57, ...
      for (int32_t y = 0; y < 300; ++y)
        EXPECT_EQ(bit(blk.area->line_proj, y), on_glyph(y, 10, 290))
            << c.what << " row " << y;
    }
    const auto rest = all_lines(blk.area);
    ASSERT_EQ(rest.size(), 2u) << c.what;
    EXPECT_EQ(rest[0].position, 114) << c.what;
    EXPECT_EQ(rest[0].thickness, 25) << c.what;
    EXPECT_EQ(rest[1].position, 59) << c.what;
    EXPECT_EQ(tqd_seg::error_of(blk.area), 255u) << c.what;
  }
}

TEST(SegLineExtraction, full_pool_stops_with_no_room) {
  Page page(200, 400);
  // This draws thirteen rows, starting at 10, 40 and so on up to 370, more than the small pool can
  // hold.
  for (int32_t y = 10; y + 20 < 400; y += 30) glyph_row(page, 10, 190, y, y + 19);
  Block blk(796);  // room for seven line records
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 200, 400}, param(0, 255)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  EXPECT_EQ(all_lines(blk.area).size(), 7u);
  // 253 sets a full pool apart from 255, the normal end. The seven lines handed out before it
  // remain valid results.
  EXPECT_EQ(tqd_seg::error_of(blk.area), 253u);
}

TEST(SegLineExtraction, reset_work_goes_on_where_extraction_stopped) {
  Page page(400, 200);
  glyph_row(page, 10, 390, 20, 39);
  glyph_row(page, 10, 390, 80, 99);
  Block blk;
  Storage st(4096);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 200}, param(0, 2)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ASSERT_NE(OCRGetLine(blk.area), nullptr);
  // The reset drops the held line and the started flag but not the place reached. The next call
  // therefore rebuilds its working state and returns the row at 80, not the one at 20 again.
  ASSERT_EQ(OCRSeg_ResetBlockWork(blk.area), 0);
  EXPECT_EQ(tqd_seg::held_line_of(blk.area), nullptr);
  EXPECT_EQ(blk.area->extraction_started, 0);
  ocrseg_line* l = OCRGetLine(blk.area);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->position, 80);
  // Column 10 starts a glyph, so the projection was built again after the reset and not left
  // empty.
  EXPECT_TRUE(bit(blk.area->line_proj, 10));
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
}

TEST(SegLineExtraction, division_runs_join_by_overlap_slant_or_touching_strokes) {
  struct Case {
    const char* what;
    int64_t slant;
    bool stroke_across_border;
    size_t lines;
  } cases[] = {
      {"offset runs without a link", 0, false, 2},
      {"a stroke crossing the division border", 0, true, 1},
      {"the block's slant lines the runs up", -114, false, 1},
      {"a slant the other way keeps them apart", 114, false, 2},
  };
  for (const Case& c : cases) {
    Page page(400, 120);
    glyph_row(page, 10, 170, 10, 39);
    // The right-hand run lies 20 rows lower. Rows 10 to 39 and 30 to 59 share only ten rows, which
    // is not enough to join them without further evidence.
    glyph_row(page, 230, 390, 30, 59);
    // The stroke crosses column 200 on rows 32 to 37. Both runs already contain those rows, so
    // their extents stay the same and only the touching ink can join them.
    if (c.stroke_across_border) page.box(185, 32, 215, 37);
    Block blk;
    Storage st(4096);
    ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 120}, param(0, 2)), 0);
    // Set after init and before opening. The sign counts: -114 makes up for a right side that lies
    // lower, while 114 moves the runs further apart.
    blk.area->slant = c.slant;
    ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
    EXPECT_EQ(all_lines(blk.area).size(), c.lines) << c.what;
  }
}

TEST(SegLineExtraction, thin_neighbour_of_a_vertical_line_is_deepened_leftward) {
  Page page(200, 400);
  glyph_column(page, 150, 179, 10, 190);  // glyphs in band 0 (rows 0..199)
  page.box(160, 250, 165, 300);           // a dash in band 1
  Block blk;
  Storage st(8192);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 200, 400}, param(2, 2)), 0);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* l = OCRGetLine(blk.area);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(tqd_seg::line_pairs(l)[0], 179);
  // Pairs of a vertical line run from right to left, so the second value is the smaller. It lies
  // two columns past the glyphs' left edge at 150, yet the thickness below still counts 150 to
  // 179, so one must not be worked out from the other.
  EXPECT_EQ(tqd_seg::line_pairs(l)[1], 148);
  // The dash keeps its right edge at 165, and only the left end is carried over from band 0.
  EXPECT_EQ(tqd_seg::line_pairs(l)[2], 165);
  EXPECT_EQ(tqd_seg::line_pairs(l)[3], 148) << "deepened to its neighbour's end";
  EXPECT_EQ(l->position, 179);
  EXPECT_EQ(l->thickness, 30);
  EXPECT_EQ(OCRGetLine(blk.area), nullptr);
}
