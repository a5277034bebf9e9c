// The background measure of the rotation's fill: over a run of pixels, the
// ones whose every sample lies beyond the threshold colour (above it for a
// bright backing, below it for a dark one), counted and summed per sample.
#pragma once

#include <cstdint>

struct BackgroundTally {
  uint64_t sum[3] = {0, 0, 0};
  uint64_t count = 0;
};

namespace RotateBackground {

// `count` pixels of `bytes` samples (1 or 3) from `pixels` into `tally`;
// threshold[k] is sample k's threshold.
void Tally(const uint8_t* pixels, int64_t count, int64_t bytes, const uint8_t threshold[3], bool brighter,
           BackgroundTally& tally);
// The same, a pixel at a time (the twin of Tally's vector loop).
void TallyPlain(const uint8_t* pixels, int64_t count, int64_t bytes, const uint8_t threshold[3], bool brighter,
                BackgroundTally& tally);

}  // namespace RotateBackground
