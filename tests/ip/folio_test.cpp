// Folio joins, black-and-white reversal, line packing and the pixel
// accessors.
#include <gtest/gtest.h>

#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_folio.h"
#include "tests/ip/ip_fixture.h"

namespace {

using ip_test::make_page;
using ip_test::Page;

// Joins two pages through zelsdk_folio and compares single bytes of the result, then checks
// reversal, packing and accessors on pages without this fixture. A join takes both page pointers
// by address: on success front points to the joined page and back is null, on refusal both stay as
// they were. The tests therefore release their pages before a successful join and wrap the result
// in a Page again.
class Folio : public ip_test::LibraryFixture {};

TEST_F(Folio, binary_sides_join_bit_exactly_and_fill_with_white) {
  // Front 10 pixels: all black; back 6 pixels: 101101, 4 rows against 3.
  IZelImage* front = make_page(10, 4, 1, 1, 300, 300, 0xFF).release();
  // 0xB4 is 10110100: the upper six bits are the row's pixels, the last two are padding that must
  // not show in the joined page.
  IZelImage* back = make_page(6, 3, 1, 1, 300, 300, 0xB4).release();
  ASSERT_EQ(0, zelsdk_folio(&front, &back, 0));
  // Wrapped before the size checks, since a failing ASSERT returns at once and would leak the
  // page.
  Page joined(static_cast<CVSKVDSDKImage*>(front));
  EXPECT_EQ(nullptr, back);
  ASSERT_EQ(16, front->width());
  ASSERT_EQ(4, front->height());
  ASSERT_EQ(2, front->sync());
  for (long y = 0; y < 3; ++y) {
    EXPECT_EQ(0xFF, front->img()[2 * y]) << y;
    // Bits 11 followed by 101101 make 11101101, which is 0xED.
    EXPECT_EQ(0xED, front->img()[2 * y + 1]) << "front bits 8, 9 then the back's 101101, row " << y;
  }
  EXPECT_EQ(0xFF, front->img()[6]);
  EXPECT_EQ(0xC0, front->img()[7]) << "below the back the page is white (0 bits), not black";
}

TEST_F(Folio, gray_sides_side_by_side_keep_the_fill_below_the_shorter_side) {
  IZelImage* front = make_page(4, 100, 1, 8, 300, 300, 10).release();
  IZelImage* back = make_page(3, 80, 1, 8, 300, 300, 20).release();
  ASSERT_EQ(0, zelsdk_folio(&front, &back, 0));
  Page joined(static_cast<CVSKVDSDKImage*>(front));
  ASSERT_EQ(7, front->width());
  ASSERT_EQ(7, front->sync());
  // Column 4 is the back's first column and row 79 its last; one row further down the fill begins.
  EXPECT_EQ(20, front->img()[79 * 7 + 4]);
  EXPECT_EQ(0xFF, front->img()[80 * 7 + 4]);
  EXPECT_EQ(10, front->img()[99 * 7 + 3]);
}

TEST_F(Folio, one_above_the_other_is_as_wide_as_the_wider_side) {
  IZelImage* front = make_page(1000, 2, 1, 8, 300, 300, 10).release();
  IZelImage* back = make_page(900, 3, 1, 8, 300, 300, 20).release();
  ASSERT_EQ(0, zelsdk_folio(&front, &back, 1));
  Page joined(static_cast<CVSKVDSDKImage*>(front));
  ASSERT_EQ(1000, front->width());
  ASSERT_EQ(5, front->height());
  EXPECT_EQ(10, front->img()[999]);
  // The back starts at row 2, below the front's two rows; its last column is 899, and column 900
  // is already fill.
  EXPECT_EQ(20, front->img()[2 * 1000 + 899]);
  EXPECT_EQ(0xFF, front->img()[2 * 1000 + 900]);
}

TEST_F(Folio, unknown_types_and_unusable_sides_change_nothing) {
  Page front_page = make_page(4, 4, 1, 8, 300, 300, 1);
  Page back_page = make_page(4, 4, 1, 8, 300, 300, 2);
  // Borrowed with get, not released: these calls must leave both pages with their owners.
  IZelImage* front = front_page.get();
  IZelImage* back = back_page.get();
  // An unknown type answers 0 although nothing is joined, while sides of different depths answer
  // -1.
  EXPECT_EQ(0, zelsdk_folio(&front, &back, 7));
  EXPECT_EQ(front_page.get(), front);
  EXPECT_EQ(back_page.get(), back);
  Page color = make_page(4, 4, 3, 8, 300, 300, 2);
  IZelImage* other = color.get();
  EXPECT_EQ(-1, zelsdk_folio(&front, &other, 0)) << "sides of different depths";
  EXPECT_EQ(front_page.get(), front);
}

TEST(InvertAndSync, reversal_touches_only_binary_pages_and_packing_only_longer_lines) {
  Page gray = make_page(4, 2, 1, 8, 300, 300, 0x0F);
  EXPECT_EQ(0, zelsdk_invert_bw(gray.get()));
  EXPECT_EQ(std::vector<unsigned char>(8, 0x0F), ip_test::bytes_of(gray.get()));
  Page binary = make_page(4, 2, 1, 1, 300, 300, 0x0F);
  EXPECT_EQ(0, zelsdk_invert_bw(binary.get()));
  // The whole byte is reversed, the four padding bits after the four pixels included.
  EXPECT_EQ(std::vector<unsigned char>(2, 0xF0), ip_test::bytes_of(binary.get()));

  // Lines of 12 bytes for 10 pixels; the two padding bytes hold 0xEE, so they would show if
  // packing copied them as pixels.
  IZelImage* page = make_page(10, 3, 1, 8, 300, 300, 0, 12).release();
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 12; ++x) page->img()[y * 12 + x] = static_cast<unsigned char>(x < 10 ? 10 * y + x : 0xEE);
  IZelImage* before = page;
  EXPECT_EQ(0, zelsdk_change_sync(&page, 4));
  EXPECT_EQ(before, page) << "12 is already a multiple of 4";
  EXPECT_EQ(0, zelsdk_change_sync(&page, 1));
  // Ownership is taken up only after the last call that may replace the page through its pointer.
  Page packed(static_cast<CVSKVDSDKImage*>(page));
  ASSERT_EQ(10, page->sync());
  ASSERT_EQ(30, page->size());
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 10; ++x) EXPECT_EQ(10 * y + x, page->img()[y * 10 + x]) << x << "," << y;
}

