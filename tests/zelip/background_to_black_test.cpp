// Background to black on both sides of a sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/color/ycbcr.h"
#include "zelip/src/filters/background_to_black.h"
#include "border/zelip/zelip_exports.h"

namespace btb = background_to_black;

namespace {

// Front paper lies 155 levels below the backing and back paper (kPaper + 20) 135, both far beyond
// the thresholds of 50 that Record sets.
constexpr uint8_t kBacking = 255;
constexpr uint8_t kPaper = 100;

// The size decides whether the shrink fields count: 40 bytes includes them, 32 does not. The
// default of -1 in both gives the same front page as 5000 and 1000.
tagBACKGROUND_TO_BLACK_INFO Record(uint64_t size = 40, int32_t shrink1 = -1, int32_t shrink2 = -1) {
  tagBACKGROUND_TO_BLACK_INFO info{};
  info.cbSize = size;
  info.lHorzThreshold = 50;
  info.dwHorzRun = 1;
  info.dwHorzDistance = 3;
  info.lVertThreshold = 50;
  info.dwVertRun = 1;
  info.dwVertDistance = 3;
  info.lShrink1 = shrink1;
  info.lShrink2 = shrink2;
  return info;
}

// A sheet: front and back (mirrored) gray images of paper on the backing.
struct Sheet {
  TestImage front, back;
  // Paints both sides from one predicate on front coordinates. The back is seen from behind, so
  // front column x lands at w - 1 - x: with w = 260, column 40 goes to 219. Its paper is 20 levels
  // lighter, so a mix-up of the sides shows in the values.
  Sheet(int64_t w, int64_t h, const std::function<bool(int64_t, int64_t)>& paper)
      : front(w, h, 8, 1, 0, 0, kBacking), back(w, h, 8, 1, 0, 0, kBacking) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        if (!paper(x, y)) continue;
        front.row(y)[x] = kPaper;
        back.row(y)[w - 1 - x] = kPaper + 20;
      }
    }
  }
};

// Front and back keep exactly the given column ranges of rows [top, bottom).
void ExpectKept(const TestImage& image, uint8_t paper, int64_t left, int64_t right, int64_t top, int64_t bottom,
                const char* side) {
  // ASSERT_EQ stops this helper at the first wrong pixel, but the calling test carries on, so a
  // failing front does not keep the back from being checked.
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = 0; x < image.info.lWidth; ++x) {
      const bool kept = x >= left && x < right && y >= top && y < bottom;
      ASSERT_EQ(kept ? paper : 0, image.row(y)[x]) << side << " at " << x << "," << y;
    }
  }
}

const int64_t kW = 260, kH = 220, kL = 40, kT = 30, kR = 220, kB = 190;

bool UprightPaper(int64_t x, int64_t y) { return x >= kL && x < kR && y >= kT && y < kB; }

}  // namespace

TEST(BackGroundToBlack, upright_document_keeps_its_rectangle_on_both_sides) {
  Sheet sheet(kW, kH, UprightPaper);
  tagBACKGROUND_TO_BLACK_INFO info = Record();
  ASSERT_EQ(0, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info));
  // [left, right) x [top, bottom) of the rectangle through the last paper
  // column and row; on the back mirrored as x -> width - x.
  ExpectKept(sheet.front, kPaper, kL, kR - 1, kT, kB - 1, "front");
  // Front columns 40 to 218 stay. On the back the paper spans 40 to 219, but the bounds become 260
  // - 219 = 41 and 260 - 1 - 40 = 219 (exclusive), so it loses one column at each end.
  ExpectKept(sheet.back, kPaper + 20, kW - (kR - 1), kW - 1 - kL, kT, kB - 1, "back");
}

