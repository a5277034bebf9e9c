// Detection variant 13 through DetectSlantAndSizeEx with the records the
// driver core builds, and the corner trim it applies to the engine's answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/skewed_page.h"
#include "zelip/src/detect/one_radiate_ex.h"
#include "zelip/src/detect/side_edge.h"
#include "zelip/src/detect/trim_four_point.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Drives the detector through its record interface and checks the answers against synthetic sheets
// whose true corners are known. A test draws a sheet, lets CoreCall fill the linked records, then
// runs either the single page phase or init, bands and result in that order; the handle made on
// the way lives in the record until it is released. One-side, two-side and black-backing calls
// share this path and differ in the fields set before the first phase. The last tests skip the
// records and call the side-edge engine and the corner trim directly with hand-computed numbers.
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// The four records of the core's one-side call on `image`.
struct CoreCall {
  tagONERADIATE_EX_PAGEINFO page{};
  tagONERADIATE_EX_BACKINFO back{};
  tagONERADIATE_EX_OPTION option{};
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record{};

  // The records start zeroed by their member initialisers, so just the fields that differ from
  // zero are set here. `revise` goes into all the front margins: 0 asks for no trim, a positive
  // value is a margin in pixels, and -1 selects the built-in default.
  CoreCall(const tagZELIMAGEINFO& image, uint32_t shadow_top, int64_t revise = 0) {
    page.cbSize = sizeof page;
    page.ptSensor1 = page.ptSensor2 = {-1, -1};
    // Integer arithmetic rounds down: at 300 lines an inch, 300 * 10000 / 25400 gives 118 lines
    // for a centimetre.
    const int64_t cm = image.lYResolution * 10000 / 25400;
    back.cbSize = sizeof back;
    back.dwShadowTop = shadow_top;
    back.lCheckLength[1] = image.lHeight - 2 * cm;
    back.lCheckLength[2] = back.lCheckLength[3] = cm;
    option.cbSize = sizeof option;
    option.lEdgeDistance = -1;
    option.lEdgeTh[0] = option.lEdgeTh[1] = -1;
    option.lShadowEdgeTh[0] = option.lShadowEdgeTh[1] = -1;
    option.lShadowBrightTh[0] = option.lShadowBrightTh[1] = -1;
    for (auto& m : option.lReviseFront) m = revise;
    option.dwWormSize = 0xFFFFFFFFu;
    option.lCSEdgeTh[0] = option.lCSEdgeTh[1] = option.lCSBrightTh[0] = option.lCSBrightTh[1] = -1;
    record.basic.cbSize = sizeof record;
    record.basic.dwVariant = 13;
    // 31 includes bits 1, 2 and 4, which select the rectangle, the corners and the slant, so a
    // plain call gets all seven result points.
    record.basic.dwOutputFlags = 31;
    // The record points at its sibling members, so a CoreCall must stay where it was built; a copy
    // would still point into the first object.
    record.pPageInfo = &page;
    record.pBackInfo = &back;
    record.pOption = &option;
  }
  // Releasing here frees the detector even when an ASSERT leaves a test early. It also runs after
  // an explicit release phase, when the handle is already null.
  ~CoreCall() { ReleaseSlantSizeExHandle(&record.basic); }

  // The same record goes into each phase, because pHandle inside it carries the detector's state
  // from one call to the next.
  int Phase(uint32_t phase, tagZELIMAGEINFO* image) {
    record.basic.dwPhase = phase;
    return DetectSlantAndSizeEx(image, &record.basic);
  }
};

