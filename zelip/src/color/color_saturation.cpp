/*
 * Learns the paper colour of a page from a histogram per channel and repaints the paper in one
 * colour, sparing pixels that differ from it or lie on an edge. ColorSaturation selects the step
 * by operation code and keeps the working object in the caller's record between calls; kAll runs
 * every step on a local object. Detection turns the four corners into a left and right limit per
 * row and counts only the pixels between them. Painting builds a bit mask from the learned ranges
 * and fills the clear bits within the same limits. The order is Init, one detection, then
 * painting, which is refused until a background was found.
 */
#include "zelip/src/color/color_saturation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kMinRecordSize = 100;
constexpr uint32_t kMarginRecordSize = 104;
constexpr int32_t kDefaultRange = 40;
constexpr int32_t kDefaultEdge = 12;
constexpr uint32_t kDefaultMargin = 8;
// Corners further out than this are no page's corners; refusing them keeps
// the outline arithmetic far from overflow.
constexpr int64_t kCornerLimit = int64_t{1} << 31;
// A peak colour brighter than this (307 R + 604 G + 113 B, Y >= 161) is
// painted white in mode 1.
constexpr uint32_t kLightPaper = 164863;

enum Operation : uint32_t { kCreate = 0, kDetect = 1, kPaint = 2, kRelease = 3, kAll = 4 };
enum PaintMode : uint32_t { kPaintFound = 0, kPaintWhiteOrBlack = 1, kPaintGiven = 2 };

uint8_t Channel(uint32_t packed, int64_t c) { return static_cast<uint8_t>(packed >> (8 * c)); }

// Channel 0 goes into the lowest byte, as Channel reads it: {0x10, 0x20, 0x30} gives 0x302010.
uint32_t Pack(const uint32_t channels[3]) { return channels[0] | channels[1] << 8 | channels[2] << 16; }

void SetBit(uint8_t* row, int64_t x) { row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7))); }
bool Bit(const uint8_t* row, int64_t x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0; }

bool IsPaintable(const tagZELIMAGEINFO* image) {
  return image != nullptr && IsUsableImage(image) && image->lBps == 8 && image->dwRGBOrder == 0;
}

struct Point {
  int64_t x;
  int64_t y;
};

// Rows a segment gives: y0 .. y1 - 1, none above row 0.
int64_t SegmentRows(Point a, Point b) { return b.y > a.y && b.y > 0 ? b.y - std::max<int64_t>(a.y, 0) : 0; }

// One x per row of the segment, stepping toward b with an exact remainder;
// stops once `side` holds `cap` entries.
void AddSegment(std::vector<int64_t>& side, Point a, Point b, size_t cap) {
  if (SegmentRows(a, b) == 0) return;
  const int64_t dy = b.y - a.y;
  const int64_t dx = std::llabs(b.x - a.x);
  const int64_t step = b.x >= a.x ? 1 : -1;
  // Whole steps are taken on every row and the remainder is saved up until it makes one more. From
  // (0, 0) to (5, 3) whole is 1 and remainder 2, giving x = 0, 1, 3. The row of b is left to the
  // next segment, so a shared vertex is not entered twice.
  const int64_t whole = dx / dy;
  const int64_t remainder = dx - whole * dy;
  int64_t x = a.x;
  int64_t y = a.y;
  if (y < 0) {
    // Rows above the image are skipped in one jump. With corners up to 2^31 away the product can
    // reach 2^63, hence the 128-bit type.
    x = a.x + static_cast<int64_t>(static_cast<__int128>(b.x - a.x) * (-a.y) / dy);
    y = 0;
  }
  int64_t accumulated = 0;
  for (; y < b.y && side.size() < cap; ++y) {
    side.push_back(x);
    x += step * whole;
    accumulated += remainder;
    if (accumulated >= dy) {
      accumulated -= dy;
      x += step;
    }
  }
}

}  // namespace

