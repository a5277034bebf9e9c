// Binarisation of 8-bit gray pages into new 1-bit pages (1 = black, most
// significant bit first) with the image library's binarisers: fixed
// threshold, error diffusion, adaptive region ("Osrim"), edge-based,
// double-size cubic and adaptive threshold. Thresholds for a brightness
// come from the product ini's "Binary_Simple" and "Binary_Osrim" tables.
//
// Forms taking IZelImage** replace the page only on success; every form
// leaves the page unchanged on failure (-1 for a page that is not 8-bit
// gray or a missing library, else the library's code).
//
// Threads: the caller's; the ini is read on every call.
#pragma once

class IZelImage;

long zelsdk_gray2binary(IZelImage** page, long brightness, long contrast);
long zelsdk_gray2binary_error_diffusion(IZelImage** page, long brightness, long contrast);
// Twice the width, height and resolutions.
long zelsdk_gray2binary_two_times(IZelImage** page, long brightness, long contrast);
long zelsdk_gray2binary_osrim(IZelImage** page, long brightness, long contrast);
// The given value as the slice, without a table.
long zelsdk_gray2binary_ftf(IZelImage** page, long threshold, long contrast);
long zelsdk_gray2binary_active_threshold(IZelImage** page, long brightness, long contrast);
// Without replacing: the new page through *out, the caller keeps image.
long zelsdk_gray2binary(IZelImage* image, IZelImage** out, long brightness, long contrast);
long zelsdk_gray2binary_two_times(IZelImage* image, IZelImage** out, long brightness, long contrast);
// Library-free: a pixel above threshold becomes white.
long gray2binary_internal(IZelImage** page, long threshold);
long gray2binary_internal(IZelImage* image, IZelImage** out, long threshold);

// Entry brightness % 32 of the list "BinThreshold_<brightness / 32>"; 0
// when the key or the entry is missing.
long get_threshold_binary_simple(long brightness);
long get_threshold_binary_osrim(long brightness);
