// Carrier-sheet mode of variant 13. The first pass detects the whole carrier
// on both sides with the duplex engine; a carrier found in the caller's list
// (by its length and its black belt) is then cut out or straightened into an
// upright gray working image per side, trimmed of the belt and the rims, and
// a fresh duplex engine detects the document in them. Its results are mapped
// back into the coordinates of the scanned pages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "zelip/src/detect/carrier_sheet.h"
#include "zelip/src/detect/detect_geometry.h"
#include "zelip/src/detect/one_radiate_ex.h"
#include "zelip/src/geometry/rotate_image.h"
#include "border/zelip/zelip_exports.h"
#include "zelip/src/imgset/imgset.h"

namespace {

using CarrierEntry = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kNoMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);

constexpr uint32_t kEntryReadSize = sizeof(CarrierEntry);  // 88
constexpr uint32_t kOptionCarrierSize = 200;  // list fields and carrier thresholds
constexpr uint32_t kOptionFlagsSize = 151;
constexpr uint32_t kOptionThinShadow = 0x2;
constexpr uint32_t kOptionNoLengthCheck = 0x4;
constexpr uint32_t kOptionRebuildBottom = 0x8;
constexpr uint32_t kOptionDeskew = 0x10;
constexpr uint32_t kCheckBelt = 0x1;
constexpr uint32_t kCheckLength = 0x2;
constexpr int64_t kLengthTolerance = 5000;  // micrometres
constexpr int64_t kShadowPaint = 10000;     // micrometres painted white at the shadow end

// Truncates: 5000 micrometres at 300 dpi are 1500000 / 25400 = 59 lines.
int64_t Lines(int64_t micrometres, int64_t dpi) { return micrometres * dpi / 25400; }

CImg::tagIMGSET View(const tagZELIMAGEINFO* image) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(image, view);
  return view;
}

// A slant vector as one along the top edge, and back into the engines'
// form: along the top edge when it descends to the right, else along the
// left edge downwards.
Zel::tagPOINT AlongTop(const Zel::tagPOINT& v) { return v.x < v.y ? Zel::tagPOINT{v.y, -v.x} : v; }
// The two are inverses: the engine vector (20, 1000) becomes (1000, -20) along the top, an edge
// rising 20 lines to the right, and (1000, -20) turns back into (20, 1000).
Zel::tagPOINT EngineForm(const Zel::tagPOINT& top) { return top.y < 0 ? Zel::tagPOINT{-top.y, top.x} : top; }

uint32_t OptionFlags(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  const tagONERADIATE_EX_OPTION* option = record.pOption;
  // The flags are read only from a record long enough to hold them; a missing or shorter one
  // counts as no flags set.
  return option != nullptr && option->cbSize > kOptionFlagsSize ? option->dwOptionFlags : 0;
}

}  // namespace

