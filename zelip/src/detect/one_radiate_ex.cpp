/*
 * Finds a page's slant, rectangle and corners in one of four modes, which InitProc picks from the
 * page and back blocks. InitProc copies the image headers, builds the mode's engine and fills its
 * option from defaults and the caller's optional block. Pixels then reach the engine band by band
 * through Band, or as a whole page through PageProc, which also fetches the results. Outside
 * carrier-sheet mode, ResultProc trims the corners by the margins set at initialisation and writes
 * just the fields the output flags ask for. Before InitProc no mode is set and later phases return
 * kInvalid.
 */
#include "zelip/src/detect/one_radiate_ex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zelip/src/core/logger.h"
#include "zelip/src/imgset/imgset.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kNoMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);

// The tests against these two sizes are strict: a block of 129 bytes still gets no slant bytes and
// one of 151 no flags, so shorter blocks keep the defaults.
constexpr uint32_t kOptionSlantBytes = 129;  // slant-from-bottom bytes read above this size
constexpr uint32_t kOptionFlagsSize = 151;   // option flags read above this size
constexpr uint32_t kOptionReverse = 0x1;
constexpr uint32_t kOptionThinShadow = 0x2;
constexpr uint32_t kOptionNoLengthCheck = 0x4;
constexpr uint32_t kPageBlackBackSize = 48;
constexpr uint32_t kBackCarrierSize = 208;

// One millimetre in pixels, truncated: 300 dpi gives 3000 / 254 = 11 and 200 dpi gives 7. A zero
// resolution, as a null image leaves it, gives 0.
int64_t Millimetre(int64_t dpi) { return dpi * 10 / 254; }

// The cast checks nothing itself. InitProc and ResultProc compare cbSize with the full size first,
// because a shorter record has no block pointers to read.
tagDETECTSLANTSIZEEX_ONERADIATE_EX& Full(tagDETECTSLANTSIZEEXBASIC* record) {
  return *reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record);
}

// Takes at most the caller's cbSize bytes, so a shorter record leaves the tail zero and a longer
// one cannot overrun the copy. Pointers inside still lead to the caller's memory. A null image
// yields an all-zero copy.
void CopyImage(const tagZELIMAGEINFO* image, tagZELIMAGEINFO& copy) {
  copy = tagZELIMAGEINFO{};
  if (image == nullptr) return;
  std::memcpy(&copy, image, std::min<uint64_t>(image->cbSize, sizeof copy));
  // The caller's size came along with the copied bytes; the copy has to state its own.
  copy.cbSize = sizeof copy;
}

CImg::tagIMGSET View(const tagZELIMAGEINFO* image) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(image, view);
  return view;
}

// Both sides must share one geometry; heights are equalised by the caller.
bool SameGeometry(const tagZELIMAGEINFO& a, const tagZELIMAGEINFO& b) {
  return a.lWidth == b.lWidth && a.lBps == b.lBps && a.lSpp == b.lSpp && a.dwRGBOrder == b.dwRGBOrder &&
         a.lSync == b.lSync;
}

// The engine's corner ring, trimmed when needed, into the fields leftTop,
// rightTop, leftBottom, rightBottom.
void WriteCorners(const Zel::tagPOINT (&ring)[4], const Zel::tagPOINT& slant, const int64_t (&box)[4],
                  const TrimMargins& margins, int64_t xres, int64_t yres, Zel::tagPOINT* fields) {
  // Trimming changes the points in place and the engine's ring is const, hence the working copy.
  Zel::tagPOINT points[4];
  for (int i = 0; i < 4; ++i) points[i] = ring[i];
  if (NeedTrimFourPoint(points, slant, box[0], box[1], box[2], box[3])) {
    TrimFourPoint(points, margins, slant, xres, yres);
  }
  Zel::tagPOINT named[4];
  AssignSheetCorners(points, slant, xres, yres, named);
  // Filled by index, so the four corner fields must lie next to each other in the record, in this
  // order.
  for (int i = 0; i < 4; ++i) fields[i] = named[i];
}

}  // namespace

