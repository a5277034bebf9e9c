/*
 * Vertical line adjustment does nothing and returns 0 for every line.
 */
#include "tqd/seg/seg_adjust_line.h"
int32_t ocrvAdjustLine(ocrseg_line*) { return 0; }
