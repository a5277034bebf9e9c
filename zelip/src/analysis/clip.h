// Copies of rectangles between images.
#pragma once

#include <cstdint>

#include "border/zelip/records/analysis_record.h"

// count runs of length bytes; one block copy when length equals both steps.
void MemStepCopy(uint8_t* dst, const uint8_t* src, int64_t length, int64_t count, int64_t dst_step,
                 int64_t src_step);
// width bits of height lines from bit positions of each first line.
void BitStepCopy(uint8_t* dst, int64_t dst_bit, const uint8_t* src, int64_t src_bit, int64_t width,
                 int64_t height, int64_t dst_step, int64_t src_step);
// Moves the rectangle at the source origin to the start of the buffer and
// rewrites the record to describe only it: 0, or -1 with the image unchanged.
int ClipViewOwnBuffer(tagZELIMAGEINFO* img, tagCLIPVIEWINFO* info);
