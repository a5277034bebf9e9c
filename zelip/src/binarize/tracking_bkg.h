// Background-tracking binarisation: a threshold surface between a decaying
// minimum envelope of the smoothed band and a decaying maximum envelope of
// that minimum, per 7 x 7 block and interpolated (AdaptRegionBin::FilterFunc).
// No mode number selects it and no path of the library constructs it: it is
// driven directly through Rect(dst, src, info). One band per Rect; nothing
// survives the call.
#pragma once

#include <cstdint>
#include <vector>

#include "zelip/src/binarize/bfunc.h"

class CBFuncTrackingBkg : public CBFunc {
 public:
  CBFuncTrackingBkg();
  ~CBFuncTrackingBkg() override = default;

  using CBFunc::Line;
  using CBFunc::Rect;
  void Line() override {}
  void Rect() override;

  // Parameters of a band at x resolution `resolution` and slice `slice`;
  // radii below 1 are taken as 1.
  static int MinDecayRadius(int64_t resolution);
  static int MaxDecayRadius(int64_t resolution);
  static int ContrastThreshold(int64_t slice);
  static int FillLevel(int64_t slice);
};

// 8-bit images of one band, rows at `sync` bytes.
struct TrackingPlane {
  std::vector<uint8_t> pixels;
  int64_t width = 0, height = 0, sync = 0;
  uint8_t* row(int64_t y) { return pixels.data() + y * sync; }
  const uint8_t* row(int64_t y) const { return pixels.data() + y * sync; }
};

namespace Tracking {
// Envelopes of `source` with decay radius `radius` (at least 1).
void TrackMax(TrackingPlane& envelope, const TrackingPlane& source, int radius);
void TrackMin(TrackingPlane& envelope, const TrackingPlane& source, int radius);
// One maximum-tracking sweep over `count` values spaced by `step`.
void TrackLine(uint8_t* line, int64_t count, int64_t step, int radius);
}  // namespace Tracking

namespace MaxMin7x7 {
// The threshold surface of the two envelopes (all of the same size).
void MaxMin7x7Func(TrackingPlane& threshold, const TrackingPlane& max_envelope, const TrackingPlane& min_envelope,
                   int contrast_threshold, int fill_level);
}  // namespace MaxMin7x7
