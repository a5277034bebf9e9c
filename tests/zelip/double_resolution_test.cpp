// Double-resolution binarisation (modes 11 to 13).
#include <gtest/gtest.h>

#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

namespace {

// Both slice fields get the same value, so the threshold is the one the test names, whichever of
// them a mode reads.
tagBINFUNCINFO Record(uint32_t mode, uint32_t slice) {
  tagBINFUNCINFO info{};
  info.dwSize = 32;
  info.dwMode = mode;
  info.dwSlice = slice;
  info.dwCurSlice = slice;
  return info;
}

// A source whose every line y holds the value lines[y] in every pixel.
void FillLines(TestImage& src, std::initializer_list<int> lines) {
  int64_t y = 0;
  for (int v : lines) {
    // The list may not be longer than the image is high, since rows are written without a check.
    for (int64_t x = 0; x < src.info.lWidth; ++x) src.row(y)[x] = static_cast<uint8_t>(v);
    ++y;
  }
}

// Black or white of output pixel 0 of every output row.
std::string Column(const TestImage& dst) {
  std::string rows;
  for (int64_t y = 0; y < dst.info.lHeight; ++y) rows += dst.bit(0, y) ? 'B' : 'W';
  return rows;
}

}  // namespace

TEST(DoubleResolution, a_value_at_the_slice_is_white_and_padding_bits_stay) {
  for (uint32_t mode : {11u, 12u, 13u}) {
    for (int value : {127, 128}) {
      TestImage src(5, 4, 8, 1, 0, 0, static_cast<uint8_t>(value));
      // Ten pixels fill one byte and two bits. The fill 0x15 is 00010101, so the top two bits
      // start clear and the six padding bits hold a pattern: black must give 0xD5 and white 0x15.
      TestImage dst(10, 8, 1, 1, 0, 0, 0x15);
      tagBINFUNCINFO info = Record(mode, 128);
      ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
      // Needed beside the return value, because BinalizeRectEx answers 0 for refused sizes too and
      // reports them here.
      EXPECT_EQ(0, IpGetLastError());
      ReleaseBinalizeHandle(&info);
      const bool black = value < 128;
      for (int64_t y = 0; y < 8; ++y) {
        EXPECT_EQ(black ? 0xFF : 0x00, dst.row(y)[0]) << mode << " " << y;
        // Source pixel 4 in the top two bits; the other six are padding.
        EXPECT_EQ((black ? 0xC0 : 0x00) | 0x15, dst.row(y)[1]) << mode << " " << y;
      }
    }
  }
}

TEST(DoubleResolution, odd_rows_average_interpolate_or_extrapolate_by_mode) {
  struct Case {
    uint32_t mode;
    std::initializer_list<int> lines;
    // One letter for each output row. Even rows are the source lines themselves, odd rows are
    // computed. In {255, 120, 140, 255} row 1 is 187 and white, and row 3 is the mean 130 in mode
    // 12, white, but black in modes 11 and 13, whose kernels pull it below 128.
    const char* rows;
  } cases[] = {
      // Mode 13: row 1 mean of lines 0, 1; row 3 cubic of lines 0..3; row 5
      // mean of lines 2, 3; row 7 extrapolated from lines 2, 3.
      {13, {100, 160, 160, 100}, "BWWWWWBB"},
      {13, {255, 120, 140, 255}, "WWBBWWWW"},
      {12, {255, 120, 140, 255}, "WWBWWWWW"},
      {11, {255, 120, 140, 255}, "WWBBWWWW"},
      // Mode 12 with two lines: row 1 the mean, row 3 the extrapolation.
      {12, {100, 160}, "BWWW"},
      {12, {160, 100}, "WWBB"},
  };
  for (const Case& c : cases) {
    const int64_t h = static_cast<int64_t>(c.lines.size());
    TestImage src(4, h, 8, 1);
    FillLines(src, c.lines);
    TestImage dst(8, 2 * h, 1, 1);
    tagBINFUNCINFO info = Record(c.mode, 128);
    ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
    ReleaseBinalizeHandle(&info);
    EXPECT_EQ(c.rows, Column(dst)) << c.mode << " " << c.rows;
  }
}