namespace COLOR_SATURATION_FUNC {

// Clears set bits in two passes: first those without a set neighbour left or right, then those
// without one above or below in the result of the first. The first and last byte of a row skip the
// first pass, the top and bottom row the second.
void EraseIsolatedPoint(uint8_t* mask, int64_t bytes_per_row, int64_t rows) {
  if (mask == nullptr || bytes_per_row <= 0 || rows <= 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(bytes_per_row));
  for (int64_t y = 0; y < rows; ++y) {
    uint8_t* line = mask + y * bytes_per_row;
    // Neighbours are read from a copy, since line[i - 1] has already been thinned. 00110100
    // becomes 00110000.
    std::memcpy(row.data(), line, row.size());
    for (int64_t i = 1; i + 1 < bytes_per_row; ++i) {
      // Bit 7 is the leftmost pixel: the left neighbour sits one bit higher.
      const unsigned left = (row[i] >> 1) | ((row[i - 1] & 1u) << 7);
      const unsigned right = ((row[i] << 1) & 0xFFu) | (row[i + 1] >> 7);
      line[i] = static_cast<uint8_t>(row[i] & (left | right));
    }
  }
  if (rows < 3) return;
  const std::vector<uint8_t> first_pass(mask, mask + bytes_per_row * rows);
  for (int64_t y = 1; y + 1 < rows; ++y) {
    const uint8_t* above = first_pass.data() + (y - 1) * bytes_per_row;
    const uint8_t* here = first_pass.data() + y * bytes_per_row;
    const uint8_t* below = first_pass.data() + (y + 1) * bytes_per_row;
    uint8_t* line = mask + y * bytes_per_row;
    for (int64_t i = 0; i < bytes_per_row; ++i) line[i] = static_cast<uint8_t>(here[i] & (above[i] | below[i]));
  }
}

// Adds to the mask and never clears a bit. The channel differences are summed and compared with
// threshold x samples: at 12 and three samples a sum of 37 marks both pixels, 36 neither.
void GetEdgeImage(uint8_t* mask, const tagZELIMAGEINFO& image, int32_t threshold) {
  const int64_t width = image.lWidth;
  const int64_t samples = image.lSpp;
  const int64_t limit = int64_t{threshold} * samples;
  const int64_t bytes_per_row = (width + 7) / 8;
  auto difference = [samples](const uint8_t* p, const uint8_t* q) {
    int64_t sum = 0;
    for (int64_t c = 0; c < samples; ++c) sum += std::abs(int{p[c]} - int{q[c]});
    return sum;
  };
  for (int64_t y = 0; y + 1 < image.lHeight; ++y) {
    const uint8_t* line = image.lpImage + y * image.lSync;
    const uint8_t* next = line + image.lSync;
    uint8_t* bits = mask + y * bytes_per_row;
    for (int64_t x = 0; x + 1 < width; ++x) {
      const uint8_t* p = line + x * samples;
      if (difference(p, next + x * samples) > limit) {
        SetBit(bits, x);
        SetBit(bits + bytes_per_row, x);
      }
      if (difference(p, p + samples) > limit) {
        SetBit(bits, x);
        SetBit(bits, x + 1);
      }
    }
  }
}

std::vector<uint8_t> GetEdgeImage(const tagZELIMAGEINFO& image, int32_t threshold) {
  std::vector<uint8_t> mask(static_cast<size_t>((image.lWidth + 7) / 8 * image.lHeight), 0);
  GetEdgeImage(mask.data(), image, threshold);
  return mask;
}

}  // namespace COLOR_SATURATION_FUNC

uint32_t CColorSaturation::Init(const tagCOLOR_SATURATION_INFO* info) {
  UnInit();
  if (info == nullptr) return ZELIP_E_INVALID_ARG;
  for (int i = 0; i < 4; ++i) m_corners[i] = Corner{info->corners[i][0], info->corners[i][1]};
  // A fourth corner at (0, 0) means that no outline was given, whatever the other three hold.
  m_cornersGiven = m_corners[3].x != 0 || m_corners[3].y != 0;
  m_range = info->lRange == -1 ? kDefaultRange : info->lRange;
  m_edge = info->lEdge == -1 ? kDefaultEdge : info->lEdge;
  m_margin = kDefaultMargin;
  if (info->dwSize >= kMarginRecordSize) {
    const auto margin = static_cast<uint32_t>(info->lThird);
    if (margin != 0 && margin != 0xFFFFFFFFu) m_margin = margin;
  }
  return 0;
}

void CColorSaturation::UnInit() {
  m_peak = m_low = m_high = 0;
  m_cornersGiven = false;
  m_backgroundFound = false;
  m_detected = false;
  m_leftLimits.clear();
  m_rightLimits.clear();
}

// The end row is exclusive. Limits counts its rows from `first`, so callers pass y - rows.first.
CColorSaturation::RowRange CColorSaturation::Rows(const tagZELIMAGEINFO& image) const {
  const int64_t first = std::max<int64_t>(0, std::min(m_corners[0].y, m_corners[1].y));
  int64_t end = image.lHeight;
  if (m_cornersGiven) end = std::min(end, std::max(m_corners[2].y, m_corners[3].y));
  return RowRange{first, std::max(first, end)};
}

