// The older slant and size exports: the banded DetectSlantAndSize and
// DetectSlantAndSize2 over the first-generation single-side engine, and the
// whole-page paper-line method DetectSlantAndSize3. None of them sets the
// last result code.
#include <cstring>
#include <memory>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/detect/paper_lines.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kNotAvailable = static_cast<int>(ZELIP_E_NOT_AVAILABLE);
constexpr int kOutOfMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
// DetectSlantAndSize3 answers the codes as their unsigned 32-bit values.
constexpr long kPaperNotAvailable = static_cast<long>(ZELIP_E_NOT_AVAILABLE);
constexpr long kPaperOutOfMemory = static_cast<long>(ZELIP_E_OUT_OF_MEMORY);

using Option = CDetectSize::tagOPTION;
using Info = CDetectSize::tagDETECTSIZEINFO;

// The record fields that reach the engine's result options (offsets 40 to 87).
template <typename Record>
void ResultOptions(const Record& rec, Option& option);

// The two record types hold the same values under partly different reserved names, so each has its
// own mapping; BandedDetect picks it by the record type.
template <>
void ResultOptions(const SLANTSIZEINFO& rec, Option& option) {
  option.unused40 = rec.lReserved168;
  option.page_length = rec.lPageLength;
  option.top_margin = rec.lTopMargin;
  option.unused56 = rec.lReserved192;
  option.left_margin = rec.lLeftMargin;
  option.right_margin = rec.lRightMargin;
}

template <>
void ResultOptions(const tagSLANTSIZEINFO2& rec, Option& option) {
  option.unused40 = rec.lReserved168;
  option.page_length = rec.lPageLength;
  option.unused56 = rec.lReserved184;
  option.top_margin = rec.lTopMargin;
  option.left_margin = rec.lLeftMargin;
  option.right_margin = rec.lRightMargin;
}

// Everything but the size starts at zero, which for the page length means not given.
Option EmptyOption() {
  Option option{};
  option.size = sizeof(Option);
  return option;
}

// The engine options of operation 0.
Option CreateOptions(const SLANTSIZEINFO& rec) {
  // This record brings only the check points at creation. The -1 values select the engine's
  // defaults, and the margins stay zero until the result operation reads them.
  Option option = EmptyOption();
  option.check1 = rec.ptCheck1;
  option.check2 = rec.ptCheck2;
  option.threshold0 = option.threshold1 = -1;
  option.corner_margin = option.line_gap = -1;
  return option;
}

// This record also carries the tuning values, so a caller who wants a default has to pass the
// value that selects it, such as a negative threshold.
Option CreateOptions(const tagSLANTSIZEINFO2& rec) {
  Option option = EmptyOption();
  option.check1 = rec.ptCheck1;
  option.check2 = rec.ptCheck2;
  ResultOptions(rec, option);
  option.threshold0 = static_cast<int32_t>(rec.lThreshold0);
  option.threshold1 = static_cast<int32_t>(rec.lThreshold1);
  option.corner_margin = rec.lCornerMargin;
  option.line_gap = rec.lLineGap;
  if (rec.lUniformBands != 0) option.flags[2] |= 1;
  return option;
}

// The corners' order in the record: P3, P2, P0, P1 unless the slant runs
// down the page more than along it (DetectSlantAndSize in physical
// proportion, DetectSlantAndSize2 in pixels).
void WriteCorners(const Info& info, const CDetectSize& engine, bool physical, Zel::tagPOINT (&out)[4]) {
  // With both resolutions at 1 the comparison of the slant's two parts is a plain pixel
  // comparison.
  const int64_t xres = physical ? engine.page().xdpi : 1;
  const int64_t yres = physical ? engine.page().ydpi : 1;
  AssignSheetCorners(info.points, info.slant, xres, yres, out);
}

