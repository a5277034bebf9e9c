/*
 * Finds how far the text of an outlined page leans and turns the page's corners by that angle. The
 * page is made gray if it has 24 bits, halved while its resolution is at least twice the limit,
 * drawn upright and handed to DetectTextSlant; RotateFourPoint then applies the angle to the
 * caller's record. The reductions work on a copy of the record, so the corners finally turned are
 * still at full scale. An angle does not depend on scale, so it needs no conversion back.
 */
#include "zelip/src/geometry/rotate_text_slant.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/rotate_image.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kInvalid = static_cast<int64_t>(ZELIP_E_INVALID_ARG);
constexpr uint64_t kTextRecordMinimum = 264;

uint32_t g_debug_flag = 0;

// A gray working image over its own pixels.
struct GrayImage {
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};

  // A width or height of 0 or less gives an empty buffer, so a negative product never becomes a
  // huge size.
  GrayImage(int64_t width, int64_t height, int64_t xdpi, int64_t ydpi)
      : pixels(static_cast<size_t>(width > 0 && height > 0 ? width * height : 0)) {
    info.cbSize = sizeof info;
    info.lpImage = pixels.data();
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = width;
    info.tImageSize = pixels.size();
    info.lBps = 8;
    info.lSpp = 1;
    info.lXResolution = xdpi;
    info.lYResolution = ydpi;
  }
  // The record points into the pixels: moves keep the buffer, copies would not.
  GrayImage(GrayImage&&) = default;
  GrayImage(const GrayImage&) = delete;
  GrayImage& operator=(const GrayImage&) = delete;
};

// gray = (306 R + 601 G + 117 B) >> 10, R the first byte.
GrayImage ToGrayImage(const tagZELIMAGEINFO& src) {
  GrayImage out(src.lWidth, src.lHeight, src.lXResolution, src.lYResolution);
  for (int64_t y = 0; y < src.lHeight; ++y) {
    const uint8_t* p = src.lpImage + y * src.lSync;
    uint8_t* o = out.pixels.data() + y * out.info.lSync;
    for (int64_t x = 0; x < src.lWidth; ++x, p += 3) {
      // The weights add up to 1024, so white stays white: 255 * 1024 >> 10 is 255.
      o[x] = static_cast<uint8_t>((306u * p[0] + 601u * p[1] + 117u * p[2]) >> 10);
    }
  }
  return out;
}

