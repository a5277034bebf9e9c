/*
 * Recommends a scan resolution from how closely brightness edges follow each other. The exported
 * call dispatches on an operation code: a detector is created, fed the page in bands, asked for
 * its result and released, or all of that happens in one call on a local object. Each examined
 * line is compared with its right-hand neighbours and with the line before it, and the edges are
 * counted per block. The decision takes the most demanding block, and is possible only after the
 * whole examined height has been fed. Bands must arrive from top to bottom, because column states
 * and the previous line carry over between them.
 */
#include "zelip/src/resolution_detect/detect_resolution.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace RESDETECT {

namespace {

constexpr int64_t kDefaultEdgeThreshold = 30;
constexpr int64_t kDefaultPairRatio = 1536;
constexpr int64_t kDefaultBlockMm = 60;
constexpr int64_t kFloorDpi = 150;
constexpr uint32_t kSinceCap = 0xFFFF;

// Leaves by exception so that the constructor and its helpers can refuse too; the handler in
// DetectResolution turns the code into the return value.
[[noreturn]] void Refuse() { ThrowZelipFault(static_cast<int64_t>(ZELIP_E_INVALID_ARG)); }

// Blocks along one side and their extent: one block of `block` when the
// examined extent is shorter, else as many whole blocks as fit.
void SplitSide(int64_t extent, int64_t block, int64_t* count, int64_t* size) {
  // A short side keeps the full block size, larger than the extent, so its single block never
  // closes. Otherwise the blocks are stretched: 1000 pixels with a block of 300 give 3 blocks of
  // 333.
  if (extent < block) {
    *count = 1;
    *size = block;
    return;
  }
  *count = std::max<int64_t>(1, extent / block);
  *size = extent / *count;
}

int64_t BlockEdge(int64_t mm, int64_t dpi) {
  int64_t product = 0;
  if (!MulChecked(mm, 1000, &product) || !MulChecked(product, dpi, &product)) Refuse();
  // Micrometres times dots per inch over 25400 micrometres per inch, rounded down: 60 mm at 300
  // dpi is 708 pixels.
  return product / 25400;
}

}  // namespace

CDetectResolution::CDetectResolution(const tagDETECT_RESOLUTION_INFO& info)
    : x_dpi_(info.lXResolution), y_dpi_(info.lYResolution) {
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  // Only a record of at least this size has its margins read; for a shorter one they stay 0.
  // Negative margins count as 0.
  if (info.dwSize >= ZELIP_DETECT_RESOLUTION_INFO_SIZE) {
    left = std::max<int64_t>(info.lLeftMargin, 0);
    right = std::max<int64_t>(info.lRightMargin, 0);
    top = std::max<int64_t>(info.lTopMargin, 0);
    bottom = std::max<int64_t>(info.lBottomMargin, 0);
  }
  int64_t sides = 0, ends = 0;
  if (!AddChecked(left, right, &sides) || !AddChecked(top, bottom, &ends)) Refuse();
  width_ = info.lWidth - sides;
  height_ = info.lHeight - ends;
  if (width_ <= 0 || height_ <= 0 || x_dpi_ <= 0 || y_dpi_ <= 0) Refuse();
  edge_threshold_ = info.lEdgeThreshold > 0 ? info.lEdgeThreshold : kDefaultEdgeThreshold;
  pair_ratio_ = info.lPairRatio > 0 ? info.lPairRatio : kDefaultPairRatio;
  const int64_t mm = info.lBlockSize > 0 ? info.lBlockSize : kDefaultBlockMm;
  const int64_t c = BlockEdge(mm, x_dpi_), d = BlockEdge(mm, y_dpi_);
  // A small block at a low resolution rounds down to 0 pixels (1 mm at 25 dpi), and SplitSide
  // would then divide by zero.
  if (c <= 0 || d <= 0) Refuse();
  SplitSide(width_, c, &blocks_across_, &block_width_);
  SplitSide(height_, d, &blocks_down_, &block_height_);
  int64_t blocks = 0;
  if (!MulChecked(blocks_across_, blocks_down_, &blocks)) Refuse();
  along_.assign(static_cast<size_t>(blocks), Counts{});
  across_.assign(static_cast<size_t>(blocks), Counts{});
  previous_.assign(static_cast<size_t>(width_), 0);
  current_.assign(static_cast<size_t>(width_), 0);
  columns_.assign(static_cast<size_t>(width_), EdgeState{});
  // Within a block row a block closes after block width + 1 pixels; the last
  // one takes the rest of the line.
  column_block_.resize(static_cast<size_t>(width_));
  int64_t block = 0, in_block = 0;
  for (int64_t x = 0; x < width_; ++x) {
    column_block_[static_cast<size_t>(x)] = block;
    // With width 1000 and 3 blocks of 333 the columns split into 334, 334 and 332. The second
    // condition keeps the index below blocks_across_, which ExamineLine relies on when indexing
    // the counts.
    if (++in_block == block_width_ + 1 && block < blocks_across_ - 1) {
      ++block;
      in_block = 0;
    }
  }
  left_ = left;
  top_to_skip_ = top;
  remaining_ = height_;
}

