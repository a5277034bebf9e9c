/*
 * Checks how a detector is set up in one caller-supplied buffer and then used block by block.
 * tqd_oseg_init carves a storage and a work area from the front of the buffer and places the block
 * record in the work area; the open calls check a rectangle, empty the storage and prepare the
 * block; the close calls release it for the next one. The last test runs the whole cycle twice and
 * reads text lines in between.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_area.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_setup.h"

using namespace seg_test;

namespace {

struct Detector {
  // Declared first because work is initialised from it; 64-bit words keep the buffer aligned.
  std::vector<uint64_t> words;
  // Moved forward by the init call together with size, so the two describe what is left of the
  // buffer, not its start.
  unsigned char* work;
  size_t size;
  OCR_AreaInfo storage{}, work_area{};
  void* block = nullptr;
  // The byte count should be a multiple of 8, or size would claim more than words holds.
  explicit Detector(size_t bytes)
      : words(bytes / 8), work(reinterpret_cast<unsigned char*>(words.data())), size(bytes) {}
};

}  // namespace

TEST(SegDetectorSetup, one_work_area_is_carved_behind_the_storage) {
  Page page(2480, 3508);
  Detector d(1 << 20);
  // Saved beforehand, since the init call moves d.work.
  unsigned char* const begin = d.work;
  ASSERT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block), 0);
  EXPECT_EQ(tqd_seg::base_of(&d.storage), begin);
  EXPECT_EQ(tqd_seg::size_of(&d.storage), 4440u);
  EXPECT_EQ(tqd_seg::base_of(&d.work_area), begin + 4440);
  EXPECT_EQ(tqd_seg::size_of(&d.work_area), 739648u);
  EXPECT_EQ(d.block, tqd_seg::base_of(&d.work_area));
  // Both areas lie back to back, so 4440 + 739648 = 744088 bytes are gone from the front and the
  // size shrinks by the same number.
  EXPECT_EQ(d.work, begin + 4440 + 739648);
  EXPECT_EQ(d.size, (1u << 20) - 4440 - 739648);
}

TEST(SegDetectorSetup, too_small_a_buffer_is_refused) {
  Page page(2480, 3508);
  // 4000 bytes can't even hold the storage of 4440, while 744080 bytes are 8 short of the total,
  // which tests the exact limit.
  for (size_t bytes : {size_t{4000}, size_t{4440 + 739640}}) {
    Detector d(bytes);
    EXPECT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block),
              -1)
        << bytes;
  }
}

// Divisions follow the width even for vertical text: 300 x 3000 gives 2, as 300 x 200 does. The
// last rectangle is refused because 2300 + 200 exceeds the page width of 2480.
TEST(SegDetectorSetup, blocks_open_in_projection_mode_with_divisions_by_width) {
  struct Case {
    OCR_RectInfo rect;
    int32_t vertical;
    int32_t opened;
    int8_t divisions;
    uint8_t writing_mode;
  } cases[] = {
      {{0, 0, 300, 200}, 0, 1, 2, 0},
      {{0, 0, 1200, 200}, 0, 1, 4, 0},
      {{0, 0, 2400, 400}, 1, 1, 6, 2},
      {{0, 0, 300, 3000}, 1, 1, 2, 2},
      {{-1, 0, 300, 200}, 0, 0, 0, 0},
      {{0, 0, 0, 200}, 0, 0, 0, 0},
      {{2300, 0, 200, 200}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Page page(2480, 3508);
    Detector d(1 << 20);
    ASSERT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block), 0);
    // Pretends that something is stored, so that the reset on opening can be seen.
    d.storage.used = 17;
    ASSERT_EQ(tqd_oseg_openblock(page.info(), &d.storage, d.block, &c.rect, c.vertical), c.opened)
        << c.rect.x << " " << c.rect.w;
    // A refused rectangle leaves no open block to inspect or close.
    if (!c.opened) continue;
    auto* b = static_cast<seg_blockdata*>(d.block);
    EXPECT_EQ(tqd_seg::used_of(&d.storage), 0u) << "storage emptied";
    EXPECT_EQ(b->state, 2);
    EXPECT_EQ(b->divisions, c.divisions) << c.rect.w;
    EXPECT_EQ(b->param.writing_mode, c.writing_mode);
    EXPECT_NE(tqd_seg::line_proj_of(b), nullptr) << "projection mode";
    EXPECT_EQ(tqd_oseg_closeblock(d.block), 1);
    // The second close answers 0 because the block is no longer open.
    EXPECT_EQ(tqd_oseg_closeblock(d.block), 0);
  }
}

TEST(SegDetectorSetup, the_english_twin_takes_the_vertical_flag_as_the_writing_mode) {
  for (int32_t vertical : {0, 1}) {
    Page page(1200, 800);
    Detector d(1 << 20);
    ASSERT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block), 0);
    const OCR_RectInfo rect{0, 0, 1200, 800};
    ASSERT_EQ(rdEM_oseg_openblock(page.info(), &d.storage, d.block, &rect, vertical), 1);
    // The flag 1 is stored as mode 1 here, whereas tqd_oseg_openblock turns it into mode 2.
    EXPECT_EQ(static_cast<seg_blockdata*>(d.block)->param.writing_mode, vertical);
    EXPECT_EQ(rdEM_oseg_closeblock(d.block), 1);
    EXPECT_EQ(rdEM_oseg_closeblock(d.block), 0);
  }
  const OCR_RectInfo outside{-1, 0, 10, 10};
  Page page(100, 100);
  Detector d(1 << 20);
  ASSERT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block), 0);
  EXPECT_EQ(rdEM_oseg_openblock(page.info(), &d.storage, d.block, &outside, 0), 0);
}

TEST(SegDetectorSetup, a_page_of_lines_is_read_block_by_block) {
  Page page(600, 400);
  // Three rows of boxes 25 high, 40 rows apart, which leaves 15 white rows between lines.
  for (int32_t y : {20, 60, 100})
    for (int32_t x = 20; x + 20 < 580; x += 28) page.box(x, y, x + 19, y + 24);
  Detector d(1 << 20);
  ASSERT_EQ(tqd_oseg_init(page.info(), &d.work, &d.size, &d.storage, &d.work_area, &d.block), 0);
  auto* b = static_cast<seg_blockdata*>(d.block);
  // The second round shows that a closed block can be opened again in the same memory without a
  // new init and still finds all the lines.
  for (int round = 0; round < 2; ++round) {
    const OCR_RectInfo rect{0, 0, 600, 400};
    ASSERT_EQ(tqd_oseg_openblock(page.info(), &d.storage, d.block, &rect, 0), 1);
    int lines = 0;
    while (OCRGetLine(b)) ++lines;
    EXPECT_EQ(lines, 3) << "round " << round;
    // Checked after the loop has run dry: 255 is the error value that goes with the normal end of
    // the lines.
    EXPECT_EQ(tqd_seg::error_of(b), 255u);
    ASSERT_EQ(tqd_oseg_closeblock(d.block), 1);
  }
}
