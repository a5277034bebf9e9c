// RGB to full-range YCbCr and back (8-bit fixed point), and the 3 x 3
// colour matrix.
#pragma once

#include <cstdint>

void ConvertRGB2YCbCrLinePlain(uint8_t* dst, const uint8_t* src, int64_t count);
void ConvertRGB2YCbCrLineVector(uint8_t* dst, const uint8_t* src, int64_t count);
void ConvertYCbCr2RGBLinePlain(uint8_t* dst, const uint8_t* src, int64_t count);
void ConvertYCbCr2RGBLineVector(uint8_t* dst, const uint8_t* src, int64_t count);
