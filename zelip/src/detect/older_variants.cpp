/*
 * Runs the older detection variants through the phases init, first, mid, last and result. The
 * one-sided variant copies the options of its record into a SLANTSIZEINFO and drives
 * DetectSlantAndSize with it, whose handle keeps the engine between phases. The duplex variant
 * chooses at init, from the record's size and duplex flag, between an engine fed with both sides
 * and the one-sided variant. Init has to come first: without it the later phases answer an invalid
 * argument. The options for margins and page length are read again at the result phase.
 */
#include "zelip/src/detect/older_variants.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/imgset/imgset.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kOutOfMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);

// Offsets +144..+223 of a variant-8 record are the older record's +136..+215.
constexpr size_t kLegacyBlock = sizeof(SLANTSIZEINFO) - offsetof(SLANTSIZEINFO, ptCheck1);
// TakeOptions copies this block as raw bytes, so both records must keep the same field order from
// ptCheck1 on. The two checks catch a change of size, but not two fields of equal size that swap
// places.
static_assert(kLegacyBlock == 80, "the older record's option block is 80 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, ptCheck1) + kLegacyBlock == ZELIP_DETECT_ONERADIATE_SIZE,
              "the block ends the variant-8 record");

// The cast itself checks nothing; the caller must have compared cbSize with the larger record
// before touching fields beyond the basic part.
tagDETECTSLANTSIZEEX_ONERADIATE& OneRadiate(tagDETECTSLANTSIZEEXBASIC* record) {
  return *reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE*>(record);
}

tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX& Duplex(tagDETECTSLANTSIZEEXBASIC* record) {
  return *reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX*>(record);
}

CImg::tagIMGSET View(const tagZELIMAGEINFO* image) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(image, view);
  return view;
}

// The duplex engine's answers: its refusals (bands of unequal geometry, a
// bad view) stay 0x800C000A, any other failure becomes 0x800C000E.
int DuplexAnswer(int code) {
  if (code == kInvalid) return kInvalid;
  // Positive codes count as success and are answered as 0.
  return code < 0 ? kOutOfMemory : 0;
}

// The result groups of one side as the record lays them out: rectangle,
// size, four corners, slant.
struct SideResults {
  // The pointers lead straight into the caller's record, so writing through them fills it in
  // place. corners is indexed from 0 to 3, which needs the four corner fields to follow each other
  // in the record.
  Zel::tagPOINT* rectXY;
  Zel::tagPOINT* rectSize;
  Zel::tagPOINT* corners;  // left-top, right-top, left-bottom, right-bottom
  Zel::tagPOINT* slant;
};

void WriteDuplexSide(const CDetectSizeWithDuplex::tagDETECTSIZEINFO& info, const CImg::tagIMGSET& view,
                     uint32_t flags, const SideResults& out) {
  if ((flags & ZELIP_DETECT_OUT_RECT) != 0) {
    *out.rectXY = {info.left, info.top};
    *out.rectSize = {info.right - info.left, info.bottom - info.top};
  }
  if ((flags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    const Zel::tagPOINT* p = info.points;
    // The initialisation refuses a y resolution above the x resolution.
    const int64_t d = info.slant.x * view.ydpi / view.xdpi;
    // The slant's x part is brought to the y resolution before the comparison. At 600 by 300 dpi a
    // slant of (300, 200) gives d = 150, which is below 200: the sheet is steep although x is
    // larger in pixels, and P0 becomes the left-top corner.
    const bool steep = d < info.slant.y;
    out.corners[0] = steep ? p[0] : p[3];
    out.corners[1] = steep ? p[3] : p[2];
    out.corners[2] = steep ? p[1] : p[0];
    out.corners[3] = steep ? p[2] : p[1];
  }
  if ((flags & ZELIP_DETECT_OUT_SLANT) != 0) *out.slant = info.slant;
}

}  // namespace

// --- variant 8 and its adapter ---------------------------------------------

CDetectSlantAndSizeBackShadow::~CDetectSlantAndSizeBackShadow() {
  // Covers runs that stop before the result phase or whose result fails, since only a successful
  // ResultProc releases the engine by itself.
  if (m_info.pHandle != nullptr) Operation(ZELIP_SLANTSIZE_OP_RELEASE, nullptr);
}