// Allows one millimetre a side, doubled at the front's top and the back's bottom when shadow_top
// is 1, and at the opposite edges for other values. At 300 dpi that is 22 pixels against 11. The
// resolutions come from m_imgFront and m_imgBack, so both must be filled before the call.
void CDetectSlantAndSize_OneRadiateEx::DefaultMargins(uint32_t shadow_top) {
  const int64_t mx = Millimetre(m_imgFront.lXResolution), my = Millimetre(m_imgFront.lYResolution);
  const int64_t bx = Millimetre(m_imgBack.lXResolution), by = Millimetre(m_imgBack.lYResolution);
  m_lReviseFront = {my, mx, mx, my};
  m_lReviseBack = {by, bx, bx, by};
  if (shadow_top == 1) {
    m_lReviseFront.top = 2 * my;
    m_lReviseBack.bottom = 2 * by;
  } else {
    m_lReviseFront.bottom = 2 * my;
    m_lReviseBack.top = 2 * by;
  }
}

// Has to run after DefaultMargins, which would overwrite it. Entries come as top, left, right,
// bottom; a negative one keeps the default, while 0 is a real margin. With {-1, 0, 20, -1} at 300
// dpi, left becomes 0, right 20, and top and bottom stay.
void CDetectSlantAndSize_OneRadiateEx::TakeMargins(const tagONERADIATE_EX_OPTION& option, bool back) {
  auto take = [](const int64_t (&given)[4], TrimMargins& m) {
    int64_t* fields[4] = {&m.top, &m.left, &m.right, &m.bottom};
    for (int i = 0; i < 4; ++i) {
      if (given[i] >= 0) *fields[i] = given[i];
    }
  };
  take(option.lReviseFront, m_lReviseFront);
  if (back) take(option.lReviseBack, m_lReviseBack);
}

// Black backing wins over the carrier sheet, and both win over duplex, so a record asking for
// several gets the first of these. The image may be null; the front copy then holds zeros.
int CDetectSlantAndSize_OneRadiateEx::InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* basic) {
  if (basic == nullptr || basic->cbSize < ZELIP_DETECT_ONERADIATE_EX_SIZE) return kInvalid;
  const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record = Full(basic);
  if (record.pPageInfo == nullptr || record.pBackInfo == nullptr) return kInvalid;
  const tagONERADIATE_EX_PAGEINFO& page = *record.pPageInfo;
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  m_bDuplex = back.bDuplex != 0;
  // The object can be initialised again with blocks too short to carry these flags, so the last
  // run's values must not survive.
  m_bBlackBack = m_bCarrierSheet = false;
  CopyImage(image, m_imgFront);
  if (m_bDuplex && back.pBackImage != nullptr) {
    CopyImage(back.pBackImage, m_imgBack);
  } else {
    // Without a back image the back borrows the front's header, so its default margins still have
    // a resolution to work from and SameGeometry passes.
    m_imgBack = m_imgFront;
  }
  if (page.cbSize > kPageBlackBackSize) m_bBlackBack = page.bBlackBack != 0;
  if (back.cbSize > kBackCarrierSize) m_bCarrierSheet = back.bCarrierSheet != 0;

  if (m_bBlackBack) {
    m_mode = Mode::kBlackBack;
    // Passes null on when the caller gave no image, instead of the address of a zero-filled copy,
    // so the difference reaches the engine.
    return InitProc_BlackBack(image != nullptr ? &m_imgFront : nullptr, record);
  }
  if (m_bCarrierSheet) {
    m_mode = Mode::kCarrierSheet;
    // Compared only when a front image was given; a zeroed front copy would otherwise fail against
    // a real back image.
    if (image != nullptr && m_bDuplex && !SameGeometry(m_imgFront, m_imgBack)) return kInvalid;
    return InitProc_CarrierSheet(record);
  }
  if (m_bDuplex) {
    m_mode = Mode::kDuplex;
    if (image != nullptr && !SameGeometry(m_imgFront, m_imgBack)) return kInvalid;
    return InitProc_Duplex(record);
  }
  m_mode = Mode::kSimplex;
  return InitProc_Simplex(record);
}

