/*
 * Crops and straightens page images by describing a source page and a newly made destination to
 * the image library, then replacing or overwriting the source. Crops end in zelsdk_cutout and
 * rotations in zelsdk_skew_collection; the overloads first gather the rectangle or corners from
 * the caller or from zelsdk_detect_4points. Corners come in fours, in the order left-top,
 * right-top, left-bottom, right-bottom, with the back side's four after the front's. A crop or a
 * new-size rotation releases the old page and swaps the caller's pointer, while the IZelImage*
 * forms write the pixels back into the same buffer.
 */
#include "src_ip/zelsdk_deskew.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_detect4points.h"

namespace {

using IPCutOutFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagIPCUTOUTINFO*);
using RotateImageFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagROTATEINFO*);

constexpr uint32_t kCutOutFill = 0xFFFFFF;
constexpr uint64_t kFillWhiteBacking = 0x909090;
constexpr uint64_t kFillDarkBacking = 0x707070;
constexpr long kNoImageObject = 12;
constexpr int64_t kTextSlantValue = 150;
// Brightness whose simple-binariser slice the text-slant pass uses.
constexpr long kNeutralBrightness = 128;

// Bytes per line of a packed page; -1 for another depth.
long packed_row(long width, long spp, long bps) {
  switch (spp * bps) {
    case 8: return width;
    case 24: return width * 3;
    // Rounds up to whole bytes: a 1-bit line of 13 pixels takes (13 + 7) / 8 = 2 bytes.
    case 1: return (width + 7) / 8;
    default: return -1;
  }
}

// A new raw page (count 1) with the source's kind, or null; its buffer is
// uncleared (each step writes every byte), from the thread's working pool
// when one is bound.
CVSKVDSDKImage* new_page_like(IZelImage* source, long width, long height) {
  const long row = packed_row(width, source->spp(), source->bps());
  // Stops an unsupported depth (row -1) and a zero width (row 0) before a page is made, since row
  // also sizes the buffer below.
  if (row <= 0 || height <= 0) return nullptr;
  if (CVSKVDSDKImage* pooled =
          new_working_page(width, height, source->spp(), source->bps(), source->xdpi(), source->ydpi(), row))
    return pooled;
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->width(width);
  page->xdpi(source->xdpi());
  page->ydpi(source->ydpi());
  page->spp(source->spp());
  page->bps(source->bps());
  page->sync(row);
  page->size(row * height);
  if (!page->img()) {
    page->Release();
    return nullptr;
  }
  page->height(height);
  return page;
}

// The cast drops the fraction: a top edge running 100 across and 15 down measures 101.1 and gives
// a page 101 pixels wide.
long distance(const tagZELSDK_POINT& a, const tagZELSDK_POINT& b) {
  const double dx = static_cast<double>(a.x - b.x);
  const double dy = static_cast<double>(a.y - b.y);
  return static_cast<long>(std::sqrt(dx * dx + dy * dy));
}

tagZELSDK_RECT whole(IZelImage* image) { return {0, 0, image->width(), image->height()}; }

// right and bottom are exclusive: left 10 and right 1010 cut 1000 columns. A null page or an empty
// rectangle is left for zelsdk_cutout to refuse.
long cut_to(IZelImage** inout, const tagZELSDK_RECT& r) {
  return zelsdk_cutout(inout, static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right - r.left),
                       static_cast<long>(r.bottom - r.top));
}

}  // namespace

