// The horizontal 1-2-1 average, whole page and band by band.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/core/result.h"
#include "zelip/src/filters/avg_filter.h"
#include "border/zelip/zelip_exports.h"

namespace {

// hHandle starts null through the value-initialisation, so a fresh record owns no filter handle.
tagAVGFILTERINFO Record() {
  tagAVGFILTERINFO info{};
  info.dwSize = sizeof(info);
  return info;
}

// An 8-bit image the filter accepts: order field 1.
struct GrayLines : TestImage {
  GrayLines(int64_t width, int64_t height, uint8_t fill = 0) : TestImage(width, height, 8, 1, 0, 1, fill) {}
};

}  // namespace

TEST(AvgFilter, lines_take_the_one_two_one_average_with_thirds_at_the_ends) {
  struct Case {
    std::vector<int> in, out;
  };
  // Inner pixels take (left + 2 x own + right) / 4, cut off: 201 gives 50, 100, 50. End pixels
  // have one neighbour and take (2 x own + neighbour) / 3, so 201 beside 0 gives 134, and a
  // constant line stays constant. A single pixel is kept.
  const Case cases[] = {
      {{50, 50, 50, 50, 50}, {50, 50, 50, 50, 50}},
      {{0, 0, 201, 0, 0}, {0, 50, 100, 50, 0}},
      {{201, 0, 0, 0}, {134, 50, 0, 0}},
      {{10, 40}, {20, 30}},
      {{255, 0}, {170, 85}},
      {{77}, {77}},
  };
  for (const Case& c : cases) {
    const int64_t n = static_cast<int64_t>(c.in.size());
    GrayLines src(n, 1), dst(n, 1);
    for (int64_t i = 0; i < n; ++i) src.row(0)[i] = static_cast<uint8_t>(c.in[i]);
    tagAVGFILTERINFO info = Record();
    ASSERT_EQ(0, AvgFilter(&dst.info, &src.info, &info));
    EXPECT_EQ(nullptr, info.hHandle);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(c.out[i], dst.row(0)[i]) << "pixel " << i << " of " << n;
    // In place gives the same.
    ASSERT_EQ(0, AvgFilter(&src.info, &src.info, &info));
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(c.out[i], src.row(0)[i]) << "in place, pixel " << i;
  }
}

TEST(AvgFilter, bands_through_the_handle_equal_the_whole_page) {
  GrayLines page(23, 12), whole(23, 12);
  FillPattern(page.pixels, 5);
  tagAVGFILTERINFO info = Record();
  ASSERT_EQ(0, AvgFilter(&whole.info, &page.info, &info));

  GrayLines banded(23, 12);
  tagAVGFILTERINFO band_info = Record();
  ASSERT_NE(nullptr, CreateAvgFilterHandle(&band_info));
  // The pointer is kept so that the loop can check that the first two calls go on using this
  // handle.
  void* const handle = band_info.hHandle;
  const int64_t bands[][2] = {{0, 5}, {5, 4}, {9, 3}};
  for (int i = 0; i < 3; ++i) {
    // These are copies of the descriptors over the same pixels. Pointer, height and size must move
    // together, since the size is checked against the lines of the band.
    tagZELIMAGEINFO src = page.info, dst = banded.info;
    src.lpImage += bands[i][0] * src.lSync;
    dst.lpImage += bands[i][0] * dst.lSync;
    src.lHeight = dst.lHeight = bands[i][1];
    src.tImageSize = dst.tImageSize = static_cast<uint64_t>(bands[i][1] * src.lSync);
    const int answer = i == 0 ? AvgFilterStart(&dst, &src, &band_info)
                              : i == 1 ? AvgFilterCont(&dst, &src, &band_info) : AvgFilterEnd(&dst, &src, &band_info);
    ASSERT_EQ(0, answer);
    if (i < 2) {
      EXPECT_EQ(handle, band_info.hHandle);
    }
  }
  // The end call gives up the handle and clears the field, so no separate release is needed.
  EXPECT_EQ(nullptr, band_info.hHandle);
  EXPECT_EQ(whole.pixels, banded.pixels);
}

