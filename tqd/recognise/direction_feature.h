// The 64-dimension direction feature of a character piece: four planes of
// 16 (horizontal, rising, vertical, falling strokes), each a 4 x 4 grid in
// row-major order, index 16 * class + 4 * row + column. Both recognisers
// build it through the one definition here.
#pragma once

#include <cstdint>

#include "tqd/recognise/recog_types.h"

namespace tqd::recog {

constexpr int kFeatureSize = 64;
constexpr int kFeatureCells = 7;
constexpr int kDirectionClasses = 4;

// Raster limits of the two callers (266 x 266 and 268 x 268 pixels).
constexpr int64_t kJapaneseRasterBytes = 71824;
constexpr int64_t kEnglishRasterBytes = 70756;

// How a caller's feature differs: the raster it may fill, and whether the
// first six cells of an axis cover one window position even when empty.
struct FeatureRules {
  int64_t raster_limit;
  bool cells_never_empty;
};

enum FeatureStatus { kFeatureBuilt = 0, kFeatureTooLarge = -1, kFeatureBadSize = -2 };

// Builds the feature of the page box (x, y, w, h) in the raster. Pixels of the
// box outside the page count as blank. Needs w >= 1 and h >= 1.
FeatureStatus build_direction_feature(const OCR_ImageInfo& image, int x, int y, int w, int h,
                                      int16_t* feature, uint8_t* raster,
                                      const FeatureRules& rules);

// Builds the feature of the segment (x, y, w, h) of a label raster holding a
// box and its one-pixel border, stride bytes a row; a pixel is ink when
// label_map gives its label the value 8. Needs w >= 1 and h >= 1.
FeatureStatus build_label_feature(const uint8_t* raster, int stride, int x, int y, int w, int h,
                                  const uint8_t* label_map, int16_t* feature);

// The feature of the piece turned 90 degrees counter-clockwise.
void quarter_turn_feature(const int16_t* feature, int16_t* turned);

// The feature of the piece turned 180 degrees (each plane's grid reversed).
void half_turn_feature(const int16_t* feature, int16_t* turned);

}  // namespace tqd::recog

// Feature of the page box for the Japanese recogniser; 0, or -1 when a
// pointer is null, w or h is below 1 or the padded raster would exceed
// 71,824 bytes.
extern "C" int32_t tqd_get_feat(const OCR_ImageInfo* image, int x, int y, int w, int h,
                                int16_t* feature, uint8_t* raster);

// Blur of the per-cell direction counts [row][column][class] onto the 16
// sample cells, written as the feature's values.
extern "C" int32_t Mocr_blur_feature(const uint16_t counts[7][7][4], int16_t* feature);

// Normalises the feature to the padded piece size (without the one-pixel
// border); -2 when a size is below 1.
extern "C" int32_t Mocr_scale_feature(int width, int height, int16_t* feature);
