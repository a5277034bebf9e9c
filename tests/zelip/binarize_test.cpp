/*
 * Turns 8-bit pages into 1-bit ones through the exported calls and checks the bits, the return
 * codes and the record fields. In the slice modes a pixel darker than the slice becomes a set bit.
 * The record carries the state: BinalizeRectEx hangs an object on hBFunc and counts lines in
 * dwLines, later bands of a page must pass the same record, and ReleaseBinalizeHandle ends the
 * page. Records of 20 bytes run on global objects instead, which the line form also uses, so state
 * there outlives a call.
 */
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "zelip/src/binarize/bfunc.h"
#include "zelip/src/binarize/simple_modes.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A size of 32 gives the record its own handle, 20 selects the legacy form on the global objects.
// Both slice fields start equal.
tagBINFUNCINFO Record(uint32_t mode, uint32_t slice, uint32_t size = 32) {
  tagBINFUNCINFO info{};
  info.dwSize = size;
  info.dwMode = mode;
  info.dwSlice = slice;
  info.dwCurSlice = slice;
  return info;
}

// Runs one whole-page binarisation and releases the handle.
int Binarise(TestImage& dst, TestImage& src, tagBINFUNCINFO& info) {
  const int rc = BinalizeRectEx(&dst.info, &src.info, &info);
  ReleaseBinalizeHandle(&info);
  return rc;
}

}  // namespace

TEST(Binarise, fixed_slice_compares_each_pixel_below_the_slice_on_both_paths) {
  // The slice acts as a signed number: 300 makes even 255 black, while 0x80000000 leaves 0 white.
  // A value equal to the slice, as 128 at 128, is white.
  struct Case {
    uint32_t slice;
    int value;
    bool black;
  } cases[] = {{128, 127, true}, {128, 128, false}, {0, 0, false},    {300, 255, true},
               {1, 0, true},     {255, 254, true},  {255, 255, false}, {0x80000000u, 0, false}};
  for (const Case& c : cases) {
    // The widths sit on both sides of 16 and of whole bytes. 40 pixels fill 5 of the 8 bytes, and
    // comparing all 8 also catches a write past the line by just one path.
    for (int64_t width : {1, 15, 16, 17, 40}) {
      std::vector<uint8_t> src(static_cast<size_t>(width), static_cast<uint8_t>(c.value));
      uint8_t plain[8] = {}, vector[8] = {};
      CBFunc::SliceLinePlain(plain, src.data(), width, c.slice);
      CBFunc::SliceLineVector(vector, src.data(), width, c.slice);
      ASSERT_EQ(0, std::memcmp(plain, vector, sizeof plain)) << c.slice << " " << width;
      for (int64_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
        ASSERT_EQ(c.black, ((plain[x >> 3] >> (7 - (x & 7))) & 1) != 0) << c.slice << " " << c.value;
      }
    }
  }
}

TEST(Binarise, fixed_slice_vector_and_plain_agree_on_random_lines_and_slices) {
  std::vector<uint8_t> src(1000);
  FillPattern(src, 7);
  for (uint32_t slice = 0; slice <= 257; ++slice) {
    // The last of the 125 bytes holds 7, 8 or 1 pixels of the line. Both buffers start at 0x5A, so
    // the paths must also agree on the bits outside the line.
    for (int64_t width : {999, 1000, 993}) {
      std::vector<uint8_t> plain(125, 0x5A), vector(125, 0x5A);
      CBFunc::SliceLinePlain(plain.data(), src.data(), width, slice);
      CBFunc::SliceLineVector(vector.data(), src.data(), width, slice);
      ASSERT_EQ(plain, vector) << slice << " " << width;
    }
  }
}

TEST(Binarise, fixed_slice_keeps_padding_bits_of_the_last_byte) {
  TestImage src(11, 1, 8, 1);
  for (int x = 0; x < 11; ++x) src.row(0)[x] = 0;  // all black
  TestImage dst(11, 1, 1, 1, 0, 0, 0x15);
  tagBINFUNCINFO info = Record(0, 128);
  ASSERT_EQ(0, Binarise(dst, src, info));
  EXPECT_EQ(0xFF, dst.row(0)[0]);
  // Eleven pixels leave three in the second byte: the top three bits are set and the low five keep
  // 0x15, giving 0xF5.
  EXPECT_EQ(0xE0 | (0x15 & 0x1F), dst.row(0)[1]);
}