void CColorSaturation::Limits(int64_t k, int64_t width, int64_t* left, int64_t* right) const {
  const auto at = static_cast<size_t>(k);
  *left = std::clamp<int64_t>(at < m_leftLimits.size() ? m_leftLimits[at] : 0, 0, width);
  *right = std::clamp<int64_t>(at < m_rightLimits.size() ? m_rightLimits[at] : width, 0, width);
}

uint32_t CColorSaturation::BuildOutline(const tagZELIMAGEINFO& image) {
  const int64_t width = image.lWidth;
  const int64_t height = image.lHeight;
  m_leftLimits.clear();
  m_rightLimits.clear();
  if (!m_cornersGiven) {
    m_leftLimits.assign(static_cast<size_t>(height), 0);
    m_rightLimits.assign(static_cast<size_t>(height), width);
    return 0;
  }
  for (const Corner& c : m_corners)
    if (std::llabs(c.x) > kCornerLimit || std::llabs(c.y) > kCornerLimit) return ZELIP_E_INVALID_ARG;
  const Point lt{m_corners[0].x, m_corners[0].y}, rt{m_corners[1].x, m_corners[1].y};
  const Point lb{m_corners[2].x, m_corners[2].y}, rb{m_corners[3].x, m_corners[3].y};
  // The higher top corner is the top vertex; equal heights take the right one.
  const bool left_top_higher = lt.y < rt.y;
  const Point left_side[3] = {left_top_higher ? lt : rt, left_top_higher ? lb : lt, left_top_higher ? rb : lb};
  const Point right_side[3] = {left_top_higher ? lt : rt, left_top_higher ? rt : rb, left_top_higher ? rb : lb};
  const Point top = left_side[0];
  const Point bottom = left_side[2];
  // Both sides must run downward from the top vertex to the bottom one. A segment that climbs
  // gives 0 rows, the sum misses and the corners are refused. For (0, 0), (99, 0), (0, 50), (99,
  // 50) the left side gives 0 + 50 + 1 = 51, which equals 50 - 0 + 1.
  const int64_t rows = bottom.y - std::max<int64_t>(0, top.y) + 1;
  for (const Point* side : {left_side, right_side})
    if (SegmentRows(side[0], side[1]) + SegmentRows(side[1], side[2]) + 1 != rows) return ZELIP_E_INVALID_ARG;
  // Rows below the image are never used.
  const auto cap = static_cast<size_t>(std::max<int64_t>(0, height - std::max<int64_t>(0, top.y)));
  const int64_t bottom_x = std::clamp<int64_t>(bottom.x, 0, width);
  for (auto [limits, side] : {std::pair{&m_leftLimits, left_side}, std::pair{&m_rightLimits, right_side}}) {
    AddSegment(*limits, side[0], side[1], cap);
    AddSegment(*limits, side[1], side[2], cap);
    if (limits->size() < cap) limits->push_back(bottom_x);
  }
  return 0;
}

uint32_t CColorSaturation::DetectBackGround(const tagZELIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
  if (info == nullptr || !IsPaintable(image) || m_detected) return ZELIP_E_INVALID_ARG;
  const uint32_t outline = BuildOutline(*image);
  if (outline != 0) return outline;
  // From here on the object is used up, even if the limits or histograms fail below; only Init or
  // UnInit allows another detection. A refused outline above does not use it up.
  m_detected = true;
  const RowRange rows = Rows(*image);
  const int64_t width = image->lWidth;
  // Sides that cross are refused before anything is counted.
  for (int64_t y = rows.first; y < rows.end; ++y) {
    int64_t left = 0, right = 0;
    Limits(y - rows.first, width, &left, &right);
    if (left > right) return ZELIP_E_INVALID_ARG;
  }
  const int64_t samples = image->lSpp;
  std::vector<uint64_t> histograms(static_cast<size_t>(256 * samples), 0);
  for (int64_t y = rows.first; y < rows.end; ++y) {
    int64_t left = 0, right = 0;
    Limits(y - rows.first, width, &left, &right);
    const uint8_t* line = image->lpImage + y * image->lSync;
    for (int64_t x = left; x < right; ++x)
      for (int64_t c = 0; c < samples; ++c) ++histograms[static_cast<size_t>(256 * c + line[x * samples + c])];
  }
  uint32_t peak[3] = {}, low[3] = {}, high[3] = {};
  for (int64_t c = 0; c < samples; ++c) {
    const uint32_t found = DetectBrightnessHistgram(histograms.data() + 256 * c, &peak[c], &low[c], &high[c]);
    // One channel without a clear peak is enough to give up. The call still returns 0, so the
    // caller must look for kNoColour in dwReserved.
    if (found == kNoBackground) {
      info->dwReserved = kNoColour;
      return 0;
    }
    if (found != 0) return found;
  }
  // Gray images repeat their one channel, so that the packed colours and the brightness sum in
  // PaintBackGround work unchanged.
  for (int64_t c = samples; c < 3; ++c) {
    peak[c] = peak[0];
    low[c] = low[0];
    high[c] = high[0];
  }
  m_peak = Pack(peak);
  m_low = Pack(low);
  m_high = Pack(high);
  m_backgroundFound = true;
  info->dwReserved = m_peak;
  return 0;
}

