// Edge count behind blank-page skipping.
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "tests/zelip/text_page.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Right and bottom are exclusive, and the arguments run left, top, right, bottom. Both levels are
// 128, so the mode is the only binarising choice the tests vary.
tagCOUNT_EDGE_INFO Record(uint32_t mode, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  tagCOUNT_EDGE_INFO info{};
  info.dwSize = 64;
  info.dwMethod = mode;
  info.dwLevel1 = 128;
  info.dwLevel2 = 128;
  info.lLeft = left;
  info.lTop = top;
  info.lRight = right;
  info.lBottom = bottom;
  return info;
}

struct Point {
  int64_t x, y;
};

}  // namespace

TEST(CountEdge, one_bit_pages_count_exact_transitions) {
  struct Case {
    const char* name;
    std::vector<Point> black;
    uint32_t horizontal, vertical;
    // Only the last case sets this. With right at the page width of 40, column 39 has no neighbour
    // to compare with, so just the edge from 38 to 39 counts.
    int64_t right = 30;
  } cases[] = {
      {"white page", {}, 0, 0},
      {"one pixel", {{20, 10}}, 2, 2},
      {"vertical line", {{20, 6}, {20, 7}, {20, 8}, {20, 9}, {20, 10}, {20, 11}, {20, 12}, {20, 13}, {20, 14}, {20, 15}},
       20, 2},
      {"pixel on the first counted line", {{20, 5}}, 2, 1},
      {"pixel on the last counted column", {{29, 10}}, 2, 2},
      {"pixel just right of the rectangle", {{30, 10}}, 1, 0},
      {"pixel just left of the rectangle", {{9, 10}}, 0, 0},
      {"pixel just above the rectangle", {{20, 4}}, 0, 0},
      {"pixel on the first line below", {{20, 20}}, 0, 1},
      {"pixel on the last pixel of a line", {{39, 10}}, 1, 2, 40},
  };
  for (const Case& c : cases) {
    TestImage page(40, 24, 1, 1);
    for (const Point& p : c.black) page.set_bit(p.x, p.y, true);
    tagCOUNT_EDGE_INFO info = Record(10, 10, 5, c.right, 20);
    ASSERT_EQ(0, CountEdge(&page.info, &info)) << c.name;
    EXPECT_EQ(c.horizontal, info.dwCountX) << c.name;
    EXPECT_EQ(c.vertical, info.dwCountY) << c.name;
  }
}

TEST(CountEdge, the_rectangle_is_limited_to_the_page) {
  TestImage page(16, 8, 1, 1);
  page.set_bit(0, 0, true);
  tagCOUNT_EDGE_INFO info = Record(10, -100, -100, 1000, 1000);
  ASSERT_EQ(0, CountEdge(&page.info, &info));
  // The corner pixel has one edge to the right and one below. The page border itself is not an
  // edge, so nothing is added for its left and upper sides.
  EXPECT_EQ(1u, info.dwCountX);
  EXPECT_EQ(1u, info.dwCountY);
}

TEST(CountEdge, gray_pages_are_binarised_with_the_records_mode) {
  // Fixed slice: a dark square of 6 x 6 on white.
  TestImage gray(32, 32, 8, 1, 0, 0, 220);
  for (int y = 10; y < 16; ++y) {
    for (int x = 10; x < 16; ++x) gray.row(y)[x] = 30;
  }
  tagCOUNT_EDGE_INFO fast = Record(0, 0, 0, 32, 32);
  ASSERT_EQ(0, CountEdge(&gray.info, &fast));
  // Mode 0 cuts at 128, which makes 30 black and 220 white. Six lines cross the square's left and
  // right sides, 6 * 2 = 12, and six columns do the same vertically.
  EXPECT_EQ(12u, fast.dwCountX);
  EXPECT_EQ(12u, fast.dwCountY);
  // Edge extraction marks whole 4 x 4 cells: a count in steps of cells.
  tagCOUNT_EDGE_INFO normal = Record(10, 0, 0, 32, 32);
  ASSERT_EQ(0, CountEdge(&gray.info, &normal));
  EXPECT_GT(normal.dwCountX, 0u);
  EXPECT_EQ(0u, normal.dwCountX % 4);
  EXPECT_EQ(0u, normal.dwCountY % 4);
}

