// Image and point functions of the detection front end that the carrier-
// sheet pass builds on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/image_fixture.h"
#include "zelip/src/detect/detect_geometry.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

using Made = OwnedImage;
// Reads one byte, so x counts pixels just for images with a single 8-bit sample. Lines are lSync
// bytes apart, which can be more than the width.
uint8_t At(const Made& m, int64_t x, int64_t y) { return m.info.lpImage[y * m.info.lSync + x]; }

bool Same(const Zel::tagPOINT& a, const Zel::tagPOINT& b) { return a.x == b.x && a.y == b.y; }

TEST(DetectImageFunctions, alloc_image_depths_and_strides) {
  struct Case {
    int64_t width, height, bps, spp, sync;
    int result;
    int64_t sync_after;
  };
  // A stride of 0 asks for the smallest one in whole bytes: (13 + 7) / 8 = 2 for one bit, 13 for
  // gray and 13 * 3 = 39 for colour, not rounded up to a multiple of 4. Sixteen-bit samples, two
  // samples a pixel and an empty side are refused with -1, not with kInvalid.
  const Case cases[] = {
      {13, 4, 1, 1, 0, 0, 2},   {13, 4, 8, 1, 0, 0, 13},  {13, 4, 8, 3, 0, 0, 39},
      {13, 4, 8, 1, 20, 0, 20},  // a given stride stays
      {13, 4, 16, 1, 0, -1, 0}, {13, 4, 8, 2, 0, -1, 0},  {0, 4, 8, 1, 0, -1, 0}, {13, 0, 8, 1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    Made m;
    m.info.lWidth = c.width, m.info.lHeight = c.height, m.info.lBps = c.bps, m.info.lSpp = c.spp;
    m.info.lSync = c.sync;
    ASSERT_EQ(c.result, alloc_image(&m.info, 0x5A)) << c.width << "x" << c.height << " " << c.bps * c.spp;
    if (c.result != 0) {
      EXPECT_EQ(nullptr, m.info.lpImage);
      continue;
    }
    EXPECT_EQ(c.sync_after, m.info.lSync);
    // The size counts the stride, not the width: with a stride of 20 it is 80 bytes, and the fill
    // value has to reach the padding too.
    EXPECT_EQ(static_cast<uint64_t>(c.height * c.sync_after), m.info.tImageSize);
    EXPECT_TRUE(std::all_of(m.info.lpImage, m.info.lpImage + m.info.tImageSize, [](uint8_t b) { return b == 0x5A; }));
  }
  release_image(nullptr);  // does nothing
}

TEST(DetectImageFunctions, gray_copy_takes_the_second_sample_in_either_order) {
  for (uint32_t order : {0u, 1u}) {
    TestImage colour(3, 2, 8, 3, 0, order);
    for (int64_t y = 0; y < 2; ++y) {
      for (int64_t x = 0; x < 3; ++x) {
        for (int k = 0; k < 3; ++k) {
          // Sample k starts at 100 * k, so the result tells which sample was taken: pixel (2, 1)
          // holds 12, 112 and 212. The largest value still fits in a byte.
          const uint8_t v = static_cast<uint8_t>(100 * k + 10 * y + x);
          // Order 0 keeps a pixel's three samples side by side; order 1 gives each image line
          // three lines of lSync bytes, one per sample.
          if (order == 0) colour.row(y)[3 * x + k] = v;
          else colour.row(y)[k * colour.info.lSync + x] = v;
        }
      }
    }
    Made gray;
    ASSERT_EQ(0, to_gray_image(&gray.info, &colour.info));
    EXPECT_EQ(1, gray.info.lSpp);
    EXPECT_EQ(3, gray.info.lSync);
    for (int64_t y = 0; y < 2; ++y) {
      for (int64_t x = 0; x < 3; ++x) EXPECT_EQ(100 + 10 * y + x, At(gray, x, y)) << order;
    }
  }
  TestImage gray_source(3, 2, 8, 1);
  Made unused;
  // A source that already has one sample a pixel is refused instead of copied, so a caller has to
  // tell the two apart first.
  EXPECT_EQ(-1, to_gray_image(&unused.info, &gray_source.info));
}

TEST(DetectImageFunctions, cut_out_clips_to_the_source) {
  TestImage src(6, 4, 8, 1);
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 6; ++x) src.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  }
  Made out;
  // Ten columns from column 4 of 6 leave 2. The corners of the cut are then the source pixels (4,
  // 1) = 14 and (5, 2) = 25.
  ASSERT_EQ(0, cutout_bitmap(&src.info, &out.info, 4, 1, 10, 2));
  EXPECT_EQ(2, out.info.lWidth);
  EXPECT_EQ(2, out.info.lHeight);
  EXPECT_EQ(14, At(out, 0, 0));
  EXPECT_EQ(25, At(out, 1, 1));
  EXPECT_EQ(kInvalid, cutout_bitmap(&src.info, &out.info, 0, 0, 0, 2));
  EXPECT_EQ(kInvalid, cutout_bitmap(&src.info, &out.info, 0, 0, 2, 0));
  // Column 6 is the first one past the image, so clipping would leave nothing.
  EXPECT_EQ(kInvalid, cutout_bitmap(&src.info, &out.info, 6, 0, 2, 2));
  TestImage binary(16, 2, 1, 1);
  EXPECT_EQ(kInvalid, cutout_bitmap(&binary.info, &out.info, 0, 0, 2, 2));
}

