// Variants 8 and 11 of DetectSlantAndSizeEx on the first-generation engines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "support/skewed_page.h"
#include "zelip/src/detect/older_variants.h"
#include "border/zelip/records/detect_record.h"
#include "border/zelip/records/legacy_detect_record.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);
constexpr int kNotAvailable = static_cast<int>(ZELIP_E_NOT_AVAILABLE);
// All three result groups are requested because ExpectLegacyResults compares the rectangle, the
// corners and the slant.
constexpr uint32_t kAll = ZELIP_DETECT_OUT_RECT | ZELIP_DETECT_OUT_CORNERS | ZELIP_DETECT_OUT_SLANT;

// The largest record (variant 11's); variant 8 uses its first 224 bytes.
struct Call {
  tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX r{};

  // The size is what the caller claims, not sizeof the record, so a test can present a shorter
  // record or one of the wrong length while the memory behind it stays large enough.
  Call(uint32_t variant, uint32_t size) {
    r.basic.cbSize = size;
    r.basic.dwVariant = variant;
    r.basic.dwOutputFlags = kAll;
    r.ptCheck1 = r.ptCheck2 = {-1, -1};
  }
  // Releasing in the destructor also covers a test that leaves early on a failed ASSERT. It runs
  // for refused and never initialised records too, so the release export has to cope with those.
  ~Call() { ReleaseSlantSizeExHandle(&r.basic); }
  int phase(uint32_t p, tagZELIMAGEINFO* image) {
    r.basic.dwPhase = p;
    return DetectSlantAndSizeEx(image, &r.basic);
  }
};

// The single-side engine skips a band whose first line is flat.
DrawnSheet Sheet(double degrees) {
  SheetSpec spec;
  spec.degrees = degrees;
  DrawnSheet sheet = DrawSheet(spec);
  // Flipping the lowest bit changes one sample by a single grey level, enough to make the first
  // line uneven without moving any sheet edge.
  sheet.image->pixels[0] ^= 1;
  return sheet;
}

// The same page through the older export directly, whole.
SLANTSIZEINFO Legacy(TestImage& page) {
  SLANTSIZEINFO rec{};
  rec.cbSize = sizeof rec;
  rec.ptCheck1 = rec.ptCheck2 = {-1, -1};
  // The operations must run in this order on one record. The full page goes in with the first-band
  // operation, so the last one has no image left to deliver.
  for (uint32_t op : {ZELIP_SLANTSIZE_OP_CREATE, ZELIP_SLANTSIZE_OP_FIRST, ZELIP_SLANTSIZE_OP_LAST,
                      ZELIP_SLANTSIZE_OP_RESULT, ZELIP_SLANTSIZE_OP_RELEASE}) {
    rec.dwOperation = op;
    // EXPECT is used because ASSERT returns without a value and will not compile in a function
    // that returns a record.
    EXPECT_EQ(0, DetectSlantAndSize(op == ZELIP_SLANTSIZE_OP_LAST ? nullptr : &page.info, &rec)) << op;
  }
  return rec;
}

void ExpectSame(const Zel::tagPOINT& a, const Zel::tagPOINT& b, const char* what) {
  EXPECT_EQ(a.x, b.x) << what;
  EXPECT_EQ(a.y, b.y) << what;
}

// The older record holds four edges, the newer one an origin and a size, so the size is compared
// with right minus left and bottom minus top, with no extra pixel added. Corners run left top,
// right top, left bottom, right bottom in both.
void ExpectLegacyResults(const SLANTSIZEINFO& legacy, const tagDETECTSLANTSIZEEXBASIC& r) {
  ExpectSame({legacy.lLeft, legacy.lTop}, r.rectXY, "rectangle");
  ExpectSame({legacy.lRight - legacy.lLeft, legacy.lBottom - legacy.lTop}, r.rectSize, "size");
  ExpectSame(legacy.ptCorner[0], r.leftTop, "left top");
  ExpectSame(legacy.ptCorner[1], r.rightTop, "right top");
  ExpectSame(legacy.ptCorner[2], r.leftBottom, "left bottom");
  ExpectSame(legacy.ptCorner[3], r.rightBottom, "right bottom");
  ExpectSame(legacy.ptSlant, r.slantVector, "slant");
}

