// Page geometry operations the window emulation and the folio join call:
// corner detection, automatic size, deskew and quarter turns, and the
// scanner's background and shadow flags of the product ini's "SCANNER"
// section.
//
// The page-detection, crop-and-deskew and rotation families define these;
// until they are linked in, zelsdk_seams.cpp holds weak stand-ins
// that answer -1 ("not available" in the core log) and leave the pages
// unchanged, and the two flags read from the ini.
#pragma once

#include <cstdint>

class IZelImage;

// A corner: x then y in pixels. One side's corners: left-top, right-top,
// left-bottom, right-bottom; both sides: front 0-3, back 4-7.
struct tagZELSDK_POINT {
  int64_t x;
  int64_t y;
};

// Left, top, right, bottom in pixels (right = left + width).
struct tagZELSDK_RECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, tagZELSDK_RECT* rectangles,
                           bool carrier_sheet);
// Widens four corners outwards by the margins (pixels).
void zelsdk_expand_4points(tagZELSDK_POINT* points, long left, long right, long top, long bottom);
long zelsdk_autosize(IZelImage** front, IZelImage** back, tagZELSDK_RECT* rectangles);
long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back, tagZELSDK_POINT* points, bool text_slant);
long zelsdk_deskew(IZelImage* image, tagZELSDK_POINT* points, bool text_slant, long position);
long zelsdk_rotate(IZelImage** inout, long degrees);

// [SCANNER] BackGroundIsWhite and FrontShadowIsTop (default 1 each).
bool zelsdk_is_scanner_background_white();
bool zelsdk_is_scanner_frontpage_shadow_top();