// Finds the fullest cell of the histogram, the highest value in and near it, then a bound on each
// side where the counts start to rise again. The outputs are written only on success.
uint32_t CColorSaturation::DetectBrightnessHistgram(const uint64_t* histogram, uint32_t* peak_out,
                                                    uint32_t* low_out, uint32_t* high_out) {
  if (histogram == nullptr || peak_out == nullptr || low_out == nullptr || high_out == nullptr)
    return ZELIP_E_INVALID_ARG;
  const uint64_t* h = histogram;
  uint64_t total = 0;
  for (int k = 0; k < 256; ++k) total += h[k];
  // Noise floor of one pixel in 65536: 8,700,000 pixels give 132. Below 65536 pixels it is 0.
  const uint64_t floor = total >> 16;
  uint64_t groups[64] = {};
  for (int k = 0; k < 256; ++k)
    if (h[k] > floor) groups[k / 4] += h[k];
  uint64_t cells[32] = {};
  for (int i = 0; i < 32; ++i) cells[i] = groups[2 * i];
  for (int i = 0; i < 31; ++i) {
    const uint64_t shared = groups[2 * i + 1];
    const uint64_t left = groups[2 * i], right = groups[2 * i + 2];
    // A group between two cells is split in proportion to their own groups: 100 pixels between 300
    // and 100 go 75 to the left and 25 to the right. This keeps a peak that straddles a boundary
    // from being halved.
    const uint64_t to_left =
        left + right == 0 ? shared / 2
                          : static_cast<uint64_t>(static_cast<unsigned __int128>(shared) * left / (left + right));
    cells[i] += to_left;
    cells[i + 1] += shared - to_left;
  }
  cells[31] += groups[63];
  int best = 0;
  for (int i = 1; i < 32; ++i)
    if (cells[i] > cells[best]) best = i;
  // Nothing above the noise floor: no paper to learn.
  if (cells[best] == 0) return kNoBackground;

  int peak = std::max(8 * best - 4, 0);
  // A later value must beat the current peak by more than the floor, so near ties stay with the
  // darker one. Cell 30 is searched from 236 to 251.
  for (int k = peak, end = std::min(8 * best + 12, 256); k < end; ++k)
    if (h[k] > h[peak] + floor) peak = k;
  int low = 0;
  // Starts 8 below the peak to pass its own slope, and stops at the first value that exceeds its
  // brighter neighbour by more than the floor. If the counts never rise, the bound stays 0.
  for (int k = std::max(peak - 8, 0); k >= 1; --k) {
    if (h[k] > h[k + 1] + floor) {
      low = k;
      break;
    }
  }
  int high = 255;
  for (int k = std::min(peak + 8, 255); k <= 255; ++k) {
    if (h[k] > h[k - 1] + floor) {
      high = k;
      break;
    }
  }
  int narrow_low = low, narrow_high = high;
  // Drops the emptier end until the bounds are 32 apart; a tie drops the high end.
  while (narrow_high - narrow_low > 32) {
    if (h[narrow_low] < h[narrow_high]) {
      ++narrow_low;
    } else {
      --narrow_high;
    }
  }
  // A bound that sits on another cluster of the page moves in to the
  // narrowed one; a bound in the valley stays.
  if (h[low] > floor) low = narrow_low;
  if (h[high] > floor) high = narrow_high;
  // Narrowing may have moved a bound past the peak.
  if (low > peak || high < peak) return kNoBackground;
  *peak_out = static_cast<uint32_t>(peak);
  *low_out = static_cast<uint32_t>(low);
  *high_out = static_cast<uint32_t>(high);
  return 0;
}

