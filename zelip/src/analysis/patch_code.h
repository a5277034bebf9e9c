// Patch-code detection: four black bars, narrow or wide, read along
// parallel scan lines and matched against six patch types.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/analysis_record.h"

enum enumColor { kPatchBlack = 1, kPatchWhite = 2 };
// 1 too thin, 2 narrow, 3 between, 4 wide, 5 too wide.
enum enumBarSize { kBarThin = 1, kBarNarrow = 2, kBarBetween = 3, kBarWide = 4, kBarTooWide = 5 };

enumBarSize BarSizeOf(int64_t length, int64_t dpi);

struct PatchHit {
  Zel::tagPOINT point;
  int type;
};

// The type most hits agree on, leaving out the hits with the smallest and
// the largest position across the scan lines; 0 with fewer than 4 hits.
int SelectPatchCode(const std::vector<PatchHit>& hits, uint32_t orientation);