// Walks the columns between the top corners, follows the slope of the top edge, and counts black
// pixels in the band where the entry places the belt. Columns that are black over more than three
// quarters of their scanned lines add to a total, which is then compared with the required share
// of the whole band. Images that are not 8 bits per sample are answered false.
bool PageProc_CarrierSheet_DetectBlackBelt(const tagZELIMAGEINFO* image, const Zel::tagPOINT& tl,
                                           const Zel::tagPOINT& tr, const Zel::tagPOINT& v, const CarrierEntry* entry,
                                           bool back_side, int64_t back_offset) {
  if (image == nullptr || entry == nullptr || image->lpImage == nullptr || image->lBps != 8 || image->lSpp < 1 ||
      image->lSpp > 3) {
    return false;
  }
  const uint8_t* black = back_side ? entry->bBackBlack : entry->bFrontBlack;
  const bool line_order = image->dwRGBOrder == 1;
  const int64_t spp = image->lSpp;
  const int64_t pixel_step = line_order ? 1 : spp, sample_step = line_order ? image->lSync : 1;
  const int64_t line_step = line_order ? image->lSync * spp : image->lSync;

  // One millimetre is left out at either end of the top edge: 11 columns at 300 dpi.
  const int64_t m = image->lXResolution * 1000 / 25400;
  const int64_t first = tl.x + m, end = std::min(tr.x - m, image->lWidth);
  const int64_t columns = end - first;
  if (columns <= 0) return false;
  int64_t y = tl.y + Lines(entry->lBeltStart, image->lYResolution);
  // The offset moves the belt down on one side only: on the back when positive, on the front when
  // negative.
  if ((back_offset < 0 && !back_side) || (back_offset > 0 && back_side)) y += std::llabs(back_offset);
  int64_t band = Lines(entry->lBeltEnd - entry->lBeltStart, image->lYResolution);
  if (band <= 0) band = 1;

  // Slope of the top edge in 16.16 fixed point.
  int64_t q = 0, direction = 1;
  if (v.y != 0) {
    if (v.x < v.y) {
      // A vector along the left edge means the top edge rises to the right, so y has to go down in
      // value. For (20, 1000) q is 1310, and from an empty accumulator the 51st column brings
      // 66810, which moves y up one line and leaves 1274.
      q = v.x * 65536 / v.y;
      direction = -1;
    } else {
      q = v.y * 65536 / v.x;
    }
  }
  // The scan begins m columns in from the corner, so the slope of those columns is loaded first;
  // the step() below turns its whole lines into a shift of y before a pixel is read.
  int64_t accumulator = static_cast<int32_t>(static_cast<uint32_t>(m) * static_cast<uint32_t>(q));
  auto step = [&] {
    if (accumulator > 65536) {
      y += direction * (accumulator >> 16);
      accumulator &= 0xFFFF;
    }
  };
  step();

  uint64_t total = 0;
  for (int64_t x = first; x < end; ++x) {
    if (x >= 0) {
      // The band is clipped to the page. If it lies wholly outside, scanned is zero or negative,
      // the line loop does not run and the column adds nothing.
      const int64_t top = std::max<int64_t>(y, 0), bottom = std::min(y + band, image->lHeight);
      const int64_t scanned = bottom - top;
      int64_t count = 0;
      for (int64_t line = top; line < bottom; ++line) {
        const unsigned char* p = image->lpImage + line * line_step + x * pixel_step;
        bool is_black = true;
        // Every sample must be below its own limit; one equal to the limit is not black.
        for (int64_t k = 0; k < spp && is_black; ++k) is_black = p[k * sample_step] < black[k];
        if (is_black) ++count;
      }
      // The share is taken of the lines scanned, so a clipped column can still qualify. With 20
      // lines, count must be at least 16.
      if (scanned > 0 && count > (3 * scanned) >> 2) total += static_cast<uint64_t>(count);
    }
    // Columns left of the page are skipped above but must still advance the slope, or the band
    // would lag behind the edge.
    accumulator += q;
    step();
  }
  const uint64_t rate = static_cast<uint32_t>(entry->lBlackRate);
  // The rate is a fraction of 65536: a rate of 32768 with a band of 20 lines and 1000 columns
  // needs a total above 10000. Clipped lines and skipped columns stay in the divisor and so lower
  // the measured share.
  return total * 65536 > rate * static_cast<uint64_t>(band) * static_cast<uint64_t>(columns);
}

