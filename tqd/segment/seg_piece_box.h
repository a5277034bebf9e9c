// The box of a candidate piece as the validating cutters see it: tightened
// across its line to the ink, then kept or dropped.
#pragma once

#include "tqd/segment/seg_records.h"

namespace tqd_seg {

// Shrinks the box across the line (rows in horizontal writing, columns in
// vertical writing) to its ink; false when it holds none.
bool tighten_piece(const seg_blockdata* block, bool vertical, OCR_RectInfo& box);

// Whether a tightened box is kept: a size within the block's limits, or no
// ruled-line fragment.
bool piece_acceptable(const seg_blockdata* block, bool vertical, const OCR_RectInfo& box);

}  // namespace tqd_seg