// Half width, height and resolutions; each pixel the mean of a 2 x 2 block.
GrayImage ToHalveImage(const tagZELIMAGEINFO& src) {
  // An odd last column or row is dropped: 5 x 5 pixels become 2 x 2.
  GrayImage out(src.lWidth / 2, src.lHeight / 2, src.lXResolution / 2, src.lYResolution / 2);
  for (int64_t y = 0; y < out.info.lHeight; ++y) {
    const uint8_t* a = src.lpImage + 2 * y * src.lSync;
    const uint8_t* b = a + src.lSync;
    uint8_t* o = out.pixels.data() + y * out.info.lSync;
    for (int64_t x = 0; x < out.info.lWidth; ++x) {
      o[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
  }
  return out;
}

// The outline must shrink with the image it lies on, or the drawing would sample the wrong place.
void HalveCorners(tagROTATEINFO& rec) {
  for (int64_t* p : {rec.leftTop, rec.leftBottom, rec.rightTop, rec.rightBottom, rec.topEdge}) {
    p[0] /= 2;
    p[1] /= 2;
  }
  rec.lSourceWidth /= 2;
}

// The page of `rec` drawn upright, gray, nearest pixels, at most twice the
// text-slant record's resolution limit.
int64_t CordinateToDetectTextImage(tagZELIMAGEINFO* src, const tagROTATEINFO* rec, std::vector<GrayImage>* out) {
  if (src == nullptr || rec == nullptr || rec->cbSize < kTextRecordMinimum || rec->pTextSlant == nullptr) {
    return kInvalid;
  }
  tagROTATEINFO copy = *rec;
  copy.bInterpolate = 0;
  std::vector<GrayImage> work;
  const tagZELIMAGEINFO* page = src;
  if (BitsPerPixel(*src) == 24) {
    if (src->dwRGBOrder != 0) return kInvalid;
    work.push_back(ToGrayImage(*src));
    page = &work.back().info;
  }
  copy.lBitsPerPixel = 8;
  // A limit below 1 never halves (a negative one would never stop).
  const int64_t limit = rec->pTextSlant->lDpiLimit;
  // With a limit of 100, a page of 400 dpi goes to 200 and then to 100, where 100 >= 200 fails.
  // page is taken anew after each push because growing the vector may move its elements.
  while (limit > 0 && page->lXResolution >= 2 * limit && page->lWidth > 1 && page->lHeight > 1) {
    work.push_back(ToHalveImage(*page));
    page = &work.back().info;
    HalveCorners(copy);
  }
  int64_t width = 0, height = 0;
  CRotateImage::GetPaperSize(copy, &width, &height);
  if (width <= 0 || height <= 0) return kInvalid;
  copy.lDestWidth = static_cast<int32_t>(width);
  copy.lDestHeight = static_cast<int32_t>(height);
  copy.dwTextFlags &= ~ZELIP_ROTATE_TEXT_DETECT;
  copy.pHandle = nullptr;
  out->emplace_back(width, height, page->lXResolution, page->lYResolution);
  tagZELIMAGEINFO source = *page;
  return RotateImagePage(&source, &out->back().info, &copy);
}

}  // namespace

namespace ROTATEIMAGE_COMMON_FUNCTION {

// p1 and p3 are turned and the other two mirrored through the centre, so p2 is overwritten without
// being read: with the centre at (100, 50), p3 at (190, 10) puts p2 at (10, 90).
void RotateFourPoint(int64_t* p1, int64_t* p2, int64_t* p3, int64_t* p4, double angle) {
  if (angle == 0.0) return;
  const int64_t cx = static_cast<int32_t>((p4[0] - p1[0]) / 2 + p1[0]);
  const int64_t cy = static_cast<int32_t>((p4[1] - p1[1]) / 2 + p1[1]);
  const double c = std::cos(angle), s = std::sin(angle);
  auto turn = [&](int64_t* p) {
    const double x = static_cast<double>(p[0] - cx), y = static_cast<double>(p[1] - cy);
    p[0] = static_cast<int64_t>(c * x - s * y + static_cast<double>(cx));
    p[1] = static_cast<int64_t>(s * x + c * y + static_cast<double>(cy));
  };
  turn(p1);
  turn(p3);
  p2[0] = 2 * cx - p3[0];
  p2[1] = 2 * cy - p3[1];
  p4[0] = 2 * cx - p1[0];
  p4[1] = 2 * cy - p1[1];
}

void CalcNewFourPoint(tagROTATEINFO* rec, double angle) {
  if (rec->cbSize < kTextRecordMinimum) return;
  tagROTATEINFO copy = *rec;
  int64_t width = 0, height = 0;
  CRotateImage::GetPaperSize(copy, &width, &height);
  // A paper 800 wide on a destination of 1000 spans 200 to 1000 when right-aligned and 0 to 800
  // otherwise.
  const int64_t x0 = rec->bRightAligned ? rec->lDestWidth - width : 0;
  const int64_t x1 = rec->bRightAligned ? rec->lDestWidth : width;
  int64_t (&d)[4][2] = rec->dstCorners;
  d[0][0] = x0, d[0][1] = 0;       // left-top
  d[1][0] = x0, d[1][1] = height;  // left-bottom
  d[2][0] = x1, d[2][1] = 0;       // right-top
  d[3][0] = x1, d[3][1] = height;  // right-bottom
  RotateFourPoint(d[0], d[1], d[2], d[3], angle);
  // Fixed point with 1024 as one, cut toward zero: an angle of 0.1 gives 102 and 1018.
  rec->lSine = static_cast<int64_t>(std::sin(angle) * 1024);
  rec->lCosine = static_cast<int64_t>(std::cos(angle) * 1024);
}

// The corners change only after both the drawing and the measuring return 0. The null and size
// checks on rec are made by the first call, which must come before pTextSlant is read.
int64_t DetectTextSlant_for_RotateImage(tagZELIMAGEINFO* src, tagROTATEINFO* rec) {
  std::vector<GrayImage> upright;
  upright.reserve(1);
  const int64_t code = CordinateToDetectTextImage(src, rec, &upright);
  if (code != 0) return code;
  const long measured = DetectTextSlant(&upright.back().info, rec->pTextSlant);
  upright.clear();
  if (measured != 0) return measured;
  RotateFourPoint(rec->leftTop, rec->leftBottom, rec->rightTop, rec->rightBottom, rec->pTextSlant->dAngle);
  return 0;
}

void SetDebugFlag(uint32_t flag) { g_debug_flag = flag; }
uint32_t GetDebugFlag() { return g_debug_flag; }

}  // namespace ROTATEIMAGE_COMMON_FUNCTION
