/*
 * Shrinks a page to a target resolution by averaging boxes of pixels, and holds two filters that
 * overpaint coloured pixels. Rows pass through the optional line filter, which holds them back by
 * half a window, into running sums for one output line; at the end of a box row the averages are
 * written and the sums cleared. Position carries over between Feed calls, so bands must arrive
 * from top to bottom. The hue filter works in place on a finished image instead.
 */
#include "zelip/src/colordetect/color_reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/colordetect/color_tables.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/moire.h"

namespace COLORDETECT {

namespace {

constexpr int64_t kNoMemory = -2;

// Rounds down, so 2480 pixels at 300 dpi become 620 at 75. Zero stands for unusable input, which
// the constructor turns into a fault.
int64_t ReducedCount(int64_t count, int64_t target, int64_t dpi) {
  if (count <= 0 || target <= 0 || dpi <= 0) return 0;
  return static_cast<int64_t>(static_cast<__int128>(count) * target / dpi);
}

}  // namespace

// A half height of 0 or less means a window of 5 lines, and a dark level of 0 means 50. The lowest
// byte of paint goes to the first sample.
CStoreLine::CStoreLine(const uint8_t* table, int64_t width, int64_t half_height, uint8_t dark,
                       uint32_t paint)
    : table_(table), width_(width), dark_(dark == 0 ? 50 : dark) {
  window_lines_ = half_height <= 0 ? 5 : 2 * half_height + 1;
  paint_[0] = static_cast<uint8_t>(paint);
  paint_[1] = static_cast<uint8_t>(paint >> 8);
  paint_[2] = static_cast<uint8_t>(paint >> 16);
  out_.assign(static_cast<size_t>(3 * width_), 0);
}

// Takes the next line and returns the filtered line from the middle of the window, or null while
// it fills. The result lives in out_ and lasts until the next Push. Short lines are padded with
// zeros.
const uint8_t* CStoreLine::Push(const uint8_t* line, int64_t width) {
  const size_t bytes = static_cast<size_t>(3 * std::min(width, width_));
  std::vector<uint8_t> copy(static_cast<size_t>(3 * width_), 0);
  std::memcpy(copy.data(), line, bytes);
  if (!primed_) {
    for (int64_t i = 0; i < window_lines_ / 2; ++i) window_.push_back(copy);
    primed_ = true;
  }
  window_.push_back(std::move(copy));
  if (static_cast<int64_t>(window_.size()) < window_lines_) return nullptr;

  out_ = window_[static_cast<size_t>(window_lines_ / 2)];
  // Only the two outermost lines are compared with the centre. Paint goes to out_, so the window
  // keeps the original pixels for later comparisons.
  const uint8_t* above = window_.front().data();
  const uint8_t* below = window_.back().data();
  for (int64_t x = 0; x < width_; ++x) {
    uint8_t* px = out_.data() + 3 * x;
    if (!IsColorPixel(table_, px)) continue;
    if (IsDark(above + 3 * x) || IsDark(below + 3 * x)) std::memcpy(px, paint_, 3);
  }
  window_.pop_front();
  return out_.data();
}

CZelResCon::CZelResCon(int64_t width, int64_t height, int64_t x_dpi, int64_t y_dpi,
                       int64_t target_x, int64_t target_y)
    : width_(width), target_x_(target_x), target_y_(target_y) {
  reduced_width_ = ReducedCount(width, target_x, x_dpi);
  reduced_height_ = ReducedCount(height, target_y, y_dpi);
  int64_t samples = 0, bytes = 0;
  // An empty reduced page and a size that overflows raise the same fault, before anything is
  // allocated.
  if (reduced_width_ <= 0 || reduced_height_ <= 0 || !MulChecked(reduced_width_, 3, &samples) ||
      !MulChecked(samples, reduced_height_, &bytes)) {
    ThrowZelipFault(kNoMemory);
  }
  x_table_ = MOIRE::MakeSpreadCountTable(reduced_width_, width);
  y_table_ = MOIRE::MakeSpreadCountTable(reduced_height_, height);
  reduced_.assign(static_cast<size_t>(bytes), 0);
  sums_.assign(static_cast<size_t>(samples), 0);
  counts_.assign(static_cast<size_t>(samples), 0);
}

void CZelResCon::EnableLineFilter(const uint8_t* table, int64_t half_height, uint8_t dark,
                                  uint32_t paint) {
  // A window taller than the page emits nothing either way; the cap keeps
  // its storage bounded by the page.
  const int64_t page_lines = static_cast<int64_t>(y_table_.size());
  filter_ = std::make_unique<CStoreLine>(table, width_, std::min(half_height, page_lines), dark,
                                         paint);
}

void CZelResCon::Feed(const uint8_t* first, int64_t stride, int64_t width, int64_t rows) {
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* line = first + y * stride;
    if (!filter_) {
      ReduceLine(line, width);
      continue;
    }
    // Filtered lines are always padded to the page width, hence width_ instead of the band's
    // width.
    if (const uint8_t* out = filter_->Push(line, width)) ReduceLine(out, width_);
  }
}