TEST(AvgFilter, sources_other_than_eight_bit_line_order_leave_the_destination_alone) {
  // Eight bits with order 0 and order 1 with other depths are both passed over. The call still
  // answers 0, so the untouched fill of 9 is the only sign.
  for (const auto& [bps, order] : {std::pair<int64_t, uint32_t>{8, 0}, {16, 1}, {1, 1}}) {
    TestImage src(8, 3, bps, 1, 0, order, 200), dst(8, 3, bps, 1, 0, order, 9);
    tagAVGFILTERINFO info = Record();
    EXPECT_EQ(0, AvgFilter(&dst.info, &src.info, &info));
    EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 9; }));
  }
}

TEST(AvgFilter, records_and_buffers_that_cannot_serve_are_refused) {
  GrayLines src(8, 3, 100), dst(8, 3);
  tagAVGFILTERINFO info = Record();
  EXPECT_EQ(-1, AvgFilter(&dst.info, &src.info, nullptr));
  info.dwSize = 23;
  EXPECT_EQ(-1, AvgFilter(&dst.info, &src.info, &info));
  EXPECT_EQ(-1, AvgFilterStart(&dst.info, &src.info, &info));
  EXPECT_EQ(nullptr, CreateAvgFilterHandle(&info));
  EXPECT_EQ(-1, ReleaseAvgFilterHandle(nullptr));
  // The short size would refuse the next calls by itself, so the record is renewed to let the null
  // and size checks decide.
  info = Record();
  EXPECT_EQ(-1, AvgFilter(nullptr, &src.info, &info));
  // A destination too small for the source's lines is not written past.
  tagZELIMAGEINFO short_dst = dst.info;
  // The buffer claims room for two lines while the source has three. The call must refuse before
  // the first line is written and leave no handle behind.
  short_dst.tImageSize = 2 * dst.info.lSync;
  EXPECT_EQ(-1, AvgFilter(&short_dst, &src.info, &info));
  EXPECT_EQ(nullptr, info.hHandle);
  EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 0; }));
}

TEST(AvgFilter, handle_calls_clear_the_last_result_code_and_release_clears_the_field) {
  tagAVGFILTERINFO info = Record();
  // A nonzero code is planted so that the 0 read afterwards proves the call cleared it.
  StoreLastError(5);
  void* handle = CreateAvgFilterHandle(&info);
  EXPECT_EQ(0, LoadLastError());
  EXPECT_EQ(handle, info.hHandle);
  // A record that already has a handle gets the same one back, not a second.
  EXPECT_EQ(handle, CreateAvgFilterHandle(&info));
  StoreLastError(5);
  EXPECT_EQ(0, ReleaseAvgFilterHandle(&info));
  EXPECT_EQ(0, LoadLastError());
  EXPECT_EQ(nullptr, info.hHandle);
  // Releasing a record whose handle is already null succeeds; only a null record is an error.
  EXPECT_EQ(0, ReleaseAvgFilterHandle(&info));
}

TEST(AvgFilter, colour_in_line_order_filters_every_plane_line) {
  TestImage src(6, 2, 8, 3, 0, 1), dst(6, 2, 8, 3, 0, 1);
  FillPattern(src.pixels, 9);
  src.info.tImageSize += 64;  // a larger buffer than the lines need
  tagAVGFILTERINFO info = Record();
  ASSERT_EQ(0, AvgFilter(&dst.info, &src.info, &info));
  // The descriptors restate each record's size as its lines.
  EXPECT_EQ(36u, src.info.tImageSize);
  EXPECT_EQ(36u, dst.info.tImageSize);
  std::vector<uint8_t> expected(6);
  for (int64_t line = 0; line < 6; ++line) {
    // Each plane line is filtered by itself, so the ends of one colour line never mix with the
    // next colour.
    CAvgFilter::Line(expected.data(), src.pixels.data() + line * 6, 6);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.pixels.begin() + line * 6)) << line;
  }
}
