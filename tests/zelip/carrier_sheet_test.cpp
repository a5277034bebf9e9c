// Carrier-sheet mode of variant 13: the whole carrier first, its
// identification by length and black belt, then the document inside it on
// upright working images, mapped back into the scanned pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/detect/carrier_sheet.h"
#include "zelip/src/detect/one_radiate_ex.h"
#include "border/zelip/zelip_exports.h"

namespace {

using CarrierEntry = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr uint8_t kBacking = 245, kInterior = 235, kPaper = 205, kShadow = 60, kBelt = 20;

double Px(double mm, int64_t dpi) { return mm * static_cast<double>(dpi) / 25.4; }

struct CarrierSpec {
  int64_t dpi = 150;
  double doc_degrees = 2.0;  // the document turned inside the carrier
  double carrier_degrees = 0;  // the carrier turned about the page's centre
  bool belt = true;
  double carrier_length_mm = 320;
};

// One side of a scanned carrier: the carrier (216 mm wide) 10 mm below the
// top of a 340 mm page, its shadow above its top end on the front and below
// its bottom end on the back, the black belt across its leading end, and a
// 150 x 200 mm document inside with a shadow at the same end.
struct CarrierSide {
  std::unique_ptr<TestImage> image;
  double tl[2], tr[2], bl[2], br[2];  // the document's corners
};

CarrierSide DrawCarrierSide(const CarrierSpec& spec, bool front) {
  const int64_t dpi = spec.dpi;
  const int64_t width = static_cast<int64_t>(Px(228, dpi)), height = static_cast<int64_t>(Px(340, dpi));
  CarrierSide side;
  side.image = std::make_unique<TestImage>(width, height, 8, 1, 0, 0, kBacking);
  side.image->info.lXResolution = side.image->info.lYResolution = dpi;
  TestImage& img = *side.image;
  const double left = Px(6, dpi), right = Px(222, dpi), top = Px(10, dpi), bottom = Px(10 + spec.carrier_length_mm, dpi);
  const double shadow = Px(0.6, dpi);
  const double a = spec.doc_degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  // The carrier's frame: page points turned back by the carrier's angle.
  const double ca = std::cos(spec.carrier_degrees * M_PI / 180.0), sa = std::sin(spec.carrier_degrees * M_PI / 180.0);
  const double pcx = width / 2.0, pcy = height / 2.0;
  auto to_page = [&](double* p) {
    const double x = p[0] - pcx, y = p[1] - pcy;
    p[0] = pcx + x * ca - y * sa;
    p[1] = pcy + x * sa + y * ca;
  };
  const double dw = Px(150, dpi), dh = Px(200, dpi), dcx = width / 2.0, dcy = top + Px(40 + 100, dpi);
  auto corner = [&](double* p, double u, double v) {
    p[0] = dcx + u * c - v * s;
    p[1] = dcy + u * s + v * c;
  };
  corner(side.tl, -dw / 2, -dh / 2);
  corner(side.tr, dw / 2, -dh / 2);
  corner(side.bl, -dw / 2, dh / 2);
  corner(side.br, dw / 2, dh / 2);
  double e0c[2], e1c[2];
  std::memcpy(e0c, front ? side.tl : side.bl, sizeof e0c);
  std::memcpy(e1c, front ? side.tr : side.br, sizeof e1c);
  for (double* p : {side.tl, side.tr, side.bl, side.br}) to_page(p);
  const double* e0 = e0c;
  const double* e1 = e1c;
  const double slope = (e1[1] - e0[1]) / (e1[0] - e0[0]);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double qx = x + 0.5 - pcx, qy = y + 0.5 - pcy;
      const double px = pcx + qx * ca + qy * sa, py = pcy - qx * sa + qy * ca;
      uint8_t value = kBacking;
      if (px >= left && px <= right) {
        if (py >= top && py <= bottom) {
          value = kInterior;
          if (spec.belt && py >= top + Px(0.8, dpi) && py <= top + Px(10, dpi)) value = kBelt;
          const double dx = px - dcx, dy = py - dcy;
          const double u = dx * c + dy * s, v = -dx * s + dy * c;
          if (std::fabs(u) <= dw / 2 && std::fabs(v) <= dh / 2) {
            value = kPaper;
          } else if (px >= e0[0] && px <= e1[0]) {
            const double edge = e0[1] + (px - e0[0]) * slope;
            if (front ? (py < edge && py >= edge - shadow) : (py > edge && py <= edge + shadow)) value = kShadow;
          }
        } else if (front ? (py < top && py >= top - shadow) : (py > bottom && py <= bottom + shadow)) {
          value = kShadow;
        }
      }
      img.row(y)[x] = value;
    }
  }
  return side;
}

