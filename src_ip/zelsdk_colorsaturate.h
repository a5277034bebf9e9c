// Background smoothing of 24-bit colour pages inside four corners the caller
// already has; without them, the corners are detected as for the forms of
// zelsdk_colorgap.h. No step of the system calls these.
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_geometry.h"

// The found paper colour painted inside corners (4: top left, top right,
// bottom left, bottom right); null corners: detected.
long zelsdk_colorsaturate_wz_fourpoint(IZelImage* image, unsigned sensitivity, tagZELSDK_POINT* corners);
// The given background colour (0xBBGGRR) painted inside corners; null
// corners: detected.
long zelsdk_colorsaturate_wz_fourpoint(IZelImage* image, unsigned background, unsigned sensitivity,
                                       tagZELSDK_POINT* corners);