// The slant may run along the top edge or down the side edge, and x >= y tells which. Both forms
// give one angle: (100, 2) is atan2(2, 100), about 1.15 degrees, and (-2, 100), the same sheet's
// side edge, is atan2(2, 100) again.
double SlantDegrees(const Zel::tagPOINT& s) {
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

// Drawn corners are measured in edge coordinates, where pixel 0 covers 0 to 1, while the detector
// answers in pixel indexes; taking off 0.5 puts both on pixel centres.
double Distance(const Zel::tagPOINT& p, const double* truth) {
  return std::hypot(static_cast<double>(p.x) - (truth[0] - 0.5), static_cast<double>(p.y) - (truth[1] - 0.5));
}

bool SamePoints(const Zel::tagPOINT (&a)[4], const Zel::tagPOINT (&b)[4]) {
  for (int i = 0; i < 4; ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

// Page, result and release on one side, light backing: slant, corners and a
// rectangle around them, trimmed inward by the caller's margins.
TEST(OneRadiateEx, simplex_page_gives_slant_corners_and_rectangle) {
  for (double degrees : {0.0, 1.5, -1.5, 4.0, -4.0}) {
    for (uint32_t shadow_top : {0u, 1u}) {
      for (int64_t revise : {0, 12}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees, shadow top " << shadow_top << ", margin "
                                        << revise);
        SheetSpec wanted;
        wanted.degrees = degrees;
        wanted.shadow_top = shadow_top == 1;
        const DrawnSheet sheet = DrawSheet(wanted);
        CoreCall call(sheet.image->info, shadow_top, revise);
        ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &sheet.image->info));
        // This is a reference into the record, so the checks after a later phase read the new
        // values without fetching it again.
        const tagDETECTSLANTSIZEEXBASIC& r = call.record.basic;
        EXPECT_NEAR(degrees, SlantDegrees(r.slantVector), 0.15);
        // Trimmed corners lie within the margin (both sides' worth) of the drawn ones.
        const double tolerance = 6.5 + std::sqrt(2.0) * static_cast<double>(revise);
        EXPECT_LE(Distance(r.leftTop, sheet.tl), tolerance);
        EXPECT_LE(Distance(r.rightTop, sheet.tr), tolerance);
        EXPECT_LE(Distance(r.leftBottom, sheet.bl), tolerance);
        EXPECT_LE(Distance(r.rightBottom, sheet.br), tolerance);
        // Straight sheets are left out because a slant with a zero component makes the trim, when
        // it is given resolutions, move the corners by half the margins. With a margin of 12 the
        // corner must lie more than 0.5 pixels right of the drawn one.
        if (revise > 0 && degrees != 0) {
          // Trimmed inward: the top-left corner moves right and down.
          EXPECT_GT(r.leftTop.x, sheet.tl[0] - 0.5 - 5.0 + revise / 2.0);
        }
        // The rectangle spans the corners.
        const double left = std::min(sheet.tl[0], sheet.bl[0]), right = std::max(sheet.tr[0], sheet.br[0]);
        const double top = std::min(sheet.tl[1], sheet.tr[1]), bottom = std::max(sheet.bl[1], sheet.br[1]);
        // The tolerance grows with the margin, so anything from no trim to a double trim passes:
        // for a margin of 12 the accepted range is left - 5 to left + 29.
        EXPECT_NEAR(left + revise, static_cast<double>(r.rectXY.x), 5.0 + revise);
        EXPECT_NEAR(top + revise, static_cast<double>(r.rectXY.y), 5.0 + revise);
        EXPECT_NEAR(right - left - 2 * revise, static_cast<double>(r.rectSize.x), 6.0 + 2 * revise);
        EXPECT_NEAR(bottom - top - 2 * revise, static_cast<double>(r.rectSize.y), 6.0 + 2 * revise);

        // A repeated result phase rewrites the same fields.
        tagDETECTSLANTSIZEEXBASIC first = r;
        call.record.basic.leftTop = {0, 0};
        EXPECT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_RESULT, &sheet.image->info));
        EXPECT_EQ(first.leftTop.x, r.leftTop.x);
        EXPECT_EQ(first.leftTop.y, r.leftTop.y);
        // Release needs no image. It clears pHandle, which keeps the destructor from freeing the
        // same detector twice.
        EXPECT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_RELEASE, nullptr));
        EXPECT_EQ(nullptr, r.pHandle);
      }
    }
  }
}

// Bands fed through phases 0-3 give what the whole page gives.
TEST(OneRadiateEx, simplex_bands_match_the_page) {
  SheetSpec wanted;
  wanted.degrees = 2.0;
  const DrawnSheet sheet = DrawSheet(wanted);
  tagZELIMAGEINFO& info = sheet.image->info;
  CoreCall whole(info, 0, 8);
  ASSERT_EQ(0, whole.Phase(ZELIP_DETECT_PHASE_PAGE, &info));

  // The banded call needs its own records, since the handle and the results live in them.
  CoreCall banded(info, 0, 8);
  ASSERT_EQ(0, banded.Phase(ZELIP_DETECT_PHASE_INIT, &info));
  // 97 is an odd band size, so band borders fall at varied places on the sheet and the last band
  // can be shorter than the rest.
  const int64_t band_lines = 97;
  for (int64_t y = 0; y < info.lHeight; y += band_lines) {
    tagZELIMAGEINFO band = info;
    // A band is a copy of the image header with the pointer moved down y rows of lSync bytes and
    // the height cut to fit; the pixels are shared. Keeping the full height would let the detector
    // read past the image on later bands.
    band.lpImage = info.lpImage + y * info.lSync;
    band.lHeight = std::min(band_lines, info.lHeight - y);
    // FIRST is tested before LAST, so a page that fits in one band would be sent as FIRST alone
    // and LAST would not be sent at all. This page is taller than one band.
    const uint32_t phase = y == 0 ? ZELIP_DETECT_PHASE_FIRST
                           : y + band_lines >= info.lHeight ? ZELIP_DETECT_PHASE_LAST
                                                            : ZELIP_DETECT_PHASE_MID;
    ASSERT_EQ(0, banded.Phase(phase, &band)) << y;
  }
  ASSERT_EQ(0, banded.Phase(ZELIP_DETECT_PHASE_RESULT, &info));
  // 112 bytes are the seven consecutive points of 16 bytes from rectXY on: the rectangle's origin
  // and size, four corners and the slant. The match must be exact, so splitting the page may not
  // change even the rounding.
  EXPECT_EQ(0, std::memcmp(&whole.record.basic.rectXY, &banded.record.basic.rectXY, 112));
}

