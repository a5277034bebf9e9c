// Per-pixel threshold image of the active-threshold binariser and the 1-bit
// output against it. Everything is call-local.
#pragma once

#include <cstdint>

#include "border/zelip/records/ithreshold_record.h"

namespace ithreshold {

// The full method declines the page: the entry point binarises it with the
// fixed slice instead. Never reaches a caller.
constexpr uint32_t kDeclined = 0xA0000001u;

// Fills `threshold` (8-bit, the smoothed image's size) from the smoothed
// page and the prepared record copy, whose corners are divided by the
// pyramid factor in place. 0, a result code or kDeclined.
uint32_t CreateThresholdImage(const tagZELIMAGEINFO* smoothed, tagZELIMAGEINFO* threshold,
                              tagBINFUNC_ITHRESHOLD_INFO* copy);
uint32_t CreateThresholdImageCore(const tagZELIMAGEINFO* image, tagZELIMAGEINFO* threshold,
                                  const tagBINFUNC_ITHRESHOLD_INFO* copy);
// 0 full size, 1 half, 2 quarter.
int get_rescon_level(int64_t width, int64_t height, int64_t x_resolution);

// Histogram and per-level edge totals over the region; answers the count.
uint64_t BuildHistgramGradientData(const tagZELIMAGEINFO& image, const uint16_t* edges,
                                   const Zel::tagPOINT corners[4], uint32_t histogram[256],
                                   uint64_t totals[256]);
int GetThresholdFromHistgrams(uint64_t count, const uint32_t histogram[256], const uint64_t totals[256],
                              int32_t rate);
void SplineInterpolation_for_Buffer(double* values, int n, double missing);
int64_t GetXValue_wz_2Point(const Zel::tagPOINT& p1, const Zel::tagPOINT& p2, int64_t y);

// threshold = global everywhere, the mid-range where the edge strength
// exceeds edge_threshold.
void CombineThresholdImage(tagZELIMAGEINFO& threshold, const tagZELIMAGEINFO& mid_range, const uint16_t* edges,
                           uint16_t edge_threshold, uint8_t global);
void CombineThresholdImage_wz_SSE(tagZELIMAGEINFO& threshold, const tagZELIMAGEINFO& mid_range,
                                  const uint16_t* edges, uint16_t edge_threshold, uint8_t global);

// Bit 1 (black) where smoothed < threshold, most significant bit first, the
// low bits of a row's last byte 0; bytes past the row's pixels untouched.
// 0 or ZELIP_E_INVALID_ARG.
uint32_t BinarizeImage_wz_ThresholdImage(const tagZELIMAGEINFO* smoothed, const tagZELIMAGEINFO* threshold,
                                         tagZELIMAGEINFO* dst);
uint32_t BinarizeImage_wz_ThresholdImage_SSE(const tagZELIMAGEINFO* smoothed, const tagZELIMAGEINFO* threshold,
                                             tagZELIMAGEINFO* dst);

}  // namespace ithreshold
