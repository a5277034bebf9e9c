// Resolution detection: counts brightness edges along and across the lines
// in blocks of about 6 cm and recommends the lowest resolution that keeps
// the page's fine strokes.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/colordetect_record.h"
#include "border/zelip/records/image_record.h"

namespace RESDETECT {

class CDetectResolution {
 public:
  // Throws ZelipFault(ZELIP_E_INVALID_ARG) for margins leaving nothing, a
  // resolution or a block of 0.
  explicit CDetectResolution(const tagDETECT_RESOLUTION_INFO& info);

  // One band of page lines (8-bit gray or 24-bit colour in pixel order).
  void Feed(const tagZELIMAGEINFO& band);
  // False until the whole examined height has been fed.
  bool Decide(tagDETECT_RESOLUTION_INFO* info) const;

  int64_t block_width() const { return block_width_; }
  int64_t block_height() const { return block_height_; }
  int64_t blocks_across() const { return blocks_across_; }
  int64_t blocks_down() const { return blocks_down_; }
  // Pixels a band line must hold: left margin plus the examined width.
  int64_t needed_width() const { return left_ + width_; }

 private:
  // Edge state of a line walk or of a column.
  struct EdgeState {
    uint8_t polarity = 0;  // 0 none yet, 1 rising, 2 falling
    uint32_t since = 0;    // steps since the last edge
  };
  struct Counts {
    uint64_t edges = 0, one_step = 0, two_step = 0, three_step = 0;
  };

  void Step(int step, EdgeState* state, Counts* counts) const;
  void ExamineLine(const uint8_t* line);

  int64_t width_, height_, x_dpi_, y_dpi_;
  int64_t edge_threshold_, pair_ratio_;
  int64_t processed_ = 0;
  std::vector<uint8_t> previous_, current_;
  std::vector<EdgeState> columns_;
  std::vector<int64_t> column_block_;
  std::vector<Counts> along_, across_;  // per block
  uint64_t total_along_ = 0, total_across_ = 0;
  int64_t block_height_, block_width_, blocks_across_, blocks_down_;
  int64_t line_in_row_ = 0, row_ = 0;
  int64_t left_, top_to_skip_;
  int64_t remaining_;
};

}  // namespace RESDETECT