TEST(OneRadiateEx, output_flags_choose_the_fields_written) {
  SheetSpec wanted;
  wanted.degrees = 3.0;
  const DrawnSheet sheet = DrawSheet(wanted);
  for (uint32_t flags : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(flags);
    CoreCall call(sheet.image->info, 0);
    call.record.basic.dwOutputFlags = flags;
    // No coordinate of the drawn sheet comes near (-7, -7), so a field that still holds it was not
    // written.
    const Zel::tagPOINT marker{-7, -7};
    Zel::tagPOINT* fields = &call.record.basic.rectXY;
    for (int i = 0; i < 7; ++i) fields[i] = marker;
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &sheet.image->info));
    for (int i = 0; i < 7; ++i) {
      // Bit 1 covers fields 0 and 1 (the rectangle), bit 2 fields 2 to 5 (the corners) and bit 4
      // field 6 (the slant). Flags 0 still returns success but writes none of them.
      const bool wanted = (i < 2 && (flags & 1)) || (i >= 2 && i < 6 && (flags & 2)) || (i == 6 && (flags & 4));
      EXPECT_EQ(!wanted, fields[i].x == marker.x && fields[i].y == marker.y) << "field " << i;
    }
  }
}

TEST(OneRadiateEx, init_refuses_bad_records) {
  SheetSpec wanted;
  const DrawnSheet sheet = DrawSheet(wanted);
  tagZELIMAGEINFO& info = sheet.image->info;
  // Eight columns narrower than the front, this image serves as the back in the duplex case, where
  // both sides must have the same width.
  TestImage narrow(info.lWidth - 8, info.lHeight, 8, 1, 0, 0, 245);
  struct Case {
    const char* name;
    // A plain function pointer takes lambdas without captures only, so the narrow image is handed
    // in as an argument.
    void (*change)(CoreCall&, tagZELIMAGEINFO*);
    int code;
  };
  // Fields beyond a block's declared cbSize are ignored: the carrier flag is refused in a full
  // back block but has no effect when cbSize is 208. The option block may be missing altogether,
  // while the page and back blocks are required.
  const Case cases[] = {
      {"record of 136 bytes", [](CoreCall& c, tagZELIMAGEINFO*) { c.record.basic.cbSize = 136; }, kInvalid},
      {"record of 159 bytes", [](CoreCall& c, tagZELIMAGEINFO*) { c.record.basic.cbSize = 159; }, kInvalid},
      {"no page block", [](CoreCall& c, tagZELIMAGEINFO*) { c.record.pPageInfo = nullptr; }, kInvalid},
      {"no back block", [](CoreCall& c, tagZELIMAGEINFO*) { c.record.pBackInfo = nullptr; }, kInvalid},
      {"option of 127 bytes", [](CoreCall& c, tagZELIMAGEINFO*) { c.option.cbSize = 127; }, kInvalid},
      {"no option block", [](CoreCall& c, tagZELIMAGEINFO*) { c.record.pOption = nullptr; }, 0},
      {"black backing", [](CoreCall& c, tagZELIMAGEINFO*) { c.page.bBlackBack = 1; }, 0},
      {"black byte beyond a 48-byte page block",
       [](CoreCall& c, tagZELIMAGEINFO*) { c.page.cbSize = 48, c.page.bBlackBack = 1; }, 0},
      {"carrier sheet on one side", [](CoreCall& c, tagZELIMAGEINFO*) { c.back.bCarrierSheet = 1; }, kInvalid},
      {"carrier byte beyond a 208-byte back block",
       [](CoreCall& c, tagZELIMAGEINFO*) { c.back.cbSize = 208, c.back.bCarrierSheet = 1; }, 0},
      {"duplex with a narrower back",
       [](CoreCall& c, tagZELIMAGEINFO* other) { c.back.bDuplex = 1, c.back.pBackImage = other; }, kInvalid},
  };
  for (const Case& c : cases) {
    // A fresh call for each case keeps one case's change from reaching the next.
    CoreCall call(info, 0);
    c.change(call, &narrow.info);
    EXPECT_EQ(c.code, call.Phase(ZELIP_DETECT_PHASE_PAGE, &info)) << c.name;
  }
}

