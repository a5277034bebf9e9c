// The crop family's own pixel routines, done without the image library:
// lines cut off the top or bottom, a rectangle copied out pixel by pixel,
// margins added round a page or painted over its border, and the byte and
// bit fills they use. No step of the system calls them. Margins given in
// micrometres become value x resolution / 25400 pixels (x resolution for
// left and right, y for top and bottom). Pages whose depth is neither 1, 8
// nor 24 bits are refused with -1; 24-bit pages are taken in pixel order.
//
// Thread use: the caller's thread; no shared state.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"

// Drops n lines: the first n for n > 0, the last -n for n < 0 (0 does
// nothing). The new page takes over the old page's buffer. 0; 12 when no
// page object can be made; -1 when n leaves no line.
long zelsdk_cut_up_or_down(IZelImage** inout, long n);

// The rectangle copied through pixel accessors into a new page that
// replaces *inout. 0; 12 when no page can be made; -1 for a rectangle that
// does not lie inside the page.
long cutout_internal(IZelImage** inout, long x, long y, long width, long height);

// A new page with the margins added round *inout, filled with `fill`:
// 1-bit all black when fill is 0, else white; 8-bit the fill byte; 24-bit
// every pixel the low three bytes of fill, low byte first. The page keeps
// its bits exactly at its new place. 0; 12 when no page can be made; -1 for
// a negative margin.
long zelsdk_image_extend(IZelImage** inout, long left, long top, long right, long bottom, unsigned long fill);

// Paints the top and bottom rows and the left and right columns of the
// margins (each capped at the page) with `fill` as zelsdk_image_extend
// does, in place. 0, or -1 for another depth or a negative margin.
long zelsdk_image_cleanup(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill);
// The same with the margins in pixels, one form per depth.
long zelsdk_image_cleanup_bin(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill);
long zelsdk_image_cleanup_gray(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill);
long zelsdk_image_cleanup_color(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill);

// Writes count pixels of three bytes: colour bits 0-7, 8-15 and 16-23.
void fill_color_line(unsigned char* data, long count, unsigned long colour);
// Sets count bits from bit `offset` on (most significant bit first) to
// value (0 or 1).
void membitsset(unsigned char* data, long offset, long count, int value);
