// Isolated-dot removal on 1-bit images.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// One pass over `image` in place: a 5 x 5 window moves row by row, column by
// column over the positions where it fits; every pixel of the selected value
// (0 bits when `dot` is 0, 1 bits otherwise) in the window's central 3 x 3
// block that is not 4-connected, through such pixels of the block, to one
// among the 12 window pixels bordering the block (corners excluded) takes
// the other value.
void EraseDotPass(tagZELIMAGEINFO& image, uint32_t dot);
