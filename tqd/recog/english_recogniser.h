// The English recogniser: a character's direction feature matched upright
// and turned by 180 degrees against "EMLDIC.4". Runs on the caller's thread
// inside the caller's context; nothing is allocated per character.
#pragma once

#include <cstdint>

#include "tqd/recog/english_dictionary.h"
#include "tqd/recog/recog_types.h"

constexpr int64_t kEnglishFeatureRaster = 70756;

// The English context (the recogniser's part of it).
struct alldata {
  EM_DICREC* dic;  // points at dicrec once set up
  EM_DICREC dicrec;
  uint16_t candidates[kEnglishCategories];
  uint8_t marks[kEnglishCategories];
  int16_t feat_scratch[64];  // copy for the quarter turn
  int16_t feat_turned[64];   // the 180-degree version of the query
  uint8_t feat_raster[kEnglishFeatureRaster];
};

// Reports a recognised character's score for accumulator index.
using rdEM_dirval_callback = void (*)(int score, int index, alldata* context);

// The recognition object's fields the recogniser reads and writes.
struct _rdem_obj {
  int32_t vertical;  // writing direction: 1 vertical, 0 horizontal
  int16_t feat[64];
  uint16_t code[2];  // nearest code upright, upside down
  uint16_t dist[2];  // their distances
  int32_t dir_index;
  uint32_t score;
  rdEM_dirval_callback callback;
};

constexpr uint16_t kNoMatchDistance = 65535;

extern "C" {
int32_t rdEM_recognition(_rdem_obj* obj, alldata* context);
void EM_dcalc(const int16_t* feature, uint16_t codes[2], uint16_t distances[2], alldata* context);
int32_t rdEM_chkcode(uint16_t code0, uint32_t d0, uint16_t code1, uint32_t d1);
void rdEM_rot90_fvec(int16_t* feature, alldata* context);
// Feature of the page box built in the context's raster; 0, or -1 when w < 1
// or the padded raster would exceed 70,756 bytes, -2 for a size below 1.
int32_t Mocr_get_feat_bw(const OCR_ImageInfo* image, int x, int y, int w, int h,
                         int16_t* feature, alldata* context);
}