// Area averages: each output sample is the weighted mean of the input
// samples it covers; equal resolutions only cut out; enlarging is refused.
TEST(DetectImageFunctions, reductions_average_the_area_they_cover) {
  TestImage row(4, 1, 8, 1);
  row.set_row(0, {0, 90, 180, 255});
  // a is the new resolution and b the old one. The new width is the number of columns from x0 on,
  // times a / b, rounded down and held to max_width.
  struct Case {
    int64_t a, b, x0, max_width;
    int result;
    std::vector<int> expected;
  };
  // Halving gives (0 + 90) / 2 = 45 and (180 + 255) / 2 = 217, the half dropped. At 2/3 an output
  // column covers one and a half input columns: (2 * 0 + 90) / 3 = 30 and (90 + 2 * 180) / 3 =
  // 150, and the rest is too little for a third. From column 1 it is (2 * 90 + 180) / 3 = 120 and
  // (180 + 2 * 255) / 3 = 230.
  const Case cases[] = {
      {1, 2, 0, 100, 0, {45, 217}},      // halving
      {2, 3, 0, 100, 0, {30, 150}},      // two of three: weights 2 + 1, 1 + 2
      {2, 3, 1, 100, 0, {120, 230}},     // from column 1
      {1, 2, 0, 1, 0, {45}},             // at most one column
      {3, 3, 1, 2, 0, {90, 180}},        // equal: cut-out only
      {3, 2, 0, 100, kInvalid, {}},      // enlarging
      {1, 0, 0, 100, kInvalid, {}},      // no old resolution
  };
  for (const Case& c : cases) {
    Made out;
    ASSERT_EQ(c.result, to_rescn_x_bitmap(&row.info, &out.info, c.a, c.b, c.x0, c.max_width)) << c.a << "/" << c.b;
    if (c.result != 0) continue;
    ASSERT_EQ(static_cast<int64_t>(c.expected.size()), out.info.lWidth) << c.a << "/" << c.b;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.expected[i], At(out, static_cast<int64_t>(i), 0));
    // The resolution follows the same ratio from the source's 300: 150 after halving, 200 at 2/3.
    EXPECT_EQ(300 * c.a / c.b, out.info.lXResolution);
  }

  // On plain white, weights that don't add up to the divisor or a partly covered last column would
  // show as a value other than 255. 5 * 200 / 300 leaves 3 columns, or 3 lines in the other
  // direction.
  TestImage white(5, 5, 8, 3, 0, 0, 255);
  Made x, y;
  ASSERT_EQ(0, to_rescn_x_bitmap(&white.info, &x.info, 200, 300, 0, 100));
  ASSERT_EQ(0, to_rescn_y_bitmap(&white.info, &y.info, 200, 300, 0, 100));
  EXPECT_EQ(3, x.info.lWidth);
  EXPECT_EQ(3, y.info.lHeight);
  EXPECT_EQ(200, y.info.lYResolution);
  for (const Made* m : {&x, &y}) {
    EXPECT_TRUE(std::all_of(m->info.lpImage, m->info.lpImage + m->info.tImageSize, [](uint8_t b) { return b == 255; }));
  }

  TestImage column(1, 3, 8, 1);
  column.row(0)[0] = 0, column.row(1)[0] = 90, column.row(2)[0] = 180;
  Made down;
  // The same weights downwards: (2 * 0 + 90) / 3 = 30 and (90 + 2 * 180) / 3 = 150.
  ASSERT_EQ(0, to_rescn_y_bitmap(&column.info, &down.info, 2, 3, 0, 100));
  EXPECT_EQ(30, At(down, 0, 0));
  EXPECT_EQ(150, At(down, 0, 1));
  EXPECT_EQ(kInvalid, to_rescn_y_bitmap(&column.info, &down.info, 1, 2, 3, 100));  // nothing below line 3
}

