// Operations of other image-processing families that the window emulation
// and the folio join call: corner detection, automatic size, deskew and
// quarter turns (zelsdk_detect4points, zelsdk_deskew, zelsdk_rotate), the
// scanner's background and shadow flags of the product ini's "SCANNER"
// section, and the colour-lattice mapping of the sRGB family
// (zelsdk_srgb_gamma).
#pragma once

#include "src_ip/zelsdk_geometry.h"

class IZelImage;

long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, tagZELSDK_RECT* rectangles,
                           bool carrier_sheet);
// Widens four corners outwards by the margins (pixels).
void zelsdk_expand_4points(tagZELSDK_POINT* points, long left, long right, long top, long bottom);
long zelsdk_autosize(IZelImage** front, IZelImage** back, tagZELSDK_RECT* rectangles);
long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back, tagZELSDK_POINT* points, bool text_slant);
// position: 0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom.
long zelsdk_deskew(IZelImage* image, tagZELSDK_POINT* points, bool text_slant, long position);
long zelsdk_rotate(IZelImage** inout, long degrees);

// [SCANNER] BackGroundIsWhite and FrontShadowIsTop (default 1 each).
bool zelsdk_is_scanner_background_white();
bool zelsdk_is_scanner_frontpage_shadow_top();

// Maps every pixel of a colour page through three lattice planes of count
// entries (CustomColorGamma), in place.
long zelsdk_srgb_newtype_table(IZelImage* image, unsigned char* red, unsigned char* green, unsigned char* blue,
                               unsigned count);
