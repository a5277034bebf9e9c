/*
 * Checks the image record wrappers: buffer sizes, polarity, quarter turns, comparison and clipped
 * pixel access. CImageInfo works on a record it borrows or builds itself, while CImageInfoPtr
 * holds an image that is created first and then filled, turned or compared. Sizes are given as
 * bytes per line and number of lines, and the total in tImageSize has to follow them after each
 * change.
 */
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "zelip/src/core/image_info.h"
#include "zelip/src/geometry/quarter_turn.h"

TEST(ImageInfo, borrowing_a_record_corrects_its_image_size) {
  TestImage pixel(5, 4, 8, 1, 8);
  pixel.info.tImageSize = 1;
  // Wrapping writes into the caller's record: 8 bytes by 4 lines is 32. In line order the sync
  // counts a single plane, so the second record gets 8 * 4 * 3 = 96.
  CImageInfo a(&pixel.info);
  EXPECT_EQ(32u, pixel.info.tImageSize);
  TestImage planes(5, 4, 8, 3, 8, 1);
  planes.info.tImageSize = 1;
  CImageInfo b(&planes.info);
  EXPECT_EQ(96u, planes.info.tImageSize);
}

TEST(ImageInfo, setters_keep_sizes_consistent) {
  CImageInfo image(100, 4, 10, 1, 1, 1, nullptr, 40);
  image.SetResolution(300, 0);
  image.SetResolution(200, 0);
  EXPECT_EQ(200, image.Info()->lXResolution);
  EXPECT_EQ(0, image.Info()->lYResolution);
  image.SetResolution(200, 150);
  EXPECT_EQ(150, image.Info()->lYResolution);
  // Changing the depth scales the line length with it, 4 * 8 = 32 bytes, and the total follows as
  // 32 * 10 lines.
  EXPECT_EQ(8, image.SetBps(8));
  EXPECT_EQ(32, image.Info()->lSync);
  EXPECT_EQ(320u, image.Info()->tImageSize);
}

TEST(ImageInfo, polarity_is_inverted_once) {
  CImageInfo image(16, 2, 1, 1, 0);
  image.GetPtr()[0] = 0x0F;
  EXPECT_EQ(1, image.SetBlackIs(1));
  // The second call finds the wanted polarity already set and must leave the bits alone; inverting
  // again would bring back 0x0F.
  EXPECT_EQ(1, image.SetBlackIs(1));
  EXPECT_EQ(0xF0, image.GetPtr()[0]);
  EXPECT_EQ(1, image.SetWhiteIs(1));
  EXPECT_EQ(0x0F, image.GetPtr()[0]);
}

TEST(ImageInfo, binary_quarter_turns_right_then_left_give_back_the_image) {
  CImageInfoPtr ptr;
  ASSERT_TRUE(ptr.CreateImage(13, 4, 7, 1, 1, 300, 300));
  std::vector<uint8_t> pattern(ptr.GetSize());
  FillPattern(pattern, 4);
  std::memcpy(ptr.GetPtr(), pattern.data(), pattern.size());
  CImageInfoPtr original;
  ASSERT_TRUE(CopyCImageInfo(original, ptr));
  ASSERT_TRUE(Rotate90R(ptr));
  EXPECT_EQ(7, ptr.Width());
  EXPECT_EQ(13, ptr.Height());
  // A right turn moves source (x, y) to (H - 1 - y, x), so the bottom left pixel (0, 6) becomes
  // the top left one.
  EXPECT_EQ(original.m_pImg->PGET2(0, 6) != 0, ptr.m_pImg->PGET2(0, 0) != 0);
  ASSERT_TRUE(Rotate90L(ptr));
  EXPECT_EQ(13, ptr.Width());
  EXPECT_EQ(7, ptr.Height());
  // The pattern also filled the unused bits behind column 12, which the turns need not keep, so
  // this relies on a comparison that ignores padding.
  EXPECT_TRUE(*ptr.m_pImg == *original.m_pImg);
}

