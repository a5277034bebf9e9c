// Rotation and deskew: the refusals, the copy of an unskewed page, the
// sampling geometry against a reference, the drawing twins, strip mode
// against whole-page drawing, and deskew quality on synthetic turned pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/geometry/rotate_background.h"
#include "zelip/src/geometry/rotate_draw.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);

struct Corners {
  int64_t lt[2], lb[2], rt[2], rb[2];
};

tagROTATEINFO Record(const Corners& c, int64_t bits, int64_t src_width, int64_t dst_width, int64_t dst_height) {
  tagROTATEINFO rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = sizeof rec;
  std::memcpy(rec.leftTop, c.lt, sizeof c.lt);
  std::memcpy(rec.leftBottom, c.lb, sizeof c.lb);
  std::memcpy(rec.rightTop, c.rt, sizeof c.rt);
  std::memcpy(rec.rightBottom, c.rb, sizeof c.rb);
  rec.topEdge[0] = c.rt[0] - c.lt[0];
  rec.topEdge[1] = c.rt[1] - c.lt[1];
  rec.lBitsPerPixel = static_cast<int32_t>(bits);
  rec.lSourceWidth = static_cast<int32_t>(src_width);
  rec.lDestWidth = static_cast<int32_t>(dst_width);
  rec.lDestHeight = static_cast<int32_t>(dst_height);
  rec.bInterpolate = 1;
  rec.bWholePage = 1;
  return rec;
}

// Distinct values over a small neighbourhood, so a one-line shift shows.
std::unique_ptr<TestImage> Numbered(int64_t width, int64_t height, int64_t bits) {
  auto img = std::make_unique<TestImage>(width, height, 8, bits == 24 ? 3 : 1);
  FillPattern(img->pixels, 7);
  return img;
}

uint8_t At(const TestImage& img, int64_t x, int64_t y, int64_t k = 0) {
  return img.row(y)[x * img.info.lSpp + k];
}

// A page turned by `degrees` about its left-top corner at (x0, y0): the four
// corners rounded as the detection reports them.
Corners Turned(double x0, double y0, double w, double h, double degrees) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  auto r = [](double v) { return static_cast<int64_t>(std::lround(v)); };
  return {{r(x0), r(y0)}, {r(x0 - h * s), r(y0 + h * c)}, {r(x0 + w * c), r(y0 + w * s)},
          {r(x0 + w * c - h * s), r(y0 + w * s + h * c)}};
}

// Reference geometry of the drawing: fitted unit vector and left-top corner.
struct Geometry {
  int64_t ux, uy, x0, y0;
};

Geometry Fitted(const tagROTATEINFO& rec) {
  const int64_t dx = rec.rightTop[0] - rec.leftTop[0], dy = rec.rightTop[1] - rec.leftTop[1];
  const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  Geometry g{dx * 4096 / length, dy * 4096 / length, rec.leftTop[0], rec.leftTop[1]};
  if (rec.bRightAligned) {
    const int64_t w = rec.lDestWidth;
    const int64_t ex = (g.ux * w + 4095) / 4096;
    const int64_t ey = (g.uy < 0 ? -1 : 1) * ((std::abs(g.uy) * w + 4095) / 4096);
    g.x0 = rec.rightTop[0] - ex;
    g.y0 = rec.rightTop[1] - ey;
  }
  return g;
}

// Bilinear sample of source pixel position (X, Y) in 1/4096, the drawing's
// own formula; the source line is one above the corners' (Y - 4096) when
// the page's top corner lies at line 1 or below.
int ReferenceSample(const TestImage& src, int64_t X, int64_t Y, int64_t k) {
  const int64_t c = X >> 12, r = Y >> 12, fx = X & 4095, fy = Y & 4095;
  const int64_t spp = src.info.lSpp;
  auto p = [&](int64_t x, int64_t y) { return static_cast<int64_t>(src.row(y)[x * spp + k]); };
  const int64_t x1 = fx ? c + 1 : c, y1 = fy ? r + 1 : r;
  return static_cast<int>(((p(c, r) * (4096 - fx) + p(x1, r) * fx) * (4096 - fy) +
                           (p(c, y1) * (4096 - fx) + p(x1, y1) * fx) * fy) >> 24);
}

// Counts destination pixels that differ from the reference among those whose
// sample lies a pixel or more inside the source's left and top edges and two
// inside its right and bottom ones (the clipping there works from the fitted
// corners, rounded up to whole pixels, and may leave one more pixel out).
constexpr uint8_t kUntouched = 0xA5;

