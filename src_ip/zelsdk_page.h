// New raw pages for the image-processing layer's results and the helpers
// around replacing a page.
//
// Threads: the caller's.
#pragma once

class CVSKVDSDKImage;
class IZelImage;

// Packed bytes per line of a raw page: (width + 7) / 8 for 1 bit, else
// width x spp x bps / 8; 0 for a negative argument or a product beyond long.
long zelsdk_packed_sync(long width, long spp, long bps);
// A raw page (count 1) of the given geometry; sync 0 means packed lines.
// Its size is sync x height; the pixels start zero. Null when the
// geometry is not positive, sync x height overflows or exceeds 16 GiB, or
// the buffer cannot be made.
CVSKVDSDKImage* zelsdk_new_page(long width, long height, long spp, long bps, long xdpi, long ydpi, long sync = 0);
// Releases *page and stores replacement in its place.
void zelsdk_replace_page(IZelImage** page, IZelImage* replacement);
