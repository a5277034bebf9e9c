// Background colour detection and repaint (ColorSaturation): the paper
// colour and its spread from per-channel histograms inside the document's
// outline, a mask of what is not paper or sits on an edge, and the repaint
// of every other pixel inside the outline with one colour.
//
// Thread use: one object serves one image on one thread at a time; no
// shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/color_gap_record.h"
#include "border/zelip/records/image_record.h"

namespace COLOR_SATURATION_FUNC {

// Keeps a set bit only where a horizontal neighbour is set (the first and
// last byte of a row unchanged), then, inside the first and last row, only
// where the bit above or below is set.
void EraseIsolatedPoint(uint8_t* mask, int64_t bytes_per_row, int64_t rows);
// Sets the bits of both pixels of every vertical and horizontal pair whose
// summed channel difference exceeds threshold x samples per pixel; the mask
// has (width + 7) / 8 bytes per row, most significant bit first.
void GetEdgeImage(uint8_t* mask, const tagZELIMAGEINFO& image, int32_t threshold);
std::vector<uint8_t> GetEdgeImage(const tagZELIMAGEINFO& image, int32_t threshold);

}  // namespace COLOR_SATURATION_FUNC

class CColorSaturation {
 public:
  // Answer of a histogram without a usable background.
  static constexpr uint32_t kNoBackground = 0x2001;
  static constexpr uint32_t kNoColour = 0xFFFFFFFFu;

  uint32_t Init(const tagCOLOR_SATURATION_INFO* info);
  void UnInit();
  // Writes the paper colour (or kNoColour) to the record; 0 or a result code.
  uint32_t DetectBackGround(const tagZELIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info);
  static uint32_t DetectBrightnessHistgram(const uint64_t* histogram, uint32_t* peak, uint32_t* low,
                                           uint32_t* high);
  // Bit 1 for what is kept: not paper, or on an edge. Empty for an image
  // detection did not prepare for.
  std::vector<uint8_t> GetBackGround(const tagZELIMAGEINFO& image) const;
  uint32_t PaintBackGround(const tagZELIMAGEINFO* image, const tagCOLOR_SATURATION_INFO* info);

  bool background_found() const { return m_backgroundFound; }
  uint32_t peak() const { return m_peak; }
  uint32_t low() const { return m_low; }
  uint32_t high() const { return m_high; }

 private:
  struct Corner {
    int64_t x;
    int64_t y;
  };
  // Rows [first, end) of detection and painting.
  struct RowRange {
    int64_t first;
    int64_t end;
  };

  uint32_t BuildOutline(const tagZELIMAGEINFO& image);
  RowRange Rows(const tagZELIMAGEINFO& image) const;
  // Columns [left, right) of row `k` of the range, clamped to the image.
  void Limits(int64_t k, int64_t width, int64_t* left, int64_t* right) const;

  uint32_t m_peak = 0;
  uint32_t m_low = 0;
  uint32_t m_high = 0;
  Corner m_corners[4] = {};
  std::vector<int64_t> m_leftLimits;
  std::vector<int64_t> m_rightLimits;
  bool m_cornersGiven = false;
  int32_t m_range = 0;
  int32_t m_edge = 0;
  bool m_backgroundFound = false;
  uint32_t m_margin = 0;
  bool m_detected = false;
};