int64_t Mismatches(const TestImage& src, const TestImage& dst, const tagROTATEINFO& rec) {
  const Geometry g = Fitted(rec);
  const int64_t top = std::min(rec.leftTop[1], rec.rightTop[1]);
  const int64_t shift = top >= 1 ? 4096 : 0;
  int64_t bad = 0;
  for (int64_t j = 0; j < dst.info.lHeight; ++j) {
    for (int64_t i = 0; i < dst.info.lWidth; ++i) {
      const int64_t X = g.x0 * 4096 - g.uy * j + g.ux * i;
      const int64_t Y = g.y0 * 4096 + g.ux * j + g.uy * i - shift;
      if (X < 0 || Y < 0 || X > (src.info.lWidth - 1) * 4096 || Y > (src.info.lHeight - 1) * 4096) {
        // Outside the source: what the destination held stays.
        for (int64_t k = 0; k < src.info.lSpp; ++k) bad += At(dst, i, j, k) != kUntouched;
        continue;
      }
      if (X < 4096 || Y < 4096 || X > (src.info.lWidth - 3) * 4096 || Y > (src.info.lHeight - 3) * 4096) continue;
      for (int64_t k = 0; k < src.info.lSpp; ++k) {
        if (At(dst, i, j, k) != ReferenceSample(src, X, Y, k)) ++bad;
      }
    }
  }
  return bad;
}

// Draws the page in strips of src_strip source lines into strips of
// dst_strip destination rows, the source strip in a buffer the caller
// reuses; answers the destination rows written.
int64_t DrawInStrips(const TestImage& src, TestImage& dst, tagROTATEINFO strip, int64_t src_strip,
                     int64_t dst_strip) {
  strip.bWholePage = 0;
  if (CreateRotateImageHandle(&strip) != 0) {
    ADD_FAILURE() << "no rotation handle";
    return 0;
  }
  EXPECT_GE(strip.lWindowLines, 4);
  const int64_t height = src.info.lHeight, rows = dst.info.lHeight;
  int64_t src_row = 0, dst_row = 0;
  std::vector<uint8_t> buffer;
  while (dst_row < rows && src_row < height) {
    // The strip lives in a buffer the caller reuses: the window must copy.
    const int64_t lines = std::min(src_strip, height - src_row);
    buffer.assign(src.pixels.begin() + src_row * src.info.lSync, src.pixels.begin() + (src_row + lines) * src.info.lSync);
    tagZELIMAGEINFO in = src.info;
    in.lpImage = buffer.data();
    in.lHeight = lines;
    in.tImageSize = buffer.size();
    tagZELIMAGEINFO out = dst.info;
    out.lpImage = dst.row(dst_row);
    out.lHeight = std::min(dst_strip, rows - dst_row);
    out.tImageSize = static_cast<uint64_t>(out.lHeight * out.lSync);
    EXPECT_EQ(0, RotateImage(&in, &out, &strip));
    std::fill(buffer.begin(), buffer.end(), 0x55);
    dst_row += strip.lLinesWritten;
    src_row += strip.lLinesConsumed;
    if (strip.lLinesWritten + strip.lLinesConsumed <= 0) {
      ADD_FAILURE() << "a strip moved nothing";
      break;
    }
  }
  ReleaseRotateImageHandle(&strip);
  return dst_row;
}

}  // namespace

