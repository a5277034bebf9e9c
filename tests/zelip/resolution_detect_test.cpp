/*
 * Drives DetectResolution on drawn pages through the operation number in its record. Operation 0
 * opens a detector and stores its handle in the record, 1 feeds a band of lines, 2 asks for the
 * result and 3 releases the handle, so these must run in that order on one record. Operation 4
 * handles a complete page in a single call. Record fills in the page's size and resolution, and
 * StrokePage supplies strokes of known width.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/image_fixture.h"
#include "zelip/src/resolution_detect/detect_resolution.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A white 8-bit page with vertical dark strokes `stroke` pixels wide every
// `pitch` pixels (no strokes for pitch 0).
struct StrokePage : TestImage {
  StrokePage(int64_t width, int64_t height, int64_t dpi, int64_t stroke, int64_t pitch)
      : TestImage(width, height, 8, 1, 0, 0, 250) {
    info.lXResolution = dpi;
    info.lYResolution = dpi;
    // The pitch test also keeps the inner loop from running forever, as a pitch of 0 would never
    // advance x. That loop stops before a stroke that would be cut off at the right edge.
    for (int64_t y = 0; y < height && pitch > 0; ++y) {
      for (int64_t x = 0; x + stroke <= width; x += pitch) std::memset(row(y) + x, 20, static_cast<size_t>(stroke));
    }
  }
};

tagDETECT_RESOLUTION_INFO Record(const tagZELIMAGEINFO& page, uint32_t op) {
  // Zeroing the record leaves the handle null and the margins at 0; a handle already set is
  // refused.
  tagDETECT_RESOLUTION_INFO info{};
  info.dwSize = ZELIP_DETECT_RESOLUTION_INFO_SIZE;
  info.dwOperation = op;
  info.lWidth = page.lWidth;
  info.lHeight = page.lHeight;
  info.lXResolution = page.lXResolution;
  info.lYResolution = page.lYResolution;
  info.lEdgeThreshold = -1;  // as the core passes: defaults
  info.lPairRatio = -1;
  info.lBlockSize = -1;
  return info;
}

}  // namespace

// At 300 dpi, strokes of 1, 2 and 8 pixels ask for 300, 200 and 150. One pixel at 100 dpi is as
// wide as three at 300, and 150 is enough for it; a blank page gets 150 as well.
TEST(DetectResolution, recommends_by_stroke_width) {
  struct Case {
    const char* name;
    int64_t dpi, stroke, pitch, expected;
  } cases[] = {{"blank page", 300, 0, 0, 150},
               {"fine strokes at 100 dpi", 100, 1, 4, 150},
               {"one-pixel strokes", 300, 1, 4, 300},
               {"two-pixel strokes", 300, 2, 6, 200},
               {"wide strokes", 300, 8, 24, 150}};
  for (const Case& c : cases) {
    StrokePage page(400, 300, c.dpi, c.stroke, c.pitch);
    tagDETECT_RESOLUTION_INFO info = Record(page.info, 4);
    ASSERT_EQ(0, DetectResolution(&page.info, &info)) << c.name;
    EXPECT_EQ(c.expected, info.lRecommendedResolution) << c.name;
    // The single call leaves no handle behind, so there is nothing to release with operation 3.
    EXPECT_EQ(nullptr, info.hDetectResolution) << c.name;
  }
}

TEST(DetectResolution, bands_and_results) {
  StrokePage page(400, 300, 300, 1, 4);
  tagDETECT_RESOLUTION_INFO whole = Record(page.info, 4);
  ASSERT_EQ(0, DetectResolution(&page.info, &whole));
  EXPECT_GT(whole.dwEdgesAlong, 0u);
  EXPECT_EQ(0u, whole.dwEdgesAcross);

  tagDETECT_RESOLUTION_INFO info = Record(page.info, 0);
  // No image is needed to open the detector, since the page size comes from the record.
  ASSERT_EQ(0, DetectResolution(nullptr, &info));
  ASSERT_NE(nullptr, info.hDetectResolution);
  TestImage top(400, 150, 8, 1);
  std::memcpy(top.pixels.data(), page.row(0), top.pixels.size());
  info.dwOperation = 1;
  ASSERT_EQ(0, DetectResolution(&top.info, &info));
  info.dwOperation = 2;
  // Only 150 of the 300 lines have arrived, so the result is refused. The detector survives the
  // refusal and takes the second band.
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectResolution(nullptr, &info)));
  TestImage bottom(400, 150, 8, 1);
  std::memcpy(bottom.pixels.data(), page.row(150), bottom.pixels.size());
  info.dwOperation = 1;
  ASSERT_EQ(0, DetectResolution(&bottom.info, &info));
  info.dwOperation = 2;
  ASSERT_EQ(0, DetectResolution(nullptr, &info));
  EXPECT_EQ(whole.lRecommendedResolution, info.lRecommendedResolution);
  EXPECT_EQ(whole.dwEdgesAlong, info.dwEdgesAlong);
  info.dwOperation = 3;
  EXPECT_EQ(0, DetectResolution(nullptr, &info));
  EXPECT_EQ(nullptr, info.hDetectResolution);
}

TEST(DetectResolution, colour_pages_count_their_brightness) {
  StrokePage gray(400, 300, 300, 1, 4);
  TestImage colour(400, 300, 8, 3);
  // Equal samples in all three channels have the gray value as their brightness, so both pages
  // must give the same counts. Indexing by i alone relies on rows without padding, 400 and 1200
  // bytes long.
  for (int64_t i = 0; i < 400 * 300; ++i) std::memset(&colour.pixels[static_cast<size_t>(3 * i)], gray.pixels[static_cast<size_t>(i)], 3);
  tagDETECT_RESOLUTION_INFO a = Record(gray.info, 4), b = Record(colour.info, 4);
  ASSERT_EQ(0, DetectResolution(&gray.info, &a));
  ASSERT_EQ(0, DetectResolution(&colour.info, &b));
  EXPECT_EQ(a.lRecommendedResolution, b.lRecommendedResolution);
  EXPECT_EQ(a.dwEdgesAlong, b.dwEdgesAlong);
}

TEST(DetectResolution, short_page_has_one_block_row) {
  // 40 mm at 300 dpi is shorter than one 60 mm block of 708 lines.
  StrokePage page(800, 472, 300, 0, 0);
  tagDETECT_RESOLUTION_INFO info = Record(page.info, 0);
  ASSERT_EQ(0, DetectResolution(nullptr, &info));
  // The handle is the detector object itself, which allows its block layout to be read. It stays
  // valid until operation 3 below.
  auto* detector = static_cast<RESDETECT::CDetectResolution*>(info.hDetectResolution);
  EXPECT_EQ(1, detector->blocks_down());
  // 60 mm at 300 dpi is 708.66 lines, cut to 708. The block keeps this height though the page has
  // only 472 lines, whereas across one block takes in all 800 columns.
  EXPECT_EQ(708, detector->block_height());
  EXPECT_EQ(1, detector->blocks_across());
  EXPECT_EQ(800, detector->block_width());
  info.dwOperation = 3;
  EXPECT_EQ(0, DetectResolution(nullptr, &info));
}

TEST(DetectResolution, refusals) {
  StrokePage page(64, 64, 300, 1, 4);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectResolution(&page.info, nullptr)));
  struct Case {
    const char* name;
    void (*change)(tagDETECT_RESOLUTION_INFO*);
    uint32_t answer;
  } cases[] = {
      {"margins leave no width", [](tagDETECT_RESOLUTION_INFO* i) { i->lLeftMargin = i->lRightMargin = 32; },
       ZELIP_E_INVALID_ARG},
      {"margins leave no height", [](tagDETECT_RESOLUTION_INFO* i) { i->lTopMargin = 64; }, ZELIP_E_INVALID_ARG},
      {"resolution 0", [](tagDETECT_RESOLUTION_INFO* i) { i->lYResolution = 0; }, ZELIP_E_INVALID_ARG},
      {"block of 0 pixels", [](tagDETECT_RESOLUTION_INFO* i) { i->lXResolution = 1; i->lBlockSize = 1; },
       ZELIP_E_INVALID_ARG},
      {"handle already set", [](tagDETECT_RESOLUTION_INFO* i) { i->hDetectResolution = i; }, ZELIP_E_INVALID_ARG},
      {"page wider than the record", [](tagDETECT_RESOLUTION_INFO* i) { i->lWidth = 63; }, ZELIP_E_INVALID_ARG},
      {"negative margins count as 0", [](tagDETECT_RESOLUTION_INFO* i) { i->lLeftMargin = -5; }, 0},
      {"operation 7 does nothing", [](tagDETECT_RESOLUTION_INFO* i) { i->dwOperation = 7; }, 0},
  };
  for (const Case& c : cases) {
    tagDETECT_RESOLUTION_INFO info = Record(page.info, 4);
    c.change(&info);
    // The marker 12345 shows whether the recommendation was written: refused calls and operation 7
    // must leave it. The negative margin case succeeds, so it is exempt from that check.
    info.lRecommendedResolution = 12345;
    EXPECT_EQ(c.answer, static_cast<uint32_t>(DetectResolution(&page.info, &info))) << c.name;
    if (c.answer != 0 || info.dwOperation == 7) {
      EXPECT_EQ(12345, info.lRecommendedResolution) << c.name;
    }
  }

  // Feeding a band before operation 0 has set a handle is refused.
  tagDETECT_RESOLUTION_INFO info = Record(page.info, 1);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectResolution(&page.info, &info)));
  info.dwOperation = 0;
  ASSERT_EQ(0, DetectResolution(nullptr, &info));
  info.dwOperation = 1;
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectResolution(nullptr, &info)));
  TestImage sixteen(64, 64, 16, 1);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectResolution(&sixteen.info, &info)));
  TestImage no_pixels(64, 64, 8, 3);
  no_pixels.info.lpImage = nullptr;
  // Missing pixels get a code of their own, unlike a missing record or a 16-bit page. After all
  // the refused bands the handle can still be released.
  EXPECT_EQ(ZELIP_E_OUT_OF_MEMORY, static_cast<uint32_t>(DetectResolution(&no_pixels.info, &info)));
  info.dwOperation = 3;
  EXPECT_EQ(0, DetectResolution(nullptr, &info));
}
