/*
 * Checks the cutting of one piece into parts at the white gaps in its ink. OCRSeg_SeparatePiece
 * adds the parts to the line behind the piece it was given, reports their number through a pointer
 * and returns 0 or an error code. The tests compare the parts' tightened boxes, their distances to
 * the piece before, the dropping of thin rules, and what is left of the line when storage runs
 * out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_separate.h"

using namespace seg_test;

namespace {

// Starts behind c, so the cut piece itself, which stays in the list, isn't counted among its
// parts.
std::vector<PieceBox> parts_after(ocrseg_char* c) {
  std::vector<PieceBox> out;
  for (ocrseg_char* p = c->next; p; p = p->next) out.push_back({p->x, p->y, p->w, p->h});
  return out;
}

}  // namespace

TEST(SegSeparate, null_or_foreign_records_cut_nothing) {
  // A stale 9 shows that the count is set to zero even when the record is refused.
  int32_t count = 9;
  EXPECT_EQ(OCRSeg_SeparatePiece(nullptr, &count, 0), 0);
  EXPECT_EQ(count, 0);
  // Plain memory that no block handed out; it must be recognised as foreign, not followed as a
  // list.
  unsigned char stranger[96] = {9};
  count = 9;
  EXPECT_EQ(OCRSeg_SeparatePiece(reinterpret_cast<ocrseg_char*>(stranger), &count, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(OCRSeg_SeparatePiece(nullptr, nullptr, 0), 0);
}

TEST(SegSeparate, strokes_apart_become_parts_in_reading_order) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::vector<PieceBox> strokes;  // inclusive boxes drawn
    // Looser than the ink: rows 5 to 44 around strokes on rows 10 to 33, so the parts must be
    // tightened across the line as well.
    PieceBox piece;
    std::vector<PieceBox> parts;
  } cases[] = {
      {"two strokes", 0, {{30, 12, 8, 20}, {42, 10, 9, 24}}, {30, 5, 21, 40},
       {{30, 12, 8, 20}, {42, 10, 9, 24}}},
      {"one solid run: a tightened copy", 0, {{30, 12, 8, 20}}, {28, 5, 14, 40}, {{30, 12, 8, 20}}},
      {"vertical: two strokes", 2, {{12, 30, 20, 8}, {10, 42, 24, 9}}, {5, 30, 40, 21},
       {{12, 30, 20, 8}, {10, 42, 24, 9}}},
  };
  for (const Case& c : cases) {
    Page page(80, 80);
    for (const PieceBox& s : c.strokes) page.box(s.x, s.y, s.x + s.w - 1, s.y + s.h - 1);
    OpenPiece f(page, c.mode, c.piece);
    ASSERT_NE(f.piece, nullptr) << c.what;
    int32_t count = -1;
    // The last argument is a direction flag, 0 or 1, whereas the writing mode for vertical text is
    // 2.
    EXPECT_EQ(OCRSeg_SeparatePiece(f.piece, &count, c.mode == 0 ? 0 : 1), 0) << c.what;
    EXPECT_EQ(count, static_cast<int32_t>(c.parts.size())) << c.what;
    EXPECT_EQ(parts_after(f.piece), c.parts) << c.what;
    EXPECT_EQ(f.piece->x, c.piece.x) << "the cut piece stays as it was";
    ocrseg_char* first = f.piece->next;
    EXPECT_EQ(first->space, 32767) << "first piece of the line has nothing before it";
    EXPECT_EQ(first->centre_distance, 0);
    if (c.parts.size() == 2) {
      const PieceBox& a = c.parts[0];
      const PieceBox& b = c.parts[1];
      const bool v = c.mode != 0;
      // Start and length along the writing direction, so one pair of formulas serves both
      // directions.
      const int32_t a0 = v ? a.y : a.x, al = v ? a.h : a.w;
      const int32_t b0 = v ? b.y : b.x, bl = v ? b.h : b.w;
      // The white between the strokes: 42 - (30 + 8) = 4.
      EXPECT_EQ(first->next->space, b0 - (a0 + al)) << c.what;
      // Each division drops its remainder separately, so the terms can't be merged: (42 + 42 + 9 -
      // 1) / 2 - 30 - 8 / 2 = 46 - 34 = 12.
      EXPECT_EQ(first->next->centre_distance, (b0 + b0 + bl - 1) / 2 - a0 - al / 2) << c.what;
    }
  }
}

TEST(SegSeparate, first_part_is_measured_from_the_piece_before) {
  Page page(80, 80);
  page.box(2, 12, 11, 31);
  page.box(30, 12, 37, 31);
  OpenPiece f(page, 0, {2, 12, 10, 20});
  ocrseg_char* cut = OCRSeg_AddChar(f.piece, 28, 5, 12, 40);
  ASSERT_NE(cut, nullptr);
  int32_t count = 0;
  ASSERT_EQ(OCRSeg_SeparatePiece(cut, &count, 0), 0);
  ASSERT_EQ(count, 1);
  // Measured from the end of the earlier piece (2 + 10 = 12) to the ink at 30, giving 18. The
  // uncut piece in between, which starts at 28, plays no part.
  EXPECT_EQ(cut->next->space, 30 - 12);
  EXPECT_EQ(cut->next->centre_distance, (30 + 37) / 2 - 2 - 5);
}

TEST(SegSeparate, thin_rule_fragments_are_dropped_and_content_kept) {
  // Both runs are longer than the largest character (200 px at 300 dpi):
  // the thin rule is a separator, the hollow outline is content.
  Page page(480, 80);
  page.box(10, 60, 219, 61);
  page.box(240, 40, 449, 41);
  page.box(240, 68, 449, 69);
  page.box(240, 40, 241, 69);
  page.box(448, 40, 449, 69);
  OpenPiece f(page, 0, {10, 35, 440, 35});
  int32_t count = -1;
  ASSERT_EQ(OCRSeg_SeparatePiece(f.piece, &count, 0), 0);
  // The count covers kept parts only: the rule, 210 x 2, vanishes without a trace and the outline,
  // 210 x 30, comes back as one box.
  EXPECT_EQ(parts_after(f.piece), (std::vector<PieceBox>{{240, 40, 210, 30}}));
  EXPECT_EQ(count, 1);
}

TEST(SegSeparate, no_room_leaves_the_line_unchanged) {
  Page page(80, 80);
  page.box(30, 12, 37, 31);
  page.box(42, 10, 50, 33);
  OpenPiece f(page, 0, {30, 5, 21, 40});
  // A second line uses up the shared storage, so the line under test keeps its single piece until
  // the cut is tried.
  ocrseg_line* scratch = ocrAddLastLine(f.blk.area);
  ASSERT_NE(scratch, nullptr);
  while (ocrAddLastChar(scratch)) {
  }
  int32_t count = -1;
  EXPECT_EQ(OCRSeg_SeparatePiece(f.piece, &count, 0), 705);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f.line->piece_count, 1);
  EXPECT_EQ(tqd_seg::next_of(f.piece), nullptr);
  EXPECT_EQ(f.piece->w, 21);

  // With not one byte left a different code comes back, so this has to follow the 705 check, which
  // needs the storage nearly but not wholly used.
  f.blk.area->storage_used = f.blk.area->storage_size;
  EXPECT_EQ(OCRSeg_SeparatePiece(f.piece, &count, 0), 701);
}
