// Joined-piece candidates: a piece covering each joinable group of pieces,
// with the two alternative segmentations recorded in a join pattern.
#pragma once

#include "tqd/segment/seg_records.h"

// 0, or 720 when no piece record could be taken (groups done so far stay).
TQD_SEG_EXPORT int32_t ocrhTryAdjust(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvTryAdjust_TQD(ocrseg_line* line);
// Writing mode 1: marks joined to their neighbour, groups merged.
TQD_SEG_EXPORT int32_t ocrvTryAdjust(ocrseg_line* line);

namespace tqd_seg {
constexpr int32_t kTryAdjustNoRecord = 720;
// Join pattern: primary count in the high half, secondary in the low half.
constexpr uint32_t join_pattern(uint32_t primary, uint32_t secondary) {
  return (primary << 16) | (secondary & 0xFFFFu);
}
}  // namespace tqd_seg