// Both sides: the back mirrored left to right, as the scanner delivers it.
struct CarrierPair {
  CarrierSide front, back;
  std::unique_ptr<TestImage> mirrored;
};

CarrierPair DrawCarrier(const CarrierSpec& spec) {
  CarrierPair pair{DrawCarrierSide(spec, true), DrawCarrierSide(spec, false), nullptr};
  const TestImage& src = *pair.back.image;
  const int64_t w = src.info.lWidth, h = src.info.lHeight;
  pair.mirrored = std::make_unique<TestImage>(w, h, 8, 1);
  pair.mirrored->info.lXResolution = pair.mirrored->info.lYResolution = spec.dpi;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) pair.mirrored->row(y)[x] = src.row(y)[w - 1 - x];
  }
  return pair;
}

CarrierEntry A4Entry(uint32_t check = 3) {
  CarrierEntry e{};
  e.cbSize = sizeof e;
  e.dwCheck = check;
  for (int i = 0; i < 3; ++i) e.bFrontBlack[i] = e.bBackBlack[i] = 50;
  e.lBeltEnd = 9700;
  e.lBeltStart = 1000;
  e.lBlackRate = 49152;
  e.lSheetWidth = 216000;
  e.lSheetLength = 320000;
  e.lTrimTop = 11000;
  e.lTrimLeft = 400;
  e.lTrimRight = 400;
  e.lTrimBottom = 5000;
  return e;
}

// The driver core's two-side carrier call.
struct CarrierCall {
  tagONERADIATE_EX_PAGEINFO page{};
  tagONERADIATE_EX_BACKINFO back{};
  tagONERADIATE_EX_OPTION option{};
  tagDETECTSLANTSIZEEX_ONERADIATE_EX record{};
  std::vector<CarrierEntry> entries;

  CarrierCall(const tagZELIMAGEINFO& front, tagZELIMAGEINFO& back_image, std::vector<CarrierEntry> list)
      : entries(std::move(list)) {
    const int64_t mx = front.lXResolution * 10000 / 25400, my = front.lYResolution * 10000 / 25400;
    page.cbSize = sizeof page;
    page.ptSensor1 = {front.lWidth / 2 - mx, -my};
    page.ptSensor2 = {front.lWidth / 2 + mx, -my};
    back.cbSize = sizeof back;
    back.dwShadowTop = 1;
    back.lCheckLength[1] = front.lHeight - 2 * my;
    back.lCheckLength[2] = back.lCheckLength[3] = my;
    back.bDuplex = 1;
    back.pBackImage = &back_image;
    back.bCarrierSheet = 1;
    option.cbSize = sizeof option;
    option.lEdgeDistance = -1;
    option.lEdgeTh[0] = option.lEdgeTh[1] = -1;
    option.lShadowEdgeTh[0] = option.lShadowEdgeTh[1] = -1;
    option.lShadowBrightTh[0] = option.lShadowBrightTh[1] = -1;
    option.dwOptionFlags = 0x1D;  // reverse, no length checks, rebuild bottom, deskew
    option.lCSEdgeTh[0] = option.lCSEdgeTh[1] = option.lCSBrightTh[0] = option.lCSBrightTh[1] = -1;
    option.pCarrierSheetInfo = entries.empty() ? nullptr : entries.data();
    option.lCarrierSheetCount = static_cast<int64_t>(entries.size());
    record.basic.cbSize = sizeof record;
    record.basic.dwVariant = 13;
    record.basic.dwOutputFlags = 7;
    record.pPageInfo = &page;
    record.pBackInfo = &back;
    record.pOption = &option;
  }
  ~CarrierCall() { ReleaseSlantSizeExHandle(&record.basic); }