TEST(Binarise, error_diffusion_spreads_the_first_line_as_documented) {
  TestImage src(2, 1, 8, 1);
  src.set_row(0, {100, 200});
  TestImage dst(2, 1, 1, 1);
  tagBINFUNCINFO info = Record(1, 128);
  // Calls the export directly, since the Binarise helper would free the object whose carried
  // errors are read next. The cast below relies on mode 1 creating a CBFuncED.
  ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
  EXPECT_EQ(0x80, dst.row(0)[0]);  // pixel 0 black, pixel 1 white
  const auto* ed = static_cast<CBFuncED*>(info.hBFunc);
  EXPECT_EQ(22, ed->CarriedError(0));
  EXPECT_EQ(-7, ed->CarriedError(1));
  EXPECT_EQ(1u, info.dwLines);
  ReleaseBinalizeHandle(&info);
  EXPECT_EQ(nullptr, info.hBFunc);
}

// Bands of a page give the same output as the whole page, for every mode
// that keeps state across lines.
TEST(Binarise, bands_equal_the_whole_page) {
  struct Case {
    uint32_t mode;
    int64_t spp;
  } cases[] = {{0, 1}, {1, 1}, {4, 3}, {6, 3}};
  for (const Case& c : cases) {
    const int64_t w = 37, h = 150;
    TestImage src(w, h, 8, c.spp);
    FillPattern(src.pixels, c.mode + 3);
    TestImage whole(w, h, 1, 1);
    tagBINFUNCINFO info = Record(c.mode, 120);
    ASSERT_EQ(0, Binarise(whole, src, info));

    TestImage banded(w, h, 1, 1);
    tagBINFUNCINFO band_info = Record(c.mode, 120);
    int64_t done = 0;
    for (int64_t band : {100, 50}) {
      tagZELIMAGEINFO s = src.info, d = banded.info;
      s.lpImage = src.row(done);
      s.lHeight = band;
      s.tImageSize = static_cast<uint64_t>(band * s.lSync);
      d.lpImage = banded.row(done);
      d.lHeight = band;
      d.tImageSize = static_cast<uint64_t>(band * d.lSync);
      ASSERT_EQ(0, BinalizeRectEx(&d, &s, &band_info));
      done += band;
    }
    EXPECT_EQ(150u, band_info.dwLines) << c.mode;
    ReleaseBinalizeHandle(&band_info);
    EXPECT_EQ(whole.pixels, banded.pixels) << "mode " << c.mode;
  }
}

TEST(Binarise, colour_modes_threshold_luminance_and_darkest_sample) {
  // At slice 128 mode 4 makes pure red black and leaves pure green white, as green weighs more in
  // luminance. Mode 6 asks all three samples to be below the slice: 99, 99, 100 is white at 100.
  struct Case {
    uint32_t mode;
    uint32_t slice;
    int r, g, b;
    bool black;
  } cases[] = {{4, 128, 255, 0, 0, true},   {4, 128, 0, 255, 0, false},
               {6, 100, 99, 99, 99, true},  {6, 100, 99, 99, 100, false},
               {4, 0, 0, 0, 0, false},      {6, 256, 255, 255, 255, true}};
  for (const Case& c : cases) {
    for (uint32_t order : {0u, 1u}) {
      TestImage src(3, 1, 8, 3, 0, order);
      for (int x = 0; x < 3; ++x) {
        if (order == 0) {
          src.set_row(0, {c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b});
        } else {
          // Order 1 stores a line as three runs: all reds, then all greens, then all blues.
          src.row(0)[x] = static_cast<uint8_t>(c.r);
          src.row(0)[3 + x] = static_cast<uint8_t>(c.g);
          src.row(0)[6 + x] = static_cast<uint8_t>(c.b);
        }
      }
      // Three pixels use the top bits. The five padding bits start set and are expected clear,
      // unlike in the one-sample fixed slice, which keeps them.
      TestImage dst(3, 1, 1, 1, 0, 0, 0x1F);
      tagBINFUNCINFO info = Record(c.mode, c.slice);
      ASSERT_EQ(0, Binarise(dst, src, info));
      EXPECT_EQ(c.black ? 0xE0 : 0x00, dst.row(0)[0]) << c.mode << " order " << order;
    }
  }
}