// The engine lives in rec->pHandle between calls, so the caller must pass the same record, or at
// least the same handle, from creation to release. The size check comes before any other field is
// read, as it tells the two record layouts apart.
template <typename Record>
int BandedDetect(tagZELIMAGEINFO* image, Record* rec, bool physical_order) {
  if (rec == nullptr || rec->cbSize != sizeof(Record) || rec->dwOperation > ZELIP_SLANTSIZE_OP_RESULT) {
    return kNotAvailable;
  }
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(image, view);
  auto* engine = static_cast<CDetectSize*>(rec->pHandle);
  switch (rec->dwOperation) {
    case ZELIP_SLANTSIZE_OP_CREATE: {
      // A held engine is the caller's to release first.
      engine = new (std::nothrow) CDetectSize();
      if (engine == nullptr) return kOutOfMemory;
      // The handle is stored before Initialize runs, so when that fails the caller still holds an
      // engine and has to release it.
      rec->pHandle = engine;
      return engine->Initialize(view, CreateOptions(*rec));
    }
    case ZELIP_SLANTSIZE_OP_FIRST:
      return engine == nullptr ? kNotAvailable : engine->first(view);
    case ZELIP_SLANTSIZE_OP_MID:
      return engine == nullptr ? kNotAvailable : engine->mid(view);
    case ZELIP_SLANTSIZE_OP_LAST:
      return engine == nullptr ? kNotAvailable : engine->last(view);
    case ZELIP_SLANTSIZE_OP_RELEASE:
      // Deleting null does nothing, so a release without an engine also answers 0. Clearing the
      // handle makes later band and result calls answer not available instead of using freed
      // memory.
      delete engine;
      rec->pHandle = nullptr;
      return 0;
    default: {
      if (engine == nullptr) return kNotAvailable;
      Info info{};
      info.size = sizeof(Info);
      // Only the fields at offsets 40 to 87 are filled from the record here; thresholds, corner
      // margin and line gap had their turn at creation.
      Option option = EmptyOption();
      ResultOptions(*rec, option);
      const int code = engine->result(info, option);
      // A failed result leaves the rectangle, slant and corners of the record untouched.
      if (code != 0) return code;
      rec->lLeft = info.left;
      rec->lTop = info.top;
      rec->lRight = info.right;
      rec->lBottom = info.bottom;
      rec->ptSlant = info.slant;
      WriteCorners(info, *engine, physical_order, rec->ptCorner);
      return 0;
    }
  }
}

// The whole page is handled in one call, without operation code or handle, and ptCorner is the
// only field of the record passed on for output.
long PaperLineCorners(tagZELIMAGEINFO* image, tagSLANTSIZEINFO2* rec) {
  if (rec == nullptr || rec->cbSize != sizeof(tagSLANTSIZEINFO2)) return kPaperNotAvailable;
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(image, view);
  std::unique_ptr<CImg> page(CImg::Set(view));
  if (page == nullptr) return kPaperOutOfMemory;
  std::unique_ptr<CImg> gray(page->gray());
  if (gray == nullptr) return kPaperOutOfMemory;
  tagSTRAIGHT lines[4];
  // The order top, bottom, left, right must match the arguments of CalcSlantFrom4Straight below.
  const PaperEdge edges[4] = {PaperEdge::kTop, PaperEdge::kBottom, PaperEdge::kLeft, PaperEdge::kRight};
  for (int i = 0; i < 4; ++i) {
    long code = 0;
    // Each edge gets up to ten tries with offsets 0 to 9, and the first line found is taken. If
    // all ten fail, the code of the last try is returned and the remaining edges are not searched.
    for (int64_t offset = 0; offset < 10; ++offset) {
      code = GetPaperLine(*gray, edges[i], offset, lines[i]);
      if (code == 0) break;
    }
    if (code != 0) return code;
  }
  return CalcSlantFrom4Straight(lines[0], lines[1], lines[2], lines[3], rec->ptCorner);
}

}  // namespace

ZELIP_EXPORT int DetectSlantAndSize(tagZELIMAGEINFO* image, LPSLANTSIZEINFO rec) {
  return GuardExport([&]() -> int { return BandedDetect(image, rec, true); },
                     [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT int DetectSlantAndSize2(tagZELIMAGEINFO* image, tagSLANTSIZEINFO2* rec) {
  return GuardExport([&]() -> int { return BandedDetect(image, rec, false); },
                     [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT long DetectSlantAndSize3(tagZELIMAGEINFO* image, tagSLANTSIZEINFO2* rec) {
  // Going through uint32_t keeps the code positive where long has 64 bits: 0x800C000E comes out as
  // 2148270094, while the int exports above return it as a negative number.
  return GuardExport([&]() -> long { return PaperLineCorners(image, rec); },
                     [](int64_t code) -> long { return static_cast<uint32_t>(code); });
}