  int Phase(uint32_t phase, tagZELIMAGEINFO* image) {
    record.basic.dwPhase = phase;
    return DetectSlantAndSizeEx(image, &record.basic);
  }
  const CDetectSlantAndSize_OneRadiateEx* object() const {
    return static_cast<const CDetectSlantAndSize_OneRadiateEx*>(record.basic.pHandle);
  }
  // rectXY .. slantVector of the front and of the back.
  std::vector<int64_t> Results() const {
    std::vector<int64_t> out(28);
    std::memcpy(out.data(), &record.basic.rectXY, 112);
    std::memcpy(out.data() + 14, &back.rectXY, 112);
    return out;
  }
};

double Distance(const Zel::tagPOINT& p, const double* truth) {
  return std::hypot(static_cast<double>(p.x) - (truth[0] - 0.5), static_cast<double>(p.y) - (truth[1] - 0.5));
}

double SlantDegrees(const Zel::tagPOINT& s) {
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

TEST(CarrierSheet, finds_the_turned_document_inside_an_a4_carrier) {
  for (double carrier : {0.0, 1.0, -1.0}) {
  for (double degrees : {2.0, -2.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees in a carrier turned by " << carrier);
    CarrierSpec spec;
    spec.doc_degrees = degrees;
    spec.carrier_degrees = carrier;
    spec.dpi = 300;
    CarrierPair pair = DrawCarrier(spec);
    CarrierCall call(pair.front.image->info, pair.mirrored->info, {A4Entry()});
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &pair.front.image->info));
    ASSERT_TRUE(call.object()->second_pass());
    const tagDETECTSLANTSIZEEXBASIC& r = call.record.basic;
    const CarrierSide& f = pair.front;
    EXPECT_LE(Distance(r.leftTop, f.tl), 3.0) << r.leftTop.x << "," << r.leftTop.y;
    EXPECT_LE(Distance(r.rightTop, f.tr), 3.0) << r.rightTop.x << "," << r.rightTop.y;
    EXPECT_LE(Distance(r.leftBottom, f.bl), 3.0) << r.leftBottom.x << "," << r.leftBottom.y;
    EXPECT_LE(Distance(r.rightBottom, f.br), 3.0) << r.rightBottom.x << "," << r.rightBottom.y;
    EXPECT_NEAR(degrees + carrier, SlantDegrees(r.slantVector), 0.3);
    // The back's document, in the mirrored page; its edges in a turned
    // carrier come through one more mirroring and cut.
    const double w = static_cast<double>(pair.mirrored->info.lWidth);
    const CarrierSide& b = pair.back;
    const double btl[2] = {w - b.tr[0], b.tr[1]}, btr[2] = {w - b.tl[0], b.tl[1]};
    const double bbl[2] = {w - b.br[0], b.br[1]}, bbr[2] = {w - b.bl[0], b.bl[1]};
    const double back_tolerance = carrier == 0.0 ? 3.0 : 4.5;
    EXPECT_LE(Distance(call.back.leftTop, btl), back_tolerance);
    EXPECT_LE(Distance(call.back.rightTop, btr), back_tolerance);
    EXPECT_LE(Distance(call.back.leftBottom, bbl), back_tolerance);
    EXPECT_LE(Distance(call.back.rightBottom, bbr), back_tolerance);
    EXPECT_NEAR(-(degrees + carrier), SlantDegrees(call.back.slantVector), 0.3);
    // The rectangle holds the document.
    EXPECT_NEAR(std::min(f.tl[0], f.bl[0]), static_cast<double>(r.rectXY.x), 4.0);
    EXPECT_NEAR(std::min(f.tl[1], f.tr[1]), static_cast<double>(r.rectXY.y), 4.0);
    EXPECT_NEAR(std::max(f.tr[0], f.br[0]) - std::min(f.tl[0], f.bl[0]), static_cast<double>(r.rectSize.x), 6.0);

    // Phase 6 answers the second pass's results again.
    const std::vector<int64_t> first = call.Results();
    call.record.basic.leftTop = {0, 0};
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_RESULT, &pair.front.image->info));
    EXPECT_EQ(first, call.Results());
  }
  }
}

