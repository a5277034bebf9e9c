// Entry points of the calibration module. Each works on the process-wide
// filter object SpecialFilter unless a filter from createTessel is passed.
// Called from the device-side scan thread only; one calibration at a time.
#pragma once

#include "tessel/adjust_info.h"
#include "tessel/zel_img.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

class CSpecialFilter;
CSpecialFilter& SpecialFilter();

// Logs the record, resets the light adjustment and writes the first
// adjustment values; mode 1 selects the linear gain model. Answers the
// model in force.
long AdjustLightFirst(tagADJUSTINFO* adj, long mode);
// Reduces the scan to one line per side and runs the next adjustment step.
RTN AdjustLightNext(CImg& scan, tagADJUSTINFO* adj);
RTN AdjustLightLast(CImg& front, CImg& back, CImg& scan, tagADJUSTINFO* adj);
RTN AdjustLightFix(CImg& line, CImg& out, tagADJUSTINFO* adj, tagSIDE side, unsigned char* curve,
                   unsigned long curve_size);
RTN AdjustLightFix(void* filter, CImg& line, CImg& out, tagADJUSTINFO* adj, tagSIDE side, unsigned char* curve,
                   unsigned long curve_size);

// The front/back offset in lines of dpi.
long getOffset(long dpi);
void setOffset(long offset);

void* createTessel();
void deleteTessel(void* filter);

RTN FilterSimplex(void* filter, CImg& out, CImg& in, void* record);
RTN FilterSimplexFirst(void* filter, CImg& out, CImg& in, void* record);
RTN FilterSimplexMiddle(void* filter, CImg& out, CImg& in, void* record);
RTN FilterSimplexLast(void* filter, CImg& out, CImg& in, void* record);
RTN FilterDuplex(void* filter, CImg& out, CImg& out_back, CImg& in, void* record);
RTN FilterDuplexFirst(void* filter, CImg& out, CImg& out_back, CImg& in, void* record);
RTN FilterDuplexMiddle(void* filter, CImg& out, CImg& out_back, CImg& in, void* record);
RTN FilterDuplexLast(void* filter, CImg& out, CImg& out_back, CImg& in, void* record);
RTN FilterDuplex(CImg& out, CImg& out_back, CImg& in, CImg& back_in, void* record);

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