TEST(CountEdge, colour_planes_are_counted_and_combined_by_the_flag) {
  TestImage gray(40, 40, 8, 1, 0, 0, 230);
  TestImage colour(40, 40, 8, 3, 0, 0, 230);
  for (int y = 8; y < 30; ++y) {
    for (int x = 12; x < 20; ++x) {
      gray.row(y)[x] = 20;
      for (int k = 0; k < 3; ++k) colour.row(y)[3 * x + k] = 20;
    }
  }
  tagCOUNT_EDGE_INFO g = Record(10, 0, 0, 40, 40);
  ASSERT_EQ(0, CountEdge(&gray.info, &g));
  ASSERT_GT(g.dwCountX, 0u);
  // With equal planes the largest count and the mean of the three are the same, so both flag
  // values must match the gray page.
  for (uint32_t flags : {0u, 1u}) {
    tagCOUNT_EDGE_INFO c = Record(10, 0, 0, 40, 40);
    c.dwFlags = flags;
    ASSERT_EQ(0, CountEdge(&colour.info, &c));
    EXPECT_EQ(g.dwCountX, c.dwCountX) << flags;
    EXPECT_EQ(g.dwCountY, c.dwCountY) << flags;
  }
  // Content in the red plane only: the largest plane's count, or a third.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      colour.row(y)[3 * x + 1] = 230;
      colour.row(y)[3 * x + 2] = 230;
    }
  }
  tagCOUNT_EDGE_INFO largest = Record(10, 0, 0, 40, 40), mean = Record(10, 0, 0, 40, 40);
  largest.dwFlags = 1;
  ASSERT_EQ(0, CountEdge(&colour.info, &largest));
  ASSERT_EQ(0, CountEdge(&colour.info, &mean));
  EXPECT_EQ(g.dwCountX, largest.dwCountX);
  EXPECT_EQ(g.dwCountX / 3, mean.dwCountX);
  EXPECT_EQ(g.dwCountY / 3, mean.dwCountY);
}

TEST(CountEdge, a_line_of_text_outweighs_a_noisy_blank_page) {
  // 300 dpi, A4, counted 5 mm inside the page as the blank-page test does.
  const int64_t w = 2480, h = 3508, margin = 300 * 5 * 10 / 254;
  TextLook paper;
  paper.noise = 8;
  paper.background = 215;
  paper.drift = 10;
  // The middle of the page keeps the text line well inside the counted rectangle.
  paper.first_line_top = h / 2;
  TextPage blank(w, h, 0, 4, paper);
  TextPage text(w, h, 1, 4, paper);
  for (uint32_t mode : {10u, 0u}) {
    tagCOUNT_EDGE_INFO b = Record(mode, margin, margin, w - margin, h - margin);
    tagCOUNT_EDGE_INFO t = b;
    ASSERT_EQ(0, CountEdge(&blank.gray.info, &b));
    ASSERT_EQ(0, CountEdge(&text.gray.info, &t));
    const uint64_t blank_edges = b.dwCountX + b.dwCountY, text_edges = t.dwCountX + t.dwCountY;
    // The extra 10 matters when the blank page counts 0: a factor alone would then accept a single
    // edge as text, while this asks for at least 11.
    EXPECT_GT(text_edges, 10 * blank_edges + 10) << mode << ": " << blank_edges << " vs " << text_edges;
  }
}

// A 16-bit page is answered with success although nothing is counted. The return value does not
// tell this apart from a real count, so a caller has to preset the counts to something it can live
// with.
TEST(CountEdge, unsupported_depths_return_the_callers_counts) {
  TestImage page(8, 8, 16, 1);
  tagCOUNT_EDGE_INFO info = Record(10, 0, 0, 8, 8);
  info.dwCountX = 77;
  info.dwCountY = 88;
  ASSERT_EQ(0, CountEdge(&page.info, &info));
  EXPECT_EQ(77u, info.dwCountX);
  EXPECT_EQ(88u, info.dwCountY);
}

// Failures share the return value -1, and only IpGetLastError tells them apart. A mode that can't
// be used leaves 0 there. The case order matters: the missing page sets -1 just before a mode case
// expects 0, so a call must not leave the previous error standing.
TEST(CountEdge, failures_answer_minus_one_and_leave_the_record) {
  TestImage gray(16, 16, 8, 1, 0, 0, 100);
  TestImage line_order(16, 16, 8, 3, 16, 1);
  struct Case {
    const char* name;
    tagZELIMAGEINFO* page;
    uint32_t size, mode;
    int error;
  } cases[] = {
      {"short record", &gray.info, 55, 10, -1},
      {"no page", nullptr, 64, 10, -1},
      {"mode without a method", &gray.info, 64, 7, 0},
      {"mode out of range", &gray.info, 64, 99, 0},
      {"double resolution into a page-sized image", &gray.info, 64, 13, 0},
      {"line-order colour", &line_order.info, 64, 10, static_cast<int>(ZELIP_E_INVALID_ARG)},
  };
  for (const Case& c : cases) {
    tagCOUNT_EDGE_INFO info = Record(c.mode, 0, 0, 16, 16);
    info.dwSize = c.size;
    info.dwCountX = 5;
    info.dwCountY = 6;
    EXPECT_EQ(-1, CountEdge(c.page, &info)) << c.name;
    EXPECT_EQ(c.error, IpGetLastError()) << c.name;
    EXPECT_EQ(5u, info.dwCountX) << c.name;
    EXPECT_EQ(6u, info.dwCountY) << c.name;
  }
  EXPECT_EQ(-1, CountEdge(&gray.info, nullptr));
  EXPECT_EQ(-1, IpGetLastError());
}
