// Free functions of the slant-and-size front end: image operations on
// tagZELIMAGEINFO records (allocate, copy, gray copy, cut-out, area-average
// reduction, painting a band of lines) and point geometry on corner
// quadruples. Coordinates are signed 64-bit pixels; divisions truncate.
// No state; a record made here owns its buffer until release_image.
#pragma once

#include <cstdint>

#include "border/zelip/records/detect_record.h"
#include "border/zelip/records/rotate_image_record.h"

// Image functions: 0 on success unless said otherwise.

// Width, height non-zero and lBps x lSpp of 1, 8 or 24. lSync 0 becomes the
// minimal row; tImageSize = height x lSync; the buffer is filled with `fill`.
// -1 (lpImage null) otherwise or when the allocation fails.
int alloc_image(tagZELIMAGEINFO* image, uint8_t fill);
void release_image(tagZELIMAGEINFO* image);
// Copies the record (at most 104 bytes) without its buffer; answers dst.
tagZELIMAGEINFO* copy_image_info(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src);
// An 8-bit image of the source's second sample; -1 on failure.
int to_gray_image(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src);
// Interleaves a 24-bit line-order source into pixel order; -1 on failure.
int to_lineorder_color_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst);
// Copies the rectangle (x, y, w, h), clipped to the source, of an 8-bit
// sample source into a new buffer of dst.
int cutout_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t x, int64_t y, int64_t w, int64_t h);
// Area-average reduction of the x (or y) resolution by new / old, from
// column x0 (line y0), at most max_extent wide (high).
int to_rescn_x_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t new_res, int64_t old_res,
                      int64_t x0, int64_t max_width);
int to_rescn_y_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t new_res, int64_t old_res,
                      int64_t y0, int64_t max_height);
// Paints the first (top) or last lines covering `micrometres` with `value`.
void FillImageUpside(tagZELIMAGEINFO* image, int64_t micrometres, uint8_t value, bool top);

// A record the functions above fill, freed with its owner.
struct OwnedImage {
  tagZELIMAGEINFO info{};
  OwnedImage() { info.cbSize = sizeof info; }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { release_image(&info); }
};

// Point functions.

// Reorders in place into left-top, left-bottom, right-top, right-bottom.
void CheckFourPoint(Zel::tagPOINT& a, Zel::tagPOINT& b, Zel::tagPOINT& c, Zel::tagPOINT& d);
// Turns the four points by the angle of v about the origin, then orders them.
void RotateFourPoint(Zel::tagPOINT& left_top, Zel::tagPOINT& left_bottom, Zel::tagPOINT& right_top,
                     Zel::tagPOINT& right_bottom, const Zel::tagPOINT& v);
void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC* record, const Zel::tagPOINT& v);
// `rect` holds left, top, right, bottom.
void RotateRect(Zel::tagRECT& rect, const Zel::tagPOINT& v);
// True when the segment ab meets the line through c and d; the meeting point
// goes to out.
bool is_cross_line(const Zel::tagPOINT& a, const Zel::tagPOINT& b, const Zel::tagPOINT& c,
                   const Zel::tagPOINT& d, Zel::tagPOINT& out);
void get_rect_from_points(Zel::tagRECT& rect, const Zel::tagPOINT* points, int64_t count);
// Replaces the upright rectangle `rect` by the bounding box of its overlap,
// turned by v, with the quadrilateral of the four points.
void compare_rect_and_four_point(Zel::tagRECT& rect, const Zel::tagPOINT& v, const Zel::tagPOINT& left_top,
                                 const Zel::tagPOINT& left_bottom, const Zel::tagPOINT& right_top,
                                 const Zel::tagPOINT& right_bottom);
// Scales the four corners at `corners` (leftTop, rightTop, leftBottom,
// rightBottom): x by a / b, y by c / d.
void rescon_four_point(Zel::tagPOINT* corners, int64_t a, int64_t b, int64_t c, int64_t d);
void rescon_rect(Zel::tagRECT& rect, int64_t a, int64_t b, int64_t c, int64_t d);
// Follows a change of resolution in the rotation record's corners, vector
// and source width.
void rot_info_rescon(tagROTATEINFO* rot, int64_t new_x, int64_t old_x, int64_t new_y, int64_t old_y);
// A vector of physical length `micrometres` along v.
Zel::tagPOINT BuildSlant(const Zel::tagPOINT& v, int64_t xres, int64_t yres, int64_t micrometres);
// Rotation records from a detection result: its corners (deskew) or its
// rectangle (cut-out).
void Result2RotInfo_Deskew(const tagDETECTSLANTSIZEEXBASIC* record, tagROTATEINFO* rot);
void Result2RotInfo_CutOut(const tagDETECTSLANTSIZEEXBASIC* record, tagROTATEINFO* rot);
