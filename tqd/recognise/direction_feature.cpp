/*
 * Turns a bilevel character piece into 64 numbers that describe its stroke directions. The piece
 * is padded to a moderate aspect ratio, each 2 x 2 window is sorted into a direction class, and
 * the classes are counted in a 7 x 7 grid. The counts are then blurred onto 4 x 4 samples per
 * class and scaled by the padded size, in that order, because the scaling works in place on the
 * blurred values. Page boxes are first copied into the caller's raster, while label segments are
 * read directly. The turn functions derive rotated features without going back to the pixels.
 */
#include "tqd/recognise/direction_feature.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tqd::recog {
namespace {

// Equals the number of classes, so it would index past the counts and must be tested for first.
constexpr int kNoClass = 4;

// Direction class of a 2 x 2 window, by its code
// 1 * top-left + 2 * bottom-left + 4 * top-right + 8 * bottom-right.
constexpr int kWindowClass[16] = {kNoClass, 4, 4, 2, 4, 0, 1, 1, 4, 3, 0, 3, 2, 3, 1, kNoClass};

// Cells that take the remainder of an uneven split, one each, in this order.
constexpr int kRemainderOrder[6] = {3, 4, 2, 5, 1, 6};

constexpr uint8_t kInk = 8;
constexpr int kScaleBase = 3968;

int16_t saturate16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

struct CellRange {
  int first;
  int last;  // inclusive; last < first covers nothing
};

// Splits the window positions into seven runs, with the remainder going to the middle first: 16
// windows give sizes 2, 2, 2, 3, 3, 2, 2.
void split_windows(int windows, bool never_empty, CellRange cells[kFeatureCells]) {
  int size[kFeatureCells];
  std::fill(size, size + kFeatureCells, windows / kFeatureCells);
  for (int k = 0; k < windows % kFeatureCells; ++k) ++size[kRemainderOrder[k]];
  int position = 0;
  for (int i = 0; i < kFeatureCells; ++i) {
    cells[i].first = position;
    cells[i].last = position + size[i] - 1;
    // With 3 windows the sizes are 0, 0, 1, 1, 1, 0, 0; cells 0 and 1 are widened to window 0,
    // which cell 2 counts too.
    if (never_empty && i < kFeatureCells - 1) cells[i].last = std::max(cells[i].last, position);
    // A cell never reaches past the last window of the raster.
    cells[i].last = std::min(cells[i].last, windows - 1);
    // Advances by the original size, so a widened cell shares its window with the next instead of
    // shifting it.
    position += size[i];
  }
}

// ink(px, py) tells whether pixel (px, py) of the padded pw x ph raster is ink.
template <typename Ink>
void count_directions(const Ink& ink, int pw, int ph, bool never_empty,
                      uint16_t counts[kFeatureCells][kFeatureCells][kDirectionClasses]) {
  CellRange columns[kFeatureCells];
  CellRange rows[kFeatureCells];
  // A window spans two pixels, so there is one position fewer than pixels and wx + 1 stays inside
  // the raster.
  split_windows(pw - 1, never_empty, columns);
  split_windows(ph - 1, never_empty, rows);
  // The size is spelled out because an array parameter is a pointer, and its sizeof would not
  // cover the table.
  std::memset(counts, 0, sizeof(uint16_t) * kFeatureCells * kFeatureCells * kDirectionClasses);
  for (int r = 0; r < kFeatureCells; ++r) {
    for (int wy = rows[r].first; wy <= rows[r].last; ++wy) {
      for (int c = 0; c < kFeatureCells; ++c) {
        for (int wx = columns[c].first; wx <= columns[c].last; ++wx) {
          // Two ink pixels on top give 1 + 4 = 5, class 0; two on the left give 3, class 2. Blank
          // and full windows have no class, so only stroke edges count.
          const int code = (ink(wx, wy) ? 1 : 0) | (ink(wx, wy + 1) ? 2 : 0) |
                           (ink(wx + 1, wy) ? 4 : 0) | (ink(wx + 1, wy + 1) ? 8 : 0);
          const int cls = kWindowClass[code];
          if (cls != kNoClass) ++counts[r][c][cls];
        }
      }
    }
  }
}

// Padding for one side; callers add it twice.
struct AspectPadding {
  int64_t rows;
  int64_t columns;
};

// Padding to an aspect ratio between 0.4 and 2.5.
AspectPadding aspect_padding(int w, int h) {
  const int64_t ratio = int64_t{100} * h / w;
  // A 100 x 10 piece has ratio 10 and gets (200 - 50) / 10 = 15 rows on each side, making it 100 x
  // 40.
  if (ratio <= 39) return {(int64_t{2} * w - int64_t{5} * h) / 10, 0};
  if (ratio > 250) return {0, (int64_t{2} * h - int64_t{5} * w) / 10};
  return {0, 0};
}

}  // namespace

