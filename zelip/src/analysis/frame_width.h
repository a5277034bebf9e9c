// Width detection shared by the blank-page test.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// Left limit, first content row, width and height (left, top, right, bottom
// fields) of the clear area of a 1-bit page whose set bits are dark.
bool DetectWidthOf(const tagZELIMAGEINFO& dark, int64_t erase, Zel::tagRECT* out);