TEST(RotateImage, refuses_bad_records_and_images) {
  auto src = Numbered(200, 150, 8);
  const Corners square{{10, 10}, {10, 110}, {160, 10}, {160, 110}};
  struct Case {
    const char* what;
    std::function<void(tagROTATEINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO&)> spoil;
    long expected;
  };
  const Case cases[] = {
      {"record of 200 bytes", [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.cbSize = 200; }, kInvalid},
      {"bits per pixel below 8", [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.lBitsPerPixel = 4; },
       kInvalid},
      {"corners out of order",
       [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.leftTop[0] = 170; }, kInvalid},
      {"zero destination width", [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.lDestWidth = 0; },
       kInvalid},
      {"zero source width", [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.lSourceWidth = 0; },
       kInvalid},
      {"whole-page byte clear", [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { r.bWholePage = 0; },
       kInvalid},
      {"one-bit source",
       [](tagROTATEINFO&, tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.lBps = 1; }, kInvalid},
      {"destination of another depth",
       [](tagROTATEINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO& d) { d.lSpp = 3; d.lWidth /= 3; }, kInvalid},
      {"destination row shorter than its width",
       [](tagROTATEINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO& d) { d.lSync = d.lWidth - 1; }, kInvalid},
      {"record source width beyond the source",
       [](tagROTATEINFO& r, tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { r.lSourceWidth = static_cast<int32_t>(s.lWidth + 1); },
       kInvalid},
      {"destination without pixels",
       [](tagROTATEINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO& d) { d.lpImage = nullptr; }, kInvalid},
      {"vertical top edge",
       [](tagROTATEINFO& r, tagZELIMAGEINFO&, tagZELIMAGEINFO&) {
         r.leftTop[0] = 100, r.leftTop[1] = 60, r.rightTop[0] = 100, r.rightTop[1] = 20;
         r.leftBottom[0] = 90, r.leftBottom[1] = 140, r.rightBottom[0] = 110, r.rightBottom[1] = 140;
       },
       static_cast<long>(ZELIP_E_UNSUPPORTED)},
  };
  for (const Case& c : cases) {
    TestImage dst(150, 100, 8, 1, 0, 0, 77);
    tagROTATEINFO rec = Record(square, 8, 200, 150, 100);
    tagZELIMAGEINFO s = src->info, d = dst.info;
    c.spoil(rec, s, d);
    EXPECT_EQ(c.expected, RotateImage(&s, &d, &rec)) << c.what;
    EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 77; })) << c.what;
  }
  tagROTATEINFO rec = Record(square, 8, 200, 150, 100);
  TestImage dst(150, 100, 8, 1);
  EXPECT_EQ(kInvalid, RotateImage(nullptr, &dst.info, &rec));
  EXPECT_EQ(kInvalid, RotateImage(&src->info, &dst.info, nullptr));
  EXPECT_EQ(kInvalid, RotateImage(&src->info, nullptr, &rec));
  EXPECT_EQ(kInvalid, CreateRotateImageHandle(nullptr));
  EXPECT_EQ(0, ReleaseRotateImageHandle(nullptr));
  EXPECT_EQ(kInvalid, GetRotateImagePaperSize(nullptr));
}

TEST(RotateImage, colour_sources_in_line_order_are_refused) {
  TestImage src(60, 40, 8, 3, 0, 1, 9);
  TestImage dst(50, 30, 8, 3, 0, 0, 5);
  tagROTATEINFO rec = Record({{2, 2}, {2, 32}, {52, 3}, {52, 33}}, 24, 60, 50, 30);
  EXPECT_EQ(kInvalid, RotateImage(&src.info, &dst.info, &rec));
}

TEST(RotateImage, unskewed_pages_are_copied_bit_for_bit) {
  for (int64_t bits : {8, 24}) {
    auto src = Numbered(120, 90, bits);
    const int64_t bytes = bits / 8;
    // Upright corners, partly left of and above the source.
    const Corners box{{-5, -3}, {-5, 70}, {95, -3}, {95, 70}};
    TestImage dst(100, 73, 8, bytes, 0, 0, 1);
    tagROTATEINFO rec = Record(box, bits, 120, 100, 73);
    rec.lFillMode = 2;
    rec.dwFillColor = 0x302010;
    ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
    for (int64_t y = 0; y < 73; ++y) {
      for (int64_t x = 0; x < 100; ++x) {
        for (int64_t k = 0; k < bytes; ++k) {
          if (x < 5 || y < 3) {
            const uint8_t fill[3] = {0x10, 0x20, 0x30};
            ASSERT_EQ(fill[k], At(dst, x, y, k)) << bits << " " << x << "," << y;
          } else {
            ASSERT_EQ(At(*src, x - 5, y - 3, k), At(dst, x, y, k)) << bits << " " << x << "," << y;
          }
        }
      }
    }
    // Destination corners: the upright page from 0.
    EXPECT_EQ(0, rec.dstCorners[0][0]);
    EXPECT_EQ(73, rec.dstCorners[1][1]);
    EXPECT_EQ(100, rec.dstCorners[2][0]);
    EXPECT_EQ(0, rec.lSine);
    EXPECT_EQ(1024, rec.lCosine);
  }
}