long zelsdk_cutout(IZelImage** inout, long x, long y, long width, long height) {
  WriteLog("zelsdk_cutout(ppInOut, %ld, %ld, %ld, %ld) start", x, y, width, height);
  if (!inout || !*inout) return -1;
  IZelImage* source = *inout;
  // A rectangle equal to the page needs neither library nor copy, so *inout keeps its pointer.
  if (x == 0 && y == 0 && width == source->width() && height == source->height()) return 0;
  if (width <= 0 || height <= 0) return -1;
  CZelIPDll<1> library({"IPCutOut"}, ZelipExportsMissing::kCheckedAtCall);
  if (library.load() != 0) return -1;

  tagIPCUTOUTINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  // A negative origin cannot be read from the source, so it becomes an offset in the destination.
  // With x = -10 and width 100, reading starts at source column 0, the pixels land from column 10,
  // and the result is 110 wide.
  info.dwSrcX = static_cast<uint32_t>(x < 0 ? 0 : x);
  info.dwSrcY = static_cast<uint32_t>(y < 0 ? 0 : y);
  info.dwDstX = static_cast<uint32_t>(x < 0 ? -x : 0);
  info.dwDstY = static_cast<uint32_t>(y < 0 ? -y : 0);
  info.dwWidth = static_cast<uint32_t>(width);
  info.dwHeight = static_cast<uint32_t>(height);
  info.dwFill = kCutOutFill;
  CVSKVDSDKImage* result = new_page_like(source, width + info.dwDstX, height + info.dwDstY);
  // Tells two causes of a null page apart: a depth packed_row does not know answers -1, a page
  // that could not be made answers kNoImageObject.
  if (!result) return packed_row(width, source->spp(), source->bps()) < 0 ? -1 : kNoImageObject;
  // The cut writes every pixel; the bits past the width of a 1-bit line
  // keep what they held: 0.
  if (result->bps() == 1 && result->width() % 8 != 0)
    for (long y = 0; y < result->height(); ++y) result->img()[y * result->sync() + result->sync() - 1] = 0;

  tagZELIMAGEINFO destination;
  tagZELIMAGEINFO from;
  zelsdk_describe_image(result, &destination);
  zelsdk_describe_image(source, &from);
  auto cut = library.proc<IPCutOutFunc>(0);
  const long code = cut ? cut(&destination, &from, &info) : -1;
  if (code != 0) {
    std::fprintf(stderr, "function error. error code = %ld\r\n", code);
    result->Release();
    return code;
  }
  source->Release();
  *inout = result;
  WriteLog("zelsdk_cutout() end");
  return 0;
}

// Rotates into a separate output page even when the result belongs in the source's buffer, so the
// source pixels stay whole until the library has succeeded. The text-slant request is optional,
// and anchor is passed on inverted, as bRightAligned.
long zelsdk_skew_collection(IZelImage** inout, tagZELSDK_POINT* points, bool new_size, bool anchor,
                            bool text_slant) {
  if (!inout || !*inout || !points) return -1;
  IZelImage* source = *inout;
  const long width = new_size ? distance(points[0], points[1]) : source->width();
  const long height = new_size ? distance(points[0], points[2]) : source->height();
  write_debug_bmp_file("skew_collection", source);
  CZelIPDll<1> library({"RotateImage"}, ZelipExportsMissing::kCheckedAtCall);
  if (library.load() != 0) return -1;

  const long bits = source->spp() * source->bps();
  if (bits != 8 && bits != 24) return -1;
  tagROTATEINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // The fields are listed left side first, the points top edge first, so indexes 1 and 2 change
  // places here. Both arrays must keep the same order, or a corner lands in another corner's
  // field.
  const tagZELSDK_POINT* corner[4] = {&points[0], &points[2], &points[1], &points[3]};
  int64_t* field[4] = {info.leftTop, info.leftBottom, info.rightTop, info.rightBottom};
  for (int i = 0; i < 4; ++i) {
    field[i][0] = corner[i]->x;
    field[i][1] = corner[i]->y;
  }
  info.topEdge[0] = points[1].x - points[0].x;
  info.topEdge[1] = points[1].y - points[0].y;
  info.lBitsPerPixel = static_cast<int32_t>(bits);
  info.lSourceWidth = static_cast<int32_t>(source->width());
  info.lDestWidth = static_cast<int32_t>(width);
  info.lDestHeight = static_cast<int32_t>(height);
  info.bRightAligned = anchor ? 0 : 1;
  info.bInterpolate = 1;
  info.bWholePage = 1;
  info.lFillMode = 1;
  info.dwFillColor = zelsdk_is_scanner_background_white() ? kFillWhiteBacking : kFillDarkBacking;
  // Declared outside the branch because info points to slant, and slant to slice, until rotate has
  // run.
  tagBINFUNCINFO slice;
  tagDETECTTEXTSLANTINFO slant;
  if (text_slant) {
    std::memset(&slice, 0, sizeof slice);
    slice.dwSize = sizeof slice;
    slice.dwSlice = static_cast<uint32_t>(get_threshold_binary_simple(kNeutralBrightness));
    std::memset(&slant, 0, sizeof slant);
    slant.dwSize = sizeof slant;
    slant.pBinarize = &slice;
    slant.lDpiLimit = kTextSlantValue;
    info.dwTextFlags |= ZELIP_ROTATE_TEXT_DETECT;
    info.pTextSlant = &slant;
  }

  CVSKVDSDKImage* output = new_page_like(source, width, height);
  if (!output) return -1;
  // The library paints what the page does not cover with the backing it
  // measures around the page; where it measures none, that stays white.
  std::memset(output->img(), 0xFF, static_cast<std::size_t>(output->size()));
  tagZELIMAGEINFO from;
  tagZELIMAGEINFO to;
  zelsdk_describe_image(source, &from);
  zelsdk_describe_image(output, &to);
  auto rotate = library.proc<RotateImageFunc>(0);
  long code = -1;
  if (!rotate) {
    std::fprintf(stderr, "function cannot load.\r\n");
  } else {
    code = rotate(&from, &to, &info);
  }
  if (code != 0) {
    if (rotate) std::fprintf(stderr, "function error. error code = %ld\r\n", code);
    output->Release();
    return code;
  }
  if (new_size) {
    source->Release();
    *inout = output;
    write_debug_bmp_file("skew_collection_out", output);
    return 0;
  }
  // Back into the source's own buffer, row by row.
  const long row = width * source->spp() * source->bps() / 8;
  // The row count comes from the buffer size, not from height(), which keeps the copy inside the
  // buffer; a zero sync gives no rows. Each row copies the smaller of pixel bytes and sync: 100
  // pixels at 24 bits copy 300 bytes and leave the padding of a 304-byte line alone.
  const long rows = source->sync() > 0 ? source->size() / source->sync() : 0;
  for (long y = 0; y < rows && y < output->height(); ++y)
    std::memcpy(source->img() + y * source->sync(), output->img() + y * output->sync(),
                static_cast<std::size_t>(row < source->sync() ? row : source->sync()));
  write_debug_bmp_file("skew_collection_out", source);
  output->Release();
  return 0;
}