TEST(DoubleResolution, half_pixels_follow_the_horizontal_kernel) {
  struct Case {
    uint32_t mode;
    // Output pixels 2 and 3 are source pixel 1, value 120, and the half pixel after it. 0x30 has
    // both black, 0x20 only the first.
    uint8_t first_byte;
  } cases[] = {{11, 0x30}, {12, 0x20}, {13, 0x30}};
  for (const Case& c : cases) {
    TestImage src(5, 4, 8, 1);
    for (int64_t y = 0; y < 4; ++y) src.set_row(y, {255, 120, 140, 255, 255});
    TestImage dst(10, 8, 1, 1);
    tagBINFUNCINFO info = Record(c.mode, 128);
    ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
    ReleaseBinalizeHandle(&info);
    // Mode 13's half pixel between 120 and 140 is 98 (black), mode 12's 130.
    EXPECT_EQ(c.first_byte, dst.row(0)[0]) << c.mode;
    // Source pixel 4 and the half pixel after it, both from 255, stay white at the right border.
    EXPECT_EQ(0, dst.row(0)[1] & 0xC0) << c.mode;
  }
}

TEST(DoubleResolution, extrapolation_is_not_clamped) {
  struct Case {
    std::initializer_list<int> lines;
    uint32_t slice;
    // Slice 0 turns black only for values below 0, so the first row needs a negative
    // extrapolation. In the second the value climbs past 255 and must stay white, which it would
    // not if it wrapped round to a small number.
    bool black;
  } cases[] = {{{255, 0}, 0, true}, {{0, 255}, 255, false}};
  for (const Case& c : cases) {
    TestImage src(2, 2, 8, 1);
    FillLines(src, c.lines);
    TestImage dst(4, 4, 1, 1);
    tagBINFUNCINFO info = Record(12, c.slice);
    ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
    ReleaseBinalizeHandle(&info);
    // Row 3 is the last output row and has no source line below it, so it is the extrapolated one.
    EXPECT_EQ(c.black, dst.bit(0, 3));
  }
}

TEST(DoubleResolution, refusals_and_too_small_bands_write_nothing) {
  struct Case {
    uint32_t mode;
    int64_t w, h, dst_w;
    // The error read from IpGetLastError. A destination that is too narrow leaves it at 0, so just
    // the untouched bytes show that nothing was done. Mode 12 refuses one pixel or one line, mode
    // 13 refuses three, as its cubic needs four.
    int error;
  } cases[] = {
      {13, 4, 4, 7, 0},  // destination one pixel narrower than 2 W
      {11, 4, 4, 7, 0},
      {12, 1, 4, 2, static_cast<int>(ZELIP_E_INVALID_ARG)},
      {12, 4, 1, 8, static_cast<int>(ZELIP_E_INVALID_ARG)},
      {13, 4, 3, 8, static_cast<int>(ZELIP_E_INVALID_ARG)},
      {13, 3, 4, 6, static_cast<int>(ZELIP_E_INVALID_ARG)},
  };
  for (const Case& c : cases) {
    TestImage src(c.w, c.h, 8, 1);
    TestImage dst(c.dst_w, 2 * c.h, 1, 1, 1, 0, 0x5A);
    tagBINFUNCINFO info = Record(c.mode, 128);
    ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
    EXPECT_EQ(c.error, IpGetLastError()) << c.mode;
    // The handle is released after a refusal as well, just as after a successful call.
    ReleaseBinalizeHandle(&info);
    for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b) << c.mode;
  }
}

TEST(DoubleResolution, lines_done_advance_except_in_the_cubic_mode) {
  struct Case {
    uint32_t mode;
    // Modes 11 and 12 count source lines, 6 and not the 12 output rows. Mode 13 leaves the count
    // at 0 although it has converted the page, so a caller cannot follow its progress here.
    uint32_t lines;
  } cases[] = {{11, 6}, {12, 6}, {13, 0}};
  for (const Case& c : cases) {
    TestImage src(8, 6, 8, 1);
    TestImage dst(16, 12, 1, 1);
    tagBINFUNCINFO info = Record(c.mode, 128);
    ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
    EXPECT_EQ(c.lines, info.dwLines) << c.mode;
    ReleaseBinalizeHandle(&info);
  }
}