// m_info carries the handle, the options and the results from call to call; only the operation
// code changes here. InitProc must have set cbSize before, or the export refuses the record.
int CDetectSlantAndSizeBackShadow::Operation(uint32_t operation, tagZELIMAGEINFO* image) {
  m_info.dwOperation = operation;
  return DetectSlantAndSize(image, &m_info);
}

void CDetectSlantAndSizeBackShadow::TakeOptions(const tagDETECTSLANTSIZEEXBASIC* record) {
  std::memcpy(&m_info.ptCheck1, &reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE*>(record)->ptCheck1,
              kLegacyBlock);
}

int CDetectSlantAndSizeBackShadow::InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  // The old engine has to go before m_info is cleared, because clearing wipes the only handle to
  // it and the engine would leak.
  if (m_info.pHandle != nullptr) Operation(ZELIP_SLANTSIZE_OP_RELEASE, nullptr);
  m_info = SLANTSIZEINFO{};
  m_info.cbSize = sizeof m_info;
  TakeOptions(record);
  // If creation fails after the engine was allocated, its handle stays in m_info, and the next
  // InitProc or the destructor releases it.
  return Operation(ZELIP_SLANTSIZE_OP_CREATE, image);
}

int CDetectSlantAndSizeBackShadow::FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
  return Operation(ZELIP_SLANTSIZE_OP_FIRST, image);
}

int CDetectSlantAndSizeBackShadow::MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
  return Operation(ZELIP_SLANTSIZE_OP_MID, image);
}

int CDetectSlantAndSizeBackShadow::LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
  return Operation(ZELIP_SLANTSIZE_OP_LAST, image);
}

int CDetectSlantAndSizeBackShadow::ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  // The options are taken once more, so margins and page length that the caller fills in only
  // after feeding the bands still count.
  TakeOptions(record);
  int code = Operation(ZELIP_SLANTSIZE_OP_RESULT, image);
  if (code != 0) return code;
  // The results already lie in m_info, so the engine can go before they are copied out. A second
  // ResultProc without a new init then finds no handle and answers not available.
  code = Operation(ZELIP_SLANTSIZE_OP_RELEASE, nullptr);
  if (code != 0) return code;
  const uint32_t flags = record->dwOutputFlags;
  // Groups whose flag is not set keep what the caller had in the record. The size is the plain
  // difference: left 10 and right 110 give a width of 100.
  if ((flags & ZELIP_DETECT_OUT_RECT) != 0) {
    record->rectXY = {m_info.lLeft, m_info.lTop};
    record->rectSize = {m_info.lRight - m_info.lLeft, m_info.lBottom - m_info.lTop};
  }
  if ((flags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    record->leftTop = m_info.ptCorner[0];
    record->rightTop = m_info.ptCorner[1];
    record->leftBottom = m_info.ptCorner[2];
    record->rightBottom = m_info.ptCorner[3];
  }
  if ((flags & ZELIP_DETECT_OUT_SLANT) != 0) record->slantVector = m_info.ptSlant;
  return 0;
}

int CDetectSlantAndSize_OneRadiate::InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  // Init wants the exact size, while ResultProc below accepts a larger record. The wrapper for
  // one-sided records meets this by setting the size on its own copy.
  if (record == nullptr || record->cbSize != ZELIP_DETECT_ONERADIATE_SIZE) return kInvalid;
  const uint32_t sub_type = OneRadiate(record).dwSubType;
  if (sub_type != 0 && sub_type != 1) return kUnsupported;  // both select the same adapter
  // Dropping the old adapter first frees its engine before the new one is allocated, and if the
  // allocation throws, no stale adapter is left to take bands.
  m_adapter.reset();
  m_adapter.reset(new CDetectSlantAndSizeBackShadow());
  return m_adapter->InitProc(image, record);
}

int CDetectSlantAndSize_OneRadiate::FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return m_adapter ? m_adapter->FirstProc(image, record) : kInvalid;
}