TEST(BackGroundToBlack, short_record_takes_the_default_shrink_distances) {
  // With 0.1 mm distances the detected edges (3 pixels inside) survive the
  // cleaning, so a few paper rows and columns more are zeroed.
  auto run = [](const tagBACKGROUND_TO_BLACK_INFO& record) {
    // BackGroundToBlack works in place, so each record needs a freshly painted sheet.
    Sheet sheet(kW, kH, UprightPaper);
    tagBACKGROUND_TO_BLACK_INFO info = record;
    EXPECT_EQ(0, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info));
    return sheet.front.pixels;
  };
  const auto defaults = run(Record(40));
  EXPECT_EQ(defaults, run(Record(32, 100, 100)));
  EXPECT_EQ(defaults, run(Record(40, 5000, 1000)));
  // Shows that the shrink distances do alter this sheet; without it the two equalities above would
  // also hold if the fields were ignored altogether.
  EXPECT_NE(defaults, run(Record(40, 100, 100)));
}

TEST(BackGroundToBlack, page_without_a_document_edge_is_zeroed_entirely) {
  // No paper anywhere leaves both sides uniform. The call still answers 0: finding no document is
  // a result, not an error.
  Sheet sheet(64, 48, [](int64_t, int64_t) { return false; });
  tagBACKGROUND_TO_BLACK_INFO info = Record();
  ASSERT_EQ(0, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info));
  EXPECT_TRUE(std::all_of(sheet.front.pixels.begin(), sheet.front.pixels.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(sheet.back.pixels.begin(), sheet.back.pixels.end(), [](uint8_t v) { return v == 0; }));
}

TEST(BackGroundToBlack, slanted_document_is_cut_along_its_sides) {
  const double angle = 3.0 * M_PI / 180.0, cx = 130, cy = 110, hw = 85, hh = 65;
  for (int sign : {1, -1}) {
    const double a = sign * angle;
    // Signed distance outside the rotated paper (negative inside).
    auto dist = [&](double x, double y) {
      const double u = (x - cx) * std::cos(a) + (y - cy) * std::sin(a);
      const double v = -(x - cx) * std::sin(a) + (y - cy) * std::cos(a);
      // The larger overshoot of the two axes decides: at the centre it is max(-85, -65) = -65.
      // Beyond a corner this is less than the true distance, which makes the outside check below
      // more lenient there.
      return std::max(std::abs(u) - hw, std::abs(v) - hh);
    };
    Sheet sheet(kW, kH, [&](int64_t x, int64_t y) { return dist(static_cast<double>(x), static_cast<double>(y)) < 0; });
    tagBACKGROUND_TO_BLACK_INFO info = Record();
    ASSERT_EQ(0, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info));
    int64_t lost_inside = 0;
    for (int64_t y = 0; y < kH; ++y) {
      for (int64_t x = 0; x < kW; ++x) {
        const double d = dist(static_cast<double>(x), static_cast<double>(y));
        // Pixels with a distance between -6 and 1.5 go unchecked, because the cut along a slanted
        // side may fall slightly in or out of the paper edge. From 1.5 outward both sides must be
        // black.
        if (d >= 1.5) {
          ASSERT_EQ(0, sheet.front.row(y)[x]) << "backing left at " << x << "," << y << " sign " << sign;
          ASSERT_EQ(0, sheet.back.row(y)[kW - 1 - x]) << "back at " << x << "," << y;
        }
        if (d <= -6 && sheet.front.row(y)[x] != kPaper) ++lost_inside;
      }
    }
    EXPECT_EQ(0, lost_inside) << "sign " << sign;
  }
}

