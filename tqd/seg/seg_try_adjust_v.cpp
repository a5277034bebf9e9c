/*
 * Vertical try-adjust step that leaves the line unchanged and answers 0, which callers take as no
 * error.
 */
#include "tqd/seg/seg_try_adjust.h"
int32_t ocrvTryAdjust(ocrseg_line*) { return 0; }