TEST(OneRadiateEx, default_margins_double_the_shadow_end) {
  SheetSpec wanted;
  const DrawnSheet sheet = DrawSheet(wanted);
  // One millimetre in whole pixels: 3000 / 254 rounds down to 11, so the doubled margin is 22.
  const int64_t mm = 300 * 10 / 254;
  for (uint32_t shadow_top : {0u, 1u}) {
    CoreCall call(sheet.image->info, shadow_top, -1);
    call.record.basic.dwPhase = ZELIP_DETECT_PHASE_INIT;
    ASSERT_EQ(0, DetectSlantAndSizeEx(&sheet.image->info, &call.record.basic));
    // The init phase leaves the detector object in pHandle, and the margins are already settled
    // there before any line is read. The record keeps ownership, so the object is just looked at
    // here.
    const auto* object = static_cast<CDetectSlantAndSize_OneRadiateEx*>(call.record.basic.pHandle);
    const TrimMargins& m = object->front_margins();
    EXPECT_EQ(mm, m.left);
    EXPECT_EQ(mm, m.right);
    EXPECT_EQ(shadow_top == 1 ? 2 * mm : mm, m.top);
    EXPECT_EQ(shadow_top == 1 ? mm : 2 * mm, m.bottom);
  }
}

// A duplex pair: the back is the front's sheet mirrored left to right with
// its shadow at the other end, lagging `offset` lines.
struct DuplexPair {
  DrawnSheet front, back_drawn;
  std::unique_ptr<TestImage> back;
};

DuplexPair DrawPair(double degrees, int64_t offset) {
  SheetSpec wanted;
  wanted.degrees = degrees;
  wanted.shadow_top = true;
  // The front has its shadow at the top and the back at the bottom, so each side shows one of the
  // two shadowed edges and the detector has to combine them.
  DuplexPair pair{DrawSheet(wanted), {}, nullptr};
  wanted.shadow_top = false;
  pair.back_drawn = DrawSheet(wanted);
  const TestImage& src = *pair.back_drawn.image;
  const int64_t w = src.info.lWidth, h = src.info.lHeight;
  // The image starts filled with the backing level, so rows the shifted copy does not reach look
  // like empty backing rather than an edge.
  pair.back = std::make_unique<TestImage>(w, h, 8, 1, 0, 0, wanted.backing);
  for (int64_t y = 0; y < h; ++y) {
    // Row y of the back comes from row y - offset. With an offset of 20, drawn row 0 lands on row
    // 20, rows 0 to 19 stay backing, and the last 20 drawn rows fall off the end.
    const int64_t from = y - offset;
    if (from < 0 || from >= h) continue;
    for (int64_t x = 0; x < w; ++x) pair.back->row(y)[x] = src.row(from)[w - 1 - x];
  }
  return pair;
}

// The core's two-side call: sensors 1 cm either side of the middle, shadow
// at the front's top, bottom-up reading of the first image when `reverse`.
void MakeDuplex(CoreCall& call, TestImage& back, bool reverse, int64_t offset) {
  const tagZELIMAGEINFO& info = back.info;
  const int64_t mx = info.lXResolution * 10000 / 25400, my = info.lYResolution * 10000 / 25400;
  call.page.ptSensor1 = {info.lWidth / 2 - mx, -my};
  call.page.ptSensor2 = {info.lWidth / 2 + mx, -my};
  // The lag is passed on so that the detector can bring the back's lines into step with the
  // front's.
  call.page.lBackOffset = offset;
  call.back.bDuplex = 1;
  call.back.pBackImage = &back.info;
  call.option.lEdgeDistance = 0;
  call.option.dwOptionFlags = reverse ? 1u : 0u;
  call.option.dwWormSize = 0;
}

