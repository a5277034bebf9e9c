// Row reducers: one working row of the caller's page as runs, combining the
// f x f input pixels behind each working pixel. Whole aligned words of the f
// input rows are combined at once; a word of one colour costs one compare.
// The reduction table binds one per factor (1, 2, 4, 8) and polarity.
#pragma once

#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <algorithm>
#include <cstring>

inline uint32_t lbs_load_be32(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof(word));
  return __builtin_bswap32(word);
}

template <uint32_t F, bool Inverted>
int32_t lbs_reduce_row(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                       LBS_Run* runs, int16_t* last) {
  constexpr uint32_t kPerWord = 32 / F;  // working pixels per input word
  constexpr uint32_t kMask = (1u << F) - 1;
  const LBS_InputImage* image = ctx->input;
  const uint8_t* rows[F];
  for (uint32_t i = 0; i < F; ++i)
    rows[i] = image->bits + static_cast<size_t>(F * row + i) * image->stride;

  LBS_RunWriter out(runs, request->cont == 1);
  const uint32_t end = request->x0 + request->width - 1;
  for (uint32_t x = request->x0; x <= end;) {
    const uint32_t word_index = x / kPerWord;
    uint32_t ink = 0;
    for (uint32_t i = 0; i < F; ++i) {
      const uint32_t word = lbs_load_be32(rows[i] + 4 * static_cast<size_t>(word_index));
      ink |= Inverted ? ~word : word;
    }
    const uint32_t word_end = std::min(end, (word_index + 1) * kPerWord - 1);
    if (ink == 0) {
      out.add(x, word_end, 0);
    } else if (ink == ~0u) {
      out.add(x, word_end, 1);
    } else {
      for (uint32_t px = x; px <= word_end; ++px) {
        const uint32_t slot = px - word_index * kPerWord;
        const uint32_t bits = (ink >> (32 - F * (slot + 1))) & kMask;
        out.add(px, px, bits ? 1 : 0);
      }
    }
    x = word_end + 1;
  }
  return out.finish(last);
}
