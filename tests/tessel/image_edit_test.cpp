// Whole-image conversions and fills, the piece list, and the image buffer.
#include <gtest/gtest.h>

#include "tessel/img_edit.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;

TEST(ImageEdit, colour_to_gray_weights_red_green_blue) {
  struct Case {
    uint8_t r, g, b, gray;
  };
  // The single colours give 75, 151 and 27, which add up to 253, yet white must give 255: the
  // weighted parts are summed before the fraction is cut, not channel by channel.
  for (const Case& c : {Case{255, 0, 0, 75}, Case{0, 255, 0, 151}, Case{0, 0, 255, 27}, Case{255, 255, 255, 255}}) {
    for (unsigned long order : {Zel::ORDER_PIXEL, Zel::ORDER_LINE}) {
      CImg image;
      ASSERT_TRUE(image.createImg(1, 1, 8, 3, order));
      unsigned char* p = image.getPtr();
      // In line order the three planes of the one line lie getSync() bytes apart, in pixel order
      // the three samples are neighbours.
      const size_t step = order == Zel::ORDER_LINE ? static_cast<size_t>(image.getSync()) : 1;
      p[0] = c.r, p[step] = c.g, p[2 * step] = c.b;
      ASSERT_TRUE(CImgEdit::ToGray(image));
      EXPECT_EQ(image.getBpp(), 8);
      EXPECT_EQ(image.getPtr()[0], c.gray) << int(c.r) << " " << int(c.g) << " " << int(c.b) << " order " << order;
    }
  }
}

TEST(ImageEdit, gray_and_binary_convert_by_the_top_bit) {
  // Nine pixels need two bytes. The first pixel, 200, sets the top bit of byte 0; 127 is the
  // eighth and leaves the lowest bit clear; 128 is the ninth and sets the top bit of byte 1.
  CImg gray = gray8(9, 1, {200, 0, 0, 0, 0, 0, 0, 127, 128});
  ASSERT_TRUE(CImgEdit::ToBinary(gray));
  EXPECT_EQ(gray.getBpp(), 1);
  EXPECT_EQ(gray.getPtr()[0], 0x80);
  EXPECT_EQ(gray.getPtr()[1], 0x80);
  CImg binary;
  ASSERT_TRUE(binary.createImg(3, 1, 1, 1, Zel::ORDER_PIXEL));
  // 0xA0 is 1010 0000, so the three pixels are white, black, white.
  binary.getPtr()[0] = 0xA0;
  ASSERT_TRUE(CImgEdit::ToColor(binary));
  EXPECT_EQ(binary.getBpp(), 24);
  EXPECT_EQ(std::vector<unsigned char>(binary.getPtr(), binary.getPtr() + 9),
            (std::vector<unsigned char>{255, 255, 255, 0, 0, 0, 255, 255, 255}));
  CImg wrong = gray8(2, 1, {1, 2});
  EXPECT_FALSE(CImgEdit::BinaryToGray(wrong)) << "an 8-bit image is no binary one";
  EXPECT_EQ(wrong.getBpp(), 8);
}

TEST(ImageEdit, fill_paints_outside_the_clamped_rectangle) {
  CImg image = gray8(5, 4, std::vector<uint8_t>(20, 0));
  Zel::tagRGBQUAD colour{1, 2, 3, 9};
  // right and bottom are exclusive: columns 2 and 3 of rows 1 and 2 keep their 0. The gray image
  // takes the fourth member of the colour, 9.
  Zel::tagRECT r{2, 1, 4, 3};
  ASSERT_TRUE(CImgEdit::FillColor(image, colour, r));
  const std::vector<unsigned char> expected = {9, 9, 9, 9, 9,  //
                                               9, 9, 0, 0, 9,  //
                                               9, 9, 0, 0, 9,  //
                                               9, 9, 9, 9, 9};
  EXPECT_EQ(std::vector<unsigned char>(image.getPtr(), image.getPtr() + 20), expected);
  // The rectangle is passed by reference and comes back cut to the 5 x 4 image.
  Zel::tagRECT big{0, 0, 10, 10};
  ASSERT_TRUE(CImgEdit::FillColor(image, colour, big));
  EXPECT_EQ(big.right, 5);
  EXPECT_EQ(big.bottom, 4);
  CImg line_order;
  line_order.createImg(2, 2, 8, 3, Zel::ORDER_LINE);
  EXPECT_FALSE(CImgEdit::FillColor(line_order, colour, r));
}