int CDetectSlantAndSize_OneRadiateEx::InitProc_Simplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  const tagONERADIATE_EX_PAGEINFO& page = *record.pPageInfo;
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  const tagONERADIATE_EX_OPTION* given = record.pOption;
  // The old engine is freed before the new one is built, so the two never hold memory together. If
  // allocation fails the pointer stays null, and Band and ResultProc_Simplex then return kInvalid.
  m_pds.reset();
  m_pds.reset(new (std::nothrow) CDetectSize3());
  if (!m_pds) return kNoMemory;

  const bool shadow_top = back.dwShadowTop == 1;
  CDetectSize3::tagOPTION option{};
  option.size = sizeof option;
  option.check1 = page.ptSensor1;
  option.check2 = page.ptSensor2;
  // The two edge thresholds trade places with the shadow: 50 and 10 when it is on top, 10 and 50
  // otherwise.
  option.threshold0 = shadow_top ? 50 : 10;
  option.threshold1 = shadow_top ? 10 : 50;
  option.line_gap = option.longest_shadow = option.darkness = -1;
  option.flags = record.basic.dwOutputFlags & 0x10000u;
  option.shadow_top = shadow_top ? 1 : 0;
  DefaultMargins(back.dwShadowTop);

  if (given != nullptr) {
    // The fields up to the margins are read below without further size tests, so a block under 128
    // bytes is refused, not read in part.
    if (given->cbSize < 128) return kInvalid;
    // Zero counts as a given value here; only a negative one keeps the default.
    if (given->lEdgeTh[0] >= 0) option.threshold0 = static_cast<int32_t>(given->lEdgeTh[0]);
    if (given->lEdgeTh[1] >= 0) option.threshold1 = static_cast<int32_t>(given->lEdgeTh[1]);
    if (given->lEdgeDistance >= 0) option.line_gap = given->lEdgeDistance;
    TakeMargins(*given, false);
    if (given->cbSize > kOptionSlantBytes) option.slant_from_bottom = given->bSlantFromBottom[0];
    if (given->cbSize > kOptionFlagsSize && (given->dwOptionFlags & kOptionNoLengthCheck) != 0) {
      option.flags |= 0x40000u;
    }
  }
  return m_pds->Initialize(View(&m_imgFront), option);
}

int CDetectSlantAndSize_OneRadiateEx::InitProc_Duplex(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  const tagONERADIATE_EX_PAGEINFO& page = *record.pPageInfo;
  const tagONERADIATE_EX_BACKINFO& back = *record.pBackInfo;
  const tagONERADIATE_EX_OPTION* given = record.pOption;
  m_pdsd.reset();
  m_pdsd.reset(new (std::nothrow) CDetectSizeWithDuplex2());
  if (!m_pdsd) return kNoMemory;

  CDetectSizeWithDuplex2::tagOPTION option{};
  option.size = sizeof option;
  option.length_tolerance = back.lCheckLength[2];
  option.top_margin = back.lCheckLength[3];
  option.left_margin = back.lCheckLength[4];
  option.right_margin = back.lCheckLength[5];
  option.line_offset = page.lBackOffset;
  option.bottom_edge_th = option.top_edge_th = 40;
  option.bottom_bright_th = option.top_bright_th = 100;
  DefaultMargins(back.dwShadowTop);
  // Cleared first, since a block too short for the flags would otherwise keep the last run's
  // direction, and Band refuses first bands by it.
  m_bReverse = false;
  // ResultProc_Duplex uses these front resolutions for both sides. The back's own resolution
  // affects only its default margins, and SameGeometry does not compare resolutions.
  m_xres = m_imgFront.lXResolution;
  m_yres = m_imgFront.lYResolution;

  if (given != nullptr) {
    if (given->cbSize < 128) return kInvalid;
    // In both threshold pairs index 0 is the bottom and 1 the top; negative entries keep 40 for
    // the edge and 100 for the brightness.
    if (given->lShadowEdgeTh[0] >= 0) option.bottom_edge_th = given->lShadowEdgeTh[0];
    if (given->lShadowEdgeTh[1] >= 0) option.top_edge_th = given->lShadowEdgeTh[1];
    if (given->lShadowBrightTh[0] >= 0) option.bottom_bright_th = given->lShadowBrightTh[0];
    if (given->lShadowBrightTh[1] >= 0) option.top_bright_th = given->lShadowBrightTh[1];
    TakeMargins(*given, true);
    if (given->cbSize > kOptionSlantBytes) {
      option.slant_from_bottom_front = given->bSlantFromBottom[0];
      option.slant_from_bottom_back = given->bSlantFromBottom[1];
    }
    if (given->cbSize > kOptionFlagsSize) {
      m_bReverse = (given->dwOptionFlags & kOptionReverse) != 0;
      option.reverse = m_bReverse ? 1 : 0;
      if ((given->dwOptionFlags & kOptionThinShadow) != 0) option.flags |= 1;
      if ((given->dwOptionFlags & kOptionNoLengthCheck) != 0) option.flags |= 2;
    }
  }
  // The engine takes only the geometry from the views.
  const CImg::tagIMGSET front = View(&m_imgFront);
  return m_pdsd->Initialize(front, front, option, back.dwShadowTop == 1);
}

