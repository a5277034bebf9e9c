// Edge emphasis in bands against the whole-page form over the built image
// library: random gray and colour pages, every edge section of the product
// ini and kernels of every reach (tests/ip/edge_kernels.ini), pages of one
// to three lines, of a band's height and one line less or more, of several
// bands and a remainder, with and without padded lines; the bytes must be
// the same, padding included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src_ip/zelsdk_bands.h"
#include "src_ip/zelsdk_filter.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

enum class Content { kNoise, kLowContrast, kStrokes };

// A page of random samples; padding bytes random too.
Page random_page(long width, long height, long spp, long padding, Content content, unsigned seed) {
  Page page = make_page(width, height, spp, 8, 300, 300, 0, width * spp + padding);
  std::mt19937 random(seed);
  unsigned char* bytes = page->img();
  for (long i = 0; i < page->size(); ++i) {
    const unsigned value = random();
    switch (content) {
      case Content::kNoise: bytes[i] = static_cast<unsigned char>(value); break;
      case Content::kLowContrast: bytes[i] = static_cast<unsigned char>(120 + value % 17); break;
      case Content::kStrokes: bytes[i] = static_cast<unsigned char>(value % 5 == 0 ? 20 + value % 9 : 235 - value % 7); break;
    }
  }
  return page;
}

Page copy_of(IZelImage* source, long padding) {
  Page page = make_page(source->width(), source->height(), source->spp(), 8, 300, 300, 0,
                        source->width() * source->spp() + padding);
  std::memcpy(page->img(), source->img(), static_cast<std::size_t>(source->size()));
  return page;
}

// Holds the library open between the operations, which open it anew each.
class LibraryHold {
 public:
  explicit LibraryHold(const std::string& dir) : m_handle(dlopen((dir + "libzelip.so").c_str(), RTLD_NOW)) {}
  ~LibraryHold() {
    if (m_handle) dlclose(m_handle);
  }
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;
  void* handle() const { return m_handle; }

 private:
  void* m_handle;
};

class EdgeBands : public ip_test::LibraryFixture {
 public:
  void use(const std::string& dir) {
    use_library(dir);
    hold_.reset(new LibraryHold(dir));
    ASSERT_NE(nullptr, hold_->handle()) << dlerror();
  }
  void TearDown() override { hold_.reset(); }

  // The band form and the whole-page form of one level on one page answer
  // alike and give the same bytes; the answer.
  long expect_same_bytes(IZelImage* page, long level, long band_lines, const std::string& what) {
    Page whole = copy_of(page, page->sync() - page->width() * page->spp());
    const long whole_answer = zelsdk_edge_emphasis_in_bands(whole.get(), level, 0);
    const long band_answer = zelsdk_edge_emphasis_in_bands(page, level, band_lines);
    EXPECT_EQ(whole_answer, band_answer) << what;
    EXPECT_EQ(ip_test::bytes_of(whole.get()), ip_test::bytes_of(page)) << what;
    return band_answer;
  }


 private:
  std::unique_ptr<LibraryHold> hold_;
};

struct Shape {
  long width, padding;
};

constexpr Shape kShapes[] = {{1, 0}, {2, 3}, {37, 0}, {37, 5}, {211, 0}, {211, 13}};
constexpr long kBandLines[] = {1, 2, 3, 5, 8};

// Heights 1 to 3, a band's height and one line less or more, several
// bands and a remainder.
std::vector<long> heights_for(long band_lines) {
  std::vector<long> heights = {1, 2, 3, band_lines - 1, band_lines, band_lines + 1, 3 * band_lines + 2};
  heights.erase(std::remove_if(heights.begin(), heights.end(), [](long h) { return h < 1; }), heights.end());
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  return heights;
}

void run_table(EdgeBands& test, const std::vector<long>& levels, long expected_answer) {
  unsigned seed = 1;
  for (long spp : {1L, 3L}) {
    for (long level : levels) {
      for (long band_lines : kBandLines) {
        for (long height : heights_for(band_lines)) {
          for (const Shape& shape : kShapes) {
            const Content content = static_cast<Content>(seed % 3);
            Page page = random_page(shape.width, height, spp, shape.padding, content, seed++);
            const std::string what = "spp " + std::to_string(spp) + " level " + std::to_string(level) + " band " +
                                     std::to_string(band_lines) + " height " + std::to_string(height) + " width " +
                                     std::to_string(shape.width) + " padding " + std::to_string(shape.padding);
            EXPECT_EQ(expected_answer, test.expect_same_bytes(page.get(), level, band_lines, what)) << what;
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

TEST_F(EdgeBands, every_product_edge_level_gives_the_whole_page_bytes) {
  use(std::string(REAL_ZELIP_DIR) + "/");
  run_table(*this, {0, 1, 2, 3}, 0);
}

TEST_F(EdgeBands, kernels_of_every_reach_give_the_whole_page_bytes) {
  // 4: reach 2 with two gains; 5: the 3 x 3 cross (the colour class for
  // colour pages); 6: the centre row alone.
  use(std::string(EDGE_KERNELS_DIR) + "/");
  run_table(*this, {4, 5, 6}, 0);
}

TEST_F(EdgeBands, a_kernel_the_library_refuses_is_refused_at_the_first_band_with_the_page_unchanged) {
  use(std::string(EDGE_KERNELS_DIR) + "/");
  for (long spp : {1L, 3L}) {
    Page page = random_page(37, 20, spp, 5, Content::kNoise, 9);
    const std::vector<unsigned char> before = ip_test::bytes_of(page.get());
    const long answer = zelsdk_edge_emphasis_in_bands(page.get(), 7, 4);
    EXPECT_EQ(static_cast<long>(ZELIP_E_INVALID_ARG), answer) << spp;
    EXPECT_EQ(before, ip_test::bytes_of(page.get())) << spp;
    expect_same_bytes(page.get(), 7, 4, "refused kernel");
  }
}

TEST_F(EdgeBands, a_colour_page_of_scan_width_in_the_default_bands_gives_the_whole_page_bytes) {
  use(std::string(REAL_ZELIP_DIR) + "/");
  // The product's bands on a 300 dpi line: a couple of dozen bands and a
  // remainder, the library's vector paths over the whole width.
  const long band_lines = zelsdk_band_lines(2480 * 3);
  Page page = random_page(2480, 20 * band_lines + 7, 3, 0, Content::kStrokes, 3);
  Page whole = copy_of(page.get(), 0);
  ASSERT_EQ(0, zelsdk_edge_emphasis_in_bands(whole.get(), 3, 0));
  ASSERT_EQ(0, zelsdk_edge_emphasis(page.get(), 3));
  EXPECT_EQ(ip_test::bytes_of(whole.get()), ip_test::bytes_of(page.get()));
  Page gray = random_page(4960, 9 * zelsdk_band_lines(4960) + 1, 1, 0, Content::kStrokes, 4);
  expect_same_bytes(gray.get(), 3, zelsdk_band_lines(4960), "600 dpi gray");
}

}  // namespace