// Refusals answer 0 and leave the destination and the record as they were.
TEST(Binarise, refused_images_leave_destination_untouched) {
  struct Case {
    uint32_t mode;
    int64_t spp;
  } cases[] = {{2, 1}, {3, 1}, {4, 1}, {6, 1}};
  for (const Case& c : cases) {
    TestImage src(8, 2, 8, c.spp);
    TestImage dst(8, 2, 1, 1, 0, 0, 0xA5);
    tagBINFUNCINFO info = Record(c.mode, 128);
    EXPECT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info)) << c.mode;
    // A processed page answers 0 as well, so the line count staying 0 is what tells the refusal
    // apart.
    EXPECT_EQ(0u, info.dwLines);
    ReleaseBinalizeHandle(&info);
    EXPECT_EQ(std::vector<uint8_t>(2, 0xA5), dst.pixels) << c.mode;
  }
}

TEST(Binarise, median_mode_writes_one_line_fewer_than_the_page) {
  TestImage src(12, 10, 8, 1);
  FillPattern(src.pixels, 11);
  TestImage dst(12, 10, 1, 1, 0, 0, 0x77);
  tagBINFUNCINFO info = Record(5, 128);
  ASSERT_EQ(0, Binarise(dst, src, info));
  EXPECT_EQ(0x77, dst.row(9)[0]);
  EXPECT_EQ(0x77, dst.row(9)[1]);
  // Lines 0 to 6 are the fixed slice of source lines 0 to 6.
  uint8_t expect[2] = {};
  CBFunc::SliceLinePlain(expect, src.row(3), 12, 128);
  EXPECT_EQ(expect[0], dst.row(3)[0]);
}

TEST(Binarise, median_mode_thresholds_by_the_window_median) {
  // Nine lines of constant 100 in the window: a pixel is black below 100.
  TestImage src(16, 9, 8, 1, 0, 0, 100);
  src.row(8)[5] = 99;
  src.row(8)[6] = 101;
  TestImage dst(16, 9, 1, 1);
  tagBINFUNCINFO info = Record(5, 128);
  ASSERT_EQ(0, Binarise(dst, src, info));
  // Source line 8 gives destination line 7.
  EXPECT_TRUE(dst.bit(5, 7));
  EXPECT_FALSE(dst.bit(6, 7));
  // A value equal to the median is white. The fixed slice of 128 would have made this 100 black,
  // so the result shows which threshold is in force.
  EXPECT_FALSE(dst.bit(0, 7));
}

TEST(Binarise, record_errors_answer_minus_one) {
  TestImage src(8, 1, 8, 1);
  TestImage dst(8, 1, 1, 1);
  struct Case {
    uint32_t size, mode;
  } cases[] = {{32, 7}, {32, 14}, {24, 0}, {20, 7}, {20, 9}};
  for (const Case& c : cases) {
    tagBINFUNCINFO info = Record(c.mode, 128, c.size);
    EXPECT_EQ(-1, BinalizeRectEx(&dst.info, &src.info, &info)) << c.size << " " << c.mode;
    if (c.size == 32) {
      EXPECT_EQ(nullptr, info.hBFunc);
    }
  }
  tagBINFUNCINFO info = Record(0, 128);
  EXPECT_EQ(-1, BinalizeRectEx(nullptr, &src.info, &info));
  EXPECT_EQ(-1, BinalizeRectEx(&dst.info, &src.info, nullptr));
}

TEST(Binarise, records_describing_too_little_memory_are_refused) {
  TestImage src(16, 4, 8, 1);
  TestImage dst(16, 4, 1, 1, 0, 0, 0x33);
  // The real needs are 4 rows of 16 bytes, 64 in all, for the source and 4 rows of 2 bytes, 8 in
  // all, for the destination. A start at row 2 leaves two rows where four are to be read.
  struct Case {
    const char* what;
    void (*spoil)(tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst);
  } cases[] = {
      {"source rows shorter than the width", [](tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.lSync = 15; }},
      {"source size below its rows", [](tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.tImageSize -= 1; }},
      {"destination size below the rows", [](tagZELIMAGEINFO&, tagZELIMAGEINFO& d) { d.tImageSize = 7; }},
      {"destination rows too short", [](tagZELIMAGEINFO&, tagZELIMAGEINFO& d) { d.lSync = 1; }},
      {"source origin beyond the buffer", [](tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.lYpos = 2; }},
      {"negative width", [](tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.lWidth = -16; }},
      {"no source pixels", [](tagZELIMAGEINFO& s, tagZELIMAGEINFO&) { s.lpImage = nullptr; }},
  };
  for (const Case& c : cases) {
    tagZELIMAGEINFO s = src.info, d = dst.info;
    c.spoil(s, d);
    tagBINFUNCINFO info = Record(0, 128);
    EXPECT_EQ(-1, BinalizeRectEx(&d, &s, &info)) << c.what;
    ReleaseBinalizeHandle(&info);
    EXPECT_EQ(std::vector<uint8_t>(8, 0x33), dst.pixels) << c.what;
  }
}