// Adds one source row to the boxes of the current output line. Rows beyond the page height are
// ignored.
void CZelResCon::ReduceLine(const uint8_t* line, int64_t width) {
  if (y_pos_ >= static_cast<int64_t>(y_table_.size())) return;
  if (out_line_ < reduced_height_) {
    const int64_t pixels = std::min(width, width_);
    int64_t rx = 0;
    uint32_t added = 0;
    for (int64_t x = 0; x < pixels && rx < reduced_width_; ++x) {
      uint32_t* sum = sums_.data() + 3 * rx;
      sum[0] += line[3 * x];
      sum[1] += line[3 * x + 1];
      sum[2] += line[3 * x + 2];
      ++added;
      // A nonzero entry marks the last source pixel of a box: its pixel count is booked and the
      // next box begins.
      if (x_table_[static_cast<size_t>(x)] != 0) {
        for (int c = 0; c < 3; ++c) counts_[static_cast<size_t>(3 * rx + c)] += added;
        ++rx;
        added = 0;
      }
    }
    // The last source row of a box row: a 4 x 4 box with sum 1000 gives 1000 / 16 = 62. A box
    // without counted pixels becomes 0.
    if (y_table_[static_cast<size_t>(y_pos_)] != 0) {
      uint8_t* out = reduced_.data() + out_line_ * 3 * reduced_width_;
      for (size_t i = 0; i < sums_.size(); ++i) {
        out[i] = counts_[i] == 0 ? 0 : static_cast<uint8_t>(sums_[i] / counts_[i]);
      }
      std::fill(sums_.begin(), sums_.end(), 0u);
      std::fill(counts_.begin(), counts_.end(), 0u);
      ++out_line_;
    }
  }
  ++y_pos_;
}

void CZelResCon::TakeResult(std::vector<uint8_t>* pixels, tagZELIMAGEINFO* info) {
  *pixels = std::move(reduced_);
  // The storage now belongs to the caller's vector, and info->lpImage points into it, so that
  // vector must outlive the record's use. No more rows may be fed, as ReduceLine has nowhere left
  // to write.
  reduced_.clear();
  *info = tagZELIMAGEINFO{};
  info->cbSize = sizeof(tagZELIMAGEINFO);
  info->lpImage = pixels->data();
  info->lWidth = reduced_width_;
  info->lHeight = reduced_height_;
  info->lSync = 3 * reduced_width_;
  info->tImageSize = pixels->size();
  info->lBps = 8;
  info->lSpp = 3;
  info->lXResolution = target_x_;
  info->lYResolution = target_y_;
}

namespace {

enum HueState : uint8_t { kIdle, kStarted, kRising, kFalling };

// Follows hue along a row or a column: run counts pixels moving one way round the hue circle,
// travel the distance covered.
struct HueTrack {
  uint8_t state = kIdle;
  uint8_t hue = 0;
  int32_t run = 0;
  int64_t travel = 0;
};

constexpr int32_t kLongestRun = 16;

// Maps the hue angle to a circle of 256 steps: red is 0, green 85, blue 170. Capping at 255 keeps
// a full turn from wrapping to 0.
uint8_t HueOf(const uint8_t* rgb) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  double a = std::atan2((g - b) * std::sqrt(3.0), 2 * r - g - b);
  if (a < 0) a += 2 * M_PI;
  const int64_t h = static_cast<int64_t>(a * 128 / M_PI);
  return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, h > 254 ? 255 : h)));
}

