// The compiled-in English dictionary "EMLDIC.4", its record inside the
// English context and the rotation classes of its codes.
#pragma once

#include <cstdint>

#include "tqd/recognise/recog_types.h"

constexpr uint32_t kEnglishCategories = 295;

// Dictionary record of the English context, set up per call.
struct EM_DICREC {
  char name[32];           // "EMLDIC.4"
  uint32_t count;          // 295
  const uint32_t* masks;   // [295]: bit 4d + l rules out level l of dimension d
  const int16_t* centres;  // [32]: the first 8 place the levels
  const int16_t* matrix;   // [64][64]: projection rows, 0..23 used
  const uint16_t* codes;   // [295]: category codes, ascending
  const int16_t* vectors;  // [295][24]: reference vectors
  uint16_t* candidates;    // [295] in the context
  uint32_t candidate_count;
  uint8_t* marks;          // [295] in the context: 1 for each candidate
  int16_t projected[24];   // the current query
};

namespace tqd::recog::english_data {
extern const uint32_t masks[kEnglishCategories];
extern const int16_t centres[32];
extern const int16_t matrix[64 * 64];
extern const uint16_t codes[kEnglishCategories];
extern const int16_t vectors[kEnglishCategories * 24];
}  // namespace tqd::recog::english_data

namespace tqd::recog {
// 0 always kept, 255 always dropped, otherwise a half-turn pair shares the
// low 6 bits. Codes outside 0x2100..0x2B77 have class 0.
uint8_t rotation_class(uint32_t code);
}  // namespace tqd::recog

struct alldata;

TQD_RECOG_EXPORT int32_t EM_dic_setup(alldata* context);
TQD_RECOG_EXPORT int32_t EM_dic_read();
