// Colour-mode detection: whether a page is colour, gray or black-and-white
// (the image library's DetectColorMode with a colour test and, for the
// three-way decision, a gray test from the user's levels and the product
// ini's "MSS_AUTO"). Results are samples per pixel and bits per sample:
// colour 3/8, gray 1/8, black-and-white 1/1. A failure answers its code and
// leaves *spp and *bps as they were.
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"

long zelsdk_detect_color_gray_bw(IZelImage* image, long colour_level, long colour_proportion, long gray_level,
                                 long gray_proportion, long* spp, long* bps, bool ignore_background);
long zelsdk_detect_color_gray(IZelImage* image, long colour_level, long colour_proportion, long* spp, long* bps,
                              bool ignore_background);
long zelsdk_detect_color_bw(IZelImage* image, long colour_level, long colour_proportion, long* spp, long* bps,
                            bool ignore_background);
long zelsdk_detect_gray_bw(IZelImage* image, long gray_level, long gray_proportion, long* spp, long* bps);
long zelsdk_detect_color_or_not_ignore_background(IZelImage* image, long colour_level, long colour_proportion,
                                                  bool& is_colour);