TEST(RotateImage, a_clockwise_page_samples_the_line_above_its_top_corner) {
  auto src = Numbered(400, 300, 8);
  const Corners c{{100, 10}, {95, 210}, {300, 15}, {295, 215}};
  TestImage dst(200, 200, 8, 1);
  tagROTATEINFO rec = Record(c, 8, 400, 200, 200);
  ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
  ASSERT_NE(At(*src, 100, 9), At(*src, 100, 10));
  EXPECT_EQ(At(*src, 100, 9), At(dst, 0, 0));
}

TEST(RotateImage, turned_pages_match_the_reference_sampling) {
  struct Case {
    Corners corners;
    int64_t bits;
    bool right_aligned;
    int64_t dst_width;
  };
  const Case cases[] = {
      {Turned(60, 20, 300, 200, 3), 8, false, 300},     // clockwise, shallow: runs of row pairs
      {Turned(60, 40, 300, 200, -4), 24, false, 300},   // counter-clockwise
      {Turned(90, 20, 250, 180, 20), 8, false, 250},    // steep: rows looked up per pixel
      {Turned(40, 120, 250, 180, -25), 24, false, 250},
      {Turned(60, 20, 300, 200, 3), 24, true, 280},     // anchored at the right corners
      {Turned(-30, -12, 300, 200, 5), 8, false, 300},   // partly outside the source
      {Turned(200, 250, 300, 200, 7), 24, false, 300},  // past the source's right and bottom edges
      {Turned(250, 230, 300, 200, -12), 8, false, 300},
  };
  for (const Case& c : cases) {
    auto src = Numbered(420, 360, c.bits);
    TestImage dst(c.dst_width, 200, 8, c.bits / 8, 0, 0, kUntouched);
    tagROTATEINFO rec = Record(c.corners, c.bits, 420, c.dst_width, 200);
    rec.bRightAligned = c.right_aligned;
    ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
    EXPECT_EQ(0, Mismatches(*src, dst, rec)) << c.corners.lt[0] << "," << c.corners.lt[1] << " " << c.bits;
  }
}

TEST(RotateImage, right_aligned_pages_keep_their_right_corners) {
  auto src = Numbered(420, 360, 8);
  const Corners c = Turned(60, 20, 300, 200, 3);
  TestImage dst(280, 200, 8, 1, 0, 0, kUntouched);
  tagROTATEINFO rec = Record(c, 8, 420, 280, 200);
  rec.bRightAligned = 1;
  ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
  // The destination corners run from width - W to width, W the paper width.
  EXPECT_EQ(280 - 300, rec.dstCorners[0][0]);
  EXPECT_EQ(280, rec.dstCorners[2][0]);
  // The last pixel of row 0 lies one step left of the right-top corner.
  const Geometry g = Fitted(rec);
  EXPECT_EQ(c.rt[0], (g.x0 * 4096 + g.ux * 280) / 4096 + ((g.x0 * 4096 + g.ux * 280) % 4096 ? 1 : 0));
  EXPECT_EQ(0, Mismatches(*src, dst, rec));
}

TEST(RotateImage, fill_modes_paint_outside_the_source_or_leave_it) {
  // The page hangs over the source's left and top edges.
  const Corners c = Turned(-20, -10, 150, 100, 4);
  auto src = std::make_unique<TestImage>(200, 160, 8, 1, 0, 0, 200);
  struct Case {
    int64_t mode;
    uint64_t colour;
    uint8_t outside;  // expected at destination (0, 0)
  };
  const Case cases[] = {{0, 0, 33}, {2, 0x5A, 0x5A}};
  for (const Case& k : cases) {
    TestImage dst(150, 100, 8, 1, 0, 0, 33);
    tagROTATEINFO rec = Record(c, 8, 200, 150, 100);
    rec.lFillMode = k.mode;
    rec.dwFillColor = k.colour;
    ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
    EXPECT_EQ(k.outside, At(dst, 0, 0)) << k.mode;
    EXPECT_EQ(200, At(dst, 100, 60)) << k.mode;
  }
}