TEST(OneRadiateEx, duplex_finds_both_sides) {
  for (double degrees : {0.0, 2.0, -2.0, 5.0, -5.0}) {
    for (bool reverse : {false, true}) {
      for (int64_t offset : {0, 20}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees, reverse " << reverse << ", offset " << offset);
        DuplexPair pair = DrawPair(degrees, offset);
        tagZELIMAGEINFO& front = pair.front.image->info;
        CoreCall call(front, 1);
        MakeDuplex(call, *pair.back, reverse, offset);
        ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &front));
        const tagDETECTSLANTSIZEEXBASIC& r = call.record.basic;
        const tagONERADIATE_EX_BACKINFO& b = call.back;
        EXPECT_NEAR(degrees, SlantDegrees(r.slantVector), 0.15);
        // Seen from behind, the sheet leans the other way, hence the opposite sign. The back's
        // results are written to the back block and not to the main record.
        EXPECT_NEAR(-degrees, SlantDegrees(b.slantVector), 0.15);
        const DrawnSheet& f = pair.front;
        EXPECT_LE(Distance(r.leftTop, f.tl), 3.0);
        EXPECT_LE(Distance(r.rightTop, f.tr), 3.0);
        EXPECT_LE(Distance(r.leftBottom, f.bl), 3.0);
        EXPECT_LE(Distance(r.rightBottom, f.br), 3.0);
        // The back's corners, mirrored, in the front's lines.
        const double w = static_cast<double>(front.lWidth);
        // Edge coordinates mirror as w - x, while pixel indexes mirror as w - 1 - x: in a
        // 100-pixel row, pixel 0 spans 0 to 1 and its mirror, pixel 99, spans 99 to 100. Left and
        // right swap, so the back's top-left is the front's top-right. The offset is not added,
        // because the answer is expected with the lag removed.
        const double btl[2] = {w - f.tr[0], f.tr[1]}, btr[2] = {w - f.tl[0], f.tl[1]};
        const double bbl[2] = {w - f.br[0], f.br[1]}, bbr[2] = {w - f.bl[0], f.bl[1]};
        EXPECT_LE(Distance(b.leftTop, btl), 3.0);
        EXPECT_LE(Distance(b.rightTop, btr), 3.0);
        EXPECT_LE(Distance(b.leftBottom, bbl), 3.0);
        EXPECT_LE(Distance(b.rightBottom, bbr), 3.0);
      }
    }
  }
}

// Without the back's shadow neither side has both edges: both roll back to
// the image less the caller's margins, unskewed.
TEST(OneRadiateEx, duplex_without_one_shadow_rolls_back) {
  DuplexPair pair = DrawPair(2.0, 0);
  tagZELIMAGEINFO& front = pair.front.image->info;
  TestImage plain(front.lWidth, front.lHeight, 8, 1, 0, 0, 245);
  CoreCall call(front, 1);
  MakeDuplex(call, plain, true, 0);
  ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &front));
  const int64_t cm = 300 * 10000 / 25400;
  // Both records hold the same run of seven points, so one pointer to rectXY reaches the size at
  // index 1 and the slant at index 6.
  for (const Zel::tagPOINT* side : {&call.record.basic.rectXY, &call.back.rectXY}) {
    EXPECT_EQ(1, side[6].x);
    EXPECT_EQ(0, side[6].y);
    EXPECT_EQ(0, side[0].x);
    EXPECT_EQ(cm, side[0].y);
    EXPECT_EQ(front.lWidth, side[1].x);
    EXPECT_EQ(front.lHeight - cm, side[1].y);
  }
}

TEST(OneRadiateEx, duplex_band_rules) {
  DuplexPair pair = DrawPair(1.0, 0);
  tagZELIMAGEINFO& front = pair.front.image->info;
  {
    // Read bottom-up, the sheet must come whole.
    CoreCall call(front, 1);
    MakeDuplex(call, *pair.back, true, 0);
    // Init accepts the reversed reading; the refusal comes with the first band, so a caller has to
    // check both results.
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_INIT, &front));
    EXPECT_EQ(kInvalid, call.Phase(ZELIP_DETECT_PHASE_FIRST, &front));
  }
  {
    // Top-down, bands give the whole page's answer.
    CoreCall whole(front, 1), banded(front, 1);
    MakeDuplex(whole, *pair.back, false, 0);
    MakeDuplex(banded, *pair.back, false, 0);
    ASSERT_EQ(0, whole.Phase(ZELIP_DETECT_PHASE_PAGE, &front));
    ASSERT_EQ(0, banded.Phase(ZELIP_DETECT_PHASE_INIT, &front));
    const int64_t lines = 64;
    for (int64_t y = 0; y < front.lHeight; y += lines) {
      tagZELIMAGEINFO fb = front, bb = pair.back->info;
      // Both sides advance together, each by its own row size, and get the same number of lines.
      fb.lpImage += y * fb.lSync;
      bb.lpImage += y * bb.lSync;
      fb.lHeight = bb.lHeight = std::min(lines, front.lHeight - y);
      // The back band is passed through the back block, and `bb` lives for one turn of the loop,
      // so the pointer is set again before each phase that reads lines.
      banded.back.pBackImage = &bb;
      ASSERT_EQ(0, banded.Phase(y == 0 ? ZELIP_DETECT_PHASE_FIRST : ZELIP_DETECT_PHASE_MID, &fb)) << y;
    }
    // LAST carries no image here, because FIRST and MID have already delivered all the lines; the
    // one-side band test sends its final band with LAST instead.
    ASSERT_EQ(0, banded.Phase(ZELIP_DETECT_PHASE_LAST, nullptr));
    ASSERT_EQ(0, banded.Phase(ZELIP_DETECT_PHASE_RESULT, &front));
    EXPECT_EQ(0, std::memcmp(&whole.record.basic.rectXY, &banded.record.basic.rectXY, 112));
    EXPECT_EQ(0, std::memcmp(&whole.back.rectXY, &banded.back.rectXY, 112));
  }
}

