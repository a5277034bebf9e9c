// Japanese line recognition: every character piece of a segmented line is
// recognised in four orientations, turned into orientation evidence, and
// the evidence of the line summed per orientation. Alternative
// segmentations (join patterns) are settled by the better-scoring reading.
#pragma once

#include <cstdint>

#include "tqd/recognise/japanese/japanese_recogniser.h"
#include "tqd/recognise/recog_types.h"
#include "tqd/segment/seg_records.h"

// One recognised piece of a join group: its four results and its box.
struct TQD_RSeg {
  TQD_RecogData data[4];
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
};

extern "C" {
// Clears P, Q, R, S and fills them with the line's evidence. 1 when the end
// of the line was reached with pieces left, 0 when the budget ran out (then
// *pieces_left is 0). Search mode 1 asks for the restricted search; every
// other value runs the full one.
int32_t TQD_RecogLine(const OCR_ImageInfo* image, ocrseg_line* line, int vertical,
                      int search_mode, int* P, int* Q, int* R, int* S, int* pieces_left,
                      tqd_orrec* tables);
// 0 to keep a piece by its four codes, -1 to drop it.
int32_t tqd_chk_code(const TQD_RecogData data[4]);
// Writes the piece's box and results to standard error.
TQD_RECOG_EXPORT void print_recog_data(const TQD_RSeg* piece);
}

namespace tqd_direction {

// Evidence of a piece, a group, a line or a block, indexed by orientation:
// P difference scores of the pieces won, Q scored pieces (all four slots
// alike), R pieces won, S piece scores of the pieces won.
struct Evidence {
  int32_t P[4];
  int32_t Q[4];
  int32_t R[4];
  int32_t S[4];
};

void clear(Evidence& e);
void add(Evidence& into, const Evidence& e);

// Orientation indices ordered by distance ascending and by difference
// score descending; equal values keep the lower index first.
void order_results(const TQD_RecogData data[4], int by_distance[4], int by_difference[4]);
// Score of a piece from its results ordered by distance; small pieces need
// a wider spread of distances.
int32_t piece_score(const TQD_RecogData data[4], const int by_distance[4], bool small);
// True unless the box exceeds 0.032 x 0.06 inch in one orientation.
bool small_piece(int32_t w, int32_t h, int32_t dpi);
// The evidence of one recognised piece; false (e cleared) when it gives none.
bool score_piece(const TQD_RecogData data[4], int32_t w, int32_t h, int32_t dpi, Evidence& e);

// Settles a join group: the evidence of the alternative whose best piece
// score per piece is higher; false when the group gives none.
bool settle_group(const TQD_RSeg* primary, int32_t from, const TQD_RSeg* secondary, int32_t to,
                  int32_t dpi, Evidence& e);

}  // namespace tqd_direction