// Phase 1 is the first band, 2 a middle one and anything else the last. Black backing ignores the
// phase and gives each image to the same engine call. A mode whose engine was not built falls
// through to kInvalid.
int CDetectSlantAndSize_OneRadiateEx::Band(int phase, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* basic) {
  if (m_mode == Mode::kSimplex && m_pds) {
    const CImg::tagIMGSET view = View(image);
    if (phase == 1) return m_pds->first(view);
    if (phase == 2) return m_pds->mid(view);
    return m_pds->last(view);
  }
  if ((m_mode == Mode::kDuplex || m_mode == Mode::kCarrierSheet) && m_pdsd) {
    // The whole sheet must come in one band when it is read bottom-up.
    if (phase == 1 && m_bReverse) return kInvalid;
    // The back image is looked up again for each band, so the caller must point pBackImage at the
    // matching back band before every call.
    const tagONERADIATE_EX_BACKINFO* back = Full(basic).pBackInfo;
    if (back == nullptr) return kInvalid;
    // A null front image makes the back view null too, so both sides stop receiving pixels
    // together.
    const CImg::tagIMGSET front = View(image), rear = View(image != nullptr ? back->pBackImage : nullptr);
    if (phase == 1) return m_pdsd->first(front, rear);
    if (phase == 2) return m_pdsd->mid(front, rear);
    return m_pdsd->last(front, rear);
  }
  if (m_mode == Mode::kBlackBack && m_pdse) return m_pdse->Image(image);
  return kInvalid;
}

int CDetectSlantAndSize_OneRadiateEx::FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(1, image, record);
}

int CDetectSlantAndSize_OneRadiateEx::MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(2, image, record);
}

int CDetectSlantAndSize_OneRadiateEx::LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(3, image, record);
}

// Runs the remaining phases in one call: the whole page goes in as the first band, a null view
// closes it because no lines are left, and ResultProc follows. It calls the duplex engine
// directly, not through Band, so a sheet read bottom-up is accepted here. The first non-zero code
// ends the call before results are written.
int CDetectSlantAndSize_OneRadiateEx::PageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  if (m_mode == Mode::kSimplex && m_pds) {
    int code = m_pds->first(View(image));
    if (code != 0) return code;
    code = m_pds->last(View(nullptr));
    if (code != 0) return code;
    return ResultProc(image, record);
  }
  if (m_mode == Mode::kDuplex && m_pdsd) {
    const tagONERADIATE_EX_BACKINFO* back = Full(record).pBackInfo;
    if (back == nullptr) return kInvalid;
    int code = m_pdsd->first(View(image), View(back->pBackImage));
    if (code != 0) return code;
    code = m_pdsd->last(View(nullptr), View(nullptr));
    if (code != 0) return code;
    return ResultProc(image, record);
  }
  if (m_mode == Mode::kBlackBack && m_pdse) {
    const int code = m_pdse->Image(image);
    if (code != 0) return code;
    return ResultProc(image, record);
  }
  if (m_mode == Mode::kCarrierSheet) return PageProc_CarrierSheet(image, record);
  return kInvalid;
}

