// The Japanese direction path: the text blocks of a page are segmented and
// recognised line by line, each block's evidence is accepted or dropped,
// and the totals of the accepted blocks vote for one orientation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tqd/recognise/japanese/japanese_lines.h"
#include "tqd/recognise/recog_types.h"

extern "C" {
// 0 with the answer, 3 when the recogniser does not start, 4 when the
// segmenter cannot be set up or a block ended the run with a failure, 5
// undecided. The answer holds 999 unless decided.
int32_t tqd_decide_direction_j(const OCR_ImageInfo* image, uint32_t* answer, unsigned char* work,
                               size_t work_size, const _text_rect* records, int count);
// Adds the evidence of the accepted blocks into A, B, C, D (cleared first):
// 0, or the failure code (8 block not closed, 9 line adjustment fatal) of an
// accepted block, which ends the run.
int32_t tqd_main_j(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                   const _text_rect* records, int count, int* A, int* B, int* C, int* D,
                   int max_blocks, int budget);
int32_t tqd_one_recog_init(void);
int32_t tqd_one_recog_term(void);
}

namespace tqd_direction {

constexpr uint32_t kUndecided = 999;
constexpr int kBudget = 99;  // scored pieces of a block, before raising

// The page totals of the accepted blocks (P, Q, R, S summed into A, B, C, D)
// and, when the reading may end as soon as the vote decides, whether it has.
struct PageTotals {
  int A[4], B[4], C[4], D[4];
  bool stop_when_decided;
  bool decided;

  void add(const Evidence& block);
  // Whether the vote over these totals and the open block's evidence so far
  // (when the block would be accepted as it stands) decides, once at least
  // kBudget pieces have been scored: on less evidence an early decision may
  // differ from the one the whole reading gives.
  bool decides_with(const Evidence& block) const;
};

// The block loop of tqd_main_j over zeroed totals; with stop_when_decided it
// ends as soon as decides_with holds after a line.
int32_t read_blocks(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                    const _text_rect* records, int count, int max_blocks, int budget,
                    PageTotals& page);

// Whether a block's evidence is trusted for the page totals.
bool block_accepted(const Evidence& block);
// The vote over the page totals: 0 with the answer (k * 90), or 5.
int32_t vote_j(const int A[4], const int B[4], const int C[4], const int D[4], uint32_t* answer);

}  // namespace tqd_direction
