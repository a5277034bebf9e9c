// Turning pages by right angles: by a given angle through the image
// library's RotateClockwise90, or upright by the direction of the page's
// text, which the text-direction library ("tqd.so" of the library
// directory) recognises on a 1-bit page.
//
// Thread use: the caller's thread; every call opens and closes the
// libraries it uses, nothing is shared.
#pragma once

#include <cstdint>

#include "border/tqd_direction.h"
#include "src/pipeline/interface/sdk_image_interface.h"

// The direction library for one detection: opened by load, closed by the
// destructor on every way out.
class CTqdDll {
 public:
  CTqdDll() = default;
  ~CTqdDll();
  CTqdDll(const CTqdDll&) = delete;
  CTqdDll& operator=(const CTqdDll&) = delete;

  // 0 when the library is open and its entry point bound: the name of
  // [TQD] FUNC (default "OcrRecognizeDirection_CN"), else
  // "OcrRecognizeDirection"; -1 otherwise.
  long load();
  OcrRecognizeDirectionFunc entry() const { return m_entry; }

 private:
  void* m_handle = nullptr;
  OcrRecognizeDirectionFunc m_entry = nullptr;
};

// Operations of other families the direction detection uses; each answers
// 0 or a failure code.
struct ZelsdkOrientationHelpers {
  // A new 8-bit gray page from a colour page.
  long (*color2gray)(IZelImage* colour, IZelImage** gray);
  // Binarises a gray page in place (brightness, contrast).
  long (*gray2binary_active_threshold)(IZelImage** page, long brightness, long contrast);
  // A new 1-bit page from a gray page (brightness, contrast level).
  long (*gray2binary)(IZelImage* gray, IZelImage** binary, long brightness, long level);
  // Replaces the page by one of the given size and resolution.
  long (*resolution_convert)(IZelImage** page, long width, long height, long dpi);
};
// The image-processing layer's own forms.
const ZelsdkOrientationHelpers& zelsdk_orientation_helpers();

// One query of the bound entry point on a 1-bit page, re-laid first when its
// rows are not 4-byte multiples (*page is then the new page): 0 with
// *direction set, or the library's code (-1 without an entry point).
long zelsdk_detect_orientation_core(IZelImage** page, long* direction, CTqdDll& dll);

// The part of a gray page (8 bits, rows of `row` bytes) inside the backing
// that surrounds a sheet smaller than the page: the lines at each edge that
// hold only the level the four corners share are left out. The whole page
// when the corners differ or the part left would be under 1/8 of a side.
struct SheetFrame {
  long left, top, right, bottom;  // right and bottom exclusive
};
SheetFrame zelsdk_sheet_frame(const unsigned char* pixels, long width, long height, long row);

// Levels of a gray page for the direction, on its sheet: the paper (the
// most frequent level), the lower edge of its noise (the lowest level from
// which every level up to the paper holds at least 1/16 as many pixels as
// the paper) and the ink (the level below which half of the ink pixels,
// those 32 and more below the paper, lie); faint when paper and ink are 32
// to 159 apart. A page with ink pixels on no more than 1/1000 of its sheet
// is not faint (a blank page's noise). The sheet is the frame measured.
struct FaintLevels {
  int paper, paper_low, ink;
  bool faint;
  SheetFrame sheet;
};
FaintLevels zelsdk_faint_levels(const unsigned char* pixels, long width, long height, long row);

// A faint page (ink and paper close together, such as light ink on gray
// paper) can lie wholly on one side of the binarisers' slice of 128, and its
// two-level edges give the active threshold no pixels near the level it
// picks, so it falls back to that slice: the page binarises blank, black or
// as stroke outlines, and the direction is never found. Such a page is
// binarised from this copy: its ink level stretched to 0 and its paper, with
// its noise, to 255 (the white point lies below the paper's noise and at
// least a tenth of the contrast below the paper, so the binarisers meet a
// flat paper, the active threshold's edge search stays quiet and quick, and
// strokes keep their width); the backing around a smaller sheet is made
// white too (a dark backing would stand as a black frame around the text).
// Null when no copy can be made (or paper and ink do not differ).
IZelImage* zelsdk_stretched_faint_copy(IZelImage* gray, const FaintLevels& levels);

// 0 with *direction 0, 90, 180 or 270 (the page's text as it stands), or
// a failure code; the page is not changed.
long zelsdk_detect_orientation_ex(IZelImage* page, long* direction, const ZelsdkOrientationHelpers& helpers);
long zelsdk_detect_orientation_ex(IZelImage* page, long* direction);

// Turns *inout upright by its text: 0 when turned or left unchanged
// (upright, or a direction outside 90/180/270), else the failed step's
// code with the page unchanged.
long zelsdk_auto_rotate_ex(IZelImage** inout, const ZelsdkOrientationHelpers& helpers);
long zelsdk_auto_rotate_ex(IZelImage** inout);

// Turns *inout clockwise by 0, 90, 180 or 270 degrees; on success *inout
// is a new page (sides swapped for 90 and 270, resolutions kept) and the
// old one is released. -1 for another angle or depth, or the library's code.
long zelsdk_rotate(IZelImage** inout, long degrees);
