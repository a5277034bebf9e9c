/*
 * Checks how a run of pieces is divided into characters when the pitch is known. Walks from the
 * front or the rear move a cursor along the line, group pieces that together make one character
 * and cut pieces that hold several; the equal division does the cutting at even steps. PitchLine
 * builds the line and its ink, and the tests then read group sizes, piece starts and classes from
 * the line's chain. Most cases start from a settled piece that gives the walk its first cursor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_pitch_div.h"

using namespace seg_test;

namespace {

// Start and length run along the line, so they are x and width in a horizontal line and y and
// height in a vertical one.
struct Span {
  int start, length;
  uint8_t cls;
};

// One line of pieces over a page whose ink fills every piece's box, with
// width 20, pitch 24 (gap 4) and characters standing apart.
struct PitchLine {
  Page page{400, 400};
  Block blk;
  ocrseg_line* line = nullptr;
  std::vector<ocrseg_char*> pieces;
  bool vertical;

  // A switch2 of 1 lets pieces be cut and 255 keeps them whole. A small area makes the pool easy
  // to exhaust.
  PitchLine(bool vertical_line, const std::vector<Span>& spans, uint8_t switch2 = 1,
            uint64_t area = OCRSeg_PrepareSize(-1, -1, -1, 0))
      : blk(area), vertical(vertical_line) {
    OCRSeg_PARAM p = param(vertical ? 2 : 0, 255, 2);
    p.switches[0] = switch2;
    // Fatal assertions cannot be used in a constructor, so a failed init shows as a null line and
    // no pieces.
    if (blk.init(page.info(), {0, 0, 400, 400}, p) != 0) return;
    line = ocrAddLastLine(blk.area);
    line->char_width = 20;
    line->char_pitch = 24;
    line->spacing = 1;
    // The first piece goes in at the front of the line and each later one behind its predecessor,
    // so the chain keeps the order of the spans.
    void* place = line;
    for (const Span& s : spans) {
      ocrseg_char* c = vertical ? OCRSeg_AddChar(place, 0, s.start, 20, s.length)
                                : OCRSeg_AddChar(place, s.start, 0, s.length, 20);
      c->cls = s.cls;
      if (vertical)
        page.box(0, s.start, 19, s.start + s.length - 1);
      else
        page.box(s.start, 0, s.start + s.length - 1, 19);
      pieces.push_back(c);
      place = c;
    }
  }
  // Walks the chain instead of the pieces vector, because parts made by a cut exist only in the
  // chain.
  std::vector<std::pair<int, int>> groups() const {
    std::vector<std::pair<int, int>> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next)
      out.push_back({c->group_size, c->other_group_size});
    return out;
  }
  std::vector<int> starts() const {
    std::vector<int> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) out.push_back(vertical ? c->y : c->x);
    return out;
  }
};

// Equals the pitch of 24 less the width of 20.
constexpr int kGap = 4;
constexpr int kLongest = 30;

}  // namespace

TEST(SegPitchDivision, two_halves_of_a_character_form_one_group) {
  for (bool vertical : {false, true}) {
    // A settled piece, then two halves 24..31 and 34..43.
    PitchLine f(vertical, {{0, 20, 0}, {24, 8, 2}, {34, 10, 2}});
    auto front = vertical ? ocrvPitchFromFront_TQD : ocrhPitchFromFront;
    // The settled piece ends at 19, so after the gap the next character is due at 24. The halves
    // together cover 24 to 43, exactly 20 wide, and both get a group size of 2.
    ASSERT_EQ(front(f.line, f.pieces[1], f.pieces[2], kGap, kLongest), 0);
    EXPECT_EQ(f.groups(), (std::vector<std::pair<int, int>>{{0, 0}, {2, 1}, {2, 1}})) << vertical;

    // The same halves in front of a settled piece, walked from the rear.
    PitchLine r(vertical, {{24, 8, 2}, {34, 10, 2}, {48, 20, 0}});
    auto rear = vertical ? ocrvPitchFromRear_TQD : ocrhPitchFromRear;
    // Seen from the rear, 48 less the gap of 4 puts the character's end at 43, where the second
    // half ends.
    ASSERT_EQ(rear(r.line, r.pieces[0], r.pieces[1], kGap, kLongest), 0);
    EXPECT_EQ(r.groups(), (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}, {0, 0}})) << vertical;
  }
  // The rear walk from the right edge of the run's ink.
  PitchLine r(false, {{24, 8, 2}, {34, 10, 2}, {48, 20, 0}});
  ASSERT_EQ(ocrhPitchFromRearRightBase(r.line, r.pieces[0], r.pieces[1], kGap, kLongest), 0);
  EXPECT_EQ(r.groups(), (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}, {0, 0}}));
}

TEST(SegPitchDivision, wide_piece_of_two_pitches_is_cut_one_pitch_after_the_cursor) {
  struct Case {
    const char* what;
    uint8_t switch2;
    std::vector<int> starts;
    std::vector<std::pair<int, int>> groups;
  } cases[] = {
      {"cutting on", 1, {0, 24, 44}, {{0, 0}, {1, 1}, {1, 1}}},
      {"cutting off", 255, {0, 24}, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    // The piece is 20 + 4 + 20 = 44 long. The cursor stands at 20 behind the settled piece, and
    // one pitch further is 44, where the cut falls.
    PitchLine f(false, {{0, 20, 0}, {24, 44, 5}}, c.switch2);
    ASSERT_EQ(ocrhPitchFromFront(f.line, f.pieces[1], f.pieces[1], kGap, kLongest), 0) << c.what;
    EXPECT_EQ(f.starts(), c.starts) << c.what;
    EXPECT_EQ(f.groups(), c.groups) << c.what;
  }
}

TEST(SegPitchDivision, rear_walk_groups_every_part_of_a_cut_wide_piece) {
  // A wide piece ending one gap before the settled piece, two pitches long.
  PitchLine f(false, {{20, 44, 5}, {68, 20, 0}});
  // Counting back one pitch from 68 gives the cut at 44. The part added by the cut must be grouped
  // too, not just the record the walk was called with.
  ASSERT_EQ(ocrhPitchFromRear(f.line, f.pieces[0], f.pieces[0], kGap, kLongest), 0);
  EXPECT_EQ(f.starts(), (std::vector<int>{20, 44, 68}));
  EXPECT_EQ(f.groups(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {0, 0}}));
}

TEST(SegPitchDivision, piece_beyond_a_pitch_gets_the_wide_space_mark) {
  // The piece starts 40 after the settled one ends, more than a pitch of 24. The cursor restarts
  // at 60 - 4 = 56, from where the piece fits as a single character.
  PitchLine f(false, {{0, 20, 0}, {60, 20, 2}});
  ASSERT_EQ(ocrhPitchFromFront(f.line, f.pieces[1], f.pieces[1], kGap, kLongest), 0);
  EXPECT_EQ(f.pieces[1]->wide_space, 2);
  EXPECT_EQ(f.groups()[1], (std::pair<int, int>{1, 1})) << "cursor jumped to its start - gap";
}

TEST(SegPitchDivision, unplaceable_piece_is_marked_unless_small) {
  struct Case {
    uint8_t cls, after;
  } cases[] = {{2, 7}, {3, 3}};
  for (const Case& c : cases) {
    PitchLine f(false, {{0, 20, 0}, {24, 40, c.cls}});  // longer than the longest character
    // Being unable to place a piece is no error: the walk still answers 0 and the class carries
    // the result.
    ASSERT_EQ(ocrhPitchFromFront(f.line, f.pieces[1], f.pieces[1], kGap, kLongest), 0);
    EXPECT_EQ(f.pieces[1]->cls, c.after) << int(c.cls);
  }
}

TEST(SegEqualDivision, cuts_near_the_ends_are_skipped_except_in_mode_1) {
  struct Case {
    const char* what;
    bool vertical;
    int32_t (*divide)(int32_t, int32_t, ocrseg_char*, int32_t*, short);
    int32_t parts;
  } cases[] = {
      {"horizontal", false, ocrhDivEqual, 1},
      {"vertical, mode 2", true, ocrvDivEqual_TQD, 1},
      {"vertical, mode 1", true, ocrvDivEqual, 2},
  };
  for (const Case& c : cases) {
    PitchLine f(c.vertical, {{0, 40, 5}});
    // Passes the wanted number of parts in and brings the number really made back out. The step is
    // 90 / 3 = 30.
    int32_t n = 3;  // positions 30 (10 before the end) and 60 (past it)
    EXPECT_EQ(c.divide(0, 90, f.pieces[0], &n, 100), 0) << c.what;
    EXPECT_EQ(n, c.parts) << c.what;
    EXPECT_EQ(f.line->piece_count, c.parts) << c.what;
  }
}

TEST(SegEqualDivision, parts_are_fitted_and_classed_by_the_reference) {
  PitchLine f(false, {{0, 60, 5}});
  f.page.clear(59, 5);
  int32_t n = 2;
  // The one cut falls at 30, and both parts are longer than the reference of 25, which makes their
  // class 1.
  ASSERT_EQ(ocrhDivEqual(0, 60, f.pieces[0], &n, 25), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(f.starts(), (std::vector<int>{0, 30}));
  ocrseg_char* second = f.pieces[0]->next;
  EXPECT_EQ(second->w, 30);
  EXPECT_EQ(f.pieces[0]->cls, 1);  // 30 > 25
  EXPECT_EQ(second->cls, 1);
  EXPECT_EQ(f.pieces[0]->w, 30);

  PitchLine off(false, {{0, 60, 5}}, 255);
  n = 2;
  EXPECT_EQ(ocrhDivEqual(0, 60, off.pieces[0], &n, 25), 0);
  // With cutting off the call still succeeds, and the count comes back as the one uncut piece.
  EXPECT_EQ(n, 1);
}

TEST(SegEqualDivision, a_full_work_area_answers_710_through_the_walk) {
  PitchLine f(false, {{0, 20, 0}, {24, 44, 5}}, 1, 4096);
  ASSERT_NE(f.line, nullptr);
  // The pool is filled through a separate line so that the piece count of the tested line stays at
  // 2.
  ocrseg_line* scratch = ocrAddLastLine(f.blk.area);
  ASSERT_NE(scratch, nullptr);
  while (ocrAddLastChar(scratch)) {
  }
  int32_t n = 2;
  // The cut would fall at 20 + 24 = 44, inside the piece, but no record is left for the new part.
  // The walk below must pass the same 710 on and leave the line uncut.
  EXPECT_EQ(ocrhDivEqual(20, 48, f.pieces[1], &n, 20), 710);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ocrhPitchFromFront(f.line, f.pieces[1], f.pieces[1], kGap, kLongest), 710);
  EXPECT_EQ(f.line->piece_count, 2);
}

TEST(SegPitchDivision, fixed_pitch_grid_snaps_to_centres_near_the_grid) {
  PitchLine f(false, {{0, 20, 0}, {24, 20, 2}, {50, 10, 2}, {84, 10, 2}});
  // The grid starts at the first centre, 10, and steps by 24 to 34, 58 and 82. Position 58 lies
  // inside the piece from 50 to 59, but 82 falls just before the last one, which starts at 84.
  ASSERT_EQ(ocrhPitchFromFrontFixedPitch(f.line, f.pieces[0], nullptr, 0, 0), 0);
  EXPECT_EQ(f.pieces[0]->slots_a[0], 10);
  EXPECT_EQ(f.pieces[1]->slots_a[0], 34) << "centre on the grid";
  EXPECT_EQ(f.pieces[2]->slots_a[0], 58) << "centre 55 is off: the grid position";
  EXPECT_EQ(f.pieces[3]->slots_a[0], 0) << "no grid position inside the piece";
}
