// Background smoothing inside corners the caller gives, over the built image
// library: the paper inside them is repainted (with the found or the given
// colour), everything outside and the text inside stays; without usable
// corners the forms work as those that detect the paper's corners.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src_ip/zelsdk_colorgap.h"
#include "src_ip/zelsdk_colorsaturate.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// 100 dpi: cream paper over [20, 200) x [20, 180) of a white backing, with
// the sensor's shadow under its bottom edge and a dark text block.
constexpr long kW = 220, kH = 200;
constexpr long kPaperLeft = 20, kPaperTop = 20, kPaperRight = 200, kPaperBottom = 180;

class Smoothing : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    use_library(std::string(REAL_ZELIP_DIR) + "/");
  }
};

bool is_text(long x, long y) { return x >= 60 && x < 100 && y >= 70 && y < 90; }
bool is_paper(long x, long y) { return x >= kPaperLeft && x < kPaperRight && y >= kPaperTop && y < kPaperBottom; }

Page paper_page() {
  Page page = make_page(kW, kH, 3, 8, 100, 100, 245);
  for (long y = 0; y < kH; ++y) {
    for (long x = 0; x < kW; ++x) {
      unsigned char* p = page->img() + y * page->sync() + 3 * x;
      if (is_text(x, y)) {
        p[0] = 30, p[1] = 30, p[2] = 40;
      } else if (is_paper(x, y)) {
        const int wobble = static_cast<int>((x * 7 + y * 3) % 5);
        p[0] = static_cast<unsigned char>(224 + wobble);
        p[1] = static_cast<unsigned char>(216 + wobble);
        p[2] = static_cast<unsigned char>(190 + wobble);
      } else if (x >= kPaperLeft && x < kPaperRight && y >= kPaperBottom && y < kPaperBottom + 4) {
        p[0] = p[1] = p[2] = 60;
      }
    }
  }
  return page;
}

unsigned pixel(IZelImage* page, long x, long y) {
  const unsigned char* p = page->img() + y * page->sync() + 3 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Paper at least two pixels away from the text and the paper's edges.
bool plain_paper(long x, long y) {
  for (long dy = -2; dy <= 2; ++dy)
    for (long dx = -2; dx <= 2; ++dx)
      if (is_text(x + dx, y + dy) || !is_paper(x + dx, y + dy)) return false;
  return true;
}

}  // namespace

TEST_F(Smoothing, given_corners_bound_the_repainted_paper) {
  // The paper's left 100 columns only.
  tagZELSDK_POINT corners[4] = {{20, 20}, {120, 20}, {20, 180}, {120, 180}};
  for (bool given_colour : {false, true}) {
    Page page = paper_page();
    const Page original = paper_page();
    const long answer = given_colour ? zelsdk_colorsaturate_wz_fourpoint(page.get(), 0xFFFFFFu, 2, corners)
                                     : zelsdk_colorsaturate_wz_fourpoint(page.get(), 2, corners);
    ASSERT_EQ(0, answer) << given_colour;
    std::set<unsigned> inside;
    for (long y = 0; y < kH; ++y) {
      for (long x = 0; x < kW; ++x) {
        if (x >= 120 || !is_paper(x, y) || is_text(x, y)) {
          ASSERT_EQ(pixel(original.get(), x, y), pixel(page.get(), x, y)) << "kept at " << x << "," << y;
        } else if (plain_paper(x, y)) {
          inside.insert(pixel(page.get(), x, y));
        }
      }
    }
    ASSERT_EQ(1u, inside.size()) << "the paper inside is one colour";
    if (given_colour) {
      EXPECT_EQ(0xFFFFFFu, *inside.begin());
    } else {
      // The found paper colour lies within the paper's own spread.
      const unsigned c = *inside.begin();
      EXPECT_GE(c & 0xFF, 224u);
      EXPECT_LE(c & 0xFF, 228u);
      EXPECT_GE((c >> 16) & 0xFF, 190u);
      EXPECT_LE((c >> 16) & 0xFF, 194u);
    }
  }
}

TEST_F(Smoothing, without_usable_corners_the_detected_paper_is_smoothed) {
  // No corners, or corners whose top edge runs backwards: both forms work
  // as the forms that always detect.
  tagZELSDK_POINT crossed[4] = {{120, 20}, {20, 20}, {20, 180}, {120, 180}};
  for (tagZELSDK_POINT* corners : {static_cast<tagZELSDK_POINT*>(nullptr), crossed}) {
    Page page = paper_page();
    Page reference = paper_page();
    ASSERT_EQ(0, zelsdk_colorsaturate_wz_fourpoint(page.get(), 0x808080u, 2, corners));
    ASSERT_EQ(0, zelsdk_colorsaturate(reference.get(), 0x808080u, 2));
    EXPECT_EQ(ip_test::bytes_of(reference.get()), ip_test::bytes_of(page.get()));
    for (long y = 0; y < kH; ++y) {
      for (long x = 0; x < kW; ++x) {
        if (plain_paper(x, y)) {
          ASSERT_EQ(0x808080u, pixel(page.get(), x, y)) << x << "," << y;
        } else if (!is_paper(x, y) && (y < kPaperBottom || y >= kPaperBottom + 4)) {
          ASSERT_EQ(0xF5F5F5u, pixel(page.get(), x, y)) << "backing at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(0x281E1Eu, pixel(page.get(), 80, 80)) << "the text stays";
  }
  Page page = paper_page();
  Page reference = paper_page();
  ASSERT_EQ(0, zelsdk_colorsaturate_wz_fourpoint(page.get(), 2, nullptr));
  ASSERT_EQ(0, zelsdk_colorsaturate(reference.get(), 2));
  EXPECT_EQ(ip_test::bytes_of(reference.get()), ip_test::bytes_of(page.get()));
  EXPECT_NE(ip_test::bytes_of(paper_page().get()), ip_test::bytes_of(page.get())) << "the found colour was painted";
}