namespace {

// The first entry of the caller's list that the first pass matches, or null.
const CarrierEntry* PageProc_CarrierSheet_Detect(const tagZELIMAGEINFO* front,
                                                 const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record, int64_t yres,
                                                 CarrierEntry& entry) {
  const tagONERADIATE_EX_OPTION* option = record.pOption;
  const tagONERADIATE_EX_BACKINFO* back = record.pBackInfo;
  if (option == nullptr || option->cbSize < kOptionCarrierSize || back == nullptr) return nullptr;
  const unsigned char* at = static_cast<const unsigned char*>(option->pCarrierSheetInfo);
  if (at == nullptr) return nullptr;
  const int64_t offset = record.pPageInfo != nullptr ? record.pPageInfo->lBackOffset : 0;
  const Zel::tagPOINT s = record.basic.slantVector;
  for (int64_t i = 0; i < option->lCarrierSheetCount; ++i) {
    // Entries lie cbSize bytes apart, which may be more than is read here and need not suit the
    // type's alignment, hence the copy. A match is returned as a pointer to the caller's own
    // entry, not into the list.
    std::memcpy(&entry, at, kEntryReadSize);
    if (entry.cbSize < kEntryReadSize) return nullptr;  // a short entry ends the list
    at += entry.cbSize;
    // An entry that asks for no check matches at once, so entries after it are not reached.
    if (entry.dwCheck == 0) return &entry;
    if ((entry.dwCheck & kCheckLength) != 0) {
      // Without a resolution or a slant the length cannot be computed: both are divisors below.
      if (yres == 0 || (s.x == 0 && s.y == 0)) continue;
      const double sx = static_cast<double>(s.x), sy = static_cast<double>(s.y);
      // The length in lines becomes micrometres and is multiplied by the cosine of the tilt. At
      // 300 dpi 3600 lines are 304800, and a slant of (7, 24) scales that by 24 / 25 to 292608.
      const double measured = static_cast<double>(back->lCheckLength[1]) * 25400.0 / static_cast<double>(yres) *
                              std::max(sx, sy) / std::sqrt(sx * sx + sy * sy);
      if (std::fabs(measured - static_cast<double>(entry.lSheetLength)) > kLengthTolerance) continue;
    }
    // The belt must show on both sides, each searched with its own corners and slant; the back is
    // scanned only after the front has passed.
    if ((entry.dwCheck & kCheckBelt) != 0 &&
        PageProc_CarrierSheet_DetectBlackBelt(front, record.basic.leftTop, record.basic.rightTop, s, &entry, false,
                                              offset) &&
        PageProc_CarrierSheet_DetectBlackBelt(back->pBackImage, back->leftTop, back->rightTop, back->slantVector,
                                              &entry, true, offset)) {
      return &entry;
    }
  }
  return nullptr;
}

// The front's results as they lie in a page mirrored left to right. A cut
// spans rightTop - leftTop columns, so corner x values are column edges and
// mirror as width - x: the back's cut then holds, column for column, the
// mirror image of the front's.
tagDETECTSLANTSIZEEXBASIC MirrorResult(const tagDETECTSLANTSIZEEXBASIC& front, int64_t width) {
  tagDETECTSLANTSIZEEXBASIC m = front;
  auto flip = [width](const Zel::tagPOINT& p) { return Zel::tagPOINT{width - p.x, p.y}; };
  // The mirrored left edge comes from the old right edge: on a page 2000 wide, a rectangle at 300
  // of width 1500 lands at 2000 - 300 - 1500 = 200. Left and right corners change places below for
  // the same reason.
  m.rectXY.x = width - front.rectXY.x - front.rectSize.x;
  m.leftTop = flip(front.rightTop);
  m.rightTop = flip(front.leftTop);
  m.leftBottom = flip(front.rightBottom);
  m.rightBottom = flip(front.leftBottom);
  // Mirroring flips the sign of the slope, which is simple only along the top edge: (1000, 20)
  // becomes (1000, -20), stored as (20, 1000).
  const Zel::tagPOINT top = AlongTop(front.slantVector);
  m.slantVector = EngineForm({top.x, -top.y});
  return m;
}

// The rotation record of one side from the first pass's (front) results.
void PageProc_CarrierSheet_Filter(const tagDETECTSLANTSIZEEXBASIC& result, bool deskew, int64_t side_offset,
                                  tagROTATEINFO& rot) {
  if (deskew) {
    Result2RotInfo_Deskew(&result, &rot);
    // The two sides are called with offsets of opposite sign, so at most one of them is moved.
    // With a back offset of 12 the front gets -12 and stays, while the back's corners go 12 lines
    // down. ResultProc_CarrierSheet takes this shift out again.
    if (side_offset > 0) {
      for (int64_t* p : {rot.leftTop, rot.leftBottom, rot.rightTop, rot.rightBottom}) p[1] += side_offset;
    }
  } else {
    Result2RotInfo_CutOut(&result, &rot);
  }
  rot.bWholePage = 1;  // the working image is drawn in one call
}

// Rebuilds the bottom corners from the nominal length (bit 3) and trims the
// belt and the rims off the corners.
int PageProc_CarrierSheet_FilterRotInfoCorrect(const tagZELIMAGEINFO& work, tagROTATEINFO& rot,
                                               const CarrierEntry& entry, bool rebuild_bottom) {
  // The corners must already be in the coordinates of work, because the margins are converted with
  // its resolutions.
  const int64_t xres = work.lXResolution, yres = work.lYResolution;
  Zel::tagPOINT lt = {rot.leftTop[0], rot.leftTop[1]}, rt = {rot.rightTop[0], rot.rightTop[1]};
  Zel::tagPOINT lb = {rot.leftBottom[0], rot.leftBottom[1]}, rb = {rot.rightBottom[0], rot.rightBottom[1]};
  Zel::tagPOINT v = {rot.topEdge[0], rot.topEdge[1]};
  if (rebuild_bottom) {
    if (yres == 0) return kInvalid;
    // Without a nominal length the sheet is taken to reach from the left top corner to the end of
    // the page.
    const int64_t length = entry.lSheetLength != 0 ? entry.lSheetLength : (work.lHeight - lt.y) * 25400 / yres;
    if ((lt.y + rt.y) / 2 > Lines(length, yres) || rt.x == lt.x) return kInvalid;
    const Zel::tagPOINT w = BuildSlant(v, xres, yres, length);
    // Turns the vector so that it points down the sheet: (3000, 60) along the top becomes (-60,
    // 3000). Adding it to both top corners makes the side edges parallel and equally long.
    const Zel::tagPOINT down = w.x < w.y ? w : Zel::tagPOINT{-w.y, w.x};
    lb = {lt.x + down.x, lt.y + down.y};
    rb = {rt.x + down.x, rt.y + down.y};
    v = w;
  }
  const TrimMargins margins = {Lines(entry.lTrimTop, yres), Lines(entry.lTrimLeft, xres),
                               Lines(entry.lTrimRight, xres), Lines(entry.lTrimBottom, yres)};
  const bool along_y = v.x <= v.y;
  // The ring runs left top, left bottom, right bottom, right top when the vector lies along the
  // left edge, and starts one corner later when it lies along the top. The write-back after
  // trimming has to use the same order, or corners would change places.
  Zel::tagPOINT ring[4] = {lt, lb, rb, rt};
  if (!along_y) ring[0] = lb, ring[1] = rb, ring[2] = rt, ring[3] = lt;
  TrimFourPoint(ring, margins, v);
  if (along_y) {
    lt = ring[0], lb = ring[1], rb = ring[2], rt = ring[3];
  } else {
    lb = ring[0], rb = ring[1], rt = ring[2], lt = ring[3];
  }
  rot.leftTop[0] = lt.x, rot.leftTop[1] = lt.y;
  rot.leftBottom[0] = lb.x, rot.leftBottom[1] = lb.y;
  rot.rightTop[0] = rt.x, rot.rightTop[1] = rt.y;
  rot.rightBottom[0] = rb.x, rot.rightBottom[1] = rb.y;
  return 0;
}

// One side's upright gray working image at equal resolutions.
int PageProc_CarrierSheet_FilterCore(const tagZELIMAGEINFO& side, tagROTATEINFO& rot, const CarrierEntry& entry,
                                     bool rebuild_bottom, tagZELIMAGEINFO& out) {
  // Both holders must live until the rotation at the end: work points at whichever stage came
  // last, and the source record made from it shares its pixels.
  OwnedImage gray, reduced;
  const tagZELIMAGEINFO* work = &side;
  if (side.lSpp != 1) {
    if (to_gray_image(&gray.info, &side) != 0) return kNoMemory;
    work = &gray.info;
  }
  const int64_t xres = work->lXResolution, yres = work->lYResolution;
  // The finer axis is brought down to the coarser one so that turning works on square pixels. At
  // 600 by 300 dpi the x values in rot are scaled by 300 / 600 and the y values by 300 / 300;
  // MapSide scales the results back up.
  if (xres != yres) {
    int code;
    if (xres > yres) {
      code = to_rescn_x_bitmap(work, &reduced.info, yres, xres, 0, work->lWidth);
      rot_info_rescon(&rot, yres, xres, yres, yres);
    } else {
      code = to_rescn_y_bitmap(work, &reduced.info, xres, yres, 0, work->lHeight);
      rot_info_rescon(&rot, xres, xres, xres, yres);
    }
    if (code != 0) return code;
    work = &reduced.info;
  }
  // These fields describe the image that is really turned, so they are taken after the gray and
  // resolution steps.
  rot.lSourceWidth = static_cast<int32_t>(work->lWidth);
  rot.lBitsPerPixel = static_cast<int32_t>(work->lSpp * work->lBps);
  rot.lFillMode = 2;
  rot.dwFillColor = 0xFFFFFF;
  const int code = PageProc_CarrierSheet_FilterRotInfoCorrect(*work, rot, entry, rebuild_bottom);
  if (code != 0) return code;

  release_image(&out);
  copy_image_info(&out, work);
  out.lSync = 0;  // the stride of the new width
  // The size depends on the trimmed corners, so this follows the correction above, and it has to
  // come before the allocation, which uses the resulting width and height.
  const long sized = GetRotateImagePaperSize(&rot);
  if (sized != 0) return static_cast<int>(sized);
  out.lWidth = rot.lDestWidth;
  out.lHeight = rot.lDestHeight;
  if (alloc_image(&out, 0) != 0) return kNoMemory;
  tagZELIMAGEINFO source = *work;
  return static_cast<int>(RotateImagePage(&source, &out, &rot));
}

}  // namespace