FeatureStatus build_direction_feature(const OCR_ImageInfo& image, int x, int y, int w, int h,
                                      int16_t* feature, uint8_t* raster,
                                      const FeatureRules& rules) {
  // Checked before the padding is computed, which divides by w.
  if (w < 1) return kFeatureTooLarge;
  if (h < 1) return kFeatureBadSize;
  // Aspect padding, then a one-pixel border.
  const AspectPadding pad = aspect_padding(w, h);
  const int64_t row_pad = pad.rows;
  const int64_t column_pad = pad.columns;
  const int64_t pw = w + 2 + 2 * column_pad;
  const int64_t ph = h + 2 + 2 * row_pad;
  // Must come before the raster is cleared, since the limit is what keeps the writes inside the
  // caller's buffer.
  if (pw * ph > rules.raster_limit) return kFeatureTooLarge;

  std::memset(raster, 0, static_cast<size_t>(pw * ph));
  for (int j = 0; j < h; ++j) {
    const int64_t py = int64_t{y} + j;
    if (py < 0 || py >= image.im_h) continue;
    // im_w is the byte step between rows, while rim_w below bounds the pixels in a row.
    const unsigned char* row = image.im_buf + py * image.im_w;
    uint8_t* out = raster + (1 + row_pad + j) * pw + 1 + column_pad;
    for (int i = 0; i < w; ++i) {
      const int64_t px = int64_t{x} + i;
      if (px < 0 || px >= image.rim_w) continue;
      // The leftmost pixel is the highest bit: px = 10 tests 0x20 in byte 1.
      if (row[px >> 3] & (0x80 >> (px & 7))) out[i] = kInk;
    }
  }

  uint16_t counts[kFeatureCells][kFeatureCells][kDirectionClasses];
  const auto ink = [raster, pw](int px, int py) { return raster[py * pw + px] != 0; };
  count_directions(ink, static_cast<int>(pw), static_cast<int>(ph), rules.cells_never_empty,
                   counts);
  Mocr_blur_feature(counts, feature);
  if (Mocr_scale_feature(static_cast<int>(pw - 2), static_cast<int>(ph - 2), feature) != 0)
    return kFeatureBadSize;
  return kFeatureBuilt;
}