// Advances one track by a chromatic pixel of hue h; returns the number of
// pixels (this one and those before it on the track) to blacken.
int32_t Advance(HueTrack* t, uint8_t h) {
  // Distance is taken the short way round, so 250 to 4 is a rise of 10, not a fall of 246.
  const int d = (h - t->hue) & 0xFF;
  const int size = d < 128 ? d : 256 - d;
  const uint8_t direction = d < 128 ? kRising : kFalling;
  int32_t blacken = 0;
  if (h == t->hue || t->state == kIdle) {
    *t = HueTrack{kStarted, h, 1, 0};
  } else if (t->state == kStarted) {
    t->state = direction;
    t->run += 1;
    t->travel += size;
    t->hue = h;
  } else if (t->state == direction) {
    t->travel += size;
    t->hue = h;
    if (t->travel > 256) {
      // Needs more than one full turn. Hues 0, 90, 180, 14 travel 270, and run is still 3, so the
      // last three pixels are blackened and the first stays. As travel is kept, each further step
      // the same way blackens its own pixel.
      blacken = t->run;
      t->run = 1;
    } else if (t->run < kLongestRun) {
      t->run += 1;
    }
  } else {
    *t = HueTrack{direction, h, 1, 0};
  }
  return blacken;
}

}  // namespace

// Blackens pixels whose hue circles steadily in one direction, down a column or along a row.
// Column tracks live through the whole image, the row track for one row. The work is in place, and
// false means nothing was changed.
bool HalftoneColorGapFilter(tagZELIMAGEINFO* image) {
  if (image == nullptr || image->lpImage == nullptr || image->lBps != 8 || image->lSpp != 3 ||
      image->dwRGBOrder != 0 || image->lWidth <= 0 || image->lHeight <= 0) {
    return false;
  }
  std::vector<HueTrack> columns;
  try {
    columns.resize(static_cast<size_t>(image->lWidth));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int64_t stride = image->lSync;
  for (int64_t y = 0; y < image->lHeight; ++y) {
    uint8_t* line = image->lpImage + y * stride;
    HueTrack across;
    for (int64_t x = 0; x < image->lWidth; ++x) {
      uint8_t* px = line + 3 * x;
      const uint8_t hi = std::max({px[0], px[1], px[2]});
      const uint8_t lo = std::min({px[0], px[1], px[2]});
      // Near-gray pixels break both tracks. At a maximum of 255 the limit is 12; at 20 or below it
      // is 0, so no pixel that dark is skipped.
      if (hi - lo < hi * 51 / 1024) {
        columns[static_cast<size_t>(x)].state = kIdle;
        across.state = kIdle;
        continue;
      }
      const uint8_t h = HueOf(px);
      const int32_t down = Advance(&columns[static_cast<size_t>(x)], h);
      // Only the current pixel and visited ones above it are cleared. The tracks store hues, so
      // this does not disturb later steps.
      for (int32_t k = 0; k < down && y - k >= 0; ++k) {
        std::memset(image->lpImage + (y - k) * stride + 3 * x, 0, 3);
      }
      const int32_t back = Advance(&across, h);
      for (int32_t k = 0; k < back && x - k >= 0; ++k) std::memset(line + 3 * (x - k), 0, 3);
    }
  }
  return true;
}

// Runs the line filter over a whole image in place: -1 for an unsuitable image, -2 for a failure
// during the work.
int ReviseColorGap(tagZELIMAGEINFO* image) {
  if (!IsUsableImage(image) || image->lBps != 8 || image->lSpp != 3 || image->dwRGBOrder != 0) {
    return -1;
  }
  return GuardExport(
      [&]() -> int {
        const int64_t width = image->lWidth, height = image->lHeight;
        // Every filtered line comes out in page order, so it can replace its
        // source line at once: the window already holds its own copies.
        CStoreLine store(BuiltInThresholdTable(2), width, 2, 50, 0);
        // Output lags input by 2 rows, so the row read at y = 2 yields row 0, and the last two
        // rows keep their content.
        const int64_t centre = store.window() / 2;
        for (int64_t y = 0; y < height; ++y) {
          const uint8_t* out = store.Push(image->lpImage + y * image->lSync, width);
          if (out != nullptr) {
            std::memcpy(image->lpImage + (y - centre) * image->lSync, out, static_cast<size_t>(3 * width));
          }
        }
        return 0;
      },
      [](int64_t) { return -2; });
}

}  // namespace COLORDETECT