void CDetectSlantAndSize_OneRadiateEx::ReleaseDetectSizeClass() {
  // The side flags are cleared only if an engine was present. After the second pass has begun
  // m_bDuplex is therefore false, and InitProc_CarrierSheet refuses until it is set again.
  if (m_pds || m_pdsd || m_pdse) {
    m_bDuplex = false;
    m_bBlackBack = false;
  }
  m_pds.reset();
  m_pdsd.reset();
  m_pdse.reset();
}

// Starts the first pass. The caller must supply the back and page records, which are read here and
// in InitializeCore_CarrierSheet without a null test. Corners and slant must be among the
// requested outputs, because the carrier is located and cut out by them.
int CDetectSlantAndSize_OneRadiateEx::InitProc_CarrierSheet(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  const uint32_t outputs = ZELIP_DETECT_OUT_CORNERS | ZELIP_DETECT_OUT_SLANT;
  if (!m_bDuplex || m_bBlackBack || (record.basic.dwOutputFlags & outputs) != outputs || back.bDuplex == 0) {
    return kInvalid;
  }
  m_bSecondPass = false;
  m_pdsd.reset();
  m_pdsd.reset(new (std::nothrow) CDetectSizeWithDuplex2());
  if (!m_pdsd) return kNoMemory;
  return InitializeCore_CarrierSheet(record, m_imgFront, 1);
}

