// sRGB and custom 3D gamma of colour pages: the old type multiplies each
// pixel by a 3 x 3 matrix (the image library's ColorGamma3D, coefficients
// from the product ini's [SRGB] SRGBTable), the new type maps each pixel
// through a three-dimensional table (CustomColorGamma) read from a colour
// table file: a custom file the application names, else the product's
// "<short name>_srgb.dat" in the library directory. Whether a custom file
// is usable is src/tags/custom_3d_gamma_file.h's to say.
//
// Thread use: no shared state; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/gamma_3d_table.h"
#include "src/pipeline/interface/sdk_image_interface.h"

// The three planes a colour-table file holds, pointing into its data.
using ZelsdkSrgbPlanes = gamma_3d_table::Planes;

// Parses a whole colour-table file within its size (border/gamma_3d_table.h,
// planes as large as its first entries): false for a wrong mark, an entry
// count the data cannot hold, an entry reaching past the end or a colour
// without a plane.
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