void CDetectResolution::Step(int step, EdgeState* s, Counts* n) const {
  uint8_t polarity = 0;
  if (step > edge_threshold_) polarity = 1;
  if (step < -edge_threshold_) polarity = 2;
  // A step of exactly the threshold is still flat. The counter stops at its cap so that it cannot
  // wrap round to a small distance.
  if (polarity == 0) {
    if (s->since < kSinceCap) ++s->since;
    return;
  }
  const uint32_t r = s->since;
  if (s->polarity == 0) {
    ++n->edges;
    s->polarity = polarity;
    return;
  }
  // Same direction again: in 200, 150, 100 the second drop directly follows the first and
  // continues one ramp, so it is not counted.
  if (s->polarity == polarity) {
    if (r == 1) {
      // one wide edge
    } else if (r == 2) {
      ++n->edges;
      ++n->two_step;
      ++n->three_step;
    } else if (r == 3) {
      ++n->edges;
      ++n->three_step;
    } else {
      ++n->edges;
    }
  } else {
    ++n->edges;
    // Opposite edges bound a thin stroke. The counters are cumulative: once an earlier edge has
    // been seen, 200, 50, 200 reaches the second edge with r = 1 and raises all three.
    if (r == 1) ++n->one_step;
    if (r >= 1 && r <= 2) ++n->two_step;
    if (r >= 1 && r <= 3) ++n->three_step;
    s->polarity = polarity;
  }
  s->since = 1;
}

void CDetectResolution::ExamineLine(const uint8_t* line) {
  const size_t row_base = static_cast<size_t>(row_ * blocks_across_);
  // The walk starts afresh on each line but runs on across block borders; a step belongs to the
  // block of its left pixel.
  EdgeState walk;
  for (int64_t x = 0; x + 1 < width_; ++x) {
    Counts& block = along_[row_base + static_cast<size_t>(column_block_[static_cast<size_t>(x)])];
    const uint64_t before = block.edges;
    Step(int{line[x + 1]} - int{line[x]}, &walk, &block);
    total_along_ += block.edges - before;
  }
  // The first examined line has no predecessor. Unlike the walk, the column states persist from
  // line to line and through block rows.
  if (processed_ > 0) {
    for (int64_t x = 0; x < width_; ++x) {
      Counts& block = across_[row_base + static_cast<size_t>(column_block_[static_cast<size_t>(x)])];
      const uint64_t before = block.edges;
      Step(int{line[x]} - int{previous_[static_cast<size_t>(x)]}, &columns_[static_cast<size_t>(x)], &block);
      total_across_ += block.edges - before;
    }
  }
  std::memcpy(previous_.data(), line, static_cast<size_t>(width_));
  ++processed_;
  // Rows close after exactly block_height_ lines, and the last row takes the remainder, so row_
  // stays a valid index.
  if (++line_in_row_ == block_height_) {
    line_in_row_ = 0;
    if (row_ < blocks_down_ - 1) ++row_;
  }
}

void CDetectResolution::Feed(const tagZELIMAGEINFO& band) {
  const bool colour = band.lSpp == 3;
  for (int64_t y = 0; y < band.lHeight && remaining_ > 0; ++y) {
    if (top_to_skip_ > 0) {
      --top_to_skip_;
      continue;
    }
    const uint8_t* src = band.lpImage + y * band.lSync + left_ * (colour ? 3 : 1);
    if (colour) {
      for (int64_t x = 0; x < width_; ++x) {
        const uint8_t* p = src + 3 * x;
        // The weights add up to 1024, so the shift by 10 keeps the result within a byte: 255 in
        // all three samples stays 255.
        current_[static_cast<size_t>(x)] = static_cast<uint8_t>((307 * p[0] + 604 * p[1] + 113 * p[2]) >> 10);
      }
      src = current_.data();
    }
    ExamineLine(src);
    --remaining_;
  }
}