long zelsdk_autosize(IZelImage** front, IZelImage** back, tagZELSDK_RECT* rects) {
  WriteLog("zelsdk_autosize(2) start");
  if (!rects) return -1;
  long result = cut_to(front, rects[0]);
  if (result != 0) return result;
  result = cut_to(back, rects[1]);
  if (result == 0) WriteLog("zelsdk_autosize(2) end");
  return result;
}

long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back, tagZELSDK_POINT* points, bool text_slant) {
  if (!points) return -1;
  const long result = zelsdk_skew_collection(front, points, true, true, text_slant);
  if (result != 0) return result;
  return zelsdk_skew_collection(back, points + 4, true, true, text_slant);
}

long zelsdk_deskew(IZelImage* image, tagZELSDK_POINT* points, bool text_slant, long position) {
  if (!image || !points) return -1;
  const long W = image->width();
  const long H = image->height();
  const long t = distance(points[0], points[1]);
  const long u = distance(points[0], points[2]);
  long left = 0;
  long right = 0;
  // A top edge longer than the page is trimmed on the side away from the chosen corner. W = 1000
  // and t = 1040 give d = -40; position 1 then moves the left corners 40 pixels inward and keeps
  // the right ones.
  if (W < t) {
    const long d = W - t;
    if (position == 1 || position == 3) {
      left = d;
    } else {
      right = d;
    }
  }
  // The bottom positions move the top edge by H - u. With H = 1500 and u = 1400 the quadrilateral
  // grows 100 pixels upward, so the paper's lower edge meets the page's; a negative value trims
  // the top instead.
  const long top = position == 2 || position == 3 ? H - u : 0;
  tagZELSDK_POINT widened[4];
  std::memcpy(widened, points, sizeof widened);
  zelsdk_expand_4points(widened, left, right, top, 0);
  // With new_size false the pointer is not replaced, so the address of a local copy is enough.
  IZelImage* same = image;
  return zelsdk_skew_collection(&same, widened, false, position == 0 || position == 2, text_slant);
}

long zelsdk_autosize(IZelImage** inout) {
  WriteLog("zelsdk_autosize(1) start");
  if (!inout || !*inout) return -1;
  tagZELSDK_RECT rect = whole(*inout);
  long result = zelsdk_detect_4points(*inout, nullptr, &rect);
  if (result != 0) return result;
  result = cut_to(inout, rect);
  if (result == 0) WriteLog("zelsdk_autosize(1) end");
  return result;
}

