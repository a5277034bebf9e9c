// Page operations without the image library: joining the two sides of a
// folded sheet (folio), black-and-white reversal, and packing a page's
// lines to a shorter line length.
//
// Threads: the caller's; no shared state.
#pragma once

class IZelImage;

// Joins *front and *back by type: 0 side by side, 1 one above the other, 2
// and 3 the same after turning the back by 180 degrees; any other type
// changes nothing and answers 0. The joined page replaces *front, *back
// becomes null and both sides are released; -1 (nothing changed) when the
// joined page would be empty or cannot be made. The joined page is filled
// with the page's white when the scanner background is white ([SCANNER]
// BackGroundIsWhite), else with its black, whatever the depth.
long zelsdk_folio(IZelImage** front, IZelImage** back, long type);
// 1-bit pages: every byte of every line inverted (padding included); other
// pages unchanged. 0.
long zelsdk_invert_bw(IZelImage* page);
// 1-bit pages as above, 8-bit gray and 24-bit colour pages every byte; 0.
long zelsdk_invert(IZelImage* page);
// Packs the lines of an 8-, 24- or 1-bit page to the packed row length
// raised to a multiple of align when that is shorter than the current line
// length; *inout then becomes a new page over the same buffer. 0.
long zelsdk_change_sync(IZelImage** inout, long align);
// Copies count bits, most significant first, from the start of source to
// destination starting at bit position.
void MemBitCpy0(unsigned char* destination, long position, const unsigned char* source, long count);
