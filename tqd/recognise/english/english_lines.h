// English line processing inside one open text block: line thresholds,
// length filter and classes, the recognition order from the middle of each
// line outward, and the stock of pieces left for later passes.
#pragma once

#include <cstdint>

#include "tqd/recognise/english/english_recogniser.h"

extern "C" {
void rdEM_initobj(_rdem_obj* obj, const seg_blockdata* block, int vertical, int line_quota,
                  int block_quota, CHR_STOCK* stock, rdEM_dirval_callback callback);
int32_t rdEM_do_block(_rdem_obj* obj, seg_blockdata* block, alldata* context);
// 1, or 0 when the corrected line size is below 1.
int32_t rdEM_update_obj(_rdem_obj* obj, seg_blockdata* block, ocrseg_line* line);
int32_t rdEM_eval_skewdlt(const seg_blockdata* block, const ocrseg_char* first,
                          const ocrseg_char* last, int vertical);
void rdEM_set_lparam(_rdem_obj* obj, int line_size);
int32_t rdEM_getflag(const _rdem_obj* obj, const ocrseg_char* piece);
int32_t rdEM_getclass(const _rdem_obj* obj, const OCR_RectInfo* box);
int32_t rdEM_00parse(_rdem_obj* obj, ocrseg_line* line);
int32_t rdEM_01cond(_rdem_obj* obj, ocrseg_char* piece, alldata* context);
void rdEM_01stock(_rdem_obj* obj, ocrseg_char* backward, ocrseg_char* forward);
int32_t rdEM_01recloop(_rdem_obj* obj, alldata* context);
int32_t rdEM_02recloop(_rdem_obj* obj, alldata* context);
int32_t rdEM_03recloop(_rdem_obj* obj, alldata* context);
// 1 when the block quota is reached, else 0.
int32_t rdEM_rec_norm(_rdem_obj* obj, ocrseg_char* piece, alldata* context);
int32_t rdEM_rec_norm_stocked(_rdem_obj* obj, CHR_STOCK_ENTRY* piece, alldata* context);
// Clears the feature and the results of the last recognition.
void rdEM_clear_result(_rdem_obj* obj);
// 30000 / dpi for 75 <= dpi <= 1200, else 100.
int32_t rdEM_scale(int dpi);
}