// truth points at an x, y pair in pixels.
double Distance(const Zel::tagPOINT& p, const double* truth) {
  return std::hypot(static_cast<double>(p.x) - truth[0], static_cast<double>(p.y) - truth[1]);
}

TEST(OlderVariants, variant_8_gives_the_older_exports_results) {
  for (double degrees : {0.0, 2.0, -3.0}) {
    DrawnSheet sheet = Sheet(degrees);
    // Comparing with the older export proves that both agree exactly; the distance check further
    // down proves that the shared answer lies near the drawn corners.
    const SLANTSIZEINFO legacy = Legacy(*sheet.image);
    Call call(8, ZELIP_DETECT_ONERADIATE_SIZE);
    ASSERT_EQ(0, call.phase(ZELIP_DETECT_PHASE_PAGE, &sheet.image->info)) << degrees;
    SCOPED_TRACE(degrees);
    ExpectLegacyResults(legacy, call.r.basic);
    // This order must match found below, since the two arrays are compared index by index.
    const double* truth[4] = {sheet.tl, sheet.tr, sheet.bl, sheet.br};
    const Zel::tagPOINT* found[4] = {&call.r.basic.leftTop, &call.r.basic.rightTop, &call.r.basic.leftBottom,
                                     &call.r.basic.rightBottom};
    for (int i = 0; i < 4; ++i) EXPECT_LT(Distance(*found[i], truth[i]), 30) << i;  // 1 mm corner margin
  }
}

TEST(OlderVariants, variant_8_answers) {
  DrawnSheet sheet = Sheet(2);
  tagZELIMAGEINFO* page = &sheet.image->info;
  struct Case {
    const char* what;
    uint32_t size, sub_type;
    int init;
  };
  // The accepted cases use exactly 224 bytes; one byte more or a shorter 160 is an invalid
  // argument, while an unknown sub-type in a good record is reported as unsupported.
  const Case cases[] = {
      {"sub-type 0", 224, 0, 0},
      {"sub-type 1 is the same adapter", 224, 1, 0},
      {"sub-type 2", 224, 2, kUnsupported},
      {"a record longer than 224 bytes", 225, 0, kInvalid},
      {"a record of 160 bytes", 160, 0, kInvalid},
  };
  for (const Case& c : cases) {
    Call call(8, c.size);
    // The sub-type belongs to variant 8's own layout, so the larger record is viewed through that
    // type to set it.
    reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE&>(call.r).dwSubType = c.sub_type;
    EXPECT_EQ(c.init, call.phase(ZELIP_DETECT_PHASE_INIT, page)) << c.what;
  }

  Call fresh(8, ZELIP_DETECT_ONERADIATE_SIZE);
  EXPECT_EQ(kInvalid, fresh.phase(ZELIP_DETECT_PHASE_RESULT, nullptr));  // no adapter yet

  // The result phase ends the engine's life.
  Call twice(8, ZELIP_DETECT_ONERADIATE_SIZE);
  ASSERT_EQ(0, twice.phase(ZELIP_DETECT_PHASE_INIT, page));
  ASSERT_EQ(0, twice.phase(ZELIP_DETECT_PHASE_FIRST, page));
  ASSERT_EQ(0, twice.phase(ZELIP_DETECT_PHASE_LAST, nullptr));
  EXPECT_EQ(0, twice.phase(ZELIP_DETECT_PHASE_RESULT, nullptr));
  // The adapter still exists here and only its engine is gone, so the code differs from the
  // invalid argument given to a record that was never initialised.
  EXPECT_EQ(kNotAvailable, twice.phase(ZELIP_DETECT_PHASE_RESULT, nullptr));

  // Released with its engine still held: nothing leaks (ASan run).
  Call held(8, ZELIP_DETECT_ONERADIATE_SIZE);
  ASSERT_EQ(0, held.phase(ZELIP_DETECT_PHASE_INIT, page));

  Call flat(8, ZELIP_DETECT_ONERADIATE_SIZE);
  // Only a copy of the descriptor is altered; the pixels and the original page stay as they were.
  tagZELIMAGEINFO zero = *page;
  zero.lXResolution = 0;
  EXPECT_EQ(kInvalid, flat.phase(ZELIP_DETECT_PHASE_INIT, &zero));
}