long zelsdk_autosize(IZelImage** inout, tagZELSDK_RECT* rect) {
  if (!rect) return -1;
  return cut_to(inout, *rect);
}

long zelsdk_autosize(IZelImage** inout, tagZELSDK_POINT* points) {
  if (!inout || !*inout || !points) return -1;
  // Upright box around the four corners, clamped to the page. On a page 1000 wide, corner x values
  // 10, 1005, 5 and 990 give left 5 and right 999, so 994 columns are cut. Clamping at 0 also
  // stops a negative origin from widening the result with fill.
  tagZELSDK_RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < 4; ++i) {
    box.left = points[i].x < box.left ? points[i].x : box.left;
    box.top = points[i].y < box.top ? points[i].y : box.top;
    box.right = points[i].x > box.right ? points[i].x : box.right;
    box.bottom = points[i].y > box.bottom ? points[i].y : box.bottom;
  }
  box.left = box.left < 0 ? 0 : box.left;
  box.top = box.top < 0 ? 0 : box.top;
  box.right = box.right > (*inout)->width() - 1 ? (*inout)->width() - 1 : box.right;
  box.bottom = box.bottom > (*inout)->height() - 1 ? (*inout)->height() - 1 : box.bottom;
  return cut_to(inout, box);
}

long zelsdk_autosize(IZelImage** front, IZelImage** back) {
  WriteLog("zelsdk_autosize(2) start");
  if (!front || !*front || !back || !*back) return -1;
  tagZELSDK_RECT rects[2] = {whole(*front), whole(*back)};
  const long result = zelsdk_detect_4points(*front, *back, nullptr, rects, false);
  if (result != 0) return result;
  zelsdk_autosize(front, back, rects);
  WriteLog("zelsdk_autosize(2) end");
  return result;
}

long zelsdk_autosize_deskew(IZelImage** inout) {
  WriteLog("zelsdk_autosize_deskew() start");
  if (!inout || !*inout) return -1;
  tagZELSDK_POINT points[4];
  long result = zelsdk_detect_4points(*inout, points);
  if (result != 0) return result;
  result = zelsdk_skew_collection(inout, points, true, true, false);
  WriteLog("zelsdk_autosize_deskew() end");
  return result;
}

long zelsdk_autosize_deskew(IZelImage** front, IZelImage** back) {
  if (!front || !*front || !back || !*back) return -1;
  // Two-sided detection writes the back's corners from index 4, so the array needs eight points.
  tagZELSDK_POINT points[8];
  const long result = zelsdk_detect_4points(*front, *back, points, false);
  if (result != 0) return result;
  return zelsdk_autosize_deskew(front, back, points, false);
}

long zelsdk_autosize_deskew(IZelImage** inout, tagZELSDK_POINT* points, bool text_slant) {
  return zelsdk_skew_collection(inout, points, true, true, text_slant);
}

long zelsdk_deskew(IZelImage* image) {
  WriteLog("zelsdk_deskew(1) start");
  if (!image) return -1;
  tagZELSDK_POINT points[4];
  const long result = zelsdk_detect_4points(image, points);
  if (result != 0) return result;
  IZelImage* same = image;
  zelsdk_skew_collection(&same, points, false, true, false);
  WriteLog("zelsdk_deskew(1) end");
  return 0;
}

long zelsdk_deskew(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, bool text_slant) {
  WriteLog("zelsdk_deskew(3) start");
  if (!front || !back || !points) return -1;
  IZelImage* same = front;
  zelsdk_skew_collection(&same, points, false, true, text_slant);
  same = back;
  zelsdk_skew_collection(&same, points + 4, false, true, text_slant);
  WriteLog("zelsdk_deskew(3) end");
  return 0;
}

long zelsdk_deskew(IZelImage* front, IZelImage* back) {
  WriteLog("zelsdk_deskew(2) start");
  if (!front || !back) return -1;
  tagZELSDK_POINT points[8];
  const long result = zelsdk_detect_4points(front, back, points, false);
  // Both sides need their corners: when detection fails, neither buffer is rewritten.
  if (result != 0) return result;
  zelsdk_deskew(front, back, points, false);
  WriteLog("zelsdk_deskew(2) end");
  return result;
}