TEST(Accessors, each_depth_reads_and_writes_one_pixel_in_three_bytes) {
  Page binary = make_page(16, 1, 1, 1, 300, 300, 0);
  IZelImgAccessor* bits = create_image_accessor(binary.get(), 128);
  const unsigned char mid[3] = {128, 0, 0};
  const unsigned char light[3] = {129, 0, 0};
  bits->set(0, 0, mid);
  bits->set(1, 0, light);
  // Pixel 0 is the highest bit and black is a 1 bit, so the row's first byte becomes 10000000.
  EXPECT_EQ(0x80, binary->img()[0]) << "128 is black, 129 white";
  EXPECT_EQ(0, bits->get(0, 0)[0]);
  EXPECT_EQ(255, bits->get(1, 0)[2]);
  bits->Release();

  Page gray = make_page(400, 8, 1, 8, 300, 300, 0);
  gray->img()[7 * 400 + 399] = 77;
  IZelImgAccessor* levels = create_image_accessor(gray.get(), 128);
  // Column 500 lies beyond the width of 400 and reads the last column, 399; the gray level comes
  // back in all three bytes.
  const unsigned char* read = levels->get(500, 7);
  EXPECT_EQ((std::vector<unsigned char>{77, 77, 77}), std::vector<unsigned char>(read, read + 3));
  levels->Release();

  Page color = make_page(2, 2, 3, 8, 300, 300, 0);
  IZelImgAccessor* colours = create_image_accessor(color.get(), 128);
  const unsigned char rgb[3] = {1, 2, 3};
  colours->set(1, 1, rgb);
  // Both coordinates are out of range here and are held to the last pixel, (1, 1).
  read = colours->get(5, 5);
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), std::vector<unsigned char>(read, read + 3));
  colours->Release();

  Page four = make_page(2, 2, 1, 4, 300, 300, 0);
  // Four bits per sample has no accessor, so a caller must be ready for null.
  EXPECT_EQ(nullptr, create_image_accessor(four.get(), 128));
}

}  // namespace