TEST(OlderVariants, variant_11_one_side_works_as_variant_8_on_a_private_copy) {
  DrawnSheet sheet = Sheet(2);
  const SLANTSIZEINFO legacy = Legacy(*sheet.image);
  struct Case {
    const char* what;
    uint32_t size;
    uint8_t duplex_byte;
  };
  // The claimed size decides whether the duplex flag counts. A size of 231 covers bytes 0 to 230,
  // so a flag stored after them is ignored even when set, and the call works on one side.
  const Case cases[] = {
      {"duplex byte clear", 400, 0},
      {"flag beyond a 231-byte record is not read", 231, 1},
      {"a 224-byte record", 224, 1},
  };
  for (const Case& c : cases) {
    Call call(11, c.size);
    call.r.bDuplex = c.duplex_byte;
    ASSERT_EQ(0, call.phase(ZELIP_DETECT_PHASE_PAGE, &sheet.image->info)) << c.what;
    // Variant 8 accepts only 224 bytes, yet sizes 400 and 231 work here and must read back
    // unchanged, so the caller's record cannot have been adjusted to fit.
    EXPECT_EQ(c.size, call.r.basic.cbSize) << c.what;  // never rewritten
    // The cast is valid only for a variant 11 record whose handle is still held. The page phase
    // leaves it in place, and the destructor of Call releases it.
    EXPECT_FALSE(static_cast<CDetectSlantAndSize_OneRadiate_With_Duplex*>(call.r.basic.pHandle)->duplex());
    SCOPED_TRACE(c.what);
    ExpectLegacyResults(legacy, call.r.basic);
  }
  Call sub_type(11, 224);
  sub_type.r.dwShadowTop = 2;  // read as variant 8's sub-type
  EXPECT_EQ(kUnsupported, sub_type.phase(ZELIP_DETECT_PHASE_INIT, &sheet.image->info));
}

// Front with its shadow below the sheet, back mirrored left to right with
// its shadow above, `offset` lines later.
struct DuplexSheet {
  DrawnSheet front;
  std::unique_ptr<TestImage> back;
};

DuplexSheet DrawDuplex(double degrees, int64_t offset) {
  SheetSpec spec;
  spec.degrees = degrees;
  DuplexSheet out;
  out.front = DrawSheet(spec);
  // Only the shadow side changes between the two drawings, so both faces share the same sheet
  // geometry and the front's true corners can serve for the back.
  spec.shadow_top = true;
  DrawnSheet seen = DrawSheet(spec);
  const TestImage& from = *seen.image;
  const int64_t w = from.info.lWidth, h = from.info.lHeight;
  out.back = std::make_unique<TestImage>(w, h, 8, 1, 0, 0, spec.backing);
  // Lines pushed past the bottom by the offset are dropped, and the first offset lines keep their
  // initial fill. With offset 0 the whole page is copied.
  for (int64_t y = 0; y + offset < h; ++y) {
    // Reads the line from its far end: at width 100, column 0 takes column 99.
    for (int64_t x = 0; x < w; ++x) out.back->row(y + offset)[x] = from.row(y)[w - 1 - x];
  }
  return out;
}