TEST(Binarise, legacy_record_resets_with_null_images_and_runs_global_objects) {
  tagBINFUNCINFO info{};
  info.dwSize = 20;
  info.dwMode = 4;
  info.dwSlice = 9;
  info.dwCurSlice = 9;
  info.dwLines = 17;
  info.hBFunc = &info;  // beyond a legacy record: never touched
  EXPECT_EQ(0, BinalizeRectEx(nullptr, nullptr, &info));
  EXPECT_EQ(0u, info.dwMode);
  EXPECT_EQ(128u, info.dwSlice);
  EXPECT_EQ(128u, info.dwCurSlice);
  EXPECT_EQ(0u, info.dwLines);
  // Taking the marker for a handle would free a stack object; the release must leave the field
  // alone in a 20-byte record.
  ReleaseBinalizeHandle(&info);
  EXPECT_EQ(&info, info.hBFunc);

  TestImage src(8, 3, 8, 1, 0, 0, 10);
  TestImage dst(8, 3, 1, 1);
  EXPECT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
  EXPECT_EQ(3u, info.dwLines);
  EXPECT_EQ(std::vector<uint8_t>(3, 0xFF), dst.pixels);
}

TEST(Binarise, line_form_continues_with_the_slice_the_global_object_holds) {
  TestImage src(8, 1, 8, 1, 0, 0, 200);
  TestImage dst(8, 1, 1, 1);
  // A legacy call leaves the global fixed-slice object at slice 201.
  tagBINFUNCINFO legacy = Record(0, 201, 20);
  // This call has to come first: the line form takes slice 201 from it, which makes 200 black,
  // whereas the record's own 10 would give white. The line count also goes on, from 1 to 2.
  ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &legacy));
  dst.pixels[0] = 0;
  tagBINFUNCINFO info = Record(0, 10);  // the record's slices are not used
  EXPECT_EQ(0, BinalizeLineEx(&dst.info, &src.info, &info));
  EXPECT_EQ(0xFF, dst.row(0)[0]);
  EXPECT_EQ(201u, info.dwCurSlice);
  EXPECT_EQ(2u, info.dwLines);
  tagBINFUNCINFO seven = Record(7, 128);
  EXPECT_EQ(-1, BinalizeLineEx(&dst.info, &src.info, &seven));
  tagBINFUNCINFO small = Record(0, 128, 20);
  EXPECT_EQ(-1, BinalizeLineEx(&dst.info, &src.info, &small));
}

TEST(Binarise, handle_is_created_once_and_not_for_short_records) {
  tagBINFUNCINFO info = Record(1, 128);
  void* handle = CreateBinalizeHandle(&info);
  ASSERT_NE(nullptr, handle);
  // A second request returns the existing object; storing a new one would orphan the first.
  EXPECT_EQ(handle, CreateBinalizeHandle(&info));
  ReleaseBinalizeHandle(&info);
  EXPECT_EQ(nullptr, info.hBFunc);
  tagBINFUNCINFO legacy = Record(1, 128, 20);
  EXPECT_EQ(nullptr, CreateBinalizeHandle(&legacy));
  EXPECT_EQ(nullptr, legacy.hBFunc);
}

TEST(Binarise, brightness_maps_to_slice_levels) {
  // Brightness 254 still has a level, but 255 is refused with -1 just like values that do not fit
  // a byte.
  struct Case {
    int brightness, level;
  } cases[] = {{0, 35}, {127, 131}, {128, 132}, {254, 244}, {255, -1}, {-1, -1}, {1000, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.level, BrightnessToSlicelevel(c.brightness)) << c.brightness;
}