TEST(DetectImageFunctions, fill_paints_whole_lines_at_either_end) {
  struct Case {
    int64_t micrometres;
    bool top;
    int64_t first, count;
  };
  // 200 micrometres are 2 lines, starting at 0 from the top and at 10 - 2 = 8 from the bottom.
  // 5000 would be 50 lines and is held to the 10 there are; zero and negative lengths paint
  // nothing.
  const Case cases[] = {{200, true, 0, 2}, {200, false, 8, 2}, {5000, true, 0, 10}, {0, true, 0, 0}, {-5, true, 0, 0}};
  for (const Case& c : cases) {
    // The stride is 4 for a width of 3, so the byte [3] checked below is padding: the fill covers
    // the full stride.
    TestImage page(3, 10, 8, 1, 4, 0, 7);
    page.info.lYResolution = 254;  // 10 lines per millimetre
    FillImageUpside(&page.info, c.micrometres, 200, c.top);
    for (int64_t y = 0; y < 10; ++y) {
      const bool painted = y >= c.first && y < c.first + c.count;
      EXPECT_EQ(painted ? 200 : 7, page.row(y)[3]) << c.micrometres << " line " << y;
    }
  }
  FillImageUpside(nullptr, 1000, 0, true);
}

TEST(DetectImageFunctions, copy_image_info_drops_the_buffer) {
  TestImage src(5, 2, 8, 1);
  tagZELIMAGEINFO dst{};
  dst.cbSize = 104;
  EXPECT_EQ(&dst, copy_image_info(&dst, &src.info));
  // Two records must not end up sharing one pixel buffer, so the pointer stays null while the
  // dimensions are taken over.
  EXPECT_EQ(nullptr, dst.lpImage);
  EXPECT_EQ(5, dst.lWidth);
  EXPECT_EQ(104u, dst.cbSize);
}