TEST(RotateImage, background_detection_without_bright_pixels_paints_nothing) {
  // White backing threshold 0x90, but everything outside the page is darker.
  TestImage src(300, 240, 8, 1, 0, 0, 100);
  const Corners c = Turned(80, 60, 200, 150, 2);
  TestImage dst(260, 200, 8, 1, 0, 0, 7);
  tagROTATEINFO rec = Record(c, 8, 300, 260, 200);
  rec.lFillMode = 1;
  rec.dwFillColor = 0x909090;
  ASSERT_EQ(0, RotateImage(&src.info, &dst.info, &rec));
  EXPECT_EQ(7, At(dst, 259, 199));  // beyond the source: kept
  EXPECT_EQ(100, At(dst, 100, 100));
  // Without the whole-page byte the measure is refused.
  tagROTATEINFO strip = Record(c, 8, 300, 260, 200);
  strip.bWholePage = 0;
  strip.lFillMode = 1;
  strip.dwFillColor = 0x909090;
  ASSERT_EQ(0, CreateRotateImageHandle(&strip));
  EXPECT_EQ(kInvalid, RotateImage(&src.info, &dst.info, &strip));
  ReleaseRotateImageHandle(&strip);
  EXPECT_EQ(nullptr, strip.pHandle);
}

// The measured fill colour is the mean, per sample, of the pixels outside
// the page's rectangle widened by 1 mm whose every sample lies beyond the
// threshold (above a bright one, below a dark one): on random pages, gray
// and colour, against a plain count here. The upright page hangs over the
// source's left edge, so the destination's first pixel shows the fill.
TEST(RotateImage, background_detection_fills_with_the_mean_of_the_pixels_beyond_the_threshold) {
  uint32_t seed = 7;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int64_t bytes : {1, 3}) {
    for (uint64_t threshold : {0x909090u, 0x707070u, 0x60A080u}) {
      TestImage src(150, 110, 8, bytes);
      src.info.lXResolution = src.info.lYResolution = 254;  // 1 mm is 10 pixels
      for (uint8_t& p : src.pixels) p = next();
      // The page (-10, 25) .. (80, 85), upright: the widened box is (-20, 15) .. (90, 95).
      const Corners page{{-10, 25}, {-10, 85}, {80, 25}, {80, 85}};
      TestImage dst(90, 60, 8, bytes);
      tagROTATEINFO rec = Record(page, 8 * bytes, 150, 90, 60);
      rec.lFillMode = 1;
      rec.dwFillColor = threshold;
      ASSERT_EQ(0, RotateImage(&src.info, &dst.info, &rec));
      const uint8_t c[3] = {static_cast<uint8_t>(threshold), static_cast<uint8_t>(threshold >> 8),
                            static_cast<uint8_t>(threshold >> 16)};
      const bool brighter = c[0] > 128;
      uint64_t sum[3] = {0, 0, 0}, count = 0;
      for (int64_t y = 0; y < 110; ++y)
        for (int64_t x = 0; x < 150; ++x) {
          if (y >= 15 && y < 95 && x < 90) continue;
          const uint8_t* p = src.row(y) + x * bytes;
          bool beyond = true;
          for (int64_t k = 0; k < bytes; ++k) beyond = beyond && (brighter ? p[k] > c[k] : p[k] < c[k]);
          if (!beyond) continue;
          ++count;
          for (int64_t k = 0; k < bytes; ++k) sum[k] += p[k];
        }
      ASSERT_GT(count, 100u);
      for (int64_t k = 0; k < bytes; ++k)
        EXPECT_EQ(sum[k] / count, At(dst, 0, 0, k)) << bytes << " bytes, threshold " << std::hex << threshold;
    }
  }
}

TEST(RotateImage, pages_wholly_outside_the_source_succeed_without_drawing) {
  TestImage src(100, 80, 8, 1, 0, 0, 50);
  TestImage dst(40, 30, 8, 1, 0, 0, 9);
  tagROTATEINFO rec = Record({{150, 10}, {150, 40}, {190, 12}, {190, 42}}, 8, 100, 40, 30);
  EXPECT_EQ(0, RotateImage(&src.info, &dst.info, &rec));
  EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 9; }));
}

TEST(RotateImage, paper_size_is_the_length_of_the_top_and_left_edges) {
  tagROTATEINFO rec = Record({{10, 20}, {4, 120}, {210, 32}, {204, 132}}, 8, 300, 1, 1);
  EXPECT_EQ(0, GetRotateImagePaperSize(&rec));
  EXPECT_EQ(200, rec.lDestWidth);   // trunc(sqrt(200^2 + 12^2)) = 200.35
  EXPECT_EQ(100, rec.lDestHeight);  // trunc(sqrt(6^2 + 100^2)) = 100.17
  tagROTATEINFO upright = Record({{10, 20}, {10, 90}, {130, 20}, {130, 90}}, 8, 300, 1, 1);
  EXPECT_EQ(0, GetRotateImagePaperSize(&upright));
  EXPECT_EQ(120, upright.lDestWidth);
  EXPECT_EQ(70, upright.lDestHeight);
}