TEST(BackGroundToBlack, refused_arguments_change_nothing) {
  struct Case {
    const char* name;
    void (*spoil)(tagZELIMAGEINFO&, tagBACKGROUND_TO_BLACK_INFO&);
  };
  // The first entry makes the settings one byte shorter than the accepted 32; each of the others
  // changes one field of the back record so that it no longer matches the front.
  const Case cases[] = {
      {"record of 31 bytes", [](tagZELIMAGEINFO&, tagBACKGROUND_TO_BLACK_INFO& i) { i.cbSize = 31; }},
      {"widths differ", [](tagZELIMAGEINFO& b, tagBACKGROUND_TO_BLACK_INFO&) { b.lWidth -= 1; }},
      {"heights differ", [](tagZELIMAGEINFO& b, tagBACKGROUND_TO_BLACK_INFO&) { b.lHeight -= 1; }},
      {"strides differ", [](tagZELIMAGEINFO& b, tagBACKGROUND_TO_BLACK_INFO&) { b.lSync -= 1; }},
      {"bits differ", [](tagZELIMAGEINFO& b, tagBACKGROUND_TO_BLACK_INFO&) { b.lBps = 16; }},
      {"samples differ", [](tagZELIMAGEINFO& b, tagBACKGROUND_TO_BLACK_INFO&) { b.lSpp = 3; }},
  };
  for (const Case& c : cases) {
    Sheet sheet(kW, kH, UprightPaper);
    const auto before = sheet.front.pixels;
    tagBACKGROUND_TO_BLACK_INFO info = Record();
    c.spoil(sheet.back.info, info);
    EXPECT_EQ(-1, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info)) << c.name;
    EXPECT_EQ(before, sheet.front.pixels) << c.name;
  }
  Sheet sheet(16, 16, UprightPaper);
  tagBACKGROUND_TO_BLACK_INFO info = Record();
  EXPECT_EQ(-1, BackGroundToBlack(nullptr, &sheet.back.info, &info));
  EXPECT_EQ(-1, BackGroundToBlack(&sheet.front.info, nullptr, &info));
  EXPECT_EQ(-1, BackGroundToBlack(&sheet.front.info, &sheet.back.info, nullptr));
}

TEST(BackGroundToBlack, coloured_inner_pixel_stops_the_scan_at_once) {
  // YCbCr pixels: backing, then neutral paper; one coloured pixel 3 in.
  std::vector<uint8_t> row;
  // Three samples per pixel with 128 as neutral chroma. Pixels 0 to 3 have luminance 200 and
  // pixels 4 to 11 get 90, a drop of 110 against the threshold of 50.
  for (int i = 0; i < 12; ++i) row.insert(row.end(), {200, 128, 128});
  for (int i = 4; i < 12; ++i) row[3 * i] = 90;
  EXPECT_EQ(5, btb::DetectLineCore(row.data(), 3, 3, 3, 9, 50, 1)) << "neutral: after the dark-going run";
  // Index 3 * 3 + 2 is the Cr sample of pixel 3. Being 22 off neutral ends the scan at 1 instead
  // of 5, while 16 off does not, so the limit lies between them.
  row[3 * 3 + 2] = 150;  // Cr 22 from neutral
  EXPECT_EQ(1, btb::DetectLineCore(row.data(), 3, 3, 3, 9, 50, 1));
  row[3 * 3 + 2] = 144;  // Cr 16 from neutral: still neutral
  EXPECT_EQ(5, btb::DetectLineCore(row.data(), 3, 3, 3, 9, 50, 1));
  // A run no longer than the run length is no edge; gray runs the same test.
  const uint8_t gray[] = {200, 200, 200, 90, 90, 90, 90, 90};
  // Only pixel 2 is more than 50 brighter than the pixel after it, so the run is one long: longer
  // than 0, which gives 4, but not longer than 1, which gives -1.
  EXPECT_EQ(4, btb::DetectLineCore(gray, 1, 1, 1, 7, 50, 0));
  EXPECT_EQ(-1, btb::DetectLineCore(gray, 1, 1, 1, 7, 50, 1));

  // Through the export: a red document on a white backing.
  TestImage front(kW, kH, 8, 3, 0, 0, 255), back(kW, kH, 8, 3, 0, 0, 255);
  for (int64_t y = kT; y < kB; ++y) {
    for (int64_t x = kL; x < kR; ++x) {
      const uint8_t red[3] = {230, 40, 40};
      std::copy(red, red + 3, front.row(y) + 3 * x);
      std::copy(red, red + 3, back.row(y) + 3 * (kW - 1 - x));
    }
  }
  tagBACKGROUND_TO_BLACK_INFO info = Record();
  ASSERT_EQ(0, BackGroundToBlack(&front.info, &back.info, &info));
  EXPECT_EQ(0, front.row(kT + 20)[3 * (kL - 2)]);
  EXPECT_EQ(230, front.row(kT + 20)[3 * (kL + 2)]);
  EXPECT_EQ(0, front.row(kT - 2)[3 * (kL + 20)]);
}