// Sheets on a black backing: bright paper, no shadow.
TEST(OneRadiateEx, black_backing_finds_turned_sheets) {
  for (double degrees : {0.0, 0.5, -0.5, 3.0, -3.0, 8.0, -8.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    SheetSpec wanted;
    wanted.degrees = degrees;
    wanted.backing = 15;
    wanted.paper = 235;
    wanted.shadow_mm = 0;
    const DrawnSheet sheet = DrawSheet(wanted);
    CoreCall call(sheet.image->info, 0);
    // This flag selects the side-edge engine, which works from the contrast between paper and
    // backing and needs no shadow.
    call.page.bBlackBack = 1;
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &sheet.image->info));
    const tagDETECTSLANTSIZEEXBASIC& r = call.record.basic;
    EXPECT_NEAR(degrees, SlantDegrees(r.slantVector), 0.1);
    // About 13.8 pixels at 300 dpi: two for the detection and one millimetre, 11.8 pixels, on top.
    const double tolerance = 2.0 + 300 / 25.4;
    EXPECT_LE(Distance(r.leftTop, sheet.tl), tolerance);
    EXPECT_LE(Distance(r.rightTop, sheet.tr), tolerance);
    EXPECT_LE(Distance(r.leftBottom, sheet.bl), tolerance);
    EXPECT_LE(Distance(r.rightBottom, sheet.br), tolerance);
  }
}

// The caller's side margins (pixels) reach the engine's micrometre field
// as they are; an all-ones worm size keeps the default.
TEST(OneRadiateEx, black_backing_options) {
  SheetSpec wanted;
  wanted.backing = 15;
  wanted.paper = 235;
  wanted.shadow_mm = 0;
  const DrawnSheet sheet = DrawSheet(wanted);
  struct Case {
    int64_t left, right, worm;
    int64_t want_margin_um, want_worm;
  };
  // The margin is the mean of left and right, rounded down and not below zero: (100, 300) gives
  // 200, (-1, 40) gives 19 from 39 / 2, and (-1, -1) gives 0. A worm size of 0 is a real value and
  // stays 0.
  const Case cases[] = {
      {-1, -1, -1, 0, 2000}, {100, 300, -1, 200, 2000}, {0, 0, 3000, 0, 3000}, {-1, 40, 0, 19, 0},
  };
  for (const Case& c : cases) {
    CoreCall call(sheet.image->info, 0, -1);
    call.page.bBlackBack = 1;
    // Index 1 is the left margin and index 2 the right; top and bottom keep -1 and so take the
    // default checked at the end of the loop.
    call.option.lReviseFront[1] = c.left;
    call.option.lReviseFront[2] = c.right;
    call.option.dwWormSize = static_cast<uint32_t>(c.worm);
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_INIT, &sheet.image->info));
    const auto* object = static_cast<CDetectSlantAndSize_OneRadiateEx*>(call.record.basic.pHandle);
    const CDetectSlantAndSize_SideEdge* engine = object->side_edge();
    // The engine exists for black backing, and the lines below dereference it, so a null must stop
    // the test here.
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(c.want_margin_um, engine->option().side_margin) << c.left << "/" << c.right;
    // The engine turns micrometres into pixels, rounding down: 200 * 300 / 25400 is 2, and 19
    // gives 0.
    EXPECT_EQ(c.want_margin_um * 300 / 25400, engine->side_margin_pixels());
    EXPECT_EQ(c.want_worm, engine->option().worm_size);
    EXPECT_EQ(50, engine->option().threshold);
    // Black backing doubles no margin.
    const int64_t mm = 300 * 10 / 254;
    EXPECT_EQ(mm, object->front_margins().top);
    EXPECT_EQ(mm, object->front_margins().bottom);
  }
}

