// Distances of the piece after a given one, recomputed against it.
#pragma once

#include "tqd/seg/seg_records.h"

TQD_SEG_EXPORT void ocrhSetNextCharData(ocrseg_char* piece);
TQD_SEG_EXPORT void ocrvSetNextCharData(ocrseg_char* piece);