bool CDetectResolution::Decide(tagDETECT_RESOLUTION_INFO* info) const {
  if (processed_ != height_) return false;
  const int64_t m = std::min(x_dpi_, y_dpi_);
  // At 600 dpi the candidates are 300, 400 and 600; at 200 dpi they are 150, 150 and 200. The
  // floor can lift the answer above the page's own resolution.
  const int64_t half = std::max(m / 2, kFloorDpi);
  const int64_t two_thirds = std::max(2 * m / 3, kFloorDpi);
  const int64_t full = std::max(m, kFloorDpi);
  const uint64_t v = static_cast<uint64_t>(block_height_ * block_width_ / 8192);
  int64_t answer = 0;
  for (size_t i = 0; i < along_.size(); ++i) {
    const uint64_t e = along_[i].edges + across_[i].edges;
    const uint64_t p1 = along_[i].one_step + across_[i].one_step;
    const uint64_t p2 = along_[i].two_step + across_[i].two_step;
    int64_t asks = half;
    // Few edges for the block's area means it asks for no more than the floor: a 708 x 708 block
    // has v = 61.
    if (e <= v) {
      asks = kFloorDpi;
    } else if (e < 16 * p1 && p1 >= v) {
      const int64_t allowance = static_cast<int64_t>((static_cast<uint64_t>(pair_ratio_) * p1) >> 10);
      // p2 - p1 is the number of pairs exactly two steps apart. With the default ratio and p1 =
      // 100 the limit is 300, so p2 = 350 asks for full resolution and p2 = 400 for two thirds.
      asks = static_cast<int32_t>(p2 - p1) < static_cast<int32_t>(2 * allowance) ? full : two_thirds;
    } else if (e < 16 * p2 && p2 >= v) {
      asks = two_thirds;
    }
    answer = std::max(answer, asks);
  }
  info->lRecommendedResolution = answer;
  info->dwEdgesAlong = static_cast<uint32_t>(total_along_);
  info->dwEdgesAcross = static_cast<uint32_t>(total_across_);
  return true;
}

}  // namespace RESDETECT

namespace {

using RESDETECT::CDetectResolution;

constexpr uint32_t kCreate = 0, kBand = 1, kResult = 2, kRelease = 3, kAllInOne = 4;

// A band the detector can read: 8-bit gray or 24-bit pixel order, rows in
// the buffer, as wide as the page. Pages of other depths are refused.
uint32_t CheckBand(const tagZELIMAGEINFO* image, const tagDETECT_RESOLUTION_INFO& info,
                   const CDetectResolution& detector) {
  if (image == nullptr) return ZELIP_E_INVALID_ARG;
  if (BitsPerPixel(*image) == 24 && image->lpImage == nullptr) return ZELIP_E_OUT_OF_MEMORY;
  const bool served = image->lBps == 8 && (image->lSpp == 1 || (image->lSpp == 3 && image->dwRGBOrder == 0));
  if (!served || !IsUsableImage(image, RowsNeeded::kMayBeNone)) return ZELIP_E_INVALID_ARG;
  // Feed reads needed_width() pixels of each line, so a narrower band would be read past its
  // pixels. The right margin may be absent.
  if (image->lWidth > info.lWidth || image->lWidth < detector.needed_width()) return ZELIP_E_INVALID_ARG;
  return 0;
}

long Run(tagZELIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info) {
  auto* held = static_cast<CDetectResolution*>(info->hDetectResolution);
  switch (info->dwOperation) {
    case kCreate:
      // Creating over a held detector would lose the only pointer to it, so it has to be released
      // first.
      if (held != nullptr) return ZELIP_E_INVALID_ARG;
      info->hDetectResolution = new CDetectResolution(*info);
      return 0;
    case kBand: {
      if (held == nullptr) return ZELIP_E_INVALID_ARG;
      const uint32_t check = CheckBand(image, *info, *held);
      if (check != 0) return check;
      held->Feed(*image);
      return 0;
    }
    case kResult:
      if (held == nullptr || !held->Decide(info)) return ZELIP_E_INVALID_ARG;
      return 0;
    case kRelease:
      // Deleting null does nothing and the handle is cleared, so a repeated release is harmless.
      delete held;
      info->hDetectResolution = nullptr;
      return 0;
    case kAllInOne: {
      if (held != nullptr) return ZELIP_E_INVALID_ARG;
      CDetectResolution detector(*info);
      const uint32_t check = CheckBand(image, *info, detector);
      if (check != 0) return check;
      // The single image has to hold the top margin and the whole examined height, otherwise
      // Decide answers false.
      detector.Feed(*image);
      return detector.Decide(info) ? 0 : static_cast<long>(ZELIP_E_INVALID_ARG);
    }
    default:
      return 0;
  }
}

}  // namespace

ZELIP_EXPORT long DetectResolution(tagZELIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info) {
  // Run reads the record at once, so null is refused here. The image is checked only by the
  // operations that read it.
  if (info == nullptr) return ZELIP_E_INVALID_ARG;
  return GuardExport([&] { return Run(image, info); },
                     [](int64_t code) -> long { return static_cast<uint32_t>(code); });
}
