/*
 * Decides whether a page holds colour, in bands or in one piece. IsColorImage runs an operation
 * code on a detector kept in the caller's record: create it, feed bands, decide on the last band
 * or on a whole page, then release it. Bands are reduced as they arrive; the decision counts
 * groups of colour lines on the reduced page and compares the count with a threshold. A detector
 * decides once, after which feeding or deciding throws, and a fault in an operation deletes it.
 */
#include "zelip/src/colordetect/color_detect.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/colordetect/color_tables.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace COLORDETECT {

namespace {

constexpr int kNoRecord = -1;
constexpr int kNoMemory = -2;
constexpr int kBadRequest = -4;
constexpr int kDecided = -7;

constexpr uint64_t kCreate = 0;
constexpr uint64_t kLastBand = 3;
constexpr uint64_t kRelease = 4;
constexpr uint64_t kWholePage = 5;

constexpr int64_t kDefaultTarget = 75;

// Level 0 and levels above 7 give 2, the same as level 2.
uint32_t GroupThresholdOfLevel(uint64_t level) {
  static constexpr uint32_t kByLevel[8] = {2, 1, 2, 5, 8, 12, 16, 24};
  return level <= 7 ? kByLevel[level] : 2;
}

}  // namespace

// Shorter records leave flags_ at 0, which turns off every flag-driven option. Table 2 and a group
// threshold of 2 stand unless the threshold mode replaces them.
CDetectColor::CDetectColor(tagDETECT_COLOR_INFO* info)
    : size_(info->dwSize),
      flags_(info->dwSize >= ZELIP_DETECT_COLOR_INFO_FILTER ? info->dwFlags : 0),
      width_(info->lWidth),
      y_dpi_(info->lYResolution) {
  std::memcpy(table_, BuiltInThresholdTable(2), sizeof table_);
  int64_t target_x = kDefaultTarget, target_y = kDefaultTarget;
  if (size_ >= ZELIP_DETECT_COLOR_INFO_FILTER) {
    int64_t fallback = kDefaultTarget;
    if (flags_ & ZELIP_DETECT_COLOR_QUARTER) {
      // A quarter of the lower resolution is used only below the default: 200 dpi gives 50, while
      // 300 dpi gives 75 and keeps the fallback.
      const int64_t quarter = std::min(info->lXResolution, info->lYResolution) / 4;
      if (quarter >= 1 && quarter <= 74) fallback = quarter;
    }
    if (info->lReducedXResolution == 0) info->lReducedXResolution = fallback;
    if (info->lReducedYResolution == 0) info->lReducedYResolution = fallback;
    target_x = info->lReducedXResolution;
    target_y = info->lReducedYResolution;
  }
  reducer_ = std::make_unique<CZelResCon>(info->lWidth, info->lHeight, info->lXResolution,
                                          info->lYResolution, target_x, target_y);
  // The filter holds a pointer to table_, not a copy, so it may be enabled before the switch below
  // fills the table. It also means the detector must stay at one address.
  if (flags_ & ZELIP_DETECT_COLOR_LINE_FILTER) {
    // Both filter variants filter alike (the second one's extra step is never
    // reached); the filter reads the table the threshold mode installs.
    reducer_->EnableLineFilter(table_, info->lFilterHalfHeight, info->byDarkLevel,
                               info->dwPaintColor);
  }
  if (size_ >= ZELIP_DETECT_COLOR_INFO_FILTER && target_y <= 74) {
    // Scales 5 lines at 75 dpi down to the target and rounds up: 50 dpi gives 324 / 75 = 4.
    lines_per_group_ = static_cast<uint32_t>((5 * target_y + 74) / 75);
  }
  if (size_ == ZELIP_DETECT_COLOR_INFO_SIZE && (flags_ & ZELIP_DETECT_COLOR_AREA)) {
    area_length_ = info->lAreaLength;
    area_start_ = info->lAreaStart;
  }
  // Mode 1 overrides the scaled lines_per_group_ and keeps the group threshold of 2; modes 2 and 3
  // keep the line rules and set the table and group threshold.
  switch (info->ulThresholdMode) {
    case 1:
      lines_per_group_ = info->dwLinesPerGroup;
      pixels_per_run_ = info->dwPixelsPerRun;
      runs_per_line_ = info->dwRunsPerLine;
      group_count_ = 0;
      std::memcpy(table_, info->byThreshold, sizeof table_);
      break;
    case 2:
      std::memcpy(table_, BuiltInThresholdTable(info->ulTableChoice), sizeof table_);
      group_threshold_ = info->ulLevel == 1 ? 2 : info->ulLevel == 3 ? 16 : 8;
      break;
    case 3:
      std::memcpy(table_, info->byThreshold, sizeof table_);
      group_threshold_ = GroupThresholdOfLevel(info->ulLevel);
      break;
    default:
      break;
  }
}

void CDetectColor::Feed(const tagZELIMAGEINFO& band) {
  if (!reducer_) ThrowZelipFault(kDecided);
  reducer_->Feed(band.lpImage, band.lSync, band.lWidth, band.lHeight);
}

// A pixel counts only if the one above it is coloured too, so y must be at least 1.
bool CDetectColor::IsColorLine(int64_t y) const {
  const uint8_t* line = reduced_.data() + y * reduced_info_.lSync;
  const uint8_t* above = line - reduced_info_.lSync;
  uint32_t run = 0, runs = 0;
  for (int64_t x = 0; x < reduced_info_.lWidth; ++x) {
    if (IsColorPixel(table_, line + 3 * x) && IsColorPixel(table_, above + 3 * x)) {
      // Restarting the run lets a long stretch count repeatedly: with 2 pixels per run, 5 coloured
      // pixels make 2 runs.
      if (++run >= pixels_per_run_) {
        ++runs;
        run = 0;
      }
    } else {
      run = 0;
    }
  }
  return runs >= runs_per_line_;
}