// The record is checked again because the caller may pass another one than at InitProc. Simplex
// mode needs pBackInfo as well, since its check lengths go to the engine.
int CDetectSlantAndSize_OneRadiateEx::ResultProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* basic) {
  if (basic == nullptr || basic->cbSize < ZELIP_DETECT_ONERADIATE_EX_SIZE) return kInvalid;
  tagDETECTSLANTSIZEEX_ONERADIATE_EX& record = Full(basic);
  if (record.pBackInfo == nullptr) return kInvalid;
  if (m_mode == Mode::kSimplex) return ResultProc_Simplex(record);
  if (m_mode == Mode::kDuplex) return ResultProc_Duplex(record);
  if (m_mode == Mode::kBlackBack) return ResultProc_BlackBack(record);
  if (m_mode == Mode::kCarrierSheet) return ResultProc_CarrierSheet(record);
  return kInvalid;
}

// Results are written even when the engine's code is not zero, and the code is returned
// afterwards, so callers must look at it before using them. Since info starts zeroed, members the
// engine leaves alone enter the calculation as 0.
int CDetectSlantAndSize_OneRadiateEx::ResultProc_Simplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  if (!m_pds) return kInvalid;
  const int64_t(&checks)[6] = record.pBackInfo->lCheckLength;
  CDetectSize3::tagDETECTSIZEINFO info{};
  info.size = sizeof info;
  CDetectSize3::tagOPTION option{};
  option.size = sizeof option;
  option.unused40 = checks[0];
  option.page_length = checks[1];
  option.length_tolerance = checks[3];
  option.top_margin = checks[2];
  option.left_margin = checks[4];
  option.right_margin = checks[5];
  const int code = m_pds->result(info, option);

  tagDETECTSLANTSIZEEXBASIC& out = record.basic;
  const Zel::tagPOINT slant = info.slant;
  const int64_t xres = m_imgFront.lXResolution, yres = m_imgFront.lYResolution;
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_RECT) != 0) {
    Zel::tagPOINT box[4];
    BoxRing(info.left, info.top, info.right, info.bottom, slant, box);
    TrimFourPoint(box, m_lReviseFront, slant);
    Zel::tagPOINT named[4];  // left-top, right-top, left-bottom, right-bottom
    AssignSheetCorners(box, slant, 1, 1, named);
    out.rectXY = named[0];
    // Far corner less near corner, after trimming: (11, 22) and (1011, 1522) give 1000 by 1500.
    out.rectSize = {named[3].x - named[0].x, named[3].y - named[0].y};
  }
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    WriteCorners(info.points, slant, {info.left, info.top, info.right, info.bottom}, m_lReviseFront, xres, yres,
                 &out.leftTop);
  }
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_SLANT) != 0) out.slantVector = slant;
  return code;
}