// Sets up the engine for either pass. The first works on the scanned pages with the line offset
// and the general shadow thresholds; the second works on the prepared images with a median length
// and the carrier thresholds. In both, a negative threshold keeps the default of 40 or 100.
int CDetectSlantAndSize_OneRadiateEx::InitializeCore_CarrierSheet(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record,
                                                                  const tagZELIMAGEINFO& front, int pass) {
  const tagONERADIATE_EX_PAGEINFO& page = *record.pPageInfo;
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  const tagONERADIATE_EX_OPTION* given = record.pOption;
  CDetectSizeWithDuplex2::tagOPTION option{};
  option.size = sizeof option;
  if (pass == 1) {
    option.line_offset = page.lBackOffset;
  } else {
    option.median_length = 5000;
  }
  option.bottom_edge_th = option.top_edge_th = 40;
  option.bottom_bright_th = option.top_bright_th = 100;
  DefaultMargins(back.dwShadowTop);
  // Cleared on each call, so that a missing or short option record does not inherit the direction
  // of an earlier one.
  m_bReverse = false;
  m_xres = front.lXResolution;
  m_yres = front.lYResolution;

  if (given != nullptr) {
    if (given->cbSize < 128) return kInvalid;
    if (pass == 1) {
      if (given->lShadowEdgeTh[0] >= 0) option.bottom_edge_th = given->lShadowEdgeTh[0];
      if (given->lShadowEdgeTh[1] >= 0) option.top_edge_th = given->lShadowEdgeTh[1];
      if (given->lShadowBrightTh[0] >= 0) option.bottom_bright_th = given->lShadowBrightTh[0];
      // In the second pass a record too short for the carrier thresholds is accepted and the
      // defaults stay.
      if (given->lShadowBrightTh[1] >= 0) option.top_bright_th = given->lShadowBrightTh[1];
    } else if (given->cbSize >= kOptionCarrierSize) {
      if (given->lCSEdgeTh[0] >= 0) option.bottom_edge_th = given->lCSEdgeTh[0];
      if (given->lCSEdgeTh[1] >= 0) option.top_edge_th = given->lCSEdgeTh[1];
      if (given->lCSBrightTh[0] >= 0) option.bottom_bright_th = given->lCSBrightTh[0];
      if (given->lCSBrightTh[1] >= 0) option.top_bright_th = given->lCSBrightTh[1];
    }
    TakeMargins(*given, true);
    if (given->cbSize > 129) {
      option.slant_from_bottom_front = given->bSlantFromBottom[0];
      option.slant_from_bottom_back = given->bSlantFromBottom[1];
    }
    if (given->cbSize > kOptionFlagsSize) {
      m_bReverse = (given->dwOptionFlags & 0x1) != 0;
      option.reverse = m_bReverse ? 1 : 0;
      if (pass == 1 && (given->dwOptionFlags & kOptionThinShadow) != 0) option.flags |= 1;
      if ((given->dwOptionFlags & kOptionNoLengthCheck) != 0) option.flags |= 2;
    }
    // Index 0 was stored as bottom and index 1 as top; the swap reverses that, so edge thresholds
    // of {30, 50} end as top 30 and bottom 50. The defaults are the same for both ends and need no
    // swap.
    std::swap(option.bottom_edge_th, option.top_edge_th);
    std::swap(option.bottom_bright_th, option.top_bright_th);
  }
  const CImg::tagIMGSET view = View(&front);
  return m_pdsd->Initialize(view, view, option, true);
}

