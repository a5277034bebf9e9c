// Gray-page detection: does a gray or colour page need gray levels, or do a
// dark and a light band of its brightness histogram describe it?
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "border/zelip/records/image_record.h"

namespace COLORDETECT {

// Dark band low/high, light band low/high.
using BandAnswer = std::array<int, 4>;

class CDetectGray {
 public:
  CDetectGray() = default;
  virtual ~CDetectGray() = default;

  void SetBinarizeThreshold(uint8_t t);
  void SetWhiteThreshold(uint8_t w) { white_ = w; }
  void SetGrayThreshold(uint8_t a, uint8_t b);
  void SetBlockThreshold(uint64_t level);
  void SetImageBorder(int64_t top, int64_t bottom);
  void SetSideMargin(int64_t left, int64_t right);

  // 0 or a result code (ZELIP_E_*); the results below are set on 0.
  uint32_t Process(const tagZELIMAGEINFO& image);
  uint32_t IsGrayImage() const { return gray_; }
  uint32_t GetGrayBlockCount() const { return block_count_; }

  // The band search on a 256-level histogram at the current level; folds
  // the levels above the white threshold into it.
  BandAnswer DetectHistgram(std::vector<int64_t>* histogram) const;
  // 1-bit opened flag image of the pixels outside both bands (all rows).
  std::vector<uint8_t> GetGrayFlagImage(const tagZELIMAGEINFO& image, const BandAnswer& bands,
                                        int64_t* row_bytes) const;

 private:
  void InitFromImage(const tagZELIMAGEINFO& image);
  std::vector<int64_t> GetHistgram(const tagZELIMAGEINFO& image) const;
  bool IsWhiteImage(const std::vector<int64_t>& histogram) const;
  uint32_t GetGrayFieldCount(const std::vector<uint8_t>& flags, int64_t row_bytes) const;
  void BandStep(const std::vector<int64_t>& h, int p, int lower, int upper, int64_t tolerance8,
                int* low, int* high, int* peak, int* window_start) const;

  uint8_t threshold_ = 160;
  uint8_t white_ = 240;
  uint8_t gray_low_ = 160;
  uint8_t gray_high_ = 160;
  uint32_t gray_ = 0;
  uint32_t block_count_ = 0;
  uint32_t block_threshold_ = 0;
  uint32_t divisor_ = 65536;
  double smoothing_ = 0.6;
  int64_t top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  uint64_t level_ = 0;
};

}  // namespace COLORDETECT
