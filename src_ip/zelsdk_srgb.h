// sRGB and custom 3D gamma of colour pages: the old type multiplies each
// pixel by a 3 x 3 matrix (the image library's ColorGamma3D, coefficients
// from the product ini's [SRGB] SRGBTable), the new type maps each pixel
// through a three-dimensional table (CustomColorGamma) read from a colour
// table file: a custom file the application names, else the product's
// "<short name>_srgb.dat" in the library directory.
//
// Thread use: no shared state; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/pipeline/interface/sdk_image_interface.h"

// Whether `path` names a colour-table file the custom 3D gamma step can use:
// its 16-byte header carries the mark 61 at offset 0 and the product ini's
// "SRGB" "SRGBProductInfo" number at offset 8. A null path, a missing file
// or a shorter file is not usable.
bool zelsdk_is_custom_3d_gamma_file_OK(const char* path);

// The three planes a colour-table file holds, pointing into its data.
struct ZelsdkSrgbPlanes {
  const unsigned char* plane[3] = {nullptr, nullptr, nullptr};  // red, green, blue
  uint32_t width = 0;
  uint32_t length = 0;
};

// Parses a whole colour-table file within its size: false for a wrong
// mark, an entry count the data cannot hold, an entry reaching past the
// end or a colour without a plane.
bool zelsdk_parse_srgb_table(const unsigned char* data, std::size_t size, ZelsdkSrgbPlanes* planes);

// The conversion by [SRGB] SRGBType (0 old type, or the new type with a
// usable custom file; 1 new type; 2 new type in YCbCr) with optional tone
// tables (all three and a non-zero count, or none) folded into the table.
long zelsdk_srgb_and_gamma(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                           long count, const char* file);
long zelsdk_srgb_and_gamma(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                           long count);
long zelsdk_srgb(IZelImage* image);
long zelsdk_srgb_oldtype(IZelImage* image);
long zelsdk_srgb_newtype(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                         long count, bool to_ycc, const char* file);
// The new type on three given planes of width 1 and length count.
long zelsdk_srgb_newtype_table(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                               unsigned count);