// Runs both passes for one pair of pages. The first pass's results are written to the record
// before the carrier is looked for, so each early return of 0 after that leaves a complete answer.
// The declared size is tested first because basic is then used as the head of the longer record.
int CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet(tagZELIMAGEINFO* image,
                                                            tagDETECTSLANTSIZEEXBASIC* basic) {
  if (basic == nullptr || basic->cbSize < ZELIP_DETECT_ONERADIATE_EX_SIZE || !m_pdsd) return kInvalid;
  auto& record = *reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(basic);
  if (record.pBackInfo == nullptr || record.pPageInfo == nullptr) return kInvalid;
  m_bSecondPass = false;

  // First pass: the whole carrier.
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  int code = m_pdsd->first(View(image), View(back.pBackImage));
  if (code == 0) code = m_pdsd->last(View(nullptr), View(nullptr));
  if (code == 0) code = ResultProc_Duplex(record);
  if (code != 0) return code;

  CarrierEntry entry;
  if (image == nullptr || PageProc_CarrierSheet_Detect(image, record, m_imgFront.lYResolution, entry) == nullptr) {
    return 0;
  }
  OwnedImage front, back_side;
  // A side that cannot be prepared leaves the first pass's results, for
  // this phase and for later result phases.
  if (PageProc_CarrierSheet_SecondPrepare(image, record, entry, front.info, back_side.info) != 0) return 0;
  // Set only once both working images exist, since ResultProc_CarrierSheet relies on m_rotFront
  // and m_rotBack when it is true.
  m_bSecondPass = true;

  // Second pass: the document inside the carrier.
  ReleaseDetectSizeClass();
  m_pdsd.reset(new (std::nothrow) CDetectSizeWithDuplex2());
  if (!m_pdsd) return kNoMemory;
  code = InitializeCore_CarrierSheet(record, front.info, 2);
  if (code == 0) code = m_pdsd->first(View(&front.info), View(&back_side.info));
  if (code == 0) code = m_pdsd->last(View(nullptr), View(nullptr));
  if (code == 0) code = ResultProc_CarrierSheet(record);
  return code;
}

int CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_SecondPrepare(
    tagZELIMAGEINFO* image, const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record, const CarrierEntry& entry,
    tagZELIMAGEINFO& front, tagZELIMAGEINFO& back) {
  const tagZELIMAGEINFO* back_image = record.pBackInfo->pBackImage;
  if (back_image == nullptr || back_image->lpImage == nullptr || image->lpImage == nullptr) return kInvalid;
  const uint32_t flags = OptionFlags(record);
  const bool deskew = (flags & kOptionDeskew) != 0, rebuild = (flags & kOptionRebuildBottom) != 0;
  const int64_t offset = record.pPageInfo->lBackOffset;
  // The offset goes in negated for the front and as it is for the back, so a negative one moves
  // the front and a positive one the back.
  PageProc_CarrierSheet_Filter(record.basic, deskew, -offset, m_rotFront);
  int code = PageProc_CarrierSheet_FilterCore(*image, m_rotFront, entry, rebuild, front);
  if (code != 0) return code;
  // The back page is the front's mirror image: its working image is cut
  // from the mirror of the front's carrier, so that the two working images
  // are mirror images of each other as the duplex engine expects.
  const tagDETECTSLANTSIZEEXBASIC mirrored = MirrorResult(record.basic, back_image->lWidth);
  PageProc_CarrierSheet_Filter(mirrored, deskew, offset, m_rotBack);
  code = PageProc_CarrierSheet_FilterCore(*back_image, m_rotBack, entry, rebuild, back);
  if (code != 0) return code;

  FillImageUpside(record.pBackInfo->dwShadowTop == 1 ? &back : &front, kShadowPaint, 255, true);
  // Both images are cut to their common size, because the engine is initialized from the front's
  // view alone and uses it for both sides. The strides stay as allocated, so only columns at the
  // right and lines at the bottom drop out.
  front.lWidth = back.lWidth = std::min(front.lWidth, back.lWidth);
  front.lHeight = back.lHeight = std::min(front.lHeight, back.lHeight);
  return 0;
}

namespace {

// The second pass's rectangle in the scanned page: the overlap of the
// upright rectangle with the turned corners, moved and scaled.
void calc_rect_core_for_carrier_sheet(const Zel::tagPOINT* result, const tagROTATEINFO& rot,
                                      const Zel::tagPOINT (&turned)[4], int64_t xres, int64_t yres, int64_t mres,
                                      Zel::tagPOINT* out) {
  // The result holds position and size, while the overlap needs edges, so the size is added here
  // and taken off again at the end. The comparison runs before the move, as the turned corners are
  // still relative to the working image's origin.
  Zel::tagRECT r = {result[0].x, result[0].y, result[0].x + result[1].x, result[0].y + result[1].y};
  compare_rect_and_four_point(r, {rot.topEdge[0], rot.topEdge[1]}, turned[0], turned[1], turned[2], turned[3]);
  r.left += rot.leftTop[0], r.right += rot.leftTop[0];
  r.top += rot.leftTop[1], r.bottom += rot.leftTop[1];
  rescon_rect(r, xres, mres, yres, mres);
  out[0] = {r.left, r.top};
  out[1] = {r.right - r.left, r.bottom - r.top};
}

// The slant of the working image's result turned on by the working image's
// own turn v.
Zel::tagPOINT ComposeSlant(const Zel::tagPOINT& slant, const Zel::tagPOINT& v) {
  // Rotates the slant by the angle of v and keeps its length. A level result (1000, 0) with v =
  // (20, 1000), which is (1000, -20) along the top, gives (1000, -20) after rounding, stored as
  // (20, 1000). If either vector is zero there is no angle to add and the slant is returned
  // unchanged.
  const Zel::tagPOINT t = AlongTop(slant), e = AlongTop(v);
  const double len = std::sqrt(static_cast<double>(e.x) * e.x + static_cast<double>(e.y) * e.y);
  if (len == 0 || (t.x == 0 && t.y == 0)) return slant;
  const double c = e.x / len, s = e.y / len;
  return EngineForm({static_cast<int64_t>(std::llround(t.x * c - t.y * s)),
                     static_cast<int64_t>(std::llround(t.x * s + t.y * c))});
}

// One side's second-pass results (laid out as the head's +24..+135) into
// the scanned page's coordinates.
void MapSide(const Zel::tagPOINT* result, const tagROTATEINFO& rot, int64_t xres, int64_t yres, uint32_t flags,
             Zel::tagPOINT* out) {
  // The resolution FilterCore reduced the working image to, hence the unit of both the result and
  // rot.leftTop.
  const int64_t mres = std::min(xres, yres);
  const Zel::tagPOINT v = {rot.topEdge[0], rot.topEdge[1]};
  // leftTop, leftBottom, rightTop, rightBottom
  Zel::tagPOINT turned[4] = {result[2], result[4], result[3], result[5]};
  // Undoes the preparation in reverse: turn about the working image's origin, move by the
  // carrier's left top corner, then scale to the scanned page. Scaling earlier would mix two units
  // in the sum.
  RotateFourPoint(turned[0], turned[1], turned[2], turned[3], v);
  const Zel::tagPOINT origin = {rot.leftTop[0], rot.leftTop[1]};
  auto moved = [&origin](const Zel::tagPOINT& p) { return Zel::tagPOINT{p.x + origin.x, p.y + origin.y}; };
  out[2] = moved(turned[0]);
  // The turned corners are ordered by column and the record by row, so indexes 1 and 2 cross over
  // here.
  out[3] = moved(turned[2]);
  out[4] = moved(turned[1]);
  out[5] = moved(turned[3]);
  rescon_four_point(out + 2, xres, mres, yres, mres);
  if ((flags & ZELIP_DETECT_OUT_RECT) != 0) calc_rect_core_for_carrier_sheet(result, rot, turned, xres, yres, mres, out);
  Zel::tagPOINT slant = ComposeSlant(result[6], v);
  if (xres != 0 && yres != 0) {
    if (xres > yres) {
      // Only the finer axis was reduced, so only it is scaled up: at 600 by 300 dpi (20, 1000)
      // becomes (40, 1000).
      slant.x = slant.x * xres / yres;
    } else {
      slant.y = slant.y * yres / xres;
    }
  }
  out[6] = slant;
}

}  // namespace

