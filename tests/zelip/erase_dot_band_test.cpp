// EraseDot over horizontal bands: the band calls hold back the lines the
// window can still change and together give the whole-page result.
#include <gtest/gtest.h>

#include <vector>

#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

namespace {

// The handle starts out null, so a band sequence begins with no kept lines.
tagERASEDOTINFO Record(uint32_t mode) {
  tagERASEDOTINFO info{};
  info.dwSize = ZELIP_ERASEDOTINFO_SIZE;
  info.dwDot = mode;
  return info;
}

// A 1-bit page with black specks, white holes in black blocks and lines.
void DrawSpecks(TestImage& page, uint32_t seed) {
  FillPattern(page.pixels, seed);
  // A bit survives only if the bits one and three places above it in the same byte are set too:
  // 0xFF becomes 0x1F.
  for (auto& b : page.pixels) b &= static_cast<uint8_t>(b >> 1) & static_cast<uint8_t>(b >> 3);  // sparse set bits
  for (int64_t y = 10; y < 20 && y < page.info.lHeight; ++y) {
    // Rows 10 to 19 turn black except for one white pixel in every eleven, which shifts from row
    // to row; in row 10 the holes are at x = 8, 19, 30 and 41.
    for (int64_t x = 0; x < page.info.lWidth; ++x) page.set_bit(x, y, (x * 7 + y) % 11 != 0);
  }
}

// Lines of `image` from row `first` on.
std::vector<uint8_t> Rows(const TestImage& image, int64_t first, int64_t count) {
  // Copies whole rows with their padding in one run, which relies on rows lying lSync bytes apart
  // without gaps.
  const uint8_t* begin = image.row(first);
  return std::vector<uint8_t>(begin, begin + count * image.info.lSync);
}

// A band of `page` from row `first` on, as tall as `band`.
void CopyBand(const TestImage& page, int64_t first, TestImage& band) {
  // Copies with the page's row length, so the band must have been made with the same lSync;
  // otherwise its rows would shift or the copy would overrun.
  std::copy(page.row(first), page.row(first) + band.info.lHeight * page.info.lSync, band.pixels.begin());
}

struct BandCase {
  int64_t band_lines;
  uint32_t mode;
};

void PrintTo(const BandCase& c, std::ostream* out) {
  *out << "bands of " << c.band_lines << " lines, mode " << c.mode;
}

class EraseDotBands : public ::testing::TestWithParam<BandCase> {};

// A width of 45 leaves spare bits in the last byte of a row, and 61 lines leave a shorter last
// band for most band sizes. With bands of 60, the start gives 56 lines and the end the 4 kept plus
// 1, together 61.
TEST_P(EraseDotBands, bands_sized_by_the_query_give_the_whole_page_result) {
  const BandCase c = GetParam();
  const int64_t width = 45, height = 61;
  TestImage page(width, height, 1, 1);
  DrawSpecks(page, 7);
  TestImage whole(width, height, 1, 1);
  tagERASEDOTINFO whole_info = Record(c.mode);
  ASSERT_EQ(EraseDot(&whole.info, &page.info, &whole_info), 1);

  tagERASEDOTINFO info = Record(c.mode);
  std::vector<uint8_t> out;
  for (int64_t first = 0; first < height; first += c.band_lines) {
    const int64_t lines = std::min(c.band_lines, height - first);
    TestImage band(page.info.lWidth, lines, 1, 1, page.info.lSync);
  CopyBand(page, first, band);
    const bool last = first + lines >= height;
    auto call = [&](tagZELIMAGEINFO* dst) {
      // The last band is tested for first. Each band size in the table is below the height of 61,
      // so the first band is never also the last and a start call comes before the end call.
      if (last) return EraseDotEnd(dst, &band.info, &info);
      return first == 0 ? EraseDotStart(dst, &band.info, &info) : EraseDotCont(dst, &band.info, &info);
    };
    // A null destination only asks for the line count. The same band is passed again afterwards,
    // so the query must not take its lines in, or they would be counted twice.
    const long n = call(nullptr);
    ASSERT_GE(n, 0);
    TestImage dst(width, n, 1, 1, page.info.lSync);
    ASSERT_EQ(call(&dst.info), n);
    EXPECT_EQ(dst.info.lHeight, n);
    out.insert(out.end(), dst.pixels.begin(), dst.pixels.end());
  }
  EXPECT_EQ(info.hHandle, nullptr) << "the end call with a destination releases the handle";
  EXPECT_EQ(out, Rows(whole, 0, height));
}

// Bands of 1, 3 and 4 lines are no taller than the four held back, so their start call puts out
// nothing and lines build up over several calls.
INSTANTIATE_TEST_SUITE_P(Table, EraseDotBands,
                         ::testing::Values(BandCase{1, 1}, BandCase{3, 1}, BandCase{4, 0}, BandCase{5, 1},
                                           BandCase{7, 0}, BandCase{16, 1}, BandCase{60, 0}));

TEST(EraseDotBand, start_query_answers_kept_plus_band_minus_four_and_keeps_four) {
  TestImage page(16, 12, 1, 1);
  page.set_bit(6, 6, true);  // a lone speck
  tagERASEDOTINFO info = Record(1);
  TestImage band(page.info.lWidth, 9, 1, 1, page.info.lSync);
  CopyBand(page, 0, band);
  // The query gives 0 kept + 9 - 4 = 5 and already creates the handle. Rows 5 to 8 are then held
  // back by the real call.
  EXPECT_EQ(EraseDotStart(nullptr, &band.info, &info), 5);
  ASSERT_NE(info.hHandle, nullptr);
  TestImage dst(16, 5, 1, 1, page.info.lSync);
  EXPECT_EQ(EraseDotStart(&dst.info, &band.info, &info), 5);
  // The speck at row 6 lies in the four kept lines, which the end call
  // outputs.
  TestImage rest(page.info.lWidth, 3, 1, 1, page.info.lSync);
  CopyBand(page, 9, rest);
  // The end holds nothing back: 4 kept + 3 new = 7 lines, rows 5 to 11. As a query it leaves the
  // handle alive for the call that follows.
  EXPECT_EQ(EraseDotEnd(nullptr, &rest.info, &info), 7);
  TestImage tail(16, 7, 1, 1, page.info.lSync);
  EXPECT_EQ(EraseDotEnd(&tail.info, &rest.info, &info), 7);
  for (auto b : tail.pixels) EXPECT_EQ(b, 0) << "the speck is erased";
  EXPECT_EQ(info.hHandle, nullptr);
}

TEST(EraseDotBand, a_start_band_of_four_lines_or_fewer_outputs_nothing_and_keeps_its_lines) {
  TestImage page(16, 9, 1, 1);
  page.set_bit(6, 4, true);
  tagERASEDOTINFO info = Record(1);
  TestImage first(page.info.lWidth, 4, 1, 1, page.info.lSync);
  CopyBand(page, 0, first);
  TestImage dst(16, 0, 1, 1, page.info.lSync);
  EXPECT_EQ(EraseDotStart(&dst.info, &first.info, &info), 0);
  TestImage second(page.info.lWidth, 5, 1, 1, page.info.lSync);
  CopyBand(page, 4, second);
  // 4 kept + 5 new - 4 = 5, which are rows 0 to 4.
  EXPECT_EQ(EraseDotCont(nullptr, &second.info, &info), 5);
  TestImage out(16, 5, 1, 1, page.info.lSync);
  EXPECT_EQ(EraseDotCont(&out.info, &second.info, &info), 5);
  // The first band's lines come out once the window has passed them, the
  // speck at row 4 erased.
  for (auto b : out.pixels) EXPECT_EQ(b, 0);
  // Four lines are still held and no end call follows, so the handle has to be released by hand.
  ReleaseEraseDotHandle(&info);
  EXPECT_EQ(info.hHandle, nullptr);
}

TEST(EraseDotBand, the_handle_is_created_once_and_released) {
  tagERASEDOTINFO info = Record(1);
  void* handle = CreateEraseDotHandle(&info);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(info.hHandle, handle);
  EXPECT_EQ(CreateEraseDotHandle(&info), handle);
  ReleaseEraseDotHandle(&info);
  EXPECT_EQ(info.hHandle, nullptr);
  ReleaseEraseDotHandle(&info);  // nothing to release
  EXPECT_EQ(CreateEraseDotHandle(nullptr), nullptr);
  ReleaseEraseDotHandle(nullptr);
}

// Each refusal changes one thing from a usable call. The handle in info outlives the refused
// start, so the later continue calls fail for their images and not for want of a handle.
TEST(EraseDotBand, refused_records_handles_and_images_answer_minus_one) {
  TestImage band(16, 8, 1, 1);
  TestImage dst(16, 8, 1, 1);
  tagERASEDOTINFO small = Record(1);
  small.dwSize = 15;
  EXPECT_EQ(EraseDotStart(&dst.info, &band.info, nullptr), -1);
  EXPECT_EQ(EraseDotStart(&dst.info, &band.info, &small), -1);
  EXPECT_EQ(small.hHandle, nullptr);

  tagERASEDOTINFO none = Record(1);
  EXPECT_EQ(EraseDotCont(&dst.info, &band.info, &none), -1) << "no handle";
  EXPECT_EQ(EraseDotEnd(&dst.info, &band.info, &none), -1) << "no handle";

  tagERASEDOTINFO info = Record(1);
  TestImage short_dst(16, 3, 1, 1);
  // The start would finish 8 - 4 = 4 lines, one more than the destination holds.
  EXPECT_EQ(EraseDotStart(&short_dst.info, &band.info, &info), -1) << "fewer lines than the call finishes";
  TestImage gray(16, 8, 8, 1);
  EXPECT_EQ(EraseDotCont(&dst.info, &gray.info, &info), -1) << "not 1 bit per sample";
  TestImage wide(24, 8, 1, 1);
  EXPECT_EQ(EraseDotCont(&dst.info, &wide.info, &info), -1) << "layouts differ";
  TestImage odd(16, 8, 1, 1);
  odd.info.tImageSize -= 1;
  EXPECT_EQ(EraseDotCont(&dst.info, &odd.info, &info), -1) << "size is not height x bytes per line";
  EXPECT_EQ(EraseDotCont(&dst.info, nullptr, &info), -1);

  // A kept band whose layout differs from the next band.
  TestImage kept_band(16, 4, 1, 1, 4);
  TestImage none_dst(16, 0, 1, 1, 4);
  // The answer 0 also shows that the refused calls stored no lines, since kept + 4 - 4 is then 0.
  ASSERT_EQ(EraseDotCont(&none_dst.info, &kept_band.info, &info), 0);
  TestImage next(16, 8, 1, 1, 2);
  TestImage next_dst(16, 8, 1, 1, 2);
  // Source and destination agree here at 2 bytes a line; the clash is with the kept lines of 4
  // bytes.
  EXPECT_EQ(EraseDotCont(&next_dst.info, &next.info, &info), -1);
  EXPECT_EQ(EraseDotEnd(&dst.info, &band.info, &info), -1) << "refused end still releases the handle";
  EXPECT_EQ(info.hHandle, nullptr);
}

}  // namespace
