// The earlier form of automatic rotation (one polarity, a single binarised
// work page, halved once above 300 dpi) and quarter turns done through
// pixel accessors without the image library. No step of the system calls
// them; zelsdk_rotate.h holds the forms the pipeline uses.
//
// Thread use: the caller's thread; every call opens and closes the
// libraries it uses.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src_ip/zelsdk_rotate.h"

// 0 with *direction 0, 90, 180 or 270, or the failed step's code; the page
// is not changed.
long zelsdk_detect_orientation(IZelImage* page, long* direction, const ZelsdkOrientationHelpers& helpers);
long zelsdk_detect_orientation(IZelImage* page, long* direction);

// Turns *inout upright by the earlier detection: 0 when turned or left
// unchanged, else the failed step's code with the page unchanged.
long zelsdk_auto_rotate(IZelImage** inout, const ZelsdkOrientationHelpers& helpers);
long zelsdk_auto_rotate(IZelImage** inout);

// Clockwise quarter turns: 90 once, 180 twice, 270 three times; another
// angle leaves the page. 0, or the failed turn's code.
long rotate_internal(IZelImage** inout, long degrees);
// One clockwise quarter turn into a new page (sides swapped, resolutions,
// samples and bits kept) that replaces *inout. 0; 12 when no page can be
// made; -1 for a depth other than 1, 8 or 24 bits.
long rotate_internal_90(IZelImage** inout);