TEST(ImageList, pieces_of_one_geometry_are_joined_in_order) {
  CImgList list;
  std::vector<uint8_t> a(16 * 4, 1), b(16 * 4, 2), c(8 * 4, 3);
  // wider needs 80 samples but a has 64; gray8 copies those, and the width alone makes the list
  // refuse it.
  CImg pa = gray8(4, 16, a), pb = gray8(4, 16, b), pc = gray8(4, 8, c), wider = gray8(5, 16, a);
  ASSERT_TRUE(list.PushBack(pa));
  EXPECT_TRUE(pa.isNull()) << "the list took the pixels over";
  EXPECT_FALSE(list.PushBack(wider));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_FALSE(wider.isNull());
  ASSERT_TRUE(list.PushBack(pb));
  ASSERT_TRUE(list.PushBack(pc));
  CImg out;
  list.SpliceAndPopAll(out);
  EXPECT_EQ(out.getHeight(), 40);
  // Four bytes a line: 64 from pa, 64 from pb and 32 from pc, so pb starts at byte 64 and pc ends
  // at byte 159.
  ASSERT_EQ(out.getImageSize(), 160u);
  EXPECT_EQ(out.getPtr()[0], 1);
  EXPECT_EQ(out.getPtr()[64], 2);
  EXPECT_EQ(out.getPtr()[159], 3);
  EXPECT_EQ(list.size(), 0u);
  CImg untouched = gray8(1, 1, {42});
  list.SpliceAndPopAll(untouched);
  EXPECT_EQ(untouched.getPtr()[0], 42) << "an empty list leaves out alone";
}

TEST(ImageBuffer, created_images_are_zero_filled_and_checked_against_their_description) {
  // Ten 1-bit samples round up to 2 bytes; three 8-bit channels take 30 bytes interleaved but 10
  // per plane in line order. An unknown order gives -1 here and 0 from calcSize.
  EXPECT_EQ(CImg::calcMinSync(10, 1, 1, Zel::ORDER_PIXEL), 2);
  EXPECT_EQ(CImg::calcMinSync(10, 8, 3, Zel::ORDER_PIXEL), 30);
  EXPECT_EQ(CImg::calcMinSync(10, 8, 3, Zel::ORDER_LINE), 10);
  EXPECT_EQ(CImg::calcMinSync(10, 8, 3, 2), -1);
  EXPECT_EQ(CImg::calcSize(10, 4, 3, Zel::ORDER_LINE), 120);
  EXPECT_EQ(CImg::calcSize(10, 4, 3, 7), 0);
  CImg image;
  ASSERT_TRUE(image.createImg(3, 2, 16, 1, Zel::ORDER_PIXEL));
  for (size_t i = 0; i < image.getImageSize(); ++i) EXPECT_EQ(image.getPtr()[i], 0);
  EXPECT_FALSE(image.createImg(0, 2, 8, 1, Zel::ORDER_PIXEL));
  EXPECT_FALSE(image.createImg(3, 2, 12, 1, Zel::ORDER_PIXEL)) << "12 bits only in line order";
  EXPECT_FALSE(image.isNull()) << "a refused description leaves the image";
  image.getPtr()[0] = 7;
  CImg copy(image);
  copy.getPtr()[0] = 8;
  EXPECT_EQ(image.getPtr()[0], 7) << "a deep copy";
  Zel::Tessel::CZelRaster raster;
  EXPECT_FALSE(raster.SetSize(0));
  EXPECT_TRUE(raster.SetSize(5));
  EXPECT_EQ(raster.GetSize(), 5u);
}