namespace {

// The engine's corners, rectangle and slant into one side's result fields
// (laid out as the head's +24..+135), trimmed resolution-aware.
void WriteSide(const CDetectSize3::tagDETECTSIZEINFO& info, uint32_t flags, const TrimMargins& margins,
               int64_t xres, int64_t yres, Zel::tagPOINT* fields) {
  // The fields are addressed by index: 0 the rectangle's origin, 1 its size, 2 to 5 the corners, 6
  // the slant. Seven points of 16 bytes fill the 112 bytes from +24 to +135, so a new field order
  // in the head or the back block would misplace results.
  const Zel::tagPOINT slant = info.slant;
  if ((flags & ZELIP_DETECT_OUT_RECT) != 0) {
    Zel::tagPOINT box[4];
    BoxRing(info.left, info.top, info.right, info.bottom, slant, box);
    TrimFourPoint(box, margins, slant, xres, yres);
    Zel::tagPOINT named[4];
    AssignSheetCorners(box, slant, 1, 1, named);
    fields[0] = named[0];
    fields[1] = {named[3].x - named[0].x, named[3].y - named[0].y};
  }
  if ((flags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    WriteCorners(info.points, slant, {info.left, info.top, info.right, info.bottom}, margins, xres, yres,
                 fields + 2);
  }
  if ((flags & ZELIP_DETECT_OUT_SLANT) != 0) fields[6] = slant;
}

}  // namespace

// Asks the engine once per side, changing only front_side in between. The head's output flags
// govern both sides; the back's results go into the back block.
int CDetectSlantAndSize_OneRadiateEx::ResultProc_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  if (!m_pdsd) return kInvalid;
  const int64_t(&checks)[6] = record.pBackInfo->lCheckLength;
  CDetectSizeWithDuplex2::tagOPTION option{};
  option.size = sizeof option;
  option.unused40 = checks[0];
  option.page_length = checks[1];
  option.length_tolerance = checks[3];
  option.top_margin = checks[2];
  option.left_margin = checks[4];
  option.right_margin = checks[5];
  const uint32_t flags = record.basic.dwOutputFlags;
  const int64_t xres = m_xres, yres = m_yres;
  for (uint8_t front : {1, 0}) {
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.size = sizeof info;
    option.front_side = front;
    // If the back fails, the front's fields have already been written. Codes of 0 and above are
    // not passed on; the caller then gets 0.
    if (m_pdsd->result(info, option) < 0) return kNoMemory;
    Zel::tagPOINT* fields = front ? &record.basic.rectXY : &record.pBackInfo->rectXY;
    WriteSide(info, flags, front ? m_lReviseFront : m_lReviseBack, xres, yres, fields);
  }
  return 0;
}

int CDetectSlantAndSize_OneRadiateEx::InitProc_BlackBack(const tagZELIMAGEINFO* image,
                                                         const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  const tagONERADIATE_EX_PAGEINFO& page = *record.pPageInfo;
  const tagONERADIATE_EX_OPTION* given = record.pOption;
  m_pdse.reset();
  m_pdse.reset(new (std::nothrow) CDetectSlantAndSize_SideEdge());
  if (!m_pdse) return kNoMemory;
  // This engine measures one side, so duplex is switched off whatever the back block says.
  m_bDuplex = false;
  m_bBlackBack = true;

  CDetectSlantAndSize_SideEdge::tagOPTION& option = m_side_option;
  option = CDetectSlantAndSize_SideEdge::tagOPTION{};
  option.size = 136;
  // Copied as bytes, since a place inside this array need not be aligned for a point.
  std::memcpy(option.unused4 + 4, &page.ptSensor1, sizeof page.ptSensor1);
  std::memcpy(option.unused4 + 20, &page.ptSensor2, sizeof page.ptSensor2);
  option.threshold = 50;
  option.worm_size = 2000;
  // The caller's side margins are pixels; the engine reads this field as
  // micrometres. Passed on unchanged (the default 0 is the same in both).
  if (given != nullptr && given->cbSize >= 128 && (given->lReviseFront[1] > 0 || given->lReviseFront[2] > 0)) {
    // The mean of left and right with the half dropped: 10 and 15 give 12. The condition tests the
    // block's size itself because the refusal of short blocks comes later.
    option.side_margin = (given->lReviseFront[1] + given->lReviseFront[2]) / 2;
  }
  const int64_t mx = Millimetre(m_imgFront.lXResolution), my = Millimetre(m_imgFront.lYResolution);
  // Unlike DefaultMargins, no edge is doubled here.
  m_lReviseFront = {my, mx, mx, my};

  if (given != nullptr) {
    if (given->cbSize < 128) return kInvalid;
    if (given->lEdgeTh[0] >= 0) option.threshold = static_cast<int32_t>(given->lEdgeTh[0]);
    // A given 0 passes the test above but ends as 50 here, unlike simplex mode, where 0 stands.
    if (option.threshold <= 0) option.threshold = 50;
    TakeMargins(*given, false);
    // Compared as signed, so 0xFFFFFFFF reads as -1 and keeps 2000, while 0 is taken.
    if (given->cbSize >= 140 && static_cast<int32_t>(given->dwWormSize) >= 0) option.worm_size = given->dwWormSize;
  }
  // The option is a member because ResultProc_BlackBack hands the same one to Calc later.
  return m_pdse->Initialize(image, &option);
}

