// The scan-area options tl-x, tl-y, br-x, br-y. They share one process-wide
// area in millimetres (SANE_Fixed) and write the core's 1/1200-inch area.
#pragma once

#include "sane/option_framework.h"

namespace sanesdk {

// Millimetres (SANE_Fixed) to 1/1200 inch, and back.
long pix(SANE_Fixed mm);
SANE_Fixed mm(long pixels_1200);
extern const SANE_Fixed kMinAreaSide;  // 16.3 mm

ISaneOption* make_top_left_x(ISaneKvdCore* core);
ISaneOption* make_top_left_y(ISaneKvdCore* core);
ISaneOption* make_bottom_right_x(ISaneKvdCore* core);
ISaneOption* make_bottom_right_y(ISaneKvdCore* core);

}  // namespace sanesdk
