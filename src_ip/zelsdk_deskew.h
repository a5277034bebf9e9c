// Crop and deskew of page sides once their corners or rectangle are known:
// an upright rectangle cut out (the image library's IPCutOut) and the page
// quadrilateral turned upright (RotateImage), into a page of the paper's
// size or back into the same buffer. Every operation leaves its page in
// place when it fails and answers 0 on success.
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_geometry.h"

// Cuts the rectangle (x, y, width, height) out of *inout; negative x or y
// extend the result to the left or top, filled white. The bits past the
// width of a 1-bit line are 0.
long zelsdk_cutout(IZelImage** inout, long x, long y, long width, long height);
// Turns the quadrilateral of points (4) upright: into a new page of the top
// and left edges' lengths (new_size), else back into the same buffer. What
// the quadrilateral takes from outside the scan shows the backing measured
// around the page, or white where none is found.
long zelsdk_skew_collection(IZelImage** inout, tagZELSDK_POINT* points, bool new_size, bool anchor,
                            bool text_slant);

// Both sides cut to their rectangles (front, back).
long zelsdk_autosize(IZelImage** front, IZelImage** back, tagZELSDK_RECT* rects);
// Both sides turned upright into pages of the paper's size (points 0-3 front, 4-7 back).
long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back, tagZELSDK_POINT* points, bool text_slant);
// One side turned upright in place, the quadrilateral fitted to the page
// at position (0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom).
long zelsdk_deskew(IZelImage* image, tagZELSDK_POINT* points, bool text_slant, long position);

// Forms that detect the paper first.
long zelsdk_autosize(IZelImage** inout);
long zelsdk_autosize(IZelImage** inout, tagZELSDK_RECT* rect);
long zelsdk_autosize(IZelImage** inout, tagZELSDK_POINT* points);
long zelsdk_autosize(IZelImage** front, IZelImage** back);
long zelsdk_autosize_deskew(IZelImage** inout);
long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back);
long zelsdk_autosize_deskew(IZelImage** inout, tagZELSDK_POINT* points, bool text_slant);
long zelsdk_deskew(IZelImage* image);
long zelsdk_deskew(IZelImage* front, IZelImage* back);
long zelsdk_deskew(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, bool text_slant);