FeatureStatus build_label_feature(const uint8_t* raster, int stride, int x, int y, int w, int h,
                                  const uint8_t* label_map, int16_t* feature) {
  if (w < 1 || h < 1) return kFeatureBadSize;
  const AspectPadding pad = aspect_padding(w, h);
  const int64_t pw = w + 2 + 2 * pad.columns;
  const int64_t ph = h + 2 + 2 * pad.rows;
  // Padded position (px, py) is segment pixel (px - 1 - pad, py - 1 - pad);
  // the raster holds the segment and its one-pixel border, nothing beyond.
  const auto ink = [&](int px, int py) {
    const int64_t i = px - 1 - pad.columns;
    const int64_t j = py - 1 - pad.rows;
    // The border itself is read, so ink touching the segment from outside counts; padding beyond
    // it is blank.
    if (i < -1 || i > w || j < -1 || j > h) return false;
    return label_map[raster[(y + 1 + j) * stride + (x + 1 + i)]] == kInk;
  };
  uint16_t counts[kFeatureCells][kFeatureCells][kDirectionClasses];
  count_directions(ink, static_cast<int>(pw), static_cast<int>(ph), true, counts);
  Mocr_blur_feature(counts, feature);
  if (Mocr_scale_feature(static_cast<int>(pw - 2), static_cast<int>(ph - 2), feature) != 0)
    return kFeatureBadSize;
  return kFeatureBuilt;
}

// Turning swaps horizontal with vertical and rising with falling, hence the plane shift by 2. The
// top-right sample moves to the top left. The two arrays must not overlap.
void quarter_turn_feature(const int16_t* feature, int16_t* turned) {
  for (int p = 0; p < kDirectionClasses; ++p)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        turned[16 * p + 4 * r + c] = feature[16 * ((p + 2) % 4) + 4 * c + (3 - r)];
}

// Half a turn keeps each stroke's direction, so planes stay in place. The arrays must be distinct,
// or later reads would see overwritten values.
void half_turn_feature(const int16_t* feature, int16_t* turned) {
  for (int p = 0; p < kDirectionClasses; ++p)
    for (int i = 0; i < 16; ++i) turned[16 * p + i] = feature[16 * p + 15 - i];
}

}  // namespace tqd::recog

using namespace tqd::recog;

extern "C" int32_t tqd_get_feat(const OCR_ImageInfo* image, int x, int y, int w, int h,
                                int16_t* feature, uint8_t* raster) {
  if (!image || !feature || !raster || !image->im_buf) return -1;
  // Empty cells stay empty for this caller, and both failure statuses become -1.
  const FeatureRules rules{kJapaneseRasterBytes, false};
  return build_direction_feature(*image, x, y, w, h, feature, raster, rules) == kFeatureBuilt ? 0
                                                                                              : -1;
}

extern "C" int32_t Mocr_blur_feature(const uint16_t counts[7][7][4], int16_t* feature) {
  for (int cls = 0; cls < kDirectionClasses; ++cls) {
    for (int sr = 0; sr < 4; ++sr) {
      for (int sc = 0; sc < 4; ++sc) {
        // Samples sit on cells 0, 2, 4 and 6. Neighbours outside the grid are dropped without
        // rescaling, so the weights total 16 inside but 9 at a corner.
        const int row = 2 * sr;
        const int column = 2 * sc;
        int64_t sum = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            const int r = row + dr;
            const int c = column + dc;
            if (r < 0 || r >= kFeatureCells || c < 0 || c >= kFeatureCells) continue;
            const int weight = (dr == 0 ? 2 : 1) * (dc == 0 ? 2 : 1);
            sum += weight * counts[r][c][cls];
          }
        }
        feature[16 * cls + 4 * sr + sc] = saturate16(sum);
      }
    }
  }
  return 0;
}

extern "C" int32_t Mocr_scale_feature(int width, int height, int16_t* feature) {
  if (width < 1 || height < 1) return -2;
  const int32_t sx = kScaleBase / width;
  const int32_t sy = kScaleBase / height;
  // Diagonal planes use the truncated geometric mean: a 62 x 31 size gives sx = 64, sy = 128 and
  // sxy = 90.
  const int32_t sxy = static_cast<int32_t>(std::sqrt(static_cast<float>(sx * sy)));
  const int32_t plane_scale[kDirectionClasses] = {sx, sxy, sy, sxy};
  for (int i = 0; i < kFeatureSize; ++i)
    feature[i] = saturate16(int64_t{feature[i]} * plane_scale[i / 16]);
  return 0;
}