TEST(RotateImage, text_detection_without_a_destination_only_measures) {
  auto src = Numbered(300, 200, 8);
  tagROTATEINFO rec = Record(Turned(20, 20, 200, 150, 2), 8, 300, 200, 150);
  tagBINFUNCINFO binarise{32, 0, 128, 128, 0, 0, nullptr};
  tagDETECTTEXTSLANTINFO slant{};
  slant.dwSize = sizeof slant;
  slant.pBinarize = &binarise;
  slant.lDpiLimit = 150;
  rec.pTextSlant = &slant;
  rec.dwTextFlags = ZELIP_ROTATE_TEXT_DETECT;
  // The page is drawn upright, gray and halved before it is measured.
  const long expected = 0;
  EXPECT_EQ(expected, RotateImage(&src->info, nullptr, &rec));
  auto colour = Numbered(300, 200, 24);
  tagROTATEINFO colour_rec = rec;
  colour_rec.lBitsPerPixel = 24;
  EXPECT_EQ(expected, RotateImage(&colour->info, nullptr, &colour_rec));
  // Text straightening needs its record.
  rec.pTextSlant = nullptr;
  TestImage dst(200, 150, 8, 1);
  EXPECT_EQ(kInvalid, RotateImage(&src->info, &dst.info, &rec));
  rec.dwTextFlags = ZELIP_ROTATE_TEXT_APPLY;
  EXPECT_EQ(kInvalid, RotateImage(&src->info, &dst.info, &rec));
}

TEST(RotateImage, a_known_text_angle_turns_the_destination_corners) {
  auto src = Numbered(300, 240, 8);
  tagROTATEINFO rec = Record({{20, 20}, {20, 170}, {220, 20}, {220, 170}}, 8, 300, 200, 150);
  tagDETECTTEXTSLANTINFO slant{};
  slant.dwSize = sizeof slant;
  slant.dAngle = 0.02;
  rec.pTextSlant = &slant;
  rec.dwTextFlags = ZELIP_ROTATE_TEXT_APPLY;
  TestImage dst(200, 150, 8, 1);
  ASSERT_EQ(0, RotateImage(&src->info, &dst.info, &rec));
  EXPECT_EQ(static_cast<int64_t>(std::sin(-0.02) * 1024), rec.lSine);
  EXPECT_EQ(static_cast<int64_t>(std::cos(-0.02) * 1024), rec.lCosine);
  // Corners turned by -0.02 about (100, 75): left-top moves down and right.
  EXPECT_EQ(static_cast<int64_t>(std::cos(-0.02) * -100 - std::sin(-0.02) * -75 + 100), rec.dstCorners[0][0]);
  EXPECT_EQ(static_cast<int64_t>(std::sin(-0.02) * -100 + std::cos(-0.02) * -75 + 75), rec.dstCorners[0][1]);
  // The caller's corners are kept.
  EXPECT_EQ(20, rec.leftTop[0]);
  EXPECT_EQ(220, rec.rightTop[0]);
}