// As in simplex mode, the outputs are written whatever Calc returns, starting from zeroed values,
// and its code is returned last.
int CDetectSlantAndSize_OneRadiateEx::ResultProc_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
  if (!m_pdse) return kInvalid;
  const int code = m_pdse->Calc(&m_side_option);
  Zel::tagRECT box{};  // left, bottom, right, top
  Zel::tagPOINT slant{}, points[4]{};
  m_pdse->GetResult(&box, &slant, points);
  // The engine keeps the bottom in the member called top and the top in bottom, so they are
  // swapped here. A box of {100, 1600, 900, 200} gives the origin (100, 200) and the size 800 by
  // 1400.
  const int64_t left = box.left, bottom = box.top, right = box.right, top = box.bottom;
  tagDETECTSLANTSIZEEXBASIC& out = record.basic;
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_RECT) != 0) {
    // The rectangle goes out as measured; in this mode the margins apply to the corners alone.
    out.rectXY = {left, top};
    out.rectSize = {right - left, bottom - top};
  }
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    WriteCorners(points, slant, {left, top, right, bottom}, m_lReviseFront, m_imgFront.lXResolution,
                 m_imgFront.lYResolution, &out.leftTop);
  }
  if ((out.dwOutputFlags & ZELIP_DETECT_OUT_SLANT) != 0) out.slantVector = slant;
  return code;
}

namespace {

// The seven result points of one side, each field on lines of its own;
// `side` follows the field name ("" or "(Back)").
void DumpSide(const char* side, const Zel::tagPOINT& leftTop, const Zel::tagPOINT& leftBottom,
              const Zel::tagPOINT& rightTop, const Zel::tagPOINT& rightBottom, const Zel::tagPOINT& rectXY,
              const Zel::tagPOINT& rectSize, const Zel::tagPOINT& slantVector) {
  // Holds a reference, not a copy, so the table may be used only while the arguments live, which
  // is within this call.
  struct Field {
    const char* name;
    const char* x;
    const char* y;
    const Zel::tagPOINT& value;
  };
  const Field fields[] = {{"leftTop", "x", "y", leftTop},         {"leftBottom", "x", "y", leftBottom},
                          {"rightTop", "x", "y", rightTop},       {"rightBottom", "x", "y", rightBottom},
                          {"rectXY", "cx", "cy", rectXY},         {"rectSize", "cx", "cy", rectSize},
                          {"slantVector", "x", "y", slantVector}};
  for (const Field& f : fields) {
    // Narrowed to int to match %d; a larger coordinate is cut in the log only, not in the record.
    Zel::ZelLogger::writeLog("%s%s.%s=%d", f.name, side, f.x, static_cast<int>(f.value.x));
    Zel::ZelLogger::writeLog("%s%s.%s=%d", f.name, side, f.y, static_cast<int>(f.value.y));
  }
}

}  // namespace

// Only reads the record, so it belongs after ResultProc. The head is logged for any size, the back
// only when the record is full-size and its back block is marked duplex.
void CDetectSlantAndSize_OneRadiateEx::DumpResult(const tagDETECTSLANTSIZEEX_ONERADIATE_EX* record) {
  if (record == nullptr) return;
  const tagDETECTSLANTSIZEEXBASIC& r = record->basic;
  Zel::ZelLogger::writeLog("[Result]");
  DumpSide("", r.leftTop, r.leftBottom, r.rightTop, r.rightBottom, r.rectXY, r.rectSize, r.slantVector);
  if (r.cbSize < ZELIP_DETECT_ONERADIATE_EX_SIZE) return;  // no block pointers
  const tagONERADIATE_EX_BACKINFO* back = record->pBackInfo;
  if (back == nullptr || back->bDuplex == 0) return;
  DumpSide("(Back)", back->leftTop, back->leftBottom, back->rightTop, back->rightBottom, back->rectXY,
           back->rectSize, back->slantVector);
}
