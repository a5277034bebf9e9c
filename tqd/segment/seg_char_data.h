// Filling a piece record's box and the fields derived from its predecessor.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT void ocrhSetCharData(ocrseg_char* c, short x, short y, short w, short h);
TQD_SEG_EXPORT void ocrvSetCharData(ocrseg_char* c, short x, short y, short w, short h);
