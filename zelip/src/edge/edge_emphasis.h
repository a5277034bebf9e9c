// Edge emphasis with a 5x5 kernel (EdgeFuncEx2): a byte copy when both
// gains are off, the cross-kernel colour class of the edge-function family,
// or the 5x5 engine; and the reference filter of the debug mode.
#pragma once

#include <cstdint>

#include "zelip/src/edge/edge_common.h"
#include "border/zelip/records/edge_record.h"
#include "border/zelip/records/image_record.h"

// 0 when both images are present and alike (width, bytes per line, bits per
// pixel 8 or 24) and each buffer holds its lines; else -1.
int EdgeFuncErrorCheck(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src);

// The kernel is the 3x3 cross Laplacian (centre 4, direct neighbours -1).
bool Is3x3Mode(const tagEDGEINFO2& info);

// The 5x5 engine over a whole image, on the given path.
uint32_t EdgeFunc_5x5_Mode(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagEDGEINFO2& info,
                           EdgePath path = EdgePath::kProcessor);

// The reference filter: all 25 coefficients, 64-bit arithmetic, the
// record's own denominators (a zero denominator gives no correction).
void EdgeFunc_DebugMode(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, const tagEDGEINFO2& info);
