// Debug dumps of intermediate images as "/tmp/<prefix>_<counter>.bmp".
#pragma once

#include "border/zelip/records/image_record.h"

// Counter 0 writes nothing and answers 1. Otherwise copies the image and
// writes it; 0 when the copy cannot be made (the file write is not
// reported). Never stops the calling algorithm.
int WriteDebugBitmap(const tagZELIMAGEINFO* image, const char* prefix, unsigned counter);
