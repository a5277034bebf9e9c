// Frame reduction: pieces in which a character and a stretch of ruled frame
// form one blob are cut free of the frame.
#pragma once

#include "tqd/segment/seg_records.h"

// 0 nothing cut (line unchanged), 30700 pieces cut and the line rebuilt,
// or the failure of a piece's re-separation (701, 705).
TQD_SEG_EXPORT int32_t ocrhReduceFrame(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvReduceFrame_TQD(ocrseg_line* line);
// Writing mode 1 has no frame reduction: always 0.
TQD_SEG_EXPORT int32_t ocrvReduceFrame(ocrseg_line* line);

namespace tqd_seg {
constexpr int32_t kFrameReduced = 30700;
}  // namespace tqd_seg
