// The run-length engine of the frame, width and outline detection: a line of
// 1-bit pixels (set = dark) becomes alternating runs, short runs are erased
// and the extent of clear pixels between the leading and trailing dark runs
// is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelip/src/core/image_info.h"
#include "border/zelip/records/analysis_record.h"

struct RunExtent {
  bool found = false;
  int64_t first = 0;
  int64_t count = 0;
};

// n bits from the most significant bit of line[0]; erase = the larger of
// the two erase lengths in pixels.
RunExtent LineExtent(const uint8_t* line, int64_t n, int64_t erase);

// Erase length in pixels of the frame and width functions: max(r x A / 25400,
// A / 254), A = the limit or 2000 when 0.
int64_t FrameEraseLength(int64_t resolution, uint32_t limit);

// A 1-bit copy of a gray (mode 0, threshold 1..255 else 90) or colour page
// (mode 6, slice 1..255 else 75) with set bits marking dark pixels; null
// when no memory. Throws nothing.
std::unique_ptr<CImageInfo> BinarizeDark(const tagZELIMAGEINFO& page, uint32_t threshold);

// Packs one bit per entry (non-zero = set), most significant bit first.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& flags);
