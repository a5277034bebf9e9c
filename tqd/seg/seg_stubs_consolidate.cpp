// Stand-ins for operations built elsewhere; the real ones override them.
#include "tqd/seg/seg_frame_width.h"

__attribute__((weak)) int32_t ocrEstimatePairWidth(ocrseg_line*) { return 0; }