// The bilinear routines give the same bytes for every shallow slope: the
// per-pixel lookup against the runs of one row pair and, in colour, the
// groups of eight, on random pixels, with rows that reach the line's last
// column (also of lines too short for a group: no read past them).
TEST(RotateDrawing, row_pair_runs_and_groups_of_eight_equal_the_per_pixel_lookup) {
  if (!UseAvx2Kernels()) {
    ADD_FAILURE() << "the processor lacks AVX2: the groups of eight cannot be compared";
    return;
  }
  int eights = 0;
  constexpr int64_t kLines = 48;  // taller than the steepest run
  uint32_t seed = 99;
  auto next = [&seed](int64_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int64_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int bytes : {1, 3}) {
    for (int64_t width : {6, 9, 40, 200}) {
      std::vector<uint8_t> pixels(kLines * width * bytes);
      for (uint8_t& p : pixels) p = static_cast<uint8_t>(next(256));
      std::vector<const uint8_t*> lines(kLines + 1, nullptr);
      for (int64_t r = 0; r < kLines; ++r) lines[r] = pixels.data() + r * width * bytes;
      for (int trial = 0; trial < 400; ++trial) {
        const int64_t uy = (next(2) ? 1 : -1) * (1 + next(1023));
        const int64_t ux = 4096 - uy * uy / 8192;
        const int64_t count = 1 + next(std::min<int64_t>(150, width - 1));
        // The last sample and its right neighbour inside the line, often at its end.
        const int64_t x_room = (width - 1) * 4096 - 1 - (count - 1) * ux;
        const int64_t x = next(4) == 0 ? x_room : next(x_room + 1);
        // Keep every sample and its lower neighbour inside the window.
        const int64_t span = std::abs(uy) * count;
        const int64_t y = uy > 0 ? next(4096 * (kLines - 1) - span) : span + next(4096 * (kLines - 1) - span);
        const RotateWindowView view{lines.data(), ux, uy, width, kLines};
        std::vector<uint8_t> plain(count * bytes, 1), four(count * bytes, 2), eight(count * bytes, 3);
        if (bytes == 1) {
          RotateDraw::BilinearGray(view, plain.data(), x, y, count);
          RotateDraw::BilinearRunsGray(view, four.data(), x, y, count);
          eight = four;
        } else {
          RotateDraw::BilinearColor(view, plain.data(), x, y, count);
          RotateDraw::BilinearRunsColor(view, four.data(), x, y, count);
          if (RotateDraw::EightsColorRun(uy)) {
            RotateDraw::BilinearEightsColor(view, eight.data(), x, y, count);
            ++eights;
          } else {
            eight = four;
          }
        }
        ASSERT_EQ(plain, four) << bytes << " bytes, width " << width << " uy " << uy << " x " << x << " y " << y
                               << " n " << count;
        ASSERT_EQ(plain, eight) << bytes << " bytes, width " << width << " uy " << uy << " x " << x << " y " << y
                                << " n " << count;
      }
    }
  }
  EXPECT_GT(eights, 300) << "the shallow slopes the groups of eight take";
}

// The background tally's vector loop against the pixel-at-a-time count:
// runs of every length around the 16-pixel steps, from unaligned starts,
// with samples at, just above and just below the threshold and thresholds
// at the ends of the range.
TEST(RotateBackgroundTally, the_vector_loop_equals_the_plain_count) {
  if (!UseVectorKernels()) {
    ADD_FAILURE() << "the processor lacks SSSE3: the vector loop cannot be compared";
    return;
  }
  uint32_t seed = 5;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const uint8_t thresholds[][3] = {{0x90, 0x90, 0x90}, {0x70, 0x70, 0x70}, {0x60, 0xA0, 0x80}, {0, 0, 0},
                                   {255, 255, 255}, {1, 254, 128}};
  for (int64_t bytes : {1, 3}) {
    for (const auto& t : thresholds) {
      for (bool brighter : {true, false}) {
        for (int trial = 0; trial < 60; ++trial) {
          const int64_t count = next(100), start = next(7);
          std::vector<uint8_t> pixels((start + count) * bytes + 1);
          for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t near = t[i % bytes];
            const uint32_t pick = next(4);
            pixels[i] = pick == 0 ? near : pick == 1 ? static_cast<uint8_t>(near + 1)
                                     : pick == 2 ? static_cast<uint8_t>(near - 1) : static_cast<uint8_t>(next(256));
          }
          BackgroundTally fast, plain;
          fast.count = plain.count = 3;  // the tally adds to what it holds
          RotateBackground::Tally(pixels.data() + start * bytes, count, bytes, t, brighter, fast);
          RotateBackground::TallyPlain(pixels.data() + start * bytes, count, bytes, t, brighter, plain);
          ASSERT_EQ(plain.count, fast.count) << bytes << " bytes, " << count << " pixels, brighter " << brighter;
          for (int k = 0; k < 3; ++k) ASSERT_EQ(plain.sum[k], fast.sum[k]) << "sample " << k;
        }
      }
    }
  }
}

