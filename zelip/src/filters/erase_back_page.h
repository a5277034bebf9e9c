// Show-through erase on 24-bit colour pages: every pixel is brightened by an
// amount that grows with the product of its three channels, so pixels near
// the paper colour become white while dark content stays.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// Plain engine: one increment for all three channels from a coefficient
// of the table 64 .. 4096 (index 1..7).
class CEraseBackPage {
 public:
  // False for an index outside 1..7 (the coefficient stays).
  bool SetCoefficient(uint32_t index);
  uint32_t GetCoefficient() const { return coefficient_; }
  void SetThreshold(uint32_t threshold) { threshold_ = threshold; }
  uint32_t GetThreshold() const { return threshold_; }

  // 1, or 0 for an order other than pixel (0) or line (1) order. src is
  // copied into dst first when they differ; the images are checked by the
  // caller.
  int Func(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) const;
  int Func(tagZELIMAGEINFO& image) const { return Func(image, image); }

 private:
  uint32_t coefficient_ = 256;
  uint32_t threshold_ = 30;
};

// Per-channel gains and thresholds.
struct ChannelErase {
  uint32_t gain[3];
  uint32_t threshold[3];
};

// Gains that take the paper colour (R | G << 8 | B << 16), normalised to
// the brightness of `level` (1..7; others: level 4), to white.
ChannelErase DeriveChannelErase(uint32_t paper, uint32_t level, uint32_t threshold);

// Per-channel engine: 0, or ZELIP_E_NOT_AVAILABLE for an order other than
// 0 or 1. The plain and the vector path give the same output.
int64_t EraseBackPageChannels(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const ChannelErase& erase);
int64_t EraseBackPageChannelsPlain(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const ChannelErase& erase);
