// Colour-gap correction (ColorGapCorrect, parameters by the page's
// resolution) and background smoothing (ColorSaturation inside the page's
// corners) of 24-bit colour pages, both in place.
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_geometry.h"

long zelsdk_colorgapcorrect(IZelImage* image);

long zelsdk_colorsaturate_core(IZelImage* image, unsigned background, bool automatic, unsigned sensitivity,
                               tagZELSDK_POINT corners[4]);
// Automatic colour, corners detected.
long zelsdk_colorsaturate(IZelImage* image, unsigned sensitivity);
// The given colour, corners detected.
long zelsdk_colorsaturate(IZelImage* image, unsigned background, unsigned sensitivity);