TEST(DetectPointFunctions, check_four_point_orders_any_permutation) {
  const Zel::tagPOINT lt{10, 20}, lb{10, 80}, rt{90, 20}, rb{90, 80};
  Zel::tagPOINT p[4] = {lt, lb, rt, rb};
  std::sort(p, p + 4, [](const Zel::tagPOINT& a, const Zel::tagPOINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // next_permutation reaches all 24 orders because p starts out sorted, and it needs the same
  // comparison as the sort.
  do {
    // CheckFourPoint writes the ordered points back into its arguments, so it gets copies;
    // changing p would upset the sequence of permutations.
    Zel::tagPOINT a = p[0], b = p[1], c = p[2], d = p[3];
    CheckFourPoint(a, b, c, d);
    EXPECT_TRUE(Same(a, lt) && Same(b, lb) && Same(c, rt) && Same(d, rb));
  } while (std::next_permutation(p, p + 4, [](const Zel::tagPOINT& a, const Zel::tagPOINT& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  }));
}

TEST(DetectPointFunctions, rotate_four_point_turns_by_the_vector) {
  struct Case {
    Zel::tagPOINT v;
    Zel::tagPOINT in[4], out[4];  // lt, lb, rt, rb
  };
  // The vector's length is divided out, so (4, 3) turns without scaling: x' = 0.8x - 0.6y and y' =
  // 0.6x + 0.8y, which takes (100, 50) to (80 - 30, 60 + 40).
  const Case cases[] = {
      // An axis vector changes nothing, not even the order.
      {{5, 0}, {{0, 0}, {100, 0}, {0, 50}, {100, 50}}, {{0, 0}, {100, 0}, {0, 50}, {100, 50}}},
      {{0, 7}, {{3, 4}, {1, 2}, {5, 6}, {7, 8}}, {{3, 4}, {1, 2}, {5, 6}, {7, 8}}},
      // (4, 3): cos 0.8, sin 0.6.
      // (0, 50) -> (-30, 40), (100, 0) -> (80, 60), (100, 50) -> (50, 100), then
      // reordered: the two highest points are the top pair.
      {{4, 3}, {{0, 0}, {0, 50}, {100, 0}, {100, 50}}, {{-30, 40}, {50, 100}, {0, 0}, {80, 60}}},
      // Along y: (-3, 4) turns like (4, 3).
      {{-3, 4}, {{0, 0}, {0, 50}, {100, 0}, {100, 50}}, {{-30, 40}, {50, 100}, {0, 0}, {80, 60}}},
  };
  for (const Case& c : cases) {
    Zel::tagPOINT p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    RotateFourPoint(p[0], p[1], p[2], p[3], c.v);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(Same(c.out[i], p[i])) << c.v.x << "," << c.v.y << " point " << i << ": " << p[i].x << ","
                                         << p[i].y;
    }
  }
}

TEST(DetectPointFunctions, segment_meets_line) {
  struct Case {
    Zel::tagPOINT a, b, c, d;
    bool crosses;
    Zel::tagPOINT at;
  };
  // a to b is a segment with both ends included, while c and d merely fix an endless line. In the
  // last row the line y = 7 meets the diagonal at (7, 7), well outside c and d.
  const Case cases[] = {
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true, {5, 0}},
      {{0, 0}, {10, 0}, {10, -5}, {10, 5}, true, {10, 0}},   // exactly at b
      {{0, 0}, {10, 0}, {0, -5}, {0, 5}, true, {0, 0}},      // exactly at a
      {{0, 0}, {10, 0}, {11, -5}, {11, 5}, false, {}},       // beyond b
      {{0, 0}, {10, 0}, {-1, -5}, {-1, 5}, false, {}},       // before a
      {{0, 0}, {10, 0}, {0, 3}, {10, 3}, false, {}},         // parallel
      {{0, 0}, {10, 10}, {0, 7}, {1, 7}, true, {7, 7}},      // the line reaches beyond its points
  };
  for (const Case& c : cases) {
    Zel::tagPOINT at{-99, -99};
    EXPECT_EQ(c.crosses, is_cross_line(c.a, c.b, c.c, c.d, at)) << c.c.x << "," << c.c.y;
    if (c.crosses) {
      EXPECT_TRUE(Same(c.at, at)) << at.x << "," << at.y;
    }
  }
}