// Without a match the first pass's results, the whole carrier, stand.
TEST(CarrierSheet, identification_picks_the_entry_that_matches) {
  CarrierSpec spec;
  CarrierPair pair = DrawCarrier(spec);
  CarrierSpec beltless = spec;
  beltless.belt = false;
  CarrierPair plain = DrawCarrier(beltless);
  CarrierEntry wrong_length = A4Entry();
  wrong_length.lSheetLength = 379000;
  CarrierEntry short_entry = A4Entry(0);
  short_entry.cbSize = 80;
  struct Case {
    const char* name;
    CarrierPair* pages;
    std::vector<CarrierEntry> list;
    int64_t count;  // -1: the list's size
    bool second_pass;
  };
  Case cases[] = {
      {"empty list", &pair, {}, -1, false},
      {"count 0", &pair, {A4Entry()}, 0, false},
      {"first entry without tests", &pair, {A4Entry(0)}, -1, true},
      {"untested entry of the wrong length", &pair, {wrong_length, A4Entry(0)}, -1, true},
      {"length bit alone never matches", &pair, {A4Entry(2)}, -1, false},
      {"length and belt", &pair, {A4Entry(3)}, -1, true},
      {"belt alone", &pair, {A4Entry(1)}, -1, true},
      {"wrong length", &pair, {wrong_length}, -1, false},
      {"second entry matches", &pair, {wrong_length, A4Entry(3)}, -1, true},
      {"no belt on the carrier", &plain, {A4Entry(3)}, -1, false},
      {"a short entry ends the list", &pair, {short_entry}, -1, false},
  };
  for (Case& c : cases) {
    CarrierCall whole(c.pages->front.image->info, c.pages->mirrored->info, {});
    ASSERT_EQ(0, whole.Phase(ZELIP_DETECT_PHASE_PAGE, &c.pages->front.image->info)) << c.name;
    CarrierCall call(c.pages->front.image->info, c.pages->mirrored->info, c.list);
    if (c.count >= 0) call.option.lCarrierSheetCount = c.count;
    ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &c.pages->front.image->info)) << c.name;
    EXPECT_EQ(c.second_pass, call.object()->second_pass()) << c.name;
    if (!c.second_pass) {
      EXPECT_EQ(whole.Results(), call.Results()) << c.name;
    }
  }
}

// A preparation that fails (here the bottom rebuilt from a nominal length
// shorter than the carrier's top) keeps the first pass in force: the page
// phase and later result phases answer the whole carrier.
TEST(CarrierSheet, failed_preparation_repeats_the_first_pass) {
  CarrierPair pair = DrawCarrier(CarrierSpec());
  CarrierEntry tiny = A4Entry(0);
  tiny.lSheetLength = 1000;
  CarrierCall whole(pair.front.image->info, pair.mirrored->info, {});
  ASSERT_EQ(0, whole.Phase(ZELIP_DETECT_PHASE_PAGE, &pair.front.image->info));
  CarrierCall call(pair.front.image->info, pair.mirrored->info, {tiny});
  ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &pair.front.image->info));
  EXPECT_FALSE(call.object()->second_pass());
  EXPECT_EQ(whole.Results(), call.Results());
  call.record.basic.leftTop = {0, 0};
  ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_RESULT, &pair.front.image->info));
  EXPECT_EQ(whole.Results(), call.Results());
}

// A nominal length of 0 with the bottom rebuilt: the image below the top
// edge stands in (a carrier running past the page's end), and the document
// is still found.
TEST(CarrierSheet, zero_length_uses_the_image_below_the_top_edge) {
  CarrierSpec spec;
  spec.carrier_length_mm = 335;
  CarrierPair pair = DrawCarrier(spec);
  CarrierEntry open = A4Entry(0);
  open.lSheetLength = 0;
  CarrierCall call(pair.front.image->info, pair.mirrored->info, {open});
  ASSERT_EQ(0, call.Phase(ZELIP_DETECT_PHASE_PAGE, &pair.front.image->info));
  ASSERT_TRUE(call.object()->second_pass());
  const tagROTATEINFO& rot = call.object()->front_rotation();
  // Trimmed by 5 mm at the bottom, above the image's last line.
  const int64_t trim = 150 * 5000 / 25400;
  EXPECT_NEAR(static_cast<double>(pair.front.image->info.lHeight - trim), static_cast<double>(rot.leftBottom[1]), 3.0);
  EXPECT_LE(Distance(call.record.basic.leftTop, pair.front.tl), 3.0);
}

