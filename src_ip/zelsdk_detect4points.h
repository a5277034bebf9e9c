// Page corner detection: the paper's four corners (for deskew) and its
// upright rectangle (for automatic size), found by the image library's
// DetectSlantAndSizeEx (variant 13, one whole-page pass) from the product
// ini's "Detect4Point", "Detect4Point_for_Flatbed" and "SCANNER" keys;
// and the widening of a page's corners by margins.
//
// Thread use: the caller's thread; the two [SCANNER] flags are read once
// per process (atomics).
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_geometry.h"

// Both sides: points of 8 (front 0-3, back 4-7) and rectangles of 2, each
// optional. 0, -1 for a missing image or export, else the library's code;
// a failure leaves the outputs untouched.
long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, tagZELSDK_RECT* rects,
                           bool carrier_sheet);
long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, bool carrier_sheet);
// One side: points of 4 (left-top, right-top, left-bottom, right-bottom).
long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points);
long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect);
// With a threshold table from the tone curve at brightness and level (both
// 0 or more), else none.
long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect, long brightness,
                           long level);
long zelsdk_detect_4points_core(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                const unsigned char* table);
long zelsdk_detect_4points_for_Flatbed(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect);
// section null: "Detect4Point".
long zelsdk_detect_4points_core_black(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                      const unsigned char* table, const char* section);
long zelsdk_detect_4points_core_white(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                      const unsigned char* table, const char* section);

// Moves the corners outward by the margins (pixels) along the page's own
// axes; nothing moves when the result would cross the corners or the top
// edge has no length.
void zelsdk_expand_4points(tagZELSDK_POINT* points, long left, long right, long top, long bottom);

bool zelsdk_is_scanner_background_white();
bool zelsdk_is_scanner_frontpage_shadow_top();