TEST(SideEdge, refuses_lines_beyond_its_tables) {
  TestImage tall(8, CDetectSlantAndSize_SideEdge::kMaxLines + 1, 8, 1, 0, 0, 200);
  CDetectSlantAndSize_SideEdge::tagOPTION option{};
  option.size = sizeof option;
  option.threshold = 50;
  option.worm_size = 2000;
  CDetectSlantAndSize_SideEdge engine;
  // Initialize accepts the tall image, since the limit concerns lines actually fed. Image then
  // takes kMaxLines of them and refuses the one beyond, leaving lines() at the limit.
  ASSERT_EQ(0, engine.Initialize(&tall.info, &option));
  EXPECT_EQ(kInvalid, engine.Image(&tall.info));
  EXPECT_EQ(CDetectSlantAndSize_SideEdge::kMaxLines, engine.lines());
  tagZELIMAGEINFO wide = tall.info;
  wide.lBps = 16;
  EXPECT_EQ(kInvalid, engine.Initialize(&wide, &option));
  EXPECT_EQ(kInvalid, engine.Initialize(&tall.info, nullptr));
}

TEST(SideEdge, select_slant_from_square) {
  struct Case {
    Zel::tagPOINT v[4];
    bool found;
    int chosen;
  };
  // Neighbouring vectors are compared by their dot products. In the second case these are 10000,
  // 4700 and 300, so the pair (V2, V3) is nearest a right angle and V2 is taken. In the fourth all
  // are -10000 and nothing is found. In the last they are -10000, 11200 and 16000, and the signs
  // decide for V2.
  const Case cases[] = {
      {{{100, 2}, {-2, 100}, {-100, -2}, {2, -100}}, true, 0},      // right angles: the first pair
      {{{100, 0}, {100, 50}, {-3, 100}, {-100, 0}}, true, 2},       // (V2, V3) nearest a right angle
      {{{100, 0}, {100, 10}, {100, 20}, {100, 30}}, true, 1},       // all alike: V1
      {{{100, 0}, {-100, 10}, {100, 0}, {-100, 10}}, false, -1},    // opposed pairs: none
      {{{100, 0}, {-100, 20}, {-100, 60}, {-100, 100}}, true, 2},  // by the signs: d01 < 0, d12, d23 >= 0
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    Zel::tagPOINT slant{0, 0};
    EXPECT_EQ(c.found, SelectSlantFromSquare(c.v, slant)) << i;
    // When nothing is found `chosen` is -1 and must not be used as an index.
    if (c.found) {
      EXPECT_EQ(c.v[c.chosen].x, slant.x) << i;
      EXPECT_EQ(c.v[c.chosen].y, slant.y) << i;
    }
  }
}

// TrimFourPoint on hand-made rings (margins top, left, right, bottom).
TEST(TrimFourPoint, moves_corners_along_the_sheet_axes) {
  // Four different margins, so a swapped side shows up as a wrong number. With full margins the
  // bottom-left corner (100, 500) moves right by 20 and up by 40 to (120, 460).
  const TrimMargins margins{10, 20, 30, 40};
  // A straight page: the ring BL, BR, TR, TL for slant (1, 0).
  const Zel::tagPOINT straight[4] = {{100, 500}, {900, 500}, {900, 100}, {100, 100}};
  {
    Zel::tagPOINT p[4];
    std::memcpy(p, straight, sizeof p);
    TrimFourPoint(p, margins, {1, 0});  // full margins
    const Zel::tagPOINT want[4] = {{120, 460}, {870, 460}, {870, 110}, {120, 110}};
    EXPECT_TRUE(SamePoints(want, p));
  }
  {
    Zel::tagPOINT p[4];
    std::memcpy(p, straight, sizeof p);
    TrimFourPoint(p, margins, {1, 0}, 300, 300);  // a zero component: half margins
    const Zel::tagPOINT want[4] = {{110, 480}, {885, 480}, {885, 105}, {110, 105}};
    EXPECT_TRUE(SamePoints(want, p));
  }
  {
    Zel::tagPOINT p[4];
    std::memcpy(p, straight, sizeof p);
    TrimFourPoint(p, margins, {0, 0});  // no vector: half margins
    const Zel::tagPOINT want[4] = {{110, 480}, {885, 480}, {885, 105}, {110, 105}};
    EXPECT_TRUE(SamePoints(want, p));
  }
  {
    // A 3-4-5 slant along the top edge: TL moves by left along it and top across.
    const Zel::tagPOINT turned[4] = {{100, 900}, {900, 1500}, {1500, 700}, {700, 100}};
    Zel::tagPOINT p[4];
    std::memcpy(p, turned, sizeof p);
    // The slant has length 500, so the divisions come out whole: the top-left corner moves by (10,
    // 20) to (710, 120), and the top-right by (-30, -10) to (1470, 690).
    TrimFourPoint(p, margins, {400, 300});
    EXPECT_EQ(700 + (20 * 400 - 10 * 300) / 500, p[3].x);
    EXPECT_EQ(100 + (20 * 300 + 10 * 400) / 500, p[3].y);
    EXPECT_EQ(1500 + (-30 * 400 - 10 * 300) / 500, p[2].x);
    EXPECT_EQ(700 + (-30 * 300 + 10 * 400) / 500, p[2].y);
    // The same at equal resolutions through micrometres: about the same move.
    Zel::tagPOINT q[4];
    std::memcpy(q, turned, sizeof q);
    TrimFourPoint(q, margins, {400, 300}, 300, 300);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[i].x, q[i].x, 1);
      EXPECT_NEAR(p[i].y, q[i].y, 1);
    }
  }
  {
    // A slant running down the page (sx < sy): the ring starts at TL.
    Zel::tagPOINT p[4] = {{200, 100}, {100, 900}, {700, 1000}, {800, 200}};
    TrimFourPoint(p, margins, {-1, 8});
    EXPECT_GT(p[0].x, 200);
    EXPECT_GT(p[0].y, 100);
    EXPECT_LT(p[2].x, 700);
    EXPECT_LT(p[2].y, 1000);
  }
}

