// Page operations that keep the content but change its sampling or clean
// its leading edge, through the image library: resolution detection and
// conversion, moire reduction and shadow removal; and a library-free
// nearest-neighbour conversion.
//
// Forms taking IZelImage** replace the page only on success (the old one is
// released); every operation leaves the page unchanged when it fails.
// Resolutions of 0 or less are refused (-1), never divided by.
//
// Threads: the caller's. The [SCANNER] ShadowSamePosition flag is read once
// per process (an atomic, so concurrent first reads are harmless).
#pragma once

class IZelImage;

// 0 and the detected resolution in *out (when given); the library's code or
// -1.
long zelsdk_detect_resolution(IZelImage* image, long* out);
// Detects and, when the detected resolution differs, converts.
long zelsdk_auto_resolution(IZelImage** inout);
long zelsdk_resolution_convert(IZelImage** inout, long width, long height, long dpi);
long zelsdk_resolution_convert(IZelImage** inout, long width, long height, long xdpi, long ydpi);
// Into a prepared destination of the same depth.
long zelsdk_resolution_convert(IZelImage* source, IZelImage* destination);
long resolution_convert_internal(IZelImage** inout, long width, long height, long dpi);
// Refusals (1-bit, resolutions other than 300 or 600, target equal to the
// scan's) answer 0 with the page unchanged.
long zelsdk_moire_reduction(IZelImage** inout, long width, long height, long target_dpi);
// In place; side 1 front, 0 back; margin in lines.
long zelsdk_remove_shadow(IZelImage* image, long side, long margin);
