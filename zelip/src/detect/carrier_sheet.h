// The belt test of the carrier-sheet mode of variant 13 (carrier_sheet.cpp).
#pragma once

#include <cstdint>

#include "border/zelip/records/detect_record.h"

// Whether the black belt of `entry` lies in its band below the top edge
// tl-tr (slope v) of one side; the side that lags by back_offset lines is
// searched that much lower. A null image or entry is "not found".
bool PageProc_CarrierSheet_DetectBlackBelt(const tagZELIMAGEINFO* image, const Zel::tagPOINT& tl,
                                           const Zel::tagPOINT& tr, const Zel::tagPOINT& v,
                                           const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO* entry,
                                           bool back_side, int64_t back_offset);