TEST(TrimFourPoint, leaves_points_it_cannot_trim) {
  const Zel::tagPOINT small[4] = {{100, 140}, {140, 140}, {140, 100}, {100, 100}};
  // Two margins of 30 exceed the 40-pixel side: the left edge would go to 130 and the right one to
  // 110. The trim then leaves all four points alone instead of returning a crossed ring.
  const TrimMargins huge{30, 30, 30, 30};
  Zel::tagPOINT p[4];
  std::memcpy(p, small, sizeof p);
  TrimFourPoint(p, huge, {1, 0});  // corners would cross over
  EXPECT_TRUE(SamePoints(small, p));
  // `p` is not reset between these calls, since each one is expected to leave it as it was.
  TrimFourPoint(p, huge, {5, 1}, 300, 300);
  EXPECT_TRUE(SamePoints(small, p));
  TrimFourPoint(p, TrimMargins{2, 2, 2, 2}, {5, 1}, 0, 300);  // no resolution
  EXPECT_TRUE(SamePoints(small, p));
  // A sheet above the image (both bottom corners at or above line 0).
  const Zel::tagPOINT above[4] = {{0, -10}, {50, -10}, {50, -60}, {0, -60}};
  std::memcpy(p, above, sizeof p);
  TrimFourPoint(p, TrimMargins{2, 2, 2, 12}, {1, 0});
  EXPECT_TRUE(SamePoints(above, p));
}

TEST(TrimFourPoint, physical_proportion_at_unequal_resolutions) {
  // One sheet turned 45 degrees, as 600 x 600 dpi and as 300 x 600 dpi
  // pixels (ring TL, BL, BR, TR); 20 lines or 1/30 inch margins everywhere.
  Zel::tagPOINT square[4] = {{2000, 1000}, {2800, 1800}, {3600, 1000}, {2800, 200}};
  Zel::tagPOINT narrow[4] = {{1000, 1000}, {1400, 1800}, {1800, 1000}, {1400, 200}};
  TrimFourPoint(square, TrimMargins{20, 20, 20, 20}, {200, 201}, 600, 600);
  // Columns are twice as wide here, so x values, side margins and the slant's x are halved while
  // lines stay the same. Without the resolutions the 45-degree turn would look steeper and the
  // corners would move in the wrong proportion.
  TrimFourPoint(narrow, TrimMargins{20, 10, 10, 20}, {100, 201}, 300, 600);
  // Top-left: 20 along the left edge and 20 across it, (28, 0) in all.
  EXPECT_NEAR(2028, square[0].x, 1);
  EXPECT_NEAR(1000, square[0].y, 1);
  EXPECT_NEAR(3600 - 28, square[2].x, 1);
  for (int i = 0; i < 4; ++i) {
    // One pixel of the narrow image is two of the square one, so a rounding step of 1 doubles to 2
    // in this comparison.
    EXPECT_NEAR(square[i].x, 2 * narrow[i].x, 2) << i;
    EXPECT_NEAR(square[i].y, narrow[i].y, 1) << i;
  }
}

TEST(NeedTrimFourPoint, only_an_unslanted_box_needs_none) {
  const Zel::tagPOINT box[4] = {{1, 9}, {8, 9}, {8, 2}, {1, 2}};
  // The four numbers are the box's left, top, right and bottom. Both conditions are needed: a
  // slant of (1, 0) still asks for a trim, and so does a bottom of 10 where the corners say 9.
  EXPECT_FALSE(NeedTrimFourPoint(box, {0, 0}, 1, 2, 8, 9));
  EXPECT_TRUE(NeedTrimFourPoint(box, {1, 0}, 1, 2, 8, 9));
  EXPECT_TRUE(NeedTrimFourPoint(box, {0, 0}, 1, 2, 8, 10));
}

}  // namespace