TEST(ImageInfo, byte_quarter_turns_keep_a_height_of_whole_blocks) {
  for (LONG spp : {1, 3}) {
    CImageInfoPtr ptr;
    ASSERT_TRUE(ptr.CreateImage(13, 13 * spp, 7, 8, spp, 300, 300));
    std::vector<uint8_t> pattern(ptr.GetSize());
    FillPattern(pattern, 6);
    std::memcpy(ptr.GetPtr(), pattern.data(), pattern.size());
    ASSERT_TRUE(Rotate90R(ptr));
    EXPECT_EQ(7, ptr.Width());
    // Byte images get their new height rounded up to a multiple of 8, so 13 becomes 16, while the
    // binary turn above keeps 13.
    EXPECT_EQ(16, ptr.Height());
    // Source (x, y) at (H - 1 - y, x).
    for (LONG y = 0; y < 7; ++y) {
      for (LONG x = 0; x < 13; ++x) {
        ASSERT_EQ(pattern[y * 13 * spp + x * spp], ptr.GetPtr()[x * ptr.Sync() + (6 - y) * spp]);
      }
    }
    EXPECT_EQ(0, ptr.GetPtr()[15 * ptr.Sync()]) << "the extra lines stay 0";
  }
}

TEST(ImageInfo, comparison_ignores_padding_bits) {
  CImageInfoPtr a, b;
  ASSERT_TRUE(a.CreateImage(13, 4, 2, 1, 1, 300, 300));
  ASSERT_TRUE(b.CreateImage(13, 4, 2, 1, 1, 300, 300));
  // Width 13 uses the upper five bits of the second byte, mask 0xF8; the lower three are padding.
  a.GetPtr()[1] = 0xF8;
  b.GetPtr()[1] = 0xFF;
  EXPECT_EQ(0, CompareImages(a, b));
  b.GetPtr()[1] = 0x00;
  EXPECT_EQ(1, CompareImages(a, b));
  EXPECT_TRUE(*a.m_pImg != *b.m_pImg);
  b.GetPtr()[1] = 0xF8;
  EXPECT_TRUE(*a.m_pImg == *b.m_pImg);
}

TEST(ImageInfo, pixel_access_is_clipped_to_the_image) {
  CImageInfo image(4, 3, 8, 1, 0);
  image.PSET8(3, 2, 9);
  image.PSET8(4, 2, 9);
  image.PSET8(-1, 0, 9);
  EXPECT_EQ(9, image.PGET8(3, 2));
  EXPECT_EQ(0, image.PGET8(4, 2));
  // The line would run down to 10 but is cut at the last row, so it sets rows 1 and 2. That puts
  // two 5s beside the 9 in the average: 19 / 12, rounded to 2.
  image.VertLine(1, 1, 10, 5);
  EXPECT_EQ(5, image.PGET8(1, 2));
  EXPECT_EQ(4u * 3u, image.Info()->tImageSize);
  const Zel::tagRECT all{0, 0, 4, 3};
  EXPECT_EQ(RoundDiv(9 + 5 + 5, 12), image.RectAve(all));
  EXPECT_EQ(0, image.RectAve(Zel::tagRECT{4, 0, 1, 1})) << "nothing to average";
}

TEST(ImageInfo, raster_keeps_its_buffer_on_a_zero_size) {
  CZelRaster raster;
  ASSERT_TRUE(raster.SetSize(10));
  BYTE* p = raster.GetPtr();
  // A zero size is refused and does not free anything; Clear is the call that gives the buffer up.
  EXPECT_FALSE(raster.SetSize(0));
  EXPECT_EQ(p, raster.GetPtr());
  EXPECT_EQ(10u, raster.GetSize());
  raster.Clear();
  EXPECT_EQ(nullptr, raster.GetPtr());
  EXPECT_EQ(0u, raster.GetSize());
}
