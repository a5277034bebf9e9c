/*
 * Fixed-pitch adjustment does nothing: the line stays untouched and 0 is returned.
 */
#include "tqd/seg/seg_adjust_line.h"
int32_t ocrhAdjustLineFixedPitch(ocrseg_line*) { return 0; }
