// Colour-page detector: reduces a 24-bit page to about 75 dpi and counts
// groups of consecutive reduced lines that hold colour.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelip/src/colordetect/color_reducer.h"
#include "border/zelip/records/colordetect_record.h"

namespace COLORDETECT {

class CDetectColor {
 public:
  // Set up from the record (its reduced-resolution fields may be written
  // back). Throws ZelipFault(-2) for an empty reduced page.
  explicit CDetectColor(tagDETECT_COLOR_INFO* info);
  virtual ~CDetectColor() = default;

  // Feeds a band (24-bit, pixel order); ZelipFault(-7) after the decision.
  void Feed(const tagZELIMAGEINFO& band);
  // Decides and writes the two out fields; ZelipFault(-7) after a decision.
  void Decide(tagDETECT_COLOR_INFO* info);

  uint32_t lines_per_group() const { return lines_per_group_; }
  uint32_t group_threshold() const { return group_threshold_; }

 private:
  uint32_t CountGroups(int64_t first, int64_t end, bool mark);
  bool IsColorLine(int64_t y) const;

  uint32_t lines_per_group_ = 5;
  uint32_t pixels_per_run_ = 2;
  uint32_t runs_per_line_ = 1;
  uint32_t group_count_ = 0;
  uint32_t group_threshold_ = 2;
  uint8_t table_[256];
  std::vector<uint8_t> reduced_;
  tagZELIMAGEINFO reduced_info_{};
  std::unique_ptr<CZelResCon> reducer_;

  uint32_t size_;
  uint32_t flags_;
  int64_t width_, y_dpi_;
  int64_t area_length_ = 0, area_start_ = 0;
};

}  // namespace COLORDETECT
