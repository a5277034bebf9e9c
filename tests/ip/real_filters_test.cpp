// Edge emphasis and blur through the image-processing layer over the built
// image library and the product ini: the level the scanner's edge setting
// holds by default (3) sharpens a step on gray and colour pages and keeps
// flat areas; blur and edge softens it.
#include <gtest/gtest.h>

#include <string>

#include "src_ip/zelsdk_filter.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

constexpr long kDefaultEdgeLevel = 3;
constexpr long kWidth = 40, kStep = 20;

class RealLibrary : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    use_library(std::string(REAL_ZELIP_DIR) + "/");
  }
};

// Dark left half, light right half.
Page step_page(long spp) {
  Page page = make_page(kWidth, 12, spp, 8, 300, 300, 60);
  for (long y = 0; y < 12; ++y) {
    unsigned char* line = page->img() + y * page->sync();
    for (long x = kStep; x < kWidth; ++x) {
      for (long c = 0; c < spp; ++c) line[x * spp + c] = 180;
    }
  }
  return page;
}

// Samples of line 6 at x for every channel.
std::vector<int> samples_at(IZelImage* page, long x) {
  std::vector<int> out;
  for (long c = 0; c < page->spp(); ++c) out.push_back(page->img()[6 * page->sync() + x * page->spp() + c]);
  return out;
}

TEST_F(RealLibrary, the_default_edge_level_sharpens_a_step_and_keeps_flat_areas) {
  for (long spp : {1L, 3L}) {
    Page page = step_page(spp);
    ASSERT_EQ(0, zelsdk_edge_emphasis(page.get(), kDefaultEdgeLevel)) << spp;
    const std::vector<int> dark(spp, 60), light(spp, 180);
    // Response -360 / +360 beside the step, gain 48 / 128: 60 - 135 and
    // 180 + 135, clamped.
    EXPECT_EQ(std::vector<int>(spp, 0), samples_at(page.get(), kStep - 1)) << spp;
    EXPECT_EQ(std::vector<int>(spp, 255), samples_at(page.get(), kStep)) << spp;
    EXPECT_EQ(dark, samples_at(page.get(), 3)) << spp;
    EXPECT_EQ(light, samples_at(page.get(), kWidth - 4)) << spp;
  }
}

TEST_F(RealLibrary, edge_level_0_leaves_the_page) {
  Page page = step_page(3);
  const std::vector<unsigned char> before = ip_test::bytes_of(page.get());
  ASSERT_EQ(0, zelsdk_edge_emphasis(page.get(), 0));
  EXPECT_EQ(before, ip_test::bytes_of(page.get()));
}

TEST_F(RealLibrary, blur_and_edge_softens_a_step) {
  for (long spp : {1L, 3L}) {
    Page page = step_page(spp);
    ASSERT_EQ(0, zelsdk_blur_and_edge(page.get(), 1, 1)) << spp;
    // Two light columns of five, then three.
    EXPECT_EQ(std::vector<int>(spp, 107), samples_at(page.get(), kStep - 1)) << spp;
    EXPECT_EQ(std::vector<int>(spp, 131), samples_at(page.get(), kStep)) << spp;
    EXPECT_EQ(std::vector<int>(spp, 60), samples_at(page.get(), 3)) << spp;
    EXPECT_EQ(std::vector<int>(spp, 180), samples_at(page.get(), kWidth - 4)) << spp;
  }
}

}  // namespace
