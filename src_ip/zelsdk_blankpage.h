// Blank-page detection by edge counts (the image library's CountEdge
// inside the page less a 5 mm margin, against the product ini's skip
// tables) and back-page erasing (DetectBackGround, EraseBackPage).
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"

// 0 with *is_blank 1 or 0; a failure code with *is_blank 0. Method 10
// (_fast: method 0) binarises gray and colour pages before counting.
long zelsdk_detect_blankpage(IZelImage* image, long skip_level, long* is_blank);
long zelsdk_detect_blankpage_fast(IZelImage* image, long skip_level, long* is_blank);
long zelsdk_detect_blankpage_ex(IZelImage* image, long skip_level, long* is_blank, unsigned long method);
// The test on counts made earlier (device-side table).
long zelsdk_detect_blankpage(IZelImage* image, bool first_slot, unsigned char* counts, long skip_level,
                             long* is_blank);

// Writes the x and y edge counts big-endian into the first (or second) 8
// bytes of the 16-byte counts buffer.
long zelsdk_count_changepoints(IZelImage* image, bool first_slot, unsigned char* counts);
long zelsdk_count_changepoints_ex(IZelImage* image, bool first_slot, unsigned char* counts, unsigned long method);

// The edge-count threshold of a skip level for the page's bits per pixel
// and resolution; driver: section "BLANKSKIP", else "BLANKSKIP_IN_DEV".
long load_blankskipthreshold(long level, long bits_per_pixel, long dpi, bool driver);

// The paper colour of a colour page (R | G << 8 | B << 16).
long zelsdk_detect_background(IZelImage* image, unsigned& colour, unsigned share);
long zelsdk_detect_background(IZelImage* image, unsigned& colour);
// Repaints what is close to the paper colour (show-through) in place.
long zelsdk_erase_background(IZelImage* image, unsigned background, int level);
long zelsdk_erase_background(IZelImage* image, int level);