// Counts blocks of lines_per_group_ consecutive colour lines, so 12 such lines at 5 per group make
// 2 groups. With mark set, the line completing a group is overpainted, and the next line is then
// compared with the painted one.
uint32_t CDetectColor::CountGroups(int64_t first, int64_t end, bool mark) {
  uint32_t groups = 0, lines = 0;
  for (int64_t y = first; y < end; ++y) {
    if (!IsColorLine(y)) {
      lines = 0;
      continue;
    }
    if (++lines < lines_per_group_) continue;
    ++groups;
    lines = 0;
    if (!mark) continue;
    uint8_t* line = reduced_.data() + y * reduced_info_.lSync;
    for (int64_t x = 0; x < reduced_info_.lWidth; x += 4) {
      line[3 * x] = 255;
      line[3 * x + 1] = 0;
      line[3 * x + 2] = 0;
    }
  }
  return groups;
}

void CDetectColor::Decide(tagDETECT_COLOR_INFO* info) {
  if (!reducer_) ThrowZelipFault(kDecided);
  reducer_->TakeResult(&reduced_, &reduced_info_);
  reducer_.reset();
  if ((flags_ & ZELIP_DETECT_COLOR_SECOND_FILTER) && y_dpi_ <= 299) {
    // reduced_info_ points into reduced_, so pixels blackened here are what the counting below
    // sees.
    HalftoneColorGapFilter(&reduced_info_);
  }
  const int64_t height = reduced_info_.lHeight;
  int64_t first = 1, end = height;
  if (area_length_ != 0) {
    const __int128 ry = reduced_info_.lYResolution;
    const __int128 margin = ry * 5000 / 25400;
    const __int128 from = ry * area_start_ / y_dpi_ + margin;
    const __int128 to = ry * (static_cast<__int128>(area_length_) + area_start_) / y_dpi_ - margin;
    first = from >= height || from < 1 ? 1 : static_cast<int64_t>(from);
    end = to < height ? static_cast<int64_t>(std::max<__int128>(to, 0)) : height;
  }
  // This pass's count is dropped but its marks stay in the page, and the second pass counts over
  // them. Removing this call can change the decision.
  CountGroups(first, end, true);
  group_count_ = CountGroups(first, end, false);
  info->dwGroupCount = group_count_;
  info->dwColor = group_count_ >= group_threshold_ ? 1 : 0;
}

}  // namespace COLORDETECT

namespace {

using COLORDETECT::CDetectColor;

bool KnownSize(uint32_t size) {
  return size == ZELIP_DETECT_COLOR_INFO_SHORT || size == ZELIP_DETECT_COLOR_INFO_BASE ||
         size == ZELIP_DETECT_COLOR_INFO_FILTER || size == ZELIP_DETECT_COLOR_INFO_SIZE;
}

// A band the detector can read: 24-bit pixel order, rows inside its buffer,
// no wider than the page the detector was made for.
bool IsUsableBand(const tagZELIMAGEINFO* image, const tagDETECT_COLOR_INFO& info) {
  return IsUsableImage(image, RowsNeeded::kMayBeNone) && image->lBps == 8 && image->lSpp == 3 &&
         image->dwRGBOrder == 0 && image->lWidth <= info.lWidth;
}

void Release(tagDETECT_COLOR_INFO* info) {
  delete static_cast<CDetectColor*>(info->hDetectColor);
  info->hDetectColor = nullptr;
}

int RunOperation(tagZELIMAGEINFO* image, tagDETECT_COLOR_INFO* info) {
  if (!KnownSize(info->dwSize) || info->ulOperation > COLORDETECT::kWholePage) {
    ThrowZelipFault(COLORDETECT::kBadRequest);
  }
  const uint64_t op = info->ulOperation;
  if (op == COLORDETECT::kRelease) {
    Release(info);
    return 0;
  }
  if (op == COLORDETECT::kCreate) {
    // A repeated create replaces the detector the field holds.
    Release(info);
    // Release has already cleared the field, so a throwing constructor leaves null there rather
    // than a deleted detector.
    info->hDetectColor = new CDetectColor(info);
    return 0;
  }
  auto* detector = static_cast<CDetectColor*>(info->hDetectColor);
  if (detector == nullptr) ThrowZelipFault(COLORDETECT::kBadRequest);
  // The last band may come without an image, which closes a page whose rows were all fed earlier.
  const bool image_required = op != COLORDETECT::kLastBand;
  if (image_required && image == nullptr) ThrowZelipFault(COLORDETECT::kBadRequest);
  if (image != nullptr) {
    if (!IsUsableBand(image, *info)) ThrowZelipFault(COLORDETECT::kBadRequest);
    detector->Feed(*image);
  }
  if (op == COLORDETECT::kLastBand || op == COLORDETECT::kWholePage) detector->Decide(info);
  return 0;
}

}  // namespace

ZELIP_EXPORT int IsColorImage(tagZELIMAGEINFO* image, tagDETECT_COLOR_INFO* info) {
  if (info == nullptr) return COLORDETECT::kNoRecord;
  return GuardExport([&] { return RunOperation(image, info); },
                     [&](int64_t code) {
                       // No failure leaves a detector behind.
                       try {
                         // Create and this handler both delete what hDetectColor holds, so the
                         // field must be null or a live detector on entry.
                         Release(info);
                       } catch (...) {
                       }
                       if (code == static_cast<int64_t>(ZELIP_E_OUT_OF_MEMORY)) return COLORDETECT::kNoMemory;
                       return static_cast<int>(code);
                     });
}
