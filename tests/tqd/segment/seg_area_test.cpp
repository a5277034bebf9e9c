/*
 * These tests pin down the life of a segmentation work area: how large it must be, how it is built
 * in caller or heap memory, how it is initialised for a page block, and how it is freed. Building
 * leaves `state` at 1 and a successful OCRSeg_InitArea sets it to 0, after which lines and pieces
 * can be added. The expected layout is a 256 byte header, a table of 32 byte division entries and
 * then a pool bounded by `pool_front` and `pool_top`. Initialising again or freeing has to wipe
 * what an earlier use left there.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_area.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_slant.h"

using namespace seg_test;

// A piece takes 22 words of four bytes without slots and 30 with eight, because two arrays of
// eight 16-bit values add 32 bytes. The first size is therefore 4 * (8192 * 22 + 256 * 18 + 16) +
// 256 = 739648. Counts of 0 and -1 lead to the same defaults.
TEST(SegWorkArea, size_covers_records_of_the_requested_counts) {
  struct Case {
    int32_t lines, pieces, divisions, slots;
    uint64_t bytes;
  } cases[] = {
      {-1, -1, -1, 0, 739648},                              // direction detector
      {1, 1, 1, 0, 796},                                    // the minimum
      {10, 100, 4, 8, 4 * (100 * 30 + 10 * 20 + 32) + 256}, // explicit counts
      {0, 0, 0, -1, 4 * (8192 * 30 + 256 * 18 + 16) + 256}, // defaults, eight slots
  };
  for (const Case& c : cases)
    EXPECT_EQ(OCRSeg_PrepareSize(c.lines, c.pieces, c.divisions, c.slots), c.bytes)
        << c.lines << " " << c.pieces << " " << c.divisions << " " << c.slots;
}

// Growth is not strictly proportional: eight times the 66 for 300 would be 528, not 540. The 540
// for 2400 plus the 256 byte header equals the 796 expected above as the smallest area.
TEST(SegWorkArea, slant_scratch_grows_with_resolution) {
  EXPECT_EQ(ocrKeishaWorkSize(2400), 540);
  EXPECT_EQ(ocrKeishaWorkSize(300), 66);
}

// One of the 1000 bytes is already used, so the start is rounded up from offset 1 to offset 4 and
// 996 bytes remain. `heap` stays 0 because the memory belongs to the caller.
TEST(SegWorkArea, built_area_starts_on_four_bytes_after_the_callers_part) {
  Memory m(1000, 1);
  seg_blockdata* b = OCRSeg_BuildArea(m.area());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(b), m.base() + 4);
  EXPECT_EQ(tqd_seg::area_size_of(b), 996u);
  EXPECT_EQ(b->kind, 1);
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(b->heap, 0);
  EXPECT_EQ(m.area()->used, 1u) << "the descriptor stays the caller's";
}

// The limit applies to what is left after the used part and the rounding: 799 - 4 = 795 bytes
// fail, 800 - 4 = 796 pass. A descriptor without a base pointer is refused even though its size
// would do.
TEST(SegWorkArea, building_refuses_too_little_memory_and_null_descriptors) {
  Memory just_short(796, 1);  // 792 usable after rounding
  EXPECT_EQ(OCRSeg_BuildArea(just_short.area()), nullptr);
  Memory usable_795(799, 4);
  EXPECT_EQ(OCRSeg_BuildArea(usable_795.area()), nullptr);
  Memory exactly(800, 4);
  EXPECT_NE(OCRSeg_BuildArea(exactly.area()), nullptr);
  Memory all_used(800, 800);
  EXPECT_EQ(OCRSeg_BuildArea(all_used.area()), nullptr);
  EXPECT_EQ(OCRSeg_BuildArea(nullptr), nullptr);
  OCR_AreaInfo no_base{nullptr, 0, 4096};
  EXPECT_EQ(OCRSeg_BuildArea(&no_base), nullptr);
}

// The same minimum of 796 bytes holds here, but nothing is lost to rounding, so the area keeps the
// full 4096. `heap` is 1, which marks the memory as the area's own to release.
TEST(SegWorkArea, heap_area_is_built_and_released) {
  EXPECT_EQ(OCRSeg_PrepareArea(795), nullptr);
  seg_blockdata* b = OCRSeg_PrepareArea(4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, 1);
  EXPECT_EQ(b->state, 1);
  EXPECT_EQ(b->heap, 1);
  EXPECT_EQ(tqd_seg::area_size_of(b), 4096u);
  OCRSeg_FreeArea(b);  // a leak or a double free shows under the sanitizer
}

// Freeing an area in caller memory zeroes it and leaves it allocated, so reading `b` afterwards is
// still valid. The zeroed `kind` is what makes a second call do nothing.
TEST(SegWorkArea, freeing_caller_memory_clears_it_once) {
  Memory m(2048);
  seg_blockdata* b = OCRSeg_BuildArea(m.area());
  ASSERT_NE(b, nullptr);
  Page page(64, 32);
  OCRSeg_PARAM p = param(0, 255);
  OCRSeg_THRESH t{};
  OCR_RectInfo r{0, 0, 64, 32};
  ASSERT_EQ(OCRSeg_InitArea(b, page.info(), &r, &p, &t), 0);
  // A line record puts data outside the header and the division table, so the loop below also
  // proves that the pool is cleared.
  ASSERT_NE(ocrAddLastLine(b), nullptr);
  OCRSeg_FreeArea(b);
  EXPECT_EQ(b->kind, 0);
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(m.base()[i], 0) << i;
  m.base()[100] = 7;
  OCRSeg_FreeArea(b);  // no longer a block: nothing happens
  EXPECT_EQ(m.base()[100], 7);
}

namespace {

// One deviation from a valid set of arguments. `change` edits the copies in place, and `expected`
// is the code OCRSeg_InitArea must then return.
struct InitCase {
  const char* what;
  int32_t expected;
  void (*change)(OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&);
};

// Codes are grouped by argument: 11 for unusable image fields, 12 for an image too large, 13 for
// the rectangle, 14 for parameters and 16 for limits. The stride counts bytes of eight pixels, so
// 4095 gives 32760 pixels and passes while 4096 gives 32768 and fails. The rectangle fills the
// whole 64 by 40 page, so moving it by one pixel already leaves the page. Limits are judged as
// signed numbers, but just the first nine of them, which is why a negative value at index 12 is
// accepted.
const InitCase kInitCases[] = {
    {"accepted", 0, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) {}},
    {"null pixels", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_buf = nullptr; }},
    {"zero stride", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_w = 0; }},
    {"zero width", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.rim_w = 0; }},
    {"zero height", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_h = 0; }},
    {"width beyond stride", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.rim_w = i.im_w * 8 + 1; }},
    {"zero dpi", 11, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_dpi = 0; }},
    {"stride of 32768 pixels", 12, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_w = 4096; }},
    {"stride of 32760 pixels", 0, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_w = 4095; }},
    {"height 32768", 12, [](OCR_ImageInfo& i, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH&) { i.im_h = 32768; }},
    {"negative x", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.x = -1; }},
    {"negative y", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.y = -1; }},
    {"empty width", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.w = 0; }},
    {"empty height", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.h = 0; }},
    {"right of the page", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.x = 1; }},
    {"below the page", 13, [](OCR_ImageInfo&, OCR_RectInfo& r, OCRSeg_PARAM&, OCRSeg_THRESH&) { r.y = 1; }},
    {"writing mode 3", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.writing_mode = 3; }},
    {"nine divisions", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.slant_divisions = 9; }},
    {"switch 2", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.switches[6] = 2; }},
    {"pitch mode 4", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.pitch_mode = 4; }},
    {"piece slots 200", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.piece_slots = 200; }},
    {"mode 3", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.mode = 3; }},
    {"negative smallest size", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.smallest_size = -1; }},
    {"largest below smallest", 14, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM& p, OCRSeg_THRESH&) { p.smallest_size = 20; p.largest_size = 10; }},
    {"negative limit", 16, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH& t) { t.limit[4] = 0x80000000u; }},
    {"largest limit below smallest", 16, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH& t) { t.limit[0] = 30; t.limit[1] = 29; }},
    {"negative limit beyond 8 kept", 0, [](OCR_ImageInfo&, OCR_RectInfo&, OCRSeg_PARAM&, OCRSeg_THRESH& t) { t.limit[12] = 0xFFFFFFFFu; }},
};

}  // namespace

// Page, block and arguments are made anew for each case, so a change cannot leak into the next
// one. A refusal must leave `state` at 1, the value set by building.
TEST(SegWorkArea, initialising_checks_image_rect_parameters_and_limits) {
  for (const InitCase& c : kInitCases) {
    Page page(64, 40);
    Block blk;
    ASSERT_NE(blk.area, nullptr);
    OCR_ImageInfo image = *page.info();
    OCR_RectInfo rect{0, 0, 64, 40};
    OCRSeg_PARAM p = param(0, 255);
    OCRSeg_THRESH t{};
    c.change(image, rect, p, t);
    EXPECT_EQ(OCRSeg_InitArea(blk.area, &image, &rect, &p, &t), c.expected) << c.what;
    EXPECT_EQ(blk.area->state, c.expected == 0 ? 0 : 1) << c.what << ": area unchanged";
  }
}

// A null in any of the five arguments gives 8, while a record whose `kind` is not that of a block
// gives 10.
TEST(SegWorkArea, initialising_refuses_null_arguments_and_other_records) {
  Page page(64, 40);
  Block blk;
  OCR_RectInfo r{0, 0, 64, 40};
  OCRSeg_PARAM p = param(0, 255);
  OCRSeg_THRESH t{};
  EXPECT_EQ(OCRSeg_InitArea(nullptr, page.info(), &r, &p, &t), 8);
  EXPECT_EQ(OCRSeg_InitArea(blk.area, nullptr, &r, &p, &t), 8);
  EXPECT_EQ(OCRSeg_InitArea(blk.area, page.info(), nullptr, &p, &t), 8);
  EXPECT_EQ(OCRSeg_InitArea(blk.area, page.info(), &r, nullptr, &t), 8);
  EXPECT_EQ(OCRSeg_InitArea(blk.area, page.info(), &r, &p, nullptr), 8);
  blk.area->kind = 2;
  EXPECT_EQ(OCRSeg_InitArea(blk.area, page.info(), &r, &p, &t), 10);
}

// Zero asks for a default except where it is a valid choice itself: `writing_mode` and
// `piece_slots` stay 0, whereas `pitch_mode` turns into 255 and each switch into 1.
TEST(SegWorkArea, zero_parameters_and_limits_become_their_defaults) {
  Page page(600, 300, 300);
  Block blk;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 100}, OCRSeg_PARAM{}), 0);
  const OCRSeg_PARAM& p = blk.area->param;
  EXPECT_EQ(p.writing_mode, 0);
  EXPECT_EQ(p.slant_divisions, 1) << "measured by the slant division";
  for (uint8_t s : p.switches) EXPECT_EQ(s, 1);
  EXPECT_EQ(p.piece_slots, 0);
  EXPECT_EQ(p.pitch_mode, 255);
  EXPECT_EQ(p.mode, 2);
  EXPECT_EQ(p.smallest_size, 8);
  EXPECT_EQ(p.largest_size, 48);
  const uint32_t limits[] = {5, 200, 118, 59, 20, 3, 12, 16, 100};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(blk.area->thresh.limit[i], limits[i]) << i;
}

// The expected values match 2400 / dpi cut to a whole number and held between 6 and 8: 301 gives
// 7.97 and so 7, 600 gives 4 and is raised to 6, 200 gives 12 and is lowered to 8.
TEST(SegWorkArea, smallest_size_default_follows_resolution) {
  struct Case {
    int32_t dpi;
    int16_t smallest;
  } cases[] = {{200, 8}, {300, 8}, {350, 6}, {301, 7}, {400, 6}, {600, 6}};
  for (const Case& c : cases) {
    Page page(64, 64, c.dpi);
    Block blk;
    ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
    EXPECT_EQ(blk.area->param.smallest_size, c.smallest) << c.dpi;
  }
}

TEST(SegWorkArea, piece_slots_255_mean_eight_and_the_arrays_follow_the_record) {
  Page page(64, 64);
  Block blk;
  blk.thresh.limit[9] = 77;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255, 255)), 0);
  EXPECT_EQ(blk.area->param.piece_slots, 8);
  EXPECT_EQ(blk.area->thresh.limit[9], 77u) << "limits beyond 8 are kept as given";
  ocrseg_line* l = ocrAddLastLine(blk.area);
  ocrseg_char* c = ocrAddLastChar(l);
  ocrseg_char* d = ocrAddLastChar(l);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  // With eight slots a record is 88 bytes of fields, 16 bytes for `slots_a` and 16 for `slots_b`.
  // The second piece must therefore start 120 bytes after the first, or the arrays would overlap
  // it.
  auto* raw = reinterpret_cast<unsigned char*>(c);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(c->slots_a), raw + 88);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(c->slots_b), raw + 88 + 16);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(d), raw + 88 + 32);
}

// Cuts fall on units of eight pixels and the last division takes the remainder. Columns 3 to 102
// touch 13 image bytes, so four divisions get 3 bytes each, with inner cuts at 24, 48 and 72, and
// the last one runs on to 103. In vertical writing the units count from the top of the rectangle:
// 100 rows hold 12 units, 4 per division, hence 7, 39 and 71. With fewer units than divisions a
// single one remains. `scan_pos` is the top row for horizontal writing and the rightmost column, 5
// + 30 - 1 = 34, for vertical.
TEST(SegWorkArea, division_table_cuts_whole_image_bytes_or_eight_row_units) {
  struct Case {
    const char* what;
    uint8_t writing_mode, divisions;
    OCR_RectInfo rect;
    std::vector<std::array<int32_t, 3>> expected;  // start, end, offset
    int32_t scan;
  } cases[] = {
      {"horizontal, 4 fixed", 0, 4, {3, 10, 100, 50},
       {{3, 24, 0}, {24, 48, 3}, {48, 72, 6}, {72, 103, 9}}, 10},
      {"horizontal, one", 0, 255, {3, 10, 100, 50}, {{3, 103, 0}}, 10},
      {"horizontal, fewer bytes than divisions", 0, 8, {0, 0, 40, 50}, {{0, 40, 0}}, 0},
      {"vertical 20 rows, 6 fixed", 2, 6, {5, 7, 30, 20}, {{7, 27, 0}}, 34},
      {"vertical, 3 fixed", 1, 3, {5, 7, 30, 100},
       {{7, 39, 0}, {39, 71, 4}, {71, 107, 8}}, 34},
  };
  for (const Case& c : cases) {
    Page page(200, 200);
    Block blk;
    ASSERT_EQ(blk.init(page.info(), c.rect, param(c.writing_mode, c.divisions)), 0) << c.what;
    ASSERT_EQ(blk.area->divisions, static_cast<int8_t>(c.expected.size())) << c.what;
    const OCRSeg_CONDITION* d = tqd_seg::conditions(blk.area);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(d[i].start, c.expected[i][0]) << c.what << " " << i;
      EXPECT_EQ(d[i].end, c.expected[i][1]) << c.what << " " << i;
      EXPECT_EQ(d[i].proj_offset, c.expected[i][2]) << c.what << " " << i;
      EXPECT_EQ(d[i].scan_pos, c.scan) << c.what << " " << i;
      EXPECT_EQ(d[i].membership, 1) << c.what << " " << i;
      EXPECT_EQ(d[i].area_proj_valid, 0) << c.what << " " << i;
    }
    // The pool begins right behind the table, for example at 256 + 32 * 4 = 384 with four
    // divisions, and reaches to the end of the area.
    EXPECT_EQ(tqd_seg::pool_front_of(blk.area), 256 + 32 * c.expected.size()) << c.what;
    EXPECT_EQ(tqd_seg::pool_top_of(blk.area), tqd_seg::area_size_of(blk.area)) << c.what;
  }
}

TEST(SegWorkArea, initialising_again_forgets_the_previous_block) {
  Page page(64, 64);
  Block blk;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
  ocrseg_line* l = ocrAddLastLine(blk.area);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(OCRSeg_AddChar(l, 1, 2, 3, 4), nullptr);
  // Saved before the second initialisation, which moves `pool_top` back to the end of the area.
  // The stretch from here to the end is where old records could survive.
  const uint64_t top = blk.area->pool_top;
  ASSERT_EQ(blk.init(page.info(), {8, 8, 32, 32}, param(0, 2)), 0);
  EXPECT_EQ(tqd_seg::first_line_of(blk.area), nullptr);
  EXPECT_EQ(blk.area->heap, 0);
  EXPECT_EQ(tqd_seg::pool_front_of(blk.area), 256u + 64);
  EXPECT_EQ(tqd_seg::pool_top_of(blk.area), tqd_seg::area_size_of(blk.area));
  EXPECT_EQ(l->kind, 0) << "the old line record is cleared";
  const auto* raw = reinterpret_cast<const unsigned char*>(blk.area);
  for (uint64_t i = top; i < blk.area->area_size; ++i) ASSERT_EQ(raw[i], 0) << i;
  // The bound lies 200 bytes past a table of eight entries, so leftovers of the first block behind
  // the new two-entry table would show.
  for (uint64_t i = blk.area->pool_front; i < 256 + 32 * 8 + 200; ++i) ASSERT_EQ(raw[i], 0) << i;
}

// The size is set by hand because building refuses anything this small. Header and one entry need
// 256 + 32 = 288 bytes: 287 is refused with 17, while 288 is accepted with an empty pool, so
// adding a line returns null.
TEST(SegWorkArea, area_without_room_for_one_division_entry_is_refused) {
  Page page(64, 64);
  Block blk;
  blk.area->area_size = 287;
  EXPECT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 17);
  blk.area->area_size = 288;
  EXPECT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
  EXPECT_EQ(tqd_seg::pool_front_of(blk.area), tqd_seg::pool_top_of(blk.area)) << "no pool left";
  EXPECT_EQ(ocrAddLastLine(blk.area), nullptr);
}
