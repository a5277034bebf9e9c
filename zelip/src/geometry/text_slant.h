// Slant of the text lines of an upright page (DetectTextSlant): straight scan
// lines at the horizontal and at 58 slopes of about 0.1 to 3 degrees either
// way are scored by how sharply the black counts of neighbouring parallel
// lines change; the page turned a quarter turn is scored too, for vertical
// text. No state; colour pages go through the process-wide gray converter.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// Slope steps tried besides the horizontal: a scan line moves one line
// every step pixels.
constexpr int32_t kTextSlantSteps[] = {565, 281, 192, 144, 114, 96, 82, 72, 64, 57, 52, 48, 44, 41, 38,
                                       36,  34,  32,  30,  29,  27, 26, 25, 24, 23, 22, 21, 20, 19};
constexpr int32_t kTextSlantHorizontal = 0x7FFFFFFF;

// The running best of a search: score and the step that gave it (negative
// for rising lines).
struct ACCURACYINFO {
  double score = 0.0;
  int32_t step = kTextSlantHorizontal;
};

// Searches one 1-bit page, updating `best`: 1 for a page without black-pixel
// changes, 0 otherwise. Throws ZelipFault(ZELIP_E_OUT_OF_MEMORY).
int GetMaxAccuracy(const tagZELIMAGEINFO& page, ACCURACYINFO& best);
// Score of one step (negative: upwards) on a 1-bit page; `counts` holds
// lHeight counters.
double GetAccuracy(const tagZELIMAGEINFO& page, int32_t step, uint32_t* counts);
// Halves a 1-bit page into dst (half width and height, already allocated):
// the left pixel of each pair of every second line. -1 unless both are 1-bit.
int HalveResolution(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src);