TEST(DetectPointFunctions, bounding_boxes_and_rescaling) {
  // Filled beforehand so that the zeros have to be written: a null array and, further down, a
  // count of 0 both clear the rectangle instead of leaving old values.
  Zel::tagRECT r{1, 2, 3, 4};
  get_rect_from_points(r, nullptr, 3);
  EXPECT_EQ(0, r.left + r.top + r.right + r.bottom);
  const Zel::tagPOINT pts[3] = {{5, 9}, {-2, 4}, {7, 1}};
  r = {1, 2, 3, 4};
  get_rect_from_points(r, pts, 0);
  EXPECT_EQ(0, r.left + r.top + r.right + r.bottom);
  // Right and bottom are the largest coordinates themselves, with nothing added for the last
  // pixel.
  get_rect_from_points(r, pts, 3);
  EXPECT_EQ(-2, r.left);
  EXPECT_EQ(1, r.top);
  EXPECT_EQ(7, r.right);
  EXPECT_EQ(9, r.bottom);

  Zel::tagPOINT corners[4] = {{10, 20}, {30, 40}, {-10, 5}, {7, 9}};
  // The fraction is dropped: 7 * 3 / 2 gives 10.
  rescon_four_point(corners, 3, 2, 1, 1);  // x by 3/2, y unchanged
  EXPECT_EQ(15, corners[0].x);
  EXPECT_EQ(-15, corners[2].x);
  EXPECT_EQ(10, corners[3].x);
  EXPECT_EQ(20, corners[0].y);
  // This works on the points as already scaled: x stays at 15, while y is still halved from 20 to
  // 10.
  rescon_four_point(corners, 5, 0, 1, 2);  // zero divisor: x untouched
  EXPECT_EQ(15, corners[0].x);
  EXPECT_EQ(10, corners[0].y);
  r = {10, 20, 30, 41};
  rescon_rect(r, 1, 2, 2, 1);
  EXPECT_EQ(5, r.left);
  EXPECT_EQ(15, r.right);
  EXPECT_EQ(40, r.top);
  EXPECT_EQ(82, r.bottom);
}

