// Square rank filters (minimum, median, maximum) of odd size on 8-bit gray
// and 24-bit pixel-order colour images: rows first, then columns, each
// channel on its own, the edges extended by repeating the edge value.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// Filters `image` in place with the element of index `rank` (ascending) of
// every size x size window; the caller has checked the image, 0 <= rank <
// size and an odd size.
void SortFilterCore(tagZELIMAGEINFO& image, int size, int rank);

// The common body of the three exports: 0, ZELIP_E_INVALID_ARG or
// ZELIP_E_OUT_OF_MEMORY (a null pixel pointer). src is copied into dst
// first unless both are the same record.
uint32_t SortFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int size, int rank);