int CDetectSlantAndSize_OneRadiateEx::ResultProc_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  // Without a second pass the engine still holds results in page coordinates, which need no
  // mapping.
  if (!m_bSecondPass) return ResultProc_Duplex(record);
  tagONERADIATE_EX_BACKINFO back{};
  // Copies no more than the caller's record declares and leaves the rest zero; the copy itself is
  // full size, so cbSize is set anew. Working on copies keeps unmapped coordinates out of the
  // caller's records, which stay as they were if the call below fails.
  std::memcpy(&back, record.pBackInfo, std::min<size_t>(record.pBackInfo->cbSize, sizeof back));
  back.cbSize = sizeof back;
  tagDETECTSLANTSIZEEX_ONERADIATE_EX t{};
  t.basic.cbSize = ZELIP_DETECT_ONERADIATE_EX_SIZE;
  // Extra output bits are requested for the temporary record, while the caller's own flags decide
  // in MapSide whether the rectangle is written.
  t.basic.dwOutputFlags = record.basic.dwOutputFlags | 0x1F;
  t.pPageInfo = record.pPageInfo;
  t.pBackInfo = &back;
  t.pOption = record.pOption;
  const int code = ResultProc_Duplex(t);
  if (code != 0) return code;

  const uint32_t flags = record.basic.dwOutputFlags;
  // MapSide indexes seven points from rectXY on: position, size, four corners and slant. Those
  // fields must keep this order in both records.
  MapSide(&t.basic.rectXY, m_rotFront, m_imgFront.lXResolution, m_imgFront.lYResolution, flags,
          &record.basic.rectXY);
  MapSide(&back.rectXY, m_rotBack, m_imgBack.lXResolution, m_imgBack.lYResolution, flags, &record.pBackInfo->rectXY);

  const int64_t offset = record.pPageInfo != nullptr ? record.pPageInfo->lBackOffset : 0;
  if ((OptionFlags(record) & kOptionDeskew) != 0 && offset != 0) {
    // A positive offset comes off the back's results, a negative one is
    // added to the front's.
    Zel::tagPOINT* side = offset > 0 ? &record.pBackInfo->rectXY : &record.basic.rectXY;
    // The shift is upwards in both cases: an offset of 12 gives -12 for the back, and -12 gives
    // -12 for the front. It reverses what PageProc_CarrierSheet_Filter added. The rectangle's size
    // and the slant hold no position and stay unchanged.
    const int64_t delta = offset > 0 ? -offset : offset;
    for (int i = 2; i < 6; ++i) side[i].y += delta;
    side[0].y += delta;
  }
  return 0;
}
