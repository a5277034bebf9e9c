/*
 * Checks the page reduction that smooths an image with a mask and then drops the columns and lines
 * the smaller resolution does not need. Record fills in the parameter record and Call runs one
 * operation on it; the handle kept in that record links operation 0, which sets up, to the
 * processing calls and to operation 4, which releases. Reference computes the expected pixels
 * independently, and the results must equal them byte for byte. Other tests cover small
 * hand-worked pages, pages delivered in bands, error codes, and the exported horizontal and
 * vertical steps run one at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/image_fixture.h"
#include "zelip/src/geometry/moire.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Both axes get the same resolution. Everything not set here stays zero, including the mask
// source, the mask pointer and the handles, so a test that wants its own mask must set those
// fields afterwards.
tagREDUCEMOIREFILTERINFO Record(int64_t scan, int64_t target, int64_t sw, int64_t sh, int64_t dw,
                                int64_t dh) {
  tagREDUCEMOIREFILTERINFO rec{};
  rec.dwSize = 136;
  rec.lDstXResolution = rec.lDstYResolution = target;
  rec.lSrcXResolution = rec.lSrcYResolution = scan;
  rec.lSrcWidth = sw;
  rec.lSrcHeight = sh;
  rec.lDstWidth = dw;
  rec.lDstHeight = dh;
  return rec;
}

// The record is passed by reference because the handle written by operation 0 has to reach the
// later calls. A null TestImage becomes a null descriptor, as used for operations 0 and 4, which
// take no pixels.
long Call(tagREDUCEMOIREFILTERINFO& rec, uint32_t op, TestImage* dst, TestImage* src) {
  rec.dwOperation = op;
  return ReduceMoire(dst ? &dst->info : nullptr, src ? &src->info : nullptr, &rec);
}

// Filter-then-decimate reference of one sample plane, straight from the
// definition: edge replication in both directions, clamping after each.
std::vector<uint8_t> Reference(const TestImage& src, const MOIRE::Mask& mask, int64_t dw, int64_t dh) {
  const int64_t w = src.info.lWidth, h = src.info.lHeight, spp = src.info.lSpp;
  const int64_t n = static_cast<int64_t>(mask.taps.size()), half = n / 2;
  // Shared by both passes: get reads a sample at a position along the axis, c is the centre and
  // limit the axis length. Clamping the position repeats the edge sample. The product is divided
  // only at the end, so no precision is lost per tap. With taps 32, 64, 32 and gain 128, the
  // samples 0, 100, 200 give 12800 * 128 / 0x4000 = 100.
  auto filter = [&](auto get, int64_t c, int64_t limit) {
    int64_t sum = 0;
    for (int64_t k = 0; k < n; ++k) sum += mask.taps[k] * get(std::clamp<int64_t>(c - half + k, 0, limit - 1));
    return static_cast<int>(std::clamp<int64_t>(mask.gain * sum / 0x4000, 0, 255));
  };
  // The tables are indexed by source position, and a zero entry means that column or line is
  // dropped.
  const auto xt = MOIRE::MakeSpreadCountTable(dw, w);
  const auto yt = MOIRE::MakeSpreadCountTable(dh, h);
  std::vector<std::vector<int>> rows;  // horizontally reduced lines
  for (int64_t y = 0; y < h; ++y) {
    std::vector<int> row;
    for (int64_t x = 0; x < w; ++x) {
      if (xt[x] == 0) continue;
      for (int64_t s = 0; s < spp; ++s) {
        // Positions are clamped in pixels and only then turned into a byte offset, so a colour
        // sample is mixed only with its own channel. Neighbours come from the full source line,
        // dropped columns included.
        row.push_back(filter([&](int64_t c) { return src.row(y)[c * spp + s]; }, x, w));
      }
    }
    rows.push_back(row);
  }
  std::vector<uint8_t> out;
  // The vertical pass runs on horizontal results that are already rounded and clamped, and it
  // reads dropped lines as neighbours. That is why all source lines are reduced horizontally
  // first; doing the passes in the other order could round differently.
  for (int64_t y = 0; y < h; ++y) {
    if (yt[y] == 0) continue;
    for (size_t b = 0; b < rows[0].size(); ++b) {
      out.push_back(static_cast<uint8_t>(filter([&](int64_t r) { return rows[r][b]; }, y, h)));
    }
  }
  return out;
}

}  // namespace

TEST(Moire, whole_page_matches_the_filter_definition_for_every_built_in_pair) {
  struct Case {
    int64_t scan, target, spp;
  } cases[] = {{600, 300, 1}, {600, 100, 1}, {600, 150, 3}, {600, 200, 1}, {600, 240, 1},
               {300, 100, 3}, {300, 150, 1}, {300, 200, 1}, {300, 240, 3}};
  for (const Case& c : cases) {
    const int64_t sw = 61, sh = 47;
    // The division truncates, so sizes need not fit evenly: for 600 to 100, 61 columns become 10
    // and 47 lines become 7.
    const int64_t dw = sw * c.target / c.scan, dh = sh * c.target / c.scan;
    TestImage src(sw, sh, 8, c.spp);
    FillPattern(src.pixels, static_cast<uint32_t>(c.scan + c.target));
    // Hard edges drive the negative taps below 0 and above 255.
    for (int64_t y = 0; y < sh; y += 5) std::fill(src.row(y), src.row(y) + sw * c.spp, 255);
    // The expected pixels must be computed before operation 5, which overwrites the source.
    const auto expect = Reference(src, MOIRE::BuiltInMask(MOIRE::getIndex(c.scan, c.target)), dw, dh);
    TestImage dst(dw, dh, 8, c.spp);
    auto rec = Record(c.scan, c.target, sw, sh, dw, dh);
    ASSERT_EQ(0, Call(rec, 0, nullptr, nullptr));
    ASSERT_EQ(0, Call(rec, 5, &dst, &src)) << c.scan << "->" << c.target;
    EXPECT_EQ(dh, dst.info.lHeight);
    EXPECT_EQ(expect, dst.pixels) << c.scan << "->" << c.target;
    // The source now holds the horizontally reduced page at the destination's stride.
    ASSERT_EQ(0, Call(rec, 4, nullptr, nullptr));
    EXPECT_EQ(nullptr, rec.hReduceMoire);
  }
}

TEST(Moire, six_hundred_to_three_hundred_keeps_the_second_of_each_pair) {
  TestImage src(4, 2, 8, 1);
  // Equal lines make the vertical pass neutral, so the result shows the horizontal step alone.
  src.set_row(0, {0, 100, 200, 40});
  src.set_row(1, {0, 100, 200, 40});
  TestImage dst(2, 1, 8, 1);
  auto rec = Record(600, 300, 4, 2, 2, 1);
  ASSERT_EQ(0, Call(rec, 0, nullptr, nullptr));
  ASSERT_EQ(0, Call(rec, 5, &dst, &src));
  // Columns 1 and 3 through 1-2-1 / 4: (0 + 200 + 200) / 4 and (200 + 80 + 40) / 4.
  EXPECT_EQ((std::vector<uint8_t>{100, 80}), dst.pixels);
  EXPECT_EQ(100, src.row(0)[0]) << "source overwritten by the reduced lines";
  EXPECT_EQ(80, src.row(0)[1]);
  Call(rec, 4, nullptr, nullptr);
}

TEST(Moire, bands_give_the_whole_page_result) {
  const int64_t sw = 40, sh = 33, dw = 20, dh = 16;
  TestImage page(sw, sh, 8, 1), whole(dw, dh, 8, 1);
  FillPattern(page.pixels, 77);
  // Operation 5 destroys the page, so a copy is kept to feed the same pixels to the banded run.
  const std::vector<uint8_t> original = page.pixels;
  auto rec = Record(300, 150, sw, sh, dw, dh);
  ASSERT_EQ(0, Call(rec, 0, nullptr, nullptr));
  ASSERT_EQ(0, Call(rec, 5, &whole, &page));
  page.pixels = original;

  std::vector<uint8_t> joined;
  // The heights add up to the 33 source lines. Operations 1, 2 and 3 take the first, middle and
  // last band, on the same object that has just done the whole page.
  const int64_t bands[] = {10, 12, 11};
  int64_t first = 0;
  for (int i = 0; i < 3; ++i) {
    TestImage band(sw, bands[i], 8, 1), out(dw, dh, 8, 1);
    std::memcpy(band.pixels.data(), page.row(first), static_cast<size_t>(sw * bands[i]));
    ASSERT_EQ(0, Call(rec, static_cast<uint32_t>(i + 1), &out, &band)) << i;
    // Each call reports in lHeight how many lines it produced, and only those are joined. A mask
    // that spans a seam needs lines from both bands, so the joined page matches only if the object
    // carries lines over between calls.
    joined.insert(joined.end(), out.pixels.begin(), out.pixels.begin() + out.info.lHeight * dw);
    first += bands[i];
  }
  EXPECT_EQ(whole.pixels, joined);
  Call(rec, 4, nullptr, nullptr);
}

TEST(Moire, refusals_and_their_codes) {
  TestImage src(8, 8, 8, 1), dst(4, 4, 8, 1);
  auto rec = Record(300, 250, 8, 8, 4, 4);
  EXPECT_EQ(-1, Call(rec, 0, nullptr, nullptr)) << "no built-in mask for 300 -> 250";
  EXPECT_EQ(nullptr, rec.hReduceMoire);
  EXPECT_EQ(-1, ReduceMoire(nullptr, nullptr, nullptr));
  auto short_rec = Record(300, 150, 8, 8, 4, 4);
  // Record sets 136; a shorter size is refused with -4.
  short_rec.dwSize = 128;
  EXPECT_EQ(-4, Call(short_rec, 0, nullptr, nullptr));
  auto own = Record(300, 150, 8, 8, 4, 4);
  own.dwMaskSource = 1;
  int16_t taps[1] = {1};
  own.pMask = taps;
  // The mask pointer is valid, so the zero count alone causes the -2.
  own.dwMaskCount = 0;
  EXPECT_EQ(-2, Call(own, 0, nullptr, nullptr));
  auto empty = Record(300, 150, 0, 8, 4, 4);
  EXPECT_EQ(-2, Call(empty, 0, nullptr, nullptr));
  auto ok = Record(300, 150, 8, 8, 4, 4);
  ASSERT_EQ(0, Call(ok, 0, nullptr, nullptr));
  EXPECT_EQ(-4, Call(ok, 6, &dst, &src));
  // The refused operation 6 has released the object, so it must be set up again before the next
  // check.
  ASSERT_EQ(0, Call(ok, 0, nullptr, nullptr));
  EXPECT_EQ(-4, Call(ok, 5, nullptr, &src));
  EXPECT_EQ(nullptr, ok.hReduceMoire) << "a failure releases the object";
}

TEST(Moire, destination_stride_wider_than_the_source_is_refused_before_any_write) {
  // The reduced lines are written back into the source at the destination's stride. A stride of 12
  // does not fit in source lines of 8 bytes, so the call must fail while the source is still
  // untouched.
  TestImage src(8, 8, 8, 1), wide(4, 4, 8, 1, 12);
  FillPattern(src.pixels, 3);
  const std::vector<uint8_t> before = src.pixels;
  auto rec = Record(300, 150, 8, 8, 4, 4);
  ASSERT_EQ(0, Call(rec, 0, nullptr, nullptr));
  EXPECT_EQ(-4, Call(rec, 5, &wide, &src));
  EXPECT_EQ(before, src.pixels);
  TestImage narrow(3, 4, 8, 1);
  ASSERT_EQ(0, Call(rec, 0, nullptr, nullptr));
  EXPECT_EQ(-4, Call(rec, 5, &narrow, &src)) << "width other than the table's";
  EXPECT_EQ(before, src.pixels);
}

// The exports number their operations differently: 4 ends MaskFilterH, 3 without images ends
// ResolutionConvertH, and for the two vertical exports 3 processes the last band and finishes as
// well.
TEST(Moire, building_blocks_filter_and_decimate_separately) {
  TestImage src(6, 4, 8, 1);
  FillPattern(src.pixels, 12);
  auto rec = Record(600, 300, 6, 4, 3, 2);
  // Horizontal filter keeps the size.
  TestImage filtered(6, 4, 8, 1);
  rec.dwOperation = 0;
  ASSERT_EQ(0, MaskFilterH(nullptr, nullptr, &rec));
  rec.dwOperation = 1;
  ASSERT_EQ(0, MaskFilterH(&filtered.info, &src.info, &rec));
  const int expect = (32 * src.row(1)[1] + 64 * src.row(1)[2] + 32 * src.row(1)[3]) * 128 / 0x4000;
  EXPECT_EQ(expect, filtered.row(1)[2]);
  rec.dwOperation = 4;
  ASSERT_EQ(0, MaskFilterH(nullptr, nullptr, &rec));
  EXPECT_EQ(nullptr, rec.hMaskFilterH);

  // Horizontal decimation keeps the second of each pair of columns.
  TestImage columns(3, 4, 8, 1);
  rec.dwOperation = 0;
  ASSERT_EQ(0, ResolutionConvertH(nullptr, nullptr, &rec));
  rec.dwOperation = 1;
  ASSERT_EQ(0, ResolutionConvertH(&columns.info, &src.info, &rec));
  // Output column 1 comes from the pair of source columns 2 and 3, of which the second is kept.
  EXPECT_EQ(src.row(2)[3], columns.row(2)[1]);
  rec.dwOperation = 3;
  ASSERT_EQ(0, ResolutionConvertH(nullptr, nullptr, &rec));

  // Vertical decimation over two bands.
  TestImage lines(6, 2, 8, 1);
  rec.dwOperation = 0;
  ASSERT_EQ(0, ResolutionConvertV(nullptr, nullptr, &rec));
  tagZELIMAGEINFO top = src.info, bottom = src.info;
  top.lHeight = bottom.lHeight = 2;
  top.tImageSize = bottom.tImageSize = 12;
  bottom.lpImage = src.row(2);
  tagZELIMAGEINFO out = lines.info;
  rec.dwOperation = 1;
  ASSERT_EQ(0, ResolutionConvertV(&out, &top, &rec));
  EXPECT_EQ(1, out.lHeight);
  EXPECT_EQ(0, std::memcmp(lines.row(0), src.row(1), 6));
  // The previous call changed lHeight in this copy, so it is reset from the full descriptor and
  // then moved to the second output line.
  out = lines.info;
  out.lpImage = lines.row(1);
  out.tImageSize = 6;
  out.lHeight = 1;
  rec.dwOperation = 3;
  ASSERT_EQ(0, ResolutionConvertV(&out, &bottom, &rec));
  EXPECT_EQ(0, std::memcmp(lines.row(1), src.row(3), 6));
  EXPECT_EQ(nullptr, rec.hResolutionConvertV);

  // Vertical filter in bands equals one band.
  TestImage vertical(6, 4, 8, 1), vertical_bands(6, 4, 8, 1);
  rec.dwOperation = 0;
  ASSERT_EQ(0, MaskFilterV(nullptr, nullptr, &rec));
  rec.dwOperation = 3;
  // A page that arrives in one piece is also its own last band, hence operation 3 with no 1 before
  // it.
  ASSERT_EQ(0, MaskFilterV(&vertical.info, &src.info, &rec));
  EXPECT_EQ(4, vertical.info.lHeight);
  EXPECT_EQ(nullptr, rec.hReduceMoire);
  rec.dwOperation = 0;
  ASSERT_EQ(0, MaskFilterV(nullptr, nullptr, &rec));
  tagZELIMAGEINFO first = vertical_bands.info;
  rec.dwOperation = 1;
  ASSERT_EQ(0, MaskFilterV(&first, &top, &rec));
  tagZELIMAGEINFO rest = vertical_bands.info;
  // Lines near the end of a band wait for the lines below them, so the first call may deliver
  // fewer than it was given. The second output starts where the first really stopped: after 1
  // line, 3 lines or 18 bytes remain.
  rest.lpImage = vertical_bands.row(first.lHeight);
  rest.lHeight = 4 - first.lHeight;
  rest.tImageSize = static_cast<uint64_t>(rest.lHeight * 6);
  rec.dwOperation = 3;
  ASSERT_EQ(0, MaskFilterV(&rest, &bottom, &rec));
  EXPECT_EQ(vertical.pixels, vertical_bands.pixels);
}
