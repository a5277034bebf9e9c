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

// Edge emphasis as the scan's tone steps leave it: each pixel pushed away
// from its 3 x 3 mean by twice the difference, so strokes get a dark fringe
// inside their edges and a light halo outside.
void emphasise_edges(ip_test::GrayPage& page) {
  const std::vector<unsigned char> source = page.pixels;
  for (int y = 1; y + 1 < page.height; ++y)
    for (int x = 1; x + 1 < page.width; ++x) {
      int sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += source[static_cast<size_t>(y + j) * page.width + x + i];
      const int v = source[static_cast<size_t>(y) * page.width + x];
      const int out = v + 2 * (v - sum / 9);
      page.pixels[static_cast<size_t>(y) * page.width + x] = static_cast<unsigned char>(out < 0 ? 0 : out > 255 ? 255 : out);
    }
}

// A faint A5 sheet as the scanner frames it on an A4 page: at the top,
// centred, the backing around it. A light backing (226) holds more pixels
// of one level than the sheet's noisy paper (237); edge emphasis leaves a
// fringe on more than a thousandth of the page. The paper is the sheet's
// and the ink the strokes' middle level, so the direction is found in all
// four turns, on a light backing and on a dark one (24).
TEST_F(RealDirection, a_faint_sheet_on_the_backing_of_a_larger_page_gives_the_turn_of_the_text) {
  constexpr int kPageWidth = 2496, kPageHeight = 3520;  // A4, multiples of 32
  for (unsigned char backing : {226, 24})
    for (bool japanese : {true, false})
      for (int turns = 0; turns < 4; ++turns) {
        ip_test::GrayPage sheet = ip_test::gray_text_page(japanese, kWidth, kHeight, turns, 165, 237, true);
        emphasise_edges(sheet);
        ip_test::GrayPage framed{kPageWidth, kPageHeight,
                                 std::vector<unsigned char>(static_cast<size_t>(kPageWidth) * kPageHeight, backing)};
        const int left = (kPageWidth - sheet.width) / 2;
        for (int y = 0; y < sheet.height && y < kPageHeight; ++y)
          std::memcpy(&framed.pixels[static_cast<size_t>(y) * kPageWidth + left],
                      &sheet.pixels[static_cast<size_t>(y) * sheet.width], static_cast<size_t>(sheet.width));
        Page page = gray_page(framed, 300);
        long direction = -1;
        const std::string what = std::string(japanese ? "japanese" : "english") + " turned " +
                                 std::to_string(turns * 90) + " on backing " + std::to_string(backing);
        EXPECT_EQ(zelsdk_detect_orientation_ex(page.get(), &direction), 0) << what;
        EXPECT_EQ(direction, turns * 90) << what;
      }
}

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
