// Automatic rotation by the direction of the text through the image-processing
// layer over the built image library and text-direction library: gray pages
// whose ink and paper lie close together (faint ink on gray paper) are
// binarised for the direction library and come out with their turn found,
// Japanese and English, in all four turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src_ip/zelsdk_rotate.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/text_pages.h"
#include <cstring>

namespace {

using ip_test::make_page;
using ip_test::Page;

constexpr int kWidth = 1760, kHeight = 2464;  // A5 at 300 dpi, multiples of 32

class RealDirection : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    use_library(std::string(REAL_ZELIP_DIR) + "/");
  }
};

Page gray_page(const ip_test::GrayPage& gray, long dpi) {
  Page page = make_page(gray.width, gray.height, 1, 8, dpi, dpi);
  std::memcpy(page->img(), gray.pixels.data(), gray.pixels.size());
  return page;
}

// Ink and paper within 100 levels of each other, on both sides of the
// binarisers' slice of 128 and on one side, with sharp and with scanned
// (soft, noisy) edges; then ordinary contrast as before. One case per
// language and levels, each in all four turns.
struct FaintCase {
  bool japanese;
  unsigned char ink, paper;
  bool soft;
};

std::string name_of(const FaintCase& c) {
  return std::string(c.japanese ? "japanese" : "english") + "_ink_" + std::to_string(c.ink) + "_paper_" +
         std::to_string(c.paper) + (c.soft ? "_soft" : "_sharp");
}

class FaintDirection : public RealDirection, public ::testing::WithParamInterface<FaintCase> {};

TEST_P(FaintDirection, faint_ink_on_gray_paper_gives_the_turn_of_the_text) {
  const FaintCase& c = GetParam();
  for (int turns = 0; turns < 4; ++turns) {
    Page page = gray_page(ip_test::gray_text_page(c.japanese, kWidth, kHeight, turns, c.ink, c.paper, c.soft), 300);
    long direction = -1;
    const std::string what = name_of(c) + " turned " + std::to_string(turns * 90);
    EXPECT_EQ(zelsdk_detect_orientation_ex(page.get(), &direction), 0) << what;
    EXPECT_EQ(direction, turns * 90) << what;
  }
}

std::vector<FaintCase> faint_cases() {
  const FaintCase levels[] = {{true, 138, 233, false}, {true, 138, 233, true}, {true, 180, 250, false},
                              {true, 40, 139, true},   {true, 20, 110, false}, {true, 20, 110, true},
                              {true, 20, 240, false},  {true, 20, 240, true}};
  std::vector<FaintCase> cases;
  for (bool japanese : {true, false})
    for (FaintCase c : levels) {
      c.japanese = japanese;
      cases.push_back(c);
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, FaintDirection, ::testing::ValuesIn(faint_cases()),
                         [](const ::testing::TestParamInfo<FaintCase>& info) { return name_of(info.param); });

// The stretch leaves a near-uniform page alone: its noise is not made into
// text, and the page stays undecided (not turned).
TEST_F(RealDirection, blank_gray_paper_stays_undecided) {
  for (unsigned char paper : {233, 110}) {
    Page page = gray_page(ip_test::gray_blank_page(kWidth, kHeight, paper), 300);
    long direction = -1;
    EXPECT_NE(zelsdk_detect_orientation_ex(page.get(), &direction), 0) << int(paper);
  }
}

}  // namespace
