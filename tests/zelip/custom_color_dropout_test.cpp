/*
 * Checks two ways of replacing colours in 8-bit images: by a sector of hues, through
 * CustomColorDropOut2, and by flagged cells of an RGB lattice, through a handle that is created,
 * used and then released. The hue tests build a record with DropOut and compare either the sector
 * mask from load_setting_value_drv or the pixels after a run. The lattice tests fill a record with
 * LatticeRecord and hand the same record to CreateCustomColorHandle, CustomColorProcess and
 * ReleaseCustomColorHandle in that order. Both groups also pin the codes returned for refused
 * input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/color/custom_color_dropout.h"
#include "zelip/src/color/custom_color_dropout_lattice.h"
#include "border/zelip/zelip_exports.h"

namespace {

// The top bit is set in these codes, so the casts give negative ints that compare equal to the int
// results of the calls.
constexpr int kInvalid = static_cast<int>(0x800C000A);
constexpr int kMemory = static_cast<int>(0x800C000E);
constexpr int kUnsupported = static_cast<int>(0x800C000F);
constexpr uint32_t kWhite = 0xFFFFFF;

// The record stores saturation and brightness ahead of the two angles, while the parameters here
// start with the angles. Angles are in degrees.
tagDROPOUTINFO2 DropOut(int start, int end, int flag1 = 1, int flag2 = 1, uint32_t replace = kWhite,
                        int saturation = 50, int brightness = 50) {
  return tagDROPOUTINFO2{36, saturation, brightness, start, end, flag1, flag2, replace, 0};
}

struct Rgb {
  int r, g, b;
};

// Runs the export in place on one line of pixels; true per replaced pixel
// (the replacement colour is not a colour of the fixture).
std::vector<bool> Replaced(const std::vector<Rgb>& pixels, tagDROPOUTINFO2 info) {
  // Overrides the colour the caller chose; info is a by-value copy, so the caller's record keeps
  // its own.
  info.dwReplaceColor = 0x010203;
  TestImage image(static_cast<int64_t>(pixels.size()), 1, 8, 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    image.pixels[3 * i] = static_cast<uint8_t>(pixels[i].r);
    image.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i].g);
    image.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i].b);
  }
  EXPECT_EQ(0, CustomColorDropOut2(&image.info, &image.info, &info));
  std::vector<bool> out;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* px = &image.pixels[3 * i];
    // The low byte of the replacement goes to the first sample, so 0x010203 appears in memory as
    // 3, 2, 1.
    out.push_back(px[0] == 3 && px[1] == 2 && px[2] == 1);
  }
  return out;
}

// Gets the sector mask without processing an image, so two records can be compared for describing
// the same sector.
uint32_t MaskOf(const tagDROPOUTINFO2& info) {
  tagDROPOUTCOREINFO core{};
  load_setting_value_drv(&info, &core);
  return core.mask;
}

}  // namespace

TEST(CustomColorDropOut, sector_masks_and_their_pixels) {
  EXPECT_EQ(1u << 8, MaskOf(DropOut(0, 60, 0, 0)));
  // With both flags 0 the start line belongs to the sector and the end line does not: pure red at
  // hue 0 is replaced, yellow at exactly 60 is kept.
  EXPECT_EQ((std::vector<bool>{true, true, false, false}),
            Replaced({{255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 0, 255}}, DropOut(0, 60, 0, 0)));

  EXPECT_EQ((1u << 4) | (1u << 12) | (1u << 16) | (1u << 20), MaskOf(DropOut(330, 30)));
  // The sector wraps through 0. The second and third pixels have hues of about 352 and 8 degrees,
  // one on each side of red, and green at 120 lies outside.
  EXPECT_EQ((std::vector<bool>{true, true, true, false}),
            Replaced({{255, 0, 0}, {255, 0, 40}, {255, 40, 0}, {0, 255, 0}}, DropOut(330, 30)));

  // Equal start and end angles mean an empty sector, not the whole circle, so the mask is 0 and
  // nothing is replaced.
  EXPECT_EQ(0u, MaskOf(DropOut(45, 45)));
  EXPECT_EQ(std::vector<bool>(3, false), Replaced({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, DropOut(45, 45)));

  // Hues outside 0..359 come back into the circle.
  for (auto pair : {std::pair<int, int>{-30, 30}, {690, 30}, {-390, 390}}) {
    // For example, -390 + 720 = 330 and 390 - 360 = 30, so the last pair is the same sector as 330
    // to 30.
    EXPECT_EQ(MaskOf(DropOut(330, 30)), MaskOf(DropOut(pair.first, pair.second))) << pair.first;
  }
}

// Away from the two boundary lines a pixel is replaced exactly when its
// hue lies in the sector from start counter-clockwise to end.
TEST(CustomColorDropOut, pixels_clear_of_the_boundaries_follow_their_hue) {
  // Pairs whose start exceeds their end wrap through 0. The list also has lines at 90 and 270
  // degrees, and sectors only two degrees wide around them.
  const std::pair<int, int> sectors[] = {{0, 60},   {60, 180}, {90, 270}, {200, 300}, {300, 60},
                                         {45, 90},  {270, 10}, {100, 200}, {10, 350}, {350, 10},
                                         {120, 240}, {240, 120}, {0, 270}, {89, 91}, {269, 271}};
  std::vector<Rgb> pixels;
  std::vector<double> hues;
  std::vector<uint8_t> noise(3 * 3000);
  FillPattern(noise, 7);
  for (size_t i = 0; i < noise.size(); i += 3) {
    const int r = noise[i], g = noise[i + 1], b = noise[i + 2];
    const double t = 2 * r - g - b, d = g - b;
    // Both terms are zero only when r, g and b are equal. A gray has no hue, and atan2(0, 0) would
    // wrongly count it as hue 0.
    if (t == 0 && d == 0) continue;
    // Pure green has t = -255 and d = 255, which gives 120 degrees. Pure blue has d = -255 and
    // gives -120, which the next line turns into 240.
    double hue = std::atan2(std::sqrt(3.0) * d, t) * 180 / M_PI;
    if (hue < 0) hue += 360;
    pixels.push_back({r, g, b});
    hues.push_back(hue);
  }
  for (const auto& sector : sectors) {
    for (int flags : {0, 1}) {
      // Zero saturation and brightness limits let dark and pale pixels take part, so hue alone
      // decides the outcome.
      const tagDROPOUTINFO2 info = DropOut(sector.first, sector.second, flags, flags, kWhite, 0, 0);
      const std::vector<bool> replaced = Replaced(pixels, info);
      for (size_t i = 0; i < pixels.size(); ++i) {
        const double h = hues[i];
        // A line at 90 or 270 degrees stands for the slope 16383 / 512,
        // about a degree off the vertical.
        const auto near = [h](int line) {
          return std::fabs(std::remainder(h - line, 360.0)) < (line % 180 == 90 ? 1.5 : 0.5);
        };
        // Pixels this close to a line may fall on either side of it through rounding, so the exact
        // hue cannot predict them.
        if (near(sector.first) || near(sector.second)) continue;
        // A wrapping sector is the union of its two ends: 300 to 60 holds hues above 300 or below
        // 60.
        const bool inside = sector.first < sector.second ? (h > sector.first && h < sector.second)
                                                          : (h > sector.first || h < sector.second);
        ASSERT_EQ(inside, replaced[i]) << sector.first << ".." << sector.second << " flags " << flags << " pixel "
                                       << pixels[i].r << "," << pixels[i].g << "," << pixels[i].b << " hue " << h;
      }
    }
  }
}

TEST(CustomColorDropOut, brightness_and_saturation_decide_the_candidates) {
  const tagDROPOUTINFO2 reds = DropOut(330, 30);
  // Both limits are 50. The first two pixels differ only in saturation: a spread of 40 under a
  // maximum of 200 passes, a spread of 30 does not. Scaled to 255 these are 51 and 38. The next
  // two are fully saturated, and brightness 50 passes where 49 fails, so that limit is inclusive.
  // White has no saturation and stays.
  EXPECT_EQ((std::vector<bool>{true, false, false, true, false}),
            Replaced({{200, 160, 160}, {200, 170, 170}, {49, 0, 0}, {50, 0, 0}, {255, 255, 255}}, reds));
}

TEST(CustomColorDropOut, copies_into_a_colour_or_gray_destination) {
  // Each line has 9 bytes of samples in a stride of 12, so the lines have to be stepped by the
  // stride and not by the width.
  TestImage src(3, 2, 8, 3, 12);
  src.set_row(0, {255, 0, 0, 0, 0, 255, 100, 100, 100});
  src.set_row(1, {250, 10, 20, 0, 200, 0, 0, 0, 0});
  const std::vector<uint8_t> before = src.pixels;
  // One column and one row larger than the source and prefilled with 7, so the fourth pixel of
  // each compared line shows whether the copy stops at the source width.
  TestImage colour(4, 3, 8, 3, 0, 0, 7);
  tagDROPOUTINFO2 black = DropOut(330, 30, 1, 1, 0x000000);
  ASSERT_EQ(0, CustomColorDropOut2(&colour.info, &src.info, &black));
  EXPECT_EQ(before, src.pixels);
  const std::vector<uint8_t> row0(colour.row(0), colour.row(0) + 12), row1(colour.row(1), colour.row(1) + 12);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 100, 100, 100, 7, 7, 7}), row0);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 200, 0, 0, 0, 0, 7, 7, 7}), row1);

  struct Case {
    uint32_t replace;
    uint8_t dropped;
  } cases[] = {{kWhite, 255}, {0x000000, 0}, {0x0000FF, 76}};
  for (const Case& c : cases) {
    TestImage gray(3, 2, 8, 1, 5);
    tagDROPOUTINFO2 info = DropOut(330, 30, 1, 1, c.replace);
    ASSERT_EQ(0, CustomColorDropOut2(&gray.info, &src.info, &info));
    // Kept pixels take (306 R + 601 G + 117 B) >> 10.
    EXPECT_EQ((std::vector<uint8_t>{c.dropped, 29, 100, 0, 0, c.dropped, 117, 0, 0, 0}), gray.pixels) << c.replace;
  }
}

TEST(CustomColorDropOut, refusals_in_order) {
  TestImage src(2, 2, 8, 3, 0, 0, 0xEE), dst(2, 2, 8, 3, 0, 0, 1), narrow(1, 2, 8, 3), gray_src(2, 2, 8, 1),
      planes(2, 2, 8, 3, 0, 1), deep(2, 2, 16, 1), low(2, 1, 8, 3);
  tagDROPOUTINFO2 info = DropOut(0, 360);
  // A copy of the descriptor, so clearing its pointer leaves dst itself usable for the other
  // cases.
  tagZELIMAGEINFO no_pixels = dst.info;
  no_pixels.lpImage = nullptr;
  tagZELIMAGEINFO short_src = src.info;
  // A 2 by 2 colour image needs 12 bytes, so a stated size of 5 cannot hold it.
  short_src.tImageSize = 5;
  struct Case {
    tagZELIMAGEINFO* dst;
    tagZELIMAGEINFO* src;
    tagDROPOUTINFO2* info;
    int expected;
  } cases[] = {{nullptr, &src.info, &info, kInvalid},       {&dst.info, nullptr, &info, kInvalid},
               {&dst.info, &src.info, nullptr, kInvalid},    {&dst.info, &planes.info, &info, kUnsupported},
               {&dst.info, &gray_src.info, &info, kInvalid}, {&narrow.info, &src.info, &info, kInvalid},
               {&low.info, &src.info, &info, kInvalid},      {&no_pixels, &src.info, &info, kMemory},
               {&deep.info, &src.info, &info, kUnsupported}, {&dst.info, &short_src, &info, kInvalid}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, CustomColorDropOut2(c.dst, c.src, c.info));
  // A refused call must not have written anything, neither to the destination nor to the source.
  EXPECT_EQ(std::vector<uint8_t>(12, 1), dst.pixels);
  EXPECT_EQ(std::vector<uint8_t>(12, 0xEE), src.pixels);
}

// The lattice drop-out handle.
namespace {

const std::vector<uint16_t> kNoCells;

// The record points into `cells`, which must outlive it.
tagCUSTOMCOLORSTRUCT LatticeRecord(uint64_t mode, const std::vector<uint16_t>& cells, int32_t flags = -1,
                                   int64_t n = 9) {
  tagCUSTOMCOLORSTRUCT info{};
  info.cbSize = sizeof info;
  info.ulMode = mode;
  info.lFlags = flags;
  info.lLatticeCount[0] = info.lLatticeCount[1] = info.lLatticeCount[2] = n;
  // Counts cells here; the table mode test overwrites it with the number of table entries.
  info.lCount = static_cast<int64_t>(cells.size());
  info.pFlagList = cells.data();
  return info;
}

// Runs a created handle over one line of pixels into a colour copy.
std::vector<uint8_t> LatticeCopy(tagCUSTOMCOLORSTRUCT* info, const std::vector<Rgb>& pixels) {
  TestImage src(static_cast<int64_t>(pixels.size()), 1, 8, 3), dst(static_cast<int64_t>(pixels.size()), 1, 8, 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    src.pixels[3 * i] = static_cast<uint8_t>(pixels[i].r);
    src.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i].g);
    src.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i].b);
  }
  EXPECT_EQ(0, CustomColorProcess(&dst.info, &src.info, info));
  return dst.pixels;
}

}  // namespace

TEST(LatticeColorDropOut, flagged_cells_of_an_even_lattice_take_the_replacement) {
  struct Case {
    uint64_t mode;
    int32_t flags;
    uint32_t colour;
    // In mode 0 with bit 0 of the flags clear the cells turn white, although the colour given is
    // 0. In mode 1 with that bit clear they turn black, and 0x123456 is ignored. The third case
    // sets bit 0, and 0x332211 is written low byte first.
    uint8_t expected[3];
  } cases[] = {{0, -2, 0, {255, 255, 255}}, {1, -2, 0x123456, {0, 0, 0}},
               {0, static_cast<int32_t>(0x80000001u), 0x332211, {0x11, 0x22, 0x33}}};
  for (const Case& c : cases) {
    const std::vector<uint16_t> cells = {0x888};
    tagCUSTOMCOLORSTRUCT info = LatticeRecord(c.mode, cells, c.flags);
    info.dwReplaceColor = c.colour;
    ASSERT_EQ(0, CreateCustomColorHandle(&info));
    // Cell 0x888 is the top interval of each axis and starts at 227. Red 226 alone keeps the
    // second pixel out of it, since all three channels have to lie in the cell.
    const std::vector<uint8_t> out = LatticeCopy(&info, {{227, 227, 227}, {226, 255, 255}, {255, 255, 255}, {0, 0, 0}});
    const uint8_t* e = c.expected;
    EXPECT_EQ((std::vector<uint8_t>{e[0], e[1], e[2], 226, 255, 255, e[0], e[1], e[2], 0, 0, 0}), out) << c.mode;
    EXPECT_EQ(0, ReleaseCustomColorHandle(&info));
    EXPECT_EQ(nullptr, info.hHandle);
  }
}

TEST(LatticeColorDropOut, cell_list_entries_and_given_lattice_positions) {
  // 0x123: red index 1 (28..55), green 2 (56..84), blue 3 (85..112); 0x900
  // names no cell of a 9-point axis and is skipped.
  const std::vector<uint16_t> cells = {0x123, 0x900}, top_red = {0x100};
  tagCUSTOMCOLORSTRUCT even = LatticeRecord(1, cells);
  ASSERT_EQ(0, CreateCustomColorHandle(&even));
  // The first and last pixels lie in the cell, the last one at the upper end of all three
  // intervals. Blue 120 is above 112 and red 27 is below 28, so those two pixels are copied.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 30, 60, 120, 27, 60, 90, 0, 0, 0}),
            LatticeCopy(&even, {{30, 60, 90}, {30, 60, 120}, {27, 60, 90}, {55, 84, 112}}));
  ReleaseCustomColorHandle(&even);

  // Red cut at 100 and 200; green and blue one interval each.
  const std::vector<uint32_t> colours = {100 | 7u << 8 | 9u << 16, 200};
  tagCUSTOMCOLORSTRUCT given = LatticeRecord(1, top_red, 0, 1);
  given.lLatticeCount[0] = 2;
  given.pLatticeColor = colours.data();
  ASSERT_EQ(0, CreateCustomColorHandle(&given));
  // Red index 1 starts at 200 itself: 199 is copied and 200 is dropped.
  EXPECT_EQ((std::vector<uint8_t>{199, 9, 9, 0, 0, 0, 50, 0, 0}), LatticeCopy(&given, {{199, 9, 9}, {200, 9, 9}, {50, 0, 0}}));

  // A gray destination: flagged pixels the replacement's low byte.
  TestImage src(2, 1, 8, 3), gray(2, 1, 8, 1);
  src.set_row(0, {250, 1, 2, 100, 100, 100});
  ASSERT_EQ(0, CustomColorProcess(&gray.info, &src.info, &given));
  EXPECT_EQ((std::vector<uint8_t>{0, 100}), gray.pixels);
  ReleaseCustomColorHandle(&given);
}

TEST(LatticeColorDropOut, conversion_table_mode) {
  // From a record no cell is flagged, so processing only copies.
  const std::vector<uint32_t> table(8 * 8 * 8, 0x00FF00);
  tagCUSTOMCOLORSTRUCT info = LatticeRecord(2, kNoCells);
  info.lCount = static_cast<int64_t>(table.size());
  info.pConvertTable = table.data();
  ASSERT_EQ(0, CreateCustomColorHandle(&info));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 250, 250, 250}), LatticeCopy(&info, {{1, 2, 3}, {250, 250, 250}}));
  TestImage src(1, 1, 8, 3), gray(1, 1, 8, 1);
  // Table mode refuses a gray destination, although the other handles here accept one.
  EXPECT_EQ(kInvalid, CustomColorProcess(&gray.info, &src.info, &info));
  ReleaseCustomColorHandle(&info);

  // Inner cells take their conversion colour once flagged.
  CCustomColorDropOut object;
  ASSERT_EQ(0u, object.SetMode(2));
  // The counts fix the table size: (2 - 1) cubed is one inner cell. That is why one colour is
  // accepted and the two-entry call below is refused.
  ASSERT_EQ(0u, object.SetLatticeCount(2, 2, 2));
  object.SetNormalLattice();
  const uint32_t colour = 0x0A0B0C;
  const uint8_t flag = 1;
  ASSERT_EQ(0u, object.SetConvertTableOutCancel(&colour, 1));
  ASSERT_EQ(0u, object.SetConvertFlagOutCancel(&flag, 1));
  EXPECT_EQ(kInvalid, static_cast<int>(object.SetConvertTableOutCancel(&colour, 2)));
  TestImage image(2, 1, 8, 3);
  // The first pixel lies in the inner cell and takes the table colour low byte first. Red 200 lies
  // beyond it, so the second pixel keeps its value.
  image.set_row(0, {10, 20, 30, 200, 20, 30});
  ASSERT_EQ(0u, object.Process(&image.info));
  EXPECT_EQ((std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 200, 20, 30}), image.pixels);
}

TEST(LatticeColorDropOut, refused_creations_and_calls) {
  const std::vector<uint16_t> cells = {0x888};
  // Covers an unknown mode, axis counts of 0 and 257, flags that ask for given positions without
  // supplying them, a null cell list, and a table of 3 entries where 512 are needed.
  tagCUSTOMCOLORSTRUCT mode3 = LatticeRecord(3, cells), zero = LatticeRecord(0, cells, -1, 0),
                       big = LatticeRecord(0, cells, -1, 257), no_colours = LatticeRecord(0, cells, 0),
                       no_list = LatticeRecord(0, cells);
  no_list.pFlagList = nullptr;
  const std::vector<uint32_t> table(3);
  tagCUSTOMCOLORSTRUCT short_table = LatticeRecord(2, kNoCells);
  short_table.lCount = 3;
  short_table.pConvertTable = table.data();
  struct Case {
    tagCUSTOMCOLORSTRUCT* info;
    int expected;
  } cases[] = {{nullptr, kInvalid},       {&mode3, kInvalid},   {&zero, kInvalid},        {&big, kInvalid},
               {&no_colours, kMemory},    {&no_list, kInvalid}, {&short_table, kInvalid}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CreateCustomColorHandle(c.info));
    if (c.info) {
      EXPECT_EQ(nullptr, c.info->hHandle);
    }
  }

  tagCUSTOMCOLORSTRUCT info = LatticeRecord(0, cells);
  ASSERT_EQ(0, CreateCustomColorHandle(&info));
  void* first = info.hHandle;
  // A record that already holds a handle is refused and the handle is kept, so the first one is
  // not lost and can still be released.
  EXPECT_EQ(kInvalid, CreateCustomColorHandle(&info));
  EXPECT_EQ(first, info.hHandle);
  TestImage src(2, 2, 8, 3), narrow(1, 2, 8, 3), deep(2, 2, 16, 1), gray_src(2, 2, 8, 1);
  EXPECT_EQ(kInvalid, CustomColorProcess(&narrow.info, &src.info, &info));
  // The 16-bit destination gives the invalid code here, whereas CustomColorDropOut2 reports the
  // same image as unsupported.
  EXPECT_EQ(kInvalid, CustomColorProcess(&deep.info, &src.info, &info));
  EXPECT_EQ(kInvalid, CustomColorProcess(&src.info, &gray_src.info, &info));
  tagZELIMAGEINFO no_pixels = src.info;
  no_pixels.lpImage = nullptr;
  EXPECT_EQ(kMemory, CustomColorProcess(&src.info, &no_pixels, &info));
  EXPECT_EQ(0, ReleaseCustomColorHandle(&info));
  // Releasing cleared the handle in the record, so the record cannot be used again without a new
  // creation.
  EXPECT_EQ(kInvalid, CustomColorProcess(&src.info, &src.info, &info));
  EXPECT_EQ(kInvalid, CustomColorProcess(&src.info, &src.info, nullptr));
  EXPECT_EQ(0, ReleaseCustomColorHandle(nullptr));
}