// Strips of source and destination of awkward sizes give the rows they
// complete exactly as the whole page does.
TEST(RotateImage, strip_mode_equals_whole_page_for_the_rows_it_completes) {
  struct Case {
    double degrees;
    int64_t bits, src_strip, dst_strip;
  };
  // 0 degrees: the translation-only copy.
  const Case cases[] = {{3, 8, 37, 25}, {-6, 24, 16, 64}, {15, 8, 50, 7}, {0.3, 24, 9, 200}, {0, 8, 37, 25},
                        {0, 24, 11, 240}};
  for (const Case& c : cases) {
    auto src = Numbered(420, 380, c.bits);
    const Corners corners = Turned(c.degrees > 0 ? 70 : 40, c.degrees > 0 ? 20 : 90, 300, 240, c.degrees);
    const int64_t bytes = c.bits / 8;
    TestImage whole(300, 240, 8, bytes, 0, 0, 0);
    tagROTATEINFO rec = Record(corners, c.bits, 420, 300, 240);
    rec.lFillMode = 2;
    rec.dwFillColor = 0xEEEEEE;
    ASSERT_EQ(0, RotateImage(&src->info, &whole.info, &rec));

    TestImage strips(300, 240, 8, bytes, 0, 0, 0);
    tagROTATEINFO strip = Record(corners, c.bits, 420, 300, 240);
    strip.lFillMode = 2;
    strip.dwFillColor = 0xEEEEEE;
    const int64_t dst_row = DrawInStrips(*src, strips, strip, c.src_strip, c.dst_strip);
    EXPECT_GT(dst_row, 200) << c.degrees;
    for (int64_t y = 0; y < dst_row; ++y) {
      ASSERT_EQ(0, std::memcmp(whole.row(y), strips.row(y), static_cast<size_t>(300 * bytes)))
          << c.degrees << " row " << y;
    }
  }
}

// Painting the fill colour only where the drawing leaves the destination
// gives the bytes of painting it all first: against a destination painted
// beforehand and drawn without fill, on random pages turned every way,
// whole and in strips, with row padding the fill must not touch.
TEST(RotateImage, the_fill_around_the_drawing_equals_painting_the_page_first) {
  struct Case {
    double degrees;
    int64_t x0, y0;
    bool right_aligned;
    int64_t src_strip, dst_strip;  // 0: whole page
  };
  const Case cases[] = {{3, 70, 20, false, 0, 0},     {-4, 40, 60, false, 0, 0},  {0.5, 60, 10, false, 0, 0},
                        {20, 120, 10, false, 0, 0},   {-25, 30, 140, false, 0, 0}, {2, -30, -12, false, 0, 0},
                        {7, 200, 250, false, 0, 0},   {3, 70, 20, true, 0, 0},     {0, -5, -3, false, 0, 0},
                        {-6, 40, 90, false, 16, 64},  {15, 70, 20, false, 50, 7},  {0.3, 70, 20, false, 9, 200}};
  uint32_t seed = 7;
  for (int64_t bits : {8, 24}) {
    const int64_t bytes = bits / 8, width = 300, height = 240, sync = width * bytes + 5;
    for (const Case& c : cases) {
      auto src = std::make_unique<TestImage>(420, 380, 8, bytes);
      for (uint8_t& p : src->pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      const Corners corners = Turned(static_cast<double>(c.x0), static_cast<double>(c.y0), 300, 240, c.degrees);
      const uint8_t colour[3] = {0x21, 0x43, 0x65};
      tagROTATEINFO rec = Record(corners, bits, 420, width, height);
      rec.bRightAligned = c.right_aligned;
      TestImage filled(width, height, 8, bytes, sync, 0, 0x5C);
      TestImage painted(width, height, 8, bytes, sync, 0, 0x5C);
      for (int64_t y = 0; y < height; ++y)
        for (int64_t i = 0; i < width * bytes; ++i) painted.row(y)[i] = colour[bytes == 3 ? i % 3 : 0];
      tagROTATEINFO fill = rec, keep = rec;
      fill.lFillMode = 2;
      fill.dwFillColor = 0x654321;
      keep.lFillMode = 0;
      if (c.src_strip == 0) {
        ASSERT_EQ(0, RotateImage(&src->info, &filled.info, &fill));
        ASSERT_EQ(0, RotateImage(&src->info, &painted.info, &keep));
      } else {
        EXPECT_EQ(DrawInStrips(*src, filled, fill, c.src_strip, c.dst_strip),
                  DrawInStrips(*src, painted, keep, c.src_strip, c.dst_strip));
      }
      EXPECT_EQ(filled.pixels, painted.pixels) << bits << " bits, " << c.degrees << " degrees at " << c.x0 << ","
                                               << c.y0 << (c.src_strip ? " in strips" : "");
    }
  }
}