TEST(CarrierSheet, init_needs_two_sides_and_both_outputs) {
  CarrierPair pair = DrawCarrier(CarrierSpec());
  struct Case {
    const char* name;
    void (*change)(CarrierCall&);
    int code;
  };
  const Case cases[] = {
      {"the core's call", [](CarrierCall&) {}, 0},
      {"one side", [](CarrierCall& c) { c.back.bDuplex = 0; }, kInvalid},
      {"no corner output", [](CarrierCall& c) { c.record.basic.dwOutputFlags = 5; }, kInvalid},
      {"no slant output", [](CarrierCall& c) { c.record.basic.dwOutputFlags = 3; }, kInvalid},
      {"short option block", [](CarrierCall& c) { c.option.cbSize = 100; }, kInvalid},
  };
  for (const Case& c : cases) {
    CarrierCall call(pair.front.image->info, pair.mirrored->info, {A4Entry()});
    c.change(call);
    EXPECT_EQ(c.code, call.Phase(ZELIP_DETECT_PHASE_INIT, &pair.front.image->info)) << c.name;
  }
}

// The belt test on a small page: 10 lines of black (rows 20 to 29) below a top
// edge; band start and height in lines at 254 dpi (10 lines per mm).
TEST(CarrierSheet, belt_test_cases) {
  TestImage page(120, 60, 8, 1, 0, 0, 230);
  page.info.lXResolution = page.info.lYResolution = 254;
  for (int64_t y = 20; y < 30; ++y) {
    for (int64_t x = 0; x < 120; ++x) page.row(y)[x] = 10;
  }
  CarrierEntry e = A4Entry(1);
  e.lBeltStart = 1000;  // 10 lines below the top edge
  e.lBeltEnd = 2000;    // 10 lines high
  struct Case {
    const char* name;
    Zel::tagPOINT tl, tr, v;
    bool back;
    int64_t offset;
    bool found;
  };
  const Case cases[] = {
      {"straight band on the belt", {0, 10}, {120, 10}, {120, 0}, false, 0, true},
      {"band below the belt", {0, 25}, {120, 25}, {120, 0}, false, 0, false},
      {"band starting above the image", {0, -10}, {120, -10}, {120, 0}, false, 0, false},
      {"lagging front moves down", {0, 0}, {120, 0}, {120, 0}, false, -10, true},
      {"lagging back moves down", {0, 0}, {120, 0}, {120, 0}, true, 10, true},
      {"offset of the other side ignored", {0, 0}, {120, 0}, {120, 0}, false, 10, false},
      {"straight band across a descending belt", {0, 10}, {120, 10}, {120, 0}, false, 0, true},
      {"no columns between the rims", {50, 10}, {60, 10}, {120, 0}, false, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, PageProc_CarrierSheet_DetectBlackBelt(&page.info, c.tl, c.tr, c.v, &e, c.back, c.offset))
        << c.name;
  }
  EXPECT_FALSE(PageProc_CarrierSheet_DetectBlackBelt(nullptr, {0, 10}, {120, 10}, {1, 0}, &e, false, 0));
  EXPECT_FALSE(PageProc_CarrierSheet_DetectBlackBelt(&page.info, {0, 10}, {120, 10}, {1, 0}, nullptr, false, 0));
  // A band from above the image is scanned from line 0, with fewer lines
  // against the same share of the whole band.
  TestImage top(120, 40, 8, 1, 0, 0, 10);
  top.info.lXResolution = top.info.lYResolution = 254;
  EXPECT_TRUE(PageProc_CarrierSheet_DetectBlackBelt(&top.info, {0, -11}, {120, -11}, {120, 0}, &e, false, 0));
  EXPECT_FALSE(PageProc_CarrierSheet_DetectBlackBelt(&top.info, {0, -15}, {120, -15}, {120, 0}, &e, false, 0));
  // A belt descending one line every 10 columns: the band follows an edge of
  // that slope, not a straight one.
  TestImage sloped(120, 60, 8, 1, 0, 0, 230);
  sloped.info.lXResolution = sloped.info.lYResolution = 254;
  for (int64_t x = 0; x < 120; ++x) {
    for (int64_t y = 21 + x / 10; y < 31 + x / 10; ++y) sloped.row(y)[x] = 10;
  }
  EXPECT_TRUE(PageProc_CarrierSheet_DetectBlackBelt(&sloped.info, {0, 10}, {120, 22}, {120, 12}, &e, false, 0));
  EXPECT_FALSE(PageProc_CarrierSheet_DetectBlackBelt(&sloped.info, {0, 10}, {120, 10}, {120, 0}, &e, false, 0));
}

}  // namespace
