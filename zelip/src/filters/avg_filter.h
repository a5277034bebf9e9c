// Horizontal 1-2-1 average of 8-bit lines, whole page or band by band.
#pragma once

#include <cstdint>

#include "zelip/src/core/zel_ip.h"
#include "border/zelip/records/avg_filter_record.h"

// Keeps nothing between bands: every band is filtered on its own. One
// caller at a time per object.
class CAvgFilter : public CZelIP {
 public:
  using CZelIP::Start;
  using CZelIP::Finish;
  using CZelIP::Line;

  virtual bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
  virtual bool Finish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
  virtual bool Cont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);
  virtual bool Func(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagAVGFILTERINFO* info);

  // One line of `width` pixels; dst may be src.
  static void Line(uint8_t* dst, const uint8_t* src, int64_t width);
};
