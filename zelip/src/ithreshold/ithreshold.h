// The active-threshold binariser: entry point, record copy, region
// preparation (corner inset, rectangle snapping, white trimming) and the
// fixed-slice fallback.
#pragma once

#include <cstdint>

#include "border/zelip/records/ithreshold_record.h"

namespace ithreshold {

// The full method: 0, a result code, or kDeclined.
uint32_t BinFunc_for_iThreshold(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                const tagBINFUNC_ITHRESHOLD_INFO* info);
// Mode 0 of BinalizeRectEx with the slice and contrast levels; its answer.
uint32_t binarize_simple(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagBINFUNC_ITHRESHOLD_INFO* info);

// Zeroed 120-byte copy with the caller's first min(size, 120) bytes, limits
// clamped, defaults filled, corners inset. ZELIP_E_INVALID_ARG below 112.
uint32_t Load_iThreashold_Info(tagBINFUNC_ITHRESHOLD_INFO* copy, const tagBINFUNC_ITHRESHOLD_INFO* info,
                               int64_t x_resolution);
void CordinateFourPoint(tagBINFUNC_ITHRESHOLD_INFO* copy, int64_t x_resolution);
bool IsRectType(const Zel::tagPOINT corners[4]);
void SetRectTypeFourPoint(Zel::tagPOINT corners[4]);
// False declines the page.
bool TrimWhite(const tagZELIMAGEINFO& src, tagBINFUNC_ITHRESHOLD_INFO* copy);
// Every byte of [first, end) equals *first (an empty or one-byte row too).
bool CheckLine(const uint8_t* first, const uint8_t* end);

}  // namespace ithreshold