int CDetectSlantAndSize_OneRadiate::MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return m_adapter ? m_adapter->MidProc(image, record) : kInvalid;
}

int CDetectSlantAndSize_OneRadiate::LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return m_adapter ? m_adapter->LastProc(image, record) : kInvalid;
}

int CDetectSlantAndSize_OneRadiate::ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  if (!m_adapter) return kInvalid;
  if (record->cbSize < ZELIP_DETECT_ONERADIATE_SIZE) return kInvalid;  // the options are read again
  return m_adapter->ResultProc(image, record);
}

// --- variant 11 --------------------------------------------------------------

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::InitProc(tagZELIMAGEINFO* image,
                                                              tagDETECTSLANTSIZEEXBASIC* record) {
  // The record is read as the duplex layout without a check here; the outer InitProc has compared
  // its size before it creates this object.
  const tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX& in = Duplex(record);
  const CImg::tagIMGSET front = View(image);
  // The corner order divides by the x resolution and needs y not above it.
  if (front.xdpi < 1 || front.ydpi < 1 || front.ydpi > front.xdpi) return kInvalid;
  m_engine.reset();
  m_engine.reset(new CDetectSizeWithDuplex());
  // Starting from an empty option keeps values of an earlier page out. Margins and page length
  // stay zero here and are filled in by ResultProc on its own copy.
  m_option = CDetectSizeWithDuplex::tagOPTION{};
  m_option.size = sizeof m_option;
  m_option.check1 = in.ptCheck1;
  m_option.check2 = in.ptCheck2;
  m_option.unused88[0] = m_option.unused88[1] = -1;  // the edge thresholds: defaults
  m_option.corner_margin = -1;
  m_option.trim_length = -1;
  m_option.line_offset = in.lBackOffset;
  m_option.top_edge_th = m_option.bottom_edge_th = 40;
  m_option.top_bright_th = m_option.bottom_bright_th = 100;
  // The engine takes its geometry from the front for both sides.
  return DuplexAnswer(m_engine->Initialize(front, front, m_option, in.dwShadowTop == 1));
}

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::Band(uint32_t phase, tagZELIMAGEINFO* image,
                                                          tagDETECTSLANTSIZEEXBASIC* record) {
  if (!m_engine) return kInvalid;
  const CImg::tagIMGSET front = View(image);
  // Without a front image the back counts as missing too, and the record is not read for it.
  const CImg::tagIMGSET back = View(image != nullptr ? Duplex(record).pBackImage : nullptr);
  int code = 0;
  if (phase == ZELIP_DETECT_PHASE_FIRST) code = m_engine->first(front, back);
  if (phase == ZELIP_DETECT_PHASE_MID) code = m_engine->mid(front, back);
  if (phase == ZELIP_DETECT_PHASE_LAST) code = m_engine->last(front, back);
  return DuplexAnswer(code);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::FirstProc(tagZELIMAGEINFO* image,
                                                               tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(ZELIP_DETECT_PHASE_FIRST, image, record);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::MidProc(tagZELIMAGEINFO* image,
                                                             tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(ZELIP_DETECT_PHASE_MID, image, record);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::LastProc(tagZELIMAGEINFO* image,
                                                              tagDETECTSLANTSIZEEXBASIC* record) {
  return Band(ZELIP_DETECT_PHASE_LAST, image, record);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex_Main::ResultProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) {
  if (!m_engine) return kInvalid;
  tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX& io = Duplex(record);
  // Working on a copy keeps the margins and the side of this call out of m_option, so a repeated
  // result call starts from the options set at init.
  CDetectSizeWithDuplex::tagOPTION option = m_option;
  option.unused40 = io.lResult40[0];
  option.page_length = io.lResult40[1];
  option.unused56 = io.lResult56;
  option.top_margin = io.lTopMargin;
  option.left_margin = io.lLeftMargin;
  option.right_margin = io.lRightMargin;
  const uint32_t flags = io.basic.dwOutputFlags;
  // Both sides come from the same engine, told apart by front_side. The front is written before
  // the back is computed, so if the back fails the record already holds the front's results.
  for (bool front : {true, false}) {
    option.front_side = front ? 1 : 0;
    CDetectSizeWithDuplex::tagDETECTSIZEINFO info{};
    info.size = sizeof info;
    if (m_engine->result(info, option) < 0) return kOutOfMemory;
    // The address of leftTop stands for all four corners, which WriteDuplexSide then reaches by
    // index.
    const SideResults out = front ? SideResults{&io.basic.rectXY, &io.basic.rectSize, &io.basic.leftTop,
                                                &io.basic.slantVector}
                                  : SideResults{&io.rectXY, &io.rectSize, &io.leftTop, &io.slantVector};
    WriteDuplexSide(info, m_engine->side_view(front), flags, out);
  }
  return 0;
}

int CDetectSlantAndSize_OneRadiate_With_Duplex::InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  if (record == nullptr) return kInvalid;
  // The flag is read only when the record is long enough to contain it, so shorter records count
  // as one-sided. A record that sets the flag but ends before the full duplex layout is refused
  // rather than treated as one side.
  const bool duplex = record->cbSize >= ZELIP_DETECT_DUPLEX_FLAG_END && Duplex(record).bDuplex != 0;
  if (duplex && record->cbSize < ZELIP_DETECT_ONERADIATE_DUPLEX_SIZE) return kInvalid;
  m_nested.reset();
  if (duplex) {
    m_nested.reset(new CDetectSlantAndSize_OneRadiate_With_Duplex_Main());
  } else {
    m_nested.reset(new CDetectSlantAndSize_OneRadiate());
  }
  // Forward branches on this flag, so it must be set before the init call is passed on.
  m_single_side = !duplex;
  return Forward(&CDetectSlantAndSizeBase::InitProc, image, record);
}

// One side runs on a zeroed 224-byte copy of the record (the caller's first
// min(size, 224) bytes, size 224); its results are copied back.
int CDetectSlantAndSize_OneRadiate_With_Duplex::Forward(Operation operation, tagZELIMAGEINFO* image,
                                                        tagDETECTSLANTSIZEEXBASIC* record) {
  if (!m_nested) return kInvalid;
  // The duplex object works directly on the caller's record, so the size is checked again on each
  // call, in case a later phase brings a shorter record than init did.
  if (!m_single_side) {
    if (record->cbSize < ZELIP_DETECT_ONERADIATE_DUPLEX_SIZE) return kInvalid;
    return (m_nested.get()->*operation)(image, record);
  }
  // Options beyond the end of a short record read as zero, for instance margins of 0 and no page
  // length. Setting the size to 224 afterwards lets the copy pass the exact size check of the
  // one-sided init.
  tagDETECTSLANTSIZEEX_ONERADIATE copy{};
  std::memcpy(&copy, record, std::min<size_t>(record->cbSize, sizeof copy));
  copy.basic.cbSize = sizeof copy;
  const int code = (m_nested.get()->*operation)(image, &copy.basic);
  // The copy back happens whatever the code is. Fields the call did not write still hold the
  // caller's bytes from the copy, so they return unchanged as long as the record covers them.
  record->rectXY = copy.basic.rectXY;
  record->rectSize = copy.basic.rectSize;
  record->leftTop = copy.basic.leftTop;
  record->rightTop = copy.basic.rightTop;
  record->leftBottom = copy.basic.leftBottom;
  record->rightBottom = copy.basic.rightBottom;
  record->slantVector = copy.basic.slantVector;
  return code;
}

int CDetectSlantAndSize_OneRadiate_With_Duplex::FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Forward(&CDetectSlantAndSizeBase::FirstProc, image, record);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex::MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Forward(&CDetectSlantAndSizeBase::MidProc, image, record);
}

int CDetectSlantAndSize_OneRadiate_With_Duplex::LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Forward(&CDetectSlantAndSizeBase::LastProc, image, record);
}

// With both sides the engine outlives this call and the result can be asked for again; with one
// side the engine is released on success and a new init is needed.
int CDetectSlantAndSize_OneRadiate_With_Duplex::ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return Forward(&CDetectSlantAndSizeBase::ResultProc, image, record);
}