std::vector<uint8_t> CColorSaturation::GetBackGround(const tagZELIMAGEINFO& image) const {
  const int64_t width = image.lWidth;
  const int64_t height = image.lHeight;
  const int64_t samples = image.lSpp;
  const int64_t bytes_per_row = (width + 7) / 8;
  bool paper[3][256];
  for (int64_t c = 0; c < 3; ++c) {
    // The margin widens the learned range on both sides, cut to 0 .. 255: bounds 230 and 250 with
    // margin 8 accept 222 to 255. A set mask bit means not paper, and one channel outside its
    // range is enough.
    const int64_t from = std::max<int64_t>(0, int64_t{Channel(m_low, c)} - m_margin);
    const int64_t to = std::min<int64_t>(255, int64_t{Channel(m_high, c)} + m_margin);
    for (int64_t v = 0; v < 256; ++v) paper[c][v] = v >= from && v <= to;
  }
  std::vector<uint8_t> mask(static_cast<size_t>(bytes_per_row * height), 0);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* line = image.lpImage + y * image.lSync;
    uint8_t* bits = mask.data() + y * bytes_per_row;
    for (int64_t x = 0; x < width; ++x) {
      for (int64_t c = 0; c < samples; ++c) {
        if (!paper[c][line[x * samples + c]]) {
          SetBit(bits, x);
          break;
        }
      }
    }
  }
  // Specks are erased before the edges are added; in the other order, thin edge marks would be
  // erased too.
  COLOR_SATURATION_FUNC::EraseIsolatedPoint(mask.data(), bytes_per_row, height);
  COLOR_SATURATION_FUNC::GetEdgeImage(mask.data(), image, m_edge);
  return mask;
}

uint32_t CColorSaturation::PaintBackGround(const tagZELIMAGEINFO* image, const tagCOLOR_SATURATION_INFO* info) {
  if (info == nullptr || !IsPaintable(image) || !m_backgroundFound) return ZELIP_E_INVALID_ARG;
  uint32_t colour = 0;
  switch (info->dwPaintMode) {
    case kPaintFound: colour = m_peak; break;
    case kPaintWhiteOrBlack: {
      // The weights add up to 1024. A gray peak of 160 gives 163840 and is painted black, 161
      // gives 164864 and is painted white.
      const uint32_t luma = 307 * Channel(m_peak, 0) + 604 * Channel(m_peak, 1) + 113 * Channel(m_peak, 2);
      colour = luma > kLightPaper ? 0xFFFFFFu : 0;
      break;
    }
    case kPaintGiven: colour = info->dwColor; break;
    // An unknown mode keeps colour 0 and paints black.
    default: break;
  }
  std::vector<uint8_t> mask;
  try {
    // The mask is finished before the first pixel is written, because painting changes the very
    // differences that mark the edges. If memory runs out, the image is untouched.
    mask = GetBackGround(*image);
  } catch (const std::bad_alloc&) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  const int64_t width = image->lWidth;
  const int64_t samples = image->lSpp;
  const int64_t bytes_per_row = (width + 7) / 8;
  const RowRange rows = Rows(*image);
  for (int64_t y = rows.first; y < rows.end; ++y) {
    int64_t left = 0, right = 0;
    Limits(y - rows.first, width, &left, &right);
    uint8_t* line = image->lpImage + y * image->lSync;
    const uint8_t* bits = mask.data() + y * bytes_per_row;
    for (int64_t x = left; x < right; ++x) {
      if (Bit(bits, x)) continue;
      for (int64_t c = 0; c < samples; ++c) line[x * samples + c] = Channel(colour, c);
    }
  }
  return 0;
}

ZELIP_EXPORT long ColorSaturation(tagZELIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
  return GuardExport(
      [&]() -> long {
        if (info == nullptr || info->dwSize < kMinRecordSize) return ZELIP_E_INVALID_ARG;
        auto* handle = static_cast<CColorSaturation*>(info->pObject);
        switch (info->dwOperation) {
          case kCreate: {
            if (handle != nullptr) return ZELIP_E_INVALID_ARG;
            auto created = std::make_unique<CColorSaturation>();
            created->Init(info);
            // The record now owns the object until kRelease deletes it and clears the pointer.
            info->pObject = created.release();
            return 0;
          }
          case kDetect: return handle ? handle->DetectBackGround(image, info) : ZELIP_E_INVALID_ARG;
          case kPaint: return handle ? handle->PaintBackGround(image, info) : ZELIP_E_INVALID_ARG;
          case kRelease:
            delete handle;
            info->pObject = nullptr;
            return 0;
          case kAll: {
            if (handle != nullptr) return ZELIP_E_INVALID_ARG;
            CColorSaturation once;
            uint32_t result = once.Init(info);
            if (result == 0) result = once.DetectBackGround(image, info);
            // Without a background the image stays as it is and the result is 0.
            if (result == 0 && once.background_found()) result = once.PaintBackGround(image, info);
            return result;
          }
          default: return 0;
        }
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}
