// The colour detector's page reducer (block averages of a 24-bit page, fed
// in bands), its fringe-removing line filter and the halftone colour-gap
// filter run on the reduced page. All pages are 3 bytes per pixel, R G B.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "border/zelip/records/image_record.h"

namespace COLORDETECT {

// Colour by a threshold table indexed by the largest channel.
inline bool IsColorPixel(const uint8_t* table, const uint8_t* rgb) {
  const uint8_t hi = rgb[0] > rgb[1] ? (rgb[0] > rgb[2] ? rgb[0] : rgb[2]) : (rgb[1] > rgb[2] ? rgb[1] : rgb[2]);
  const uint8_t lo = rgb[0] < rgb[1] ? (rgb[0] < rgb[2] ? rgb[0] : rgb[2]) : (rgb[1] < rgb[2] ? rgb[1] : rgb[2]);
  return hi - lo > table[hi];
}

// Paints the colour pixels that sit n / 2 lines below or above a dark pixel
// (the fringes a one-line sensor leaves at black marks). Lines of one page
// arrive in order, band after band; the window carries across bands.
class CStoreLine {
 public:
  CStoreLine(const uint8_t* table, int64_t width, int64_t half_height, uint8_t dark, uint32_t paint);

  // Appends one page line; returns the filtered centre line once the window
  // is full, else null. The page's last n / 2 lines never become centres.
  const uint8_t* Push(const uint8_t* line, int64_t width);

  int64_t window() const { return window_lines_; }

 private:
  const uint8_t* table_;
  int64_t width_;
  int64_t window_lines_;
  uint8_t dark_;
  uint8_t paint_[3];
  std::deque<std::vector<uint8_t>> window_;
  std::vector<uint8_t> out_;
  bool primed_ = false;

  bool IsDark(const uint8_t* rgb) const { return rgb[0] < dark_ && rgb[1] < dark_ && rgb[2] < dark_; }
};

// Averages the page down to the target resolutions. Sums and counts are
// 32-bit, so any reduction ratio is exact.
class CZelResCon {
 public:
  // Throws ZelipFault(-2) when the reduced page would be empty.
  CZelResCon(int64_t width, int64_t height, int64_t x_dpi, int64_t y_dpi, int64_t target_x,
             int64_t target_y);

  // Puts a line filter in front of the reduction.
  void EnableLineFilter(const uint8_t* table, int64_t half_height, uint8_t dark, uint32_t paint);

  // Feeds `rows` page lines of `width` pixels (at most the page width).
  void Feed(const uint8_t* first, int64_t stride, int64_t width, int64_t rows);

  // Moves the reduced page out; `info` describes it over `pixels`.
  void TakeResult(std::vector<uint8_t>* pixels, tagZELIMAGEINFO* info);

  int64_t reduced_width() const { return reduced_width_; }
  int64_t reduced_height() const { return reduced_height_; }
  // Filtered lines the reducer has received (all lines without a filter).
  int64_t lines_received() const { return y_pos_; }
  const std::vector<uint8_t>& reduced() const { return reduced_; }

 private:
  void ReduceLine(const uint8_t* line, int64_t width);

  int64_t width_, reduced_width_, reduced_height_, target_x_, target_y_;
  std::vector<int16_t> x_table_, y_table_;
  int64_t y_pos_ = 0;
  int64_t out_line_ = 0;
  std::vector<uint8_t> reduced_;
  std::vector<uint32_t> sums_, counts_;
  std::unique_ptr<CStoreLine> filter_;
};

// Blackens halftone dots: pixels whose hue sweeps more than a full turn
// within a run of up to 16 pixels along a line or a column. False (image
// untouched) for an image that is not 24-bit.
bool HalftoneColorGapFilter(tagZELIMAGEINFO* image);

// The line filter alone, over a whole 24-bit page in place: 0, -1 without a
// usable image, -2 without memory. The last two lines, which the window
// never centres, keep their source pixels.
int ReviseColorGap(tagZELIMAGEINFO* image);

}  // namespace COLORDETECT