// The overlap of an upright rectangle with a quadrilateral: the crossings,
// the corners of either inside the other.
TEST(DetectPointFunctions, rectangle_overlap_with_a_quadrilateral) {
  struct Case {
    Zel::tagRECT rect;
    Zel::tagPOINT v;
    Zel::tagPOINT quad[4];
    Zel::tagRECT expected;
  };
  // The corners come as left-top, left-bottom, right-top, right-bottom. In the first row the
  // shared part starts at x 50, and the quadrilateral's reach from -10 to 60 is cut to the
  // rectangle's 0 to 50. The other two rows both return the rectangle unchanged, so the result
  // alone doesn't tell "inside" from "apart".
  const Case cases[] = {
      // Overlapping halves.
      {{0, 0, 100, 50}, {1, 0}, {{50, -10}, {50, 60}, {150, -10}, {150, 60}}, {50, 0, 100, 50}},
      // The rectangle wholly inside keeps itself.
      {{10, 10, 90, 40}, {1, 0}, {{0, 0}, {0, 50}, {100, 0}, {100, 50}}, {10, 10, 90, 40}},
      // Apart: the rectangle's own corners.
      {{0, 0, 100, 50}, {1, 0}, {{200, 0}, {200, 50}, {300, 0}, {300, 50}}, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    Zel::tagRECT r = c.rect;
    compare_rect_and_four_point(r, c.v, c.quad[0], c.quad[1], c.quad[2], c.quad[3]);
    EXPECT_EQ(c.expected.left, r.left);
    EXPECT_EQ(c.expected.top, r.top);
    EXPECT_EQ(c.expected.right, r.right);
    EXPECT_EQ(c.expected.bottom, r.bottom);
  }
  // Turned by (4, 3) against the same rectangle turned: their common box.
  Zel::tagRECT r{0, 0, 100, 50};
  // The rectangle is turned by the vector as well and then coincides with q, whose corners are (0,
  // 0), (-30, 40), (80, 60) and (50, 100). The result is the upright box around them, 110 by 100,
  // and so larger than the 100 by 50 passed in.
  Zel::tagPOINT q[4] = {{0, 0}, {0, 50}, {100, 0}, {100, 50}};
  RotateFourPoint(q[0], q[1], q[2], q[3], {4, 3});
  compare_rect_and_four_point(r, {4, 3}, q[0], q[1], q[2], q[3]);
  EXPECT_EQ(-30, r.left);
  EXPECT_EQ(0, r.top);
  EXPECT_EQ(80, r.right);
  EXPECT_EQ(100, r.bottom);
}

TEST(DetectPointFunctions, build_slant_gives_a_physical_length_along_the_vector) {
  struct Case {
    Zel::tagPOINT v;
    int64_t xres, yres, micrometres;
    Zel::tagPOINT expected;
  };
  // 25400 micrometres are one inch, so 300 pixels at 300 dpi. For an axis vector the y resolution
  // sets the length, as the rows with unequal resolutions show. 50000 micrometres at 254 dpi, 10
  // pixels a millimetre, are 500 pixels, split 3 to 4. Without a resolution the vector comes back
  // as it was.
  const Case cases[] = {
      {{100, 0}, 300, 300, 25400, {0, 300}},     // along x answered along y
      {{300, 400}, 254, 254, 50000, {300, 400}}, // 500 pixels along (3, 4)
      {{100, 0}, 600, 300, 25400, {0, 300}},
      {{0, 100}, 300, 600, 25400, {0, 600}},
      {{7, 9}, 0, 300, 25400, {7, 9}},           // no resolution
  };
  for (const Case& c : cases) {
    const Zel::tagPOINT w = BuildSlant(c.v, c.xres, c.yres, c.micrometres);
    EXPECT_TRUE(Same(c.expected, w)) << c.v.x << "," << c.v.y << ": " << w.x << "," << w.y;
  }
}

TEST(DetectPointFunctions, rotation_records_from_results) {
  tagDETECTSLANTSIZEEXBASIC result{};
  result.rectXY = {10, 20};
  result.rectSize = {300, 400};
  result.leftTop = {11, 21};
  result.rightTop = {309, 25};
  result.leftBottom = {7, 419};
  result.rightBottom = {305, 423};
  result.slantVector = {298, 4};
  tagROTATEINFO rot;
  // Every byte is set so that a field the conversion fails to write would show, such as the handle
  // expected to be null.
  std::memset(&rot, 0xFF, sizeof rot);
  Result2RotInfo_CutOut(&result, &rot);
  EXPECT_EQ(296u, rot.cbSize);
  EXPECT_EQ(1, rot.bRightAligned);
  EXPECT_EQ(0, rot.bInterpolate);
  EXPECT_EQ(nullptr, rot.pHandle);
  // The cut-out uses the upright rectangle and ignores the slanted corners: 10 + 300 = 310 and 20
  // + 400 = 420, with nothing taken off for the last pixel. The top edge is the width with no
  // slope. The order has to match `fields`.
  const int64_t cut[5][2] = {{10, 20}, {10, 420}, {310, 20}, {310, 420}, {300, 0}};
  const int64_t* fields[5] = {rot.leftTop, rot.leftBottom, rot.rightTop, rot.rightBottom, rot.topEdge};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cut[i][0], fields[i][0]) << i;
    EXPECT_EQ(cut[i][1], fields[i][1]) << i;
  }
  // Now the measured corners are taken as they stand. (298, 4) is the slant vector and here also
  // rightTop minus leftTop.
  Result2RotInfo_Deskew(&result, &rot);
  EXPECT_EQ(11, rot.leftTop[0]);
  EXPECT_EQ(419, rot.leftBottom[1]);
  EXPECT_EQ(309, rot.rightTop[0]);
  EXPECT_EQ(423, rot.rightBottom[1]);
  EXPECT_EQ(298, rot.topEdge[0]);
  EXPECT_EQ(4, rot.topEdge[1]);

  rot.lSourceWidth = 1001;
  // Halves lose their fraction: 11 gives 5, 298 gives 149 and 1001 gives 500. The source width is
  // scaled along with the x coordinates, and 3 / 3 leaves y alone.
  rot_info_rescon(&rot, 1, 2, 3, 3);  // x halves
  EXPECT_EQ(5, rot.leftTop[0]);
  EXPECT_EQ(21, rot.leftTop[1]);
  EXPECT_EQ(149, rot.topEdge[0]);
  EXPECT_EQ(500, rot.lSourceWidth);
  rot.topEdge[0] = 1, rot.topEdge[1] = 0;
  // 1 / 2 is 0, which would leave (0, 0), a vector without a direction; (1, 0) means a level top
  // edge.
  rot_info_rescon(&rot, 1, 2, 1, 1);  // a vector that vanishes becomes (1, 0)
  EXPECT_EQ(1, rot.topEdge[0]);
  EXPECT_EQ(0, rot.topEdge[1]);
}

}  // namespace