TEST(OlderVariants, variant_11_finds_front_and_back) {
  for (double degrees : {0.0, 2.0, -3.0}) {
    SCOPED_TRACE(degrees);
    DuplexSheet sheet = DrawDuplex(degrees, 0);
    // Declared after sheet, so it is destroyed first and the back image outlives the handle.
    Call call(11, ZELIP_DETECT_ONERADIATE_DUPLEX_SIZE);
    call.r.bDuplex = 1;
    call.r.pBackImage = &sheet.back->info;
    ASSERT_EQ(0, call.phase(ZELIP_DETECT_PHASE_PAGE, &sheet.front.image->info));
    EXPECT_TRUE(static_cast<CDetectSlantAndSize_OneRadiate_With_Duplex*>(call.r.basic.pHandle)->duplex());
    const DrawnSheet& t = sheet.front;
    const double w = static_cast<double>(t.image->info.lWidth);
    const double* truth[4] = {t.tl, t.tr, t.bl, t.br};
    const Zel::tagPOINT* front[4] = {&call.r.basic.leftTop, &call.r.basic.rightTop, &call.r.basic.leftBottom,
                                     &call.r.basic.rightBottom};
    // The back sees the sheet mirrored: its left top is the front's right top.
    const double* mirrored[4] = {t.tr, t.tl, t.br, t.bl};
    const Zel::tagPOINT* back[4] = {&call.r.leftTop, &call.r.rightTop, &call.r.leftBottom, &call.r.rightBottom};
    // The default corner margin (1 mm, 11 pixels) moves every corner inward.
    for (int i = 0; i < 4; ++i) {
      // A corner moved 11 pixels inward on both axes is about 15.6 pixels from the drawn one, so
      // 20 leaves roughly 4 pixels for detection error.
      EXPECT_LT(Distance(*front[i], truth[i]), 20) << "front " << i;
      // Mirrors x about the page width and keeps y: on a page 1000 wide, a front right top at x
      // 900 is expected at x 100 as the back's left top.
      const double m[2] = {w - mirrored[i][0], mirrored[i][1]};
      EXPECT_LT(Distance(*back[i], m), 20) << "back " << i;
    }
    EXPECT_GT(call.r.basic.rectSize.x, 0);
    EXPECT_GT(call.r.rectSize.x, 0);
  }
}

TEST(OlderVariants, variant_11_duplex_refusals) {
  DuplexSheet sheet = DrawDuplex(2, 0);
  TestImage narrow(sheet.back->info.lWidth - 8, sheet.back->info.lHeight, 8, 1);
  struct Case {
    const char* what;
    uint32_t size;
    int64_t x_dpi, y_dpi;
    TestImage* back;
    int code;
  };
  // Each case spoils one property of an otherwise acceptable call, so the refusal can be traced to
  // it. The size limit is tested one byte below 384.
  const Case cases[] = {
      {"a duplex record shorter than 384 bytes", 383, 300, 300, sheet.back.get(), kInvalid},
      {"a zero x resolution", 384, 0, 300, sheet.back.get(), kInvalid},
      {"a zero y resolution", 384, 300, 0, sheet.back.get(), kInvalid},
      {"a y resolution above the x resolution", 384, 300, 600, sheet.back.get(), kInvalid},
      {"a back of another width", 384, 300, 300, &narrow, kInvalid},
      {"no back image", 384, 300, 300, nullptr, kInvalid},
  };
  for (const Case& c : cases) {
    Call call(11, c.size);
    call.r.bDuplex = 1;
    call.r.pBackImage = c.back != nullptr ? &c.back->info : nullptr;
    // The resolutions are changed in a copy, so one case cannot affect the next.
    tagZELIMAGEINFO front = sheet.front.image->info;
    front.lXResolution = c.x_dpi;
    front.lYResolution = c.y_dpi;
    EXPECT_EQ(c.code, call.phase(ZELIP_DETECT_PHASE_PAGE, &front)) << c.what;
  }
  Call fresh(11, ZELIP_DETECT_ONERADIATE_DUPLEX_SIZE);
  // The image is good, but the first-band phase needs the state that an init or page phase
  // creates.
  EXPECT_EQ(kInvalid, fresh.phase(ZELIP_DETECT_PHASE_FIRST, &sheet.front.image->info));  // nothing initialised
}

}  // namespace
