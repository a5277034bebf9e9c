// The English direction path: blocks recognised in order with a quota each,
// the leftovers of well-filled blocks recognised from a kept stock, and the
// vote of the four accumulated scores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tqd/recognise/english/english_recogniser.h"

constexpr uint32_t kNoDirection = 999;

extern "C" {
// 0 with the answer, 4 when the segmenter cannot be set up, 5 when too few
// characters were recognised (answer 999).
int32_t tqd_decide_direction_e(const OCR_ImageInfo* image, uint32_t* answer, unsigned char* work,
                               size_t work_size, const _text_rect* records, int count);
// 1, or 0 when image, records, storage or block area is null.
int32_t tqd_main_e(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                   const _text_rect* records, int count, int* S, int* N, int* spare,
                   int line_quota, int block_quota, int max_blocks, int stock_quota);
// Characters recognised in the block, or 0 when it cannot be opened or closed.
int32_t rdEM_segarea_rec(OCR_AreaInfo* storage, void* block_area, const OCR_ImageInfo* image,
                         const OCR_RectInfo* rect, int vertical, int line_quota, int block_quota,
                         CHR_STOCK* stock, rdEM_dirval_callback callback, alldata* context);
void rdEM_dirval_entry(int score, int index, alldata* context);
void rdEM_dirval_reset(alldata* context);
void rdEM_cstock_clear(CHR_STOCK* stock);
void rdEM_cstock_copy(const CHR_STOCK* from, CHR_STOCK* to);
int32_t rdEM_cstock_recog(const OCR_ImageInfo* image, CHR_STOCK* stock, int quota,
                          rdEM_dirval_callback callback, alldata* context);
// The answer from the page sums S and counts N: 0 with the answer, or 5
// when a count is 0 or the largest is at most 9 (answer 999).
int32_t rdEM_vote(const int* S, const int* N, uint32_t* answer);
}
