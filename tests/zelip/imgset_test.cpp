// Page views and the per-depth image wrappers of the edge engines.
#include <gtest/gtest.h>

#include <memory>

#include "support/image_fixture.h"
#include "zelip/src/imgset/imgset.h"

namespace {

using View = CImg::tagIMGSET;

// The view wants both resolutions before the depth, while this helper takes them last so that they
// can default to 300.
View MakeView(unsigned char* pixels, int64_t width, int64_t height, int64_t sync, int64_t bpp,
              int64_t order = 0, int64_t xdpi = 300, int64_t ydpi = 300) {
  return View{pixels, width, height, sync, xdpi, ydpi, bpp, order};
}

TEST(ImgSet, views_of_image_records) {
  TestImage planes(10, 4, 8, 3, 12, 1);
  View view;
  Convert_ZELIMAGEINFOtoIMGSET(&planes.info, view);
  EXPECT_EQ(planes.info.lpImage, view.img);
  // A view's sync spans a whole row, whereas the record's sync of 12 counts one plane.
  EXPECT_EQ(36, view.sync);  // the three plane lines
  EXPECT_EQ(24, view.bpp);
  EXPECT_EQ(1, view.pixelorder);
  TestImage gray(10, 4, 8, 1, 16);
  Convert_ZELIMAGEINFOtoIMGSET(&gray.info, view);
  EXPECT_EQ(16, view.sync);
  EXPECT_EQ(8, view.bpp);
  EXPECT_EQ(0, view.pixelorder);
  // A null record clears the view, so values from the previous image do not linger.
  Convert_ZELIMAGEINFOtoIMGSET(nullptr, view);
  EXPECT_EQ(nullptr, view.img);
  EXPECT_EQ(0, view.width);
  EXPECT_EQ(0, view.bpp);
}

TEST(ImgSet, factories_choose_the_class_by_depth) {
  // Create returns null for a depth without a class, such as 16, so callers have to check the
  // result.
  EXPECT_EQ(nullptr, CImg::Create(MakeView(nullptr, 10, 2, 0, 16)));
  std::unique_ptr<CImg> bits(CImg::Create(MakeView(nullptr, 10, 2, 0, 1)));
  ASSERT_NE(nullptr, bits);
  // With sync 0 Create works out the line length itself: 10 bits need 2 bytes.
  EXPECT_EQ(2, bits->sync());
  EXPECT_NE(nullptr, dynamic_cast<CBinaryImg*>(bits.get()));
  std::unique_ptr<CImg> planes(CImg::Create(MakeView(nullptr, 4, 2, 0, 24, 1)));
  EXPECT_NE(nullptr, dynamic_cast<CColorImg2*>(planes.get()));
  unsigned char pixels[8] = {};
  // Set borrows the caller's memory, so it needs both a pixel pointer and a line length and
  // returns null without either. Create can allocate instead.
  EXPECT_EQ(nullptr, CImg::Set(MakeView(nullptr, 4, 2, 4, 8)));
  EXPECT_EQ(nullptr, CImg::Set(MakeView(pixels, 4, 2, 0, 8)));
  std::unique_ptr<CImg> borrowed(CImg::Set(MakeView(pixels, 4, 2, 4, 8)));
  ASSERT_NE(nullptr, borrowed);
  // Writes through to the borrowed array at 1 * 4 + 1 = 5.
  borrowed->put(1, 1, 77);
  EXPECT_EQ(77, pixels[5]);
  // An owned copy does not write through.
  std::unique_ptr<CImg> copy(CImg::Create(MakeView(pixels, 4, 2, 4, 8)));
  copy->put(0, 0, 9);
  EXPECT_EQ(0, pixels[0]);
  EXPECT_EQ(77u, copy->get(1, 1));
}

TEST(ImgSet, pixel_access_per_depth) {
  unsigned char bits[4] = {};
  std::unique_ptr<CImg> binary(CImg::Set(MakeView(bits, 10, 2, 2, 1)));
  binary->put(9, 0, 1);
  // Pixel 9 is the second bit of the second byte, counted from the highest bit: 0x80 >> 1 = 0x40.
  EXPECT_EQ(0x40, bits[1]);
  EXPECT_EQ(1u, binary->get(9, 0));
  // A set bit is black even with threshold 0, under which no gray value could be.
  EXPECT_TRUE(binary->black(9, 0, 0));

  unsigned char gray[4] = {127, 128, 0, 0};
  std::unique_ptr<CImg> g(CImg::Set(MakeView(gray, 2, 2, 2, 8)));
  // Black means strictly below the threshold: 127 is, 128 is not.
  EXPECT_TRUE(g->black(0, 0, 128));
  EXPECT_FALSE(g->black(1, 0, 128));
  EXPECT_EQ(0u, g->get(2, 0));  // x = width
  // Writes outside the image are ignored and reads there give 0.
  g->put(0, -1, 5);
  EXPECT_EQ(127, gray[0]);

  unsigned char colour[6] = {0, 200, 0, 255, 100, 255};
  std::unique_ptr<CImg> c(CImg::Set(MakeView(colour, 2, 1, 6, 24)));
  // The middle sample decides: 200 is not black although its neighbours are 0, and 100 is black
  // between two 255s.
  EXPECT_FALSE(c->black(0, 0, 128));
  EXPECT_TRUE(c->black(1, 0, 128));
  EXPECT_EQ(0xFF64FFu, c->get(1, 0));

  // Line order: sample k of pixel x in plane k.
  unsigned char planes[6] = {1, 2, 3, 4, 5, 6};
  std::unique_ptr<CImg> p(CImg::Set(MakeView(planes, 2, 1, 6, 24, 1)));
  // Pixel 0 has the samples 1, 3 and 5, one from each plane. The first plane goes to the lowest
  // byte, so the packed value reads in reverse.
  EXPECT_EQ(0x050301u, p->get(0, 0));
  p->put(1, 0, 0x0A0B0C);
  EXPECT_EQ(0x0C, planes[1]);
  EXPECT_EQ(0x0B, planes[3]);
  EXPECT_EQ(0x0A, planes[5]);
  std::unique_ptr<CImg> pixel_order(p->color());
  EXPECT_EQ(0x050301u, pixel_order->get(0, 0));
  EXPECT_EQ(0x0A0B0Cu, pixel_order->get(1, 0));
}

TEST(ImgSet, conversions) {
  unsigned char colour[6] = {0, 200, 0, 255, 100, 255};
  std::unique_ptr<CImg> c(CImg::Set(MakeView(colour, 2, 1, 6, 24)));
  std::unique_ptr<CImg> bin(c->binary(128));
  EXPECT_EQ(0u, bin->get(0, 0));
  EXPECT_EQ(1u, bin->get(1, 0));
  // Gray copies the middle sample instead of weighting all three, so (0, 200, 0) becomes 200.
  std::unique_ptr<CImg> g(c->gray());
  EXPECT_EQ(200u, g->get(0, 0));
  EXPECT_EQ(100u, g->get(1, 0));
  std::unique_ptr<CImg> back(g->color());
  EXPECT_EQ(0x646464u, back->get(1, 0));
  // Binary images are made from colour only, and they cannot be converted back; these calls return
  // null instead of an image.
  EXPECT_EQ(nullptr, g->binary(128));
  EXPECT_EQ(nullptr, bin->gray());
  EXPECT_EQ(nullptr, bin->color());
  EXPECT_EQ(static_cast<int>(ZELIP_E_UNSUPPORTED), c->past(0, 0, g.get()));
}

TEST(ImgSet, bounding_box_of_black_pixels) {
  TestImage page(6, 5, 8, 1, 0, 0, 255);
  std::unique_ptr<CImg> img(CImg::Set(MakeView(page.info.lpImage, 6, 5, 6, 8)));
  Zel::tagRECT r{};
  Zel::tagPOINT points[4] = {{-7, -7}, {-7, -7}, {-7, -7}, {-7, -7}};
  // On a page without black the rectangle keeps its inverted start values, width and height for
  // the minima and -1 for the maxima, and the points are not written. Callers can recognise an
  // empty page by right < left.
  img->rect(r, points);
  EXPECT_EQ(6, r.left);
  EXPECT_EQ(-1, r.top);
  EXPECT_EQ(-1, r.right);
  EXPECT_EQ(5, r.bottom);
  EXPECT_EQ(-7, points[0].x);
  page.row(1)[3] = 0;
  page.row(3)[1] = 0;
  page.row(3)[4] = 0;
  // Points 0 to 3 belong to left, top, right and bottom of the rectangle. Black lies at (3, 1),
  // (1, 3) and (4, 3); two of these share the highest line, and the top point takes the one at
  // column 1.
  img->rect(r, points);
  EXPECT_EQ(1, r.left);    // smallest column
  EXPECT_EQ(3, r.top);     // highest line index
  EXPECT_EQ(4, r.right);   // largest column
  EXPECT_EQ(1, r.bottom);  // lowest line index
  EXPECT_EQ(1, points[0].x);
  EXPECT_EQ(3, points[0].y);
  EXPECT_EQ(1, points[1].x);
  EXPECT_EQ(4, points[2].x);
  EXPECT_EQ(3, points[3].x);
}

TEST(ImgSet, append_stops_at_the_room_left) {
  std::unique_ptr<CImg> target(CImg::Create(MakeView(nullptr, 3, 4, 0, 8)));
  unsigned char rows[9] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  std::unique_ptr<CImg> three(CImg::Set(MakeView(rows, 3, 3, 3, 8)));
  target->add(three.get());
  // Three of the four lines are taken, so just the first line of this second copy fits, which is
  // why row 3 reads 1. The counter still grows by the full 3 lines, so appended() can exceed the
  // height and is no count of stored lines.
  target->add(three.get());  // one line of room
  EXPECT_EQ(6, target->appended());
  EXPECT_EQ(1u, target->get(0, 3));
  target->add(three.get());
  EXPECT_EQ(9, target->appended());
  EXPECT_EQ(1u, target->get(0, 3));
}

TEST(ImgSet, cut_out_invert_and_resolution) {
  TestImage page(4, 3, 8, 1);
  for (int64_t i = 0; i < 12; ++i) page.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::unique_ptr<CImg> img(CImg::Set(MakeView(page.info.lpImage, 4, 3, 4, 8)));
  // The arguments are left, top, width and height. The cut gets a tight line length of 2, and its
  // corners come from 1 * 4 + 1 = 5 and 2 * 4 + 2 = 10.
  std::unique_ptr<CImg> cut(img->cutout(1, 1, 2, 2));
  EXPECT_EQ(2, cut->sync());
  EXPECT_EQ(5u, cut->get(0, 0));
  EXPECT_EQ(10u, cut->get(1, 1));
  // Inverts in place, so the borrowed page changes too.
  img->revers();
  EXPECT_EQ(255 - 5, page.pixels[5]);

  TestImage tall(100, 200, 8, 1);
  for (int64_t y = 0; y < 200; ++y) tall.row(y)[0] = static_cast<uint8_t>(y);
  std::unique_ptr<CImg> t(CImg::Set(MakeView(tall.info.lpImage, 100, 200, 100, 8, 0, 300, 600)));
  std::unique_ptr<CImg> square(t->rivise_resolution());
  EXPECT_EQ(100, square->width());
  EXPECT_EQ(100, square->height());
  EXPECT_EQ(2u * 7, square->get(0, 7));
}

// A line is flat when its pixels are all equal. Line-order samples are compared within their own
// plane, so {1, 1, 2, 2, 3, 3} is flat, while one differing sample in any plane is enough to
// refuse. A 1-bit line is not flat even with all its bits equal.
TEST(ImgSet, flat_first_line) {
  struct Case {
    int64_t width, bpp, order;
    std::vector<uint8_t> line;
    bool flat;
  };
  const Case cases[] = {
      {1, 8, 0, {9}, true},
      {3, 8, 0, {9, 9, 9}, true},
      {3, 8, 0, {9, 9, 8}, false},
      {2, 24, 0, {1, 2, 3, 1, 2, 3}, true},
      {2, 24, 0, {1, 2, 3, 1, 2, 4}, false},
      {2, 24, 1, {1, 1, 2, 2, 3, 3}, true},
      {2, 24, 1, {1, 1, 2, 5, 3, 3}, false},
      {8, 1, 0, {0}, false},
  };
  for (const Case& c : cases) {
    // The view needs a writable pointer, and the case table is const.
    std::vector<uint8_t> line = c.line;
    const View view = MakeView(line.data(), c.width, 1, static_cast<int64_t>(line.size()), c.bpp, c.order);
    EXPECT_EQ(c.flat, is_artful_image(view)) << c.width << " " << c.bpp << " " << c.order;
  }
}

}  // namespace
