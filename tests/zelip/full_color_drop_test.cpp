/*
 * Checks the filter that turns a three-sample colour image into a gray one while replacing listed
 * hues. A record carries the settings and the handle of the object that keeps them: the handle is
 * created first, settings are stored through it, images are filtered with it, and it is released
 * last. Because the object remembers earlier settings, the order of calls within a test matters.
 * Pixels count as neutral or coloured first; neutral ones keep their luminance, coloured ones get
 * a quantised gray or a replacement.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/color/full_color_drop.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(0x800C000A);

struct Rgb {
  int r, g, b;
};

// The object behind a record, released at the end.
struct Handle {
  tagFULLCOLORDROPINFO info{};
  // The size has to be set before the record is used: the filter and the release compare it and do
  // nothing useful with a wrong one.
  Handle() {
    info.dwSize = sizeof info;
    info.hHandle = CreateFullColorDropHandle();
  }
  ~Handle() { ReleaseFullColorDropHandle(&info); }
  // A copy would hold the same handle, and both destructors would release it.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // The record keeps a pointer into colours after the call returns, so the vector has to outlive
  // later uses of info. A replacement list set earlier is not cleared here.
  int set(const std::vector<uint32_t>& colours, int32_t range, int32_t type = 0, uint8_t mask_or_share = 0,
          uint8_t threshold = 0) {
    info.pDropColor = colours.data();
    info.lColorCount = static_cast<int32_t>(colours.size());
    info.lReplaceWhite = 1;
    info.lHueRange = range;
    info.lType = type;
    info.bMaskOrSaturation = mask_or_share;
    info.bBrightness = threshold;
    return SetFullColorDropInfo(&info);
  }
  // The sources are a single line of three-sample pixels, the result one byte per pixel. A refused
  // call is reported, but the destination bytes still come back.
  std::vector<uint8_t> filter(const std::vector<Rgb>& pixels) {
    TestImage src(static_cast<int64_t>(pixels.size()), 1, 8, 3), dst(static_cast<int64_t>(pixels.size()), 1, 8, 1);
    for (size_t i = 0; i < pixels.size(); ++i) {
      src.pixels[3 * i] = static_cast<uint8_t>(pixels[i].r);
      src.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i].g);
      src.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i].b);
    }
    EXPECT_EQ(0, FullColorDropFilterImage(&dst.info, &src.info, &info));
    return dst.pixels;
  }
};

}  // namespace

TEST(FullColorDrop, fresh_object_quantises_coloured_pixels_and_keeps_neutral_luminance) {
  // No settings are stored, so this is the state right after creation. The expected grays fit the
  // weights 0.299, 0.587 and 0.114 with the fraction dropped: 0.299 * 240 = 71.76 gives 71, and
  // (200, 200, 210) gives 201.14, so 201.
  Handle h;
  // (255, 0, 0): the entry of (240, 0, 0); (200, 200, 210): equal under the
  // mask 0xE0, so its own luminance.
  EXPECT_EQ((std::vector<uint8_t>{255, 71, 201, 0}), h.filter({{255, 255, 255}, {255, 0, 0}, {200, 200, 210}, {0, 0, 0}}));
}

TEST(FullColorDrop, listed_hues_take_the_replacement_gray) {
  Handle h;
  // Red sits in the lowest byte of a listed colour, blue in the third; the pixels, in contrast,
  // are given as r, g, b.
  const std::vector<uint32_t> red = {0x0000FF};
  // The range reaches 30 degrees to both sides and wraps at 0, so hue 340 is 20 away from red.
  ASSERT_EQ(0, h.set(red, 30));
  // Red, orange-red (hue 20) and magenta-red (hue 340) vanish; blue keeps
  // its quantised gray (0, 0, 240); yellow (hue 60) is outside the range.
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 27, 212}),
            h.filter({{255, 0, 0}, {255, 85, 0}, {255, 0, 85}, {0, 0, 255}, {240, 240, 0}}));
  // Changes accumulate: listing blue with black replacements afterwards.
  const std::vector<uint32_t> blue = {0xFF0000};
  h.info.lReplaceWhite = 0;
  h.info.pDropColor = blue.data();
  ASSERT_EQ(0, SetFullColorDropInfo(&h.info));
  EXPECT_EQ((std::vector<uint8_t>{255, 0}), h.filter({{255, 0, 0}, {0, 0, 255}}));
  // A replacement list wins over the white flag.
  const std::vector<uint32_t> green = {0x00FF00}, middle = {0x808080};
  // lColorCount is still 1 from set(), so each list swapped in by hand must hold one entry.
  h.info.pDropColor = green.data();
  h.info.pReplaceColor = middle.data();
  ASSERT_EQ(0, SetFullColorDropInfo(&h.info));
  EXPECT_EQ((std::vector<uint8_t>{128}), h.filter({{0, 255, 0}}));
}

TEST(FullColorDrop, saturation_test_table_and_pixels) {
  CFullColorDrop object;
  object.SetSaturation(20);
  object.SetBrightness(70);
  uint8_t table[256];
  // The index is the brightest sample, and the entry bounds the darkest one: at 100 the entry is
  // 94, so a darkest sample of 95 is neutral and 90 is coloured. Below the brightness of 70 the
  // entry is 0, which makes dark pixels neutral whatever their colour.
  object.BuildIsGrayTable(table, 256);
  EXPECT_EQ(0, table[69]);
  EXPECT_EQ(66, table[70]);
  EXPECT_EQ(94, table[100]);
  EXPECT_EQ(236, table[255]);

  Handle h;
  const std::vector<uint32_t> none = {0x000000};
  // Black has no hue, so listing it replaces nothing: (100, 90, 90) has hue 0 but still gets its
  // quantised gray, 0.299 * 96 + 0.701 * 80 = 84.78, cut to 84.
  ASSERT_EQ(0, h.set(none, 10, 1, 20, 70));
  // (100, 95, 95) is neutral and keeps its luminance; (100, 90, 90) is
  // coloured and takes the entry of (96, 80, 80); dark pixels are neutral.
  EXPECT_EQ((std::vector<uint8_t>{96, 84, 17}),
            h.filter({{100, 95, 95}, {100, 90, 90}, {60, 0, 0}}));
}

TEST(FullColorDrop, line_order_source_gives_the_pixel_order_result) {
  Handle h;
  const std::vector<uint32_t> colours = {0x0000FF, 0x00FF00};
  ASSERT_EQ(0, h.set(colours, 20));
  // In line order the sync of 40 covers one plane, so a row takes 120 bytes and sample c of pixel
  // x lies at c * 40 + x. The pixel-order image gets the same 120 bytes per line, 9 of them
  // padding.
  TestImage pixels(37, 3, 8, 3, 120), planes(37, 3, 8, 3, 40, 1), a(37, 3, 8, 1), b(37, 3, 8, 1);
  FillPattern(pixels.pixels, 9);
  for (int64_t y = 0; y < 3; ++y)
    for (int64_t x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c) planes.row(y)[c * 40 + x] = pixels.row(y)[3 * x + c];
  ASSERT_EQ(0, FullColorDropFilterImage(&a.info, &pixels.info, &h.info));
  ASSERT_EQ(0, FullColorDropFilterImage(&b.info, &planes.info, &h.info));
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(FullColorDrop, refused_records_and_images) {
  Handle h;
  const std::vector<uint32_t> red = {0x0000FF};
  EXPECT_EQ(kInvalid, h.set(red, 360));
  EXPECT_EQ(kInvalid, h.set(red, -1));
  // The last accepted range is 359. This call also leaves a valid record, so each copy made from
  // it below differs in just one field.
  EXPECT_EQ(0, h.set(red, 359));
  tagFULLCOLORDROPINFO small = h.info, no_handle = h.info, no_colours = h.info;
  small.dwSize = 43;
  no_handle.hHandle = nullptr;
  no_colours.pDropColor = nullptr;
  EXPECT_EQ(kInvalid, SetFullColorDropInfo(&small));
  EXPECT_EQ(kInvalid, SetFullColorDropInfo(&no_handle));
  EXPECT_EQ(kInvalid, SetFullColorDropInfo(&no_colours));
  EXPECT_EQ(kInvalid, SetFullColorDropInfo(nullptr));
  small.dwSize = 44;
  // The setter accepts 44 bytes and refuses 43. The copy shares h's handle, so this changes the
  // same object, which h alone releases.
  EXPECT_EQ(0, SetFullColorDropInfo(&small));

  TestImage src(2, 2, 8, 3), gray(2, 2, 8, 1), colour(2, 2, 8, 3), narrow(1, 2, 8, 1), order2(2, 2, 8, 3);
  order2.info.dwRGBOrder = 2;
  tagFULLCOLORDROPINFO size48 = h.info;
  // A size of 48 is enough for the setter's lower bound, but the filter and the release want their
  // exact size.
  size48.dwSize = 48;
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&gray.info, &src.info, &size48));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&gray.info, &src.info, &no_handle));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&gray.info, &src.info, nullptr));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&colour.info, &src.info, &h.info));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&gray.info, &gray.info, &h.info));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&narrow.info, &src.info, &h.info));
  EXPECT_EQ(kInvalid, FullColorDropFilterImage(&gray.info, &order2.info, &h.info));

  // A release with the wrong size frees nothing: the object still works.
  EXPECT_EQ(0, ReleaseFullColorDropHandle(&size48));
  EXPECT_EQ(0, FullColorDropFilterImage(&gray.info, &src.info, &h.info));
  // Releasing reports 0 even for a null handle or a null record, so its result does not tell
  // whether an object was freed.
  EXPECT_EQ(0, ReleaseFullColorDropHandle(&no_handle));
  EXPECT_EQ(0, ReleaseFullColorDropHandle(nullptr));
}
