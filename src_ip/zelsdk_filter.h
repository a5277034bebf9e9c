// In-place page filters through the image library: clean-up and thickening
// of 1-bit pages (BinFilter, EraseDot), edge emphasis and blur of 8-bit
// gray and 24-bit colour pages with kernels from the product ini
// (EdgeFuncEx2, BoxFilter), and the colour-unevenness reduction
// (BilateralFilter, which no library of the system exports: that step
// always answers -1). Each filter passes a copy of the page as the
// library's source and the page itself as the destination; edge emphasis
// instead runs in bands of the page (zelsdk_bands.h), so it never copies
// the page whole.
//
// Threads: the caller's; the ini is read on every call.
#pragma once

class IZelImage;

// BinFilter with the mode flags on a 1-bit page; 0 or -1.
long zelsdk_binfilter_core(IZelImage* page, int mode);
// Character thickening: BinFilter with level | 0x1000.
long zelsdk_kindle_filter(IZelImage* page, long level);
long zelsdk_line_thickness_emphasis(IZelImage* page, long level);
// EraseDot: flag non-zero erases isolated black dots, 0 fills white ones.
long zelsdk_isolate_filter(IZelImage* page, int flag);
// Mask 0x4 or 0x8: both dot passes; then 0x1 or 0x2: the notch filter.
long zelsdk_isolate_and_notch_filter(IZelImage* page, long mask);
// 0, 0x800C000A for another depth or a missing library, -1 for a missing
// export, else the library's code.
// A library error in a band after the first leaves the bands before it
// filtered (see zelsdk_filter_in_bands); the library refuses its
// parameters or the page at the first band, the page then unchanged.
long zelsdk_edge_emphasis(IZelImage* page, long level);
// The same in bands of band_lines output lines; 0 (or a page of at most
// band_lines lines) filters the page whole from a copy of it.
long zelsdk_edge_emphasis_in_bands(IZelImage* page, long level, long band_lines);
long zelsdk_blur_and_edge(IZelImage* page, long blur_level, long edge_level);
long zelsdk_bilateral_filter(IZelImage* page, int level);