TEST(BackGroundToBlack, document_near_the_left_border_meets_it) {
  TestImage image(100, 80, 8, 1);
  // The left and right lines hold one column per row, the top and bottom lines one row per column,
  // with -1 where there is no edge.
  btb::EdgeLines edges;
  edges.left.assign(80, -1);
  edges.right.assign(80, -1);
  edges.top.assign(100, -1);
  edges.bottom.assign(100, -1);
  for (int64_t y = 15; y < 70; ++y) edges.left[y] = 8, edges.right[y] = 60;
  for (int64_t x = 5; x < 61; ++x) edges.top[x] = 25, edges.bottom[x] = 55;
  edges.top[9] = 20;     // smallest top edge of the first 11 columns
  edges.bottom[7] = 62;  // largest bottom edge there
  edges.top[30] = 10;    // outside the margin: not counted
  const Zel::tagRECT rect{5, 15, 60, 69};
  tagBACKGROUND_TO_BLACK_INFO info = Record();
  btb::RectangleErase(image.info, edges, rect, btb::ReadSettings(info));
  for (int64_t y = 0; y < 80; ++y) {
    // Between the counted extremes, rows 20 to 61, the left edge moves from 8 to the border at 0.
    // Rows 15 to 19 and 62 to 69 keep 8, and rows without an edge keep -1.
    const int32_t expected = y >= 20 && y < 62 ? 0 : (y >= 15 && y < 70 ? 8 : -1);
    EXPECT_EQ(expected, edges.left[y]) << y;
    EXPECT_EQ(y >= 15 && y < 70 ? 60 : -1, edges.right[y]) << y;
  }
}

TEST(BackGroundToBlack, edge_lines_are_smoothed_by_a_running_median) {
  // 300 dpi: a window of 23 entries reaching 11 past the valid stretch.
  std::vector<int32_t> line(100, -1);
  for (int i = 20; i < 80; ++i) line[i] = 40;
  // A window of 23 contains at most these two outliers, so its middle value stays 40.
  line[50] = 90;  // a spike
  line[51] = 5;
  btb::CorrectEdgeLine(line.data(), 100, 300);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i >= 20 && i < 80 ? 40 : -1, line[i]) << i;
}

TEST(BackGroundToBlack, upper_hull_gives_the_direction_of_the_top_side) {
  struct Case {
    std::vector<int32_t> top;
    int64_t dx, dy;
  };
  std::vector<int32_t> rising(50), falling(50), flat(50, 7);
  // Integer division makes steps, so the hull corners fall where a step starts or ends: rising
  // reaches 40 - 9 = 31 at x = 45, falling leaves 30 after x = 9.
  for (int x = 0; x < 50; ++x) rising[x] = 40 - x / 5, falling[x] = 30 + x / 10;
  const Case cases[] = {
      {flat, 0, 0},        // one flat chord: (dr, 0) with dr = 0
      // Right end highest: hull (0,40) (45,31) (49,31), the left chain's step.
      {rising, 45, -9},
      // Left end highest: hull (0,30) (9,30) (49,34), the right chain's step.
      {falling, 40, 4},
  };
  for (const Case& c : cases) {
    const Zel::tagPOINT d = btb::GetSlantFromEdge(c.top);
    EXPECT_EQ(c.dx, d.x);
    EXPECT_EQ(c.dy, d.y);
  }
}

TEST(BackGroundToBlack, images_within_the_look_ahead_find_no_edge_and_go_black) {
  const int64_t shapes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 40}, {40, 4}};
  for (const auto& shape : shapes) {
    Sheet sheet(shape[0], shape[1], [](int64_t x, int64_t y) { return (x + y) % 2 == 0; });
    tagBACKGROUND_TO_BLACK_INFO info = Record();
    // With a distance of 5 each shape has a side too short to compare two pixels. Two shapes are
    // 40 long the other way, so one such side is enough to blacken the page.
    info.dwHorzDistance = info.dwVertDistance = 5;
    ASSERT_EQ(0, BackGroundToBlack(&sheet.front.info, &sheet.back.info, &info));
    EXPECT_TRUE(std::all_of(sheet.front.pixels.begin(), sheet.front.pixels.end(), [](uint8_t v) { return v == 0; }))
        << shape[0] << "x" << shape[1];
  }
}
