// Edge-function handles: the class chosen per image type and record, the
// band protocol (Start, Cont, Finish) against whole-image calls, and the 3x3
// cross engine's answers at borders, corners and on tiny images.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_func.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A full record asking for the parameterised class of an image type.
tagEDGEINFO ParamRecord(uint64_t type, int64_t t1, int64_t n1, int64_t d1, int64_t t2, int64_t n2, int64_t d2) {
  // The zeroed record leaves dwLevel at 0; callers that want another level set it afterwards.
  tagEDGEINFO info{};
  info.dwSize = ZELIP_EDGEINFO_SIZE;
  // hEdge has two meanings in turn: it carries the image type in, and CreateEdgeFuncHandle
  // replaces it with the handle, or with 0 when no class fits.
  info.hEdge = type;
  // With bUseParam set the level plays no part in the choice of class: type 1 with level 77 still
  // gets a handle below.
  info.bUseParam = 1;
  info.lThreshold1 = t1;
  info.lLevel1n = n1;
  info.lLevel1d = d1;
  info.lThreshold2 = t2;
  info.lLevel2n = n2;
  info.lLevel2d = d2;
  return info;
}

// Gain 1 on every response: output = clamp(c + clamp(L, -255, 255)).
tagEDGEINFO UnitGain(uint64_t type) { return ParamRecord(type, -1, 1, 1, 0, 0, 1); }

// The cross response with neighbours outside the image left out, through
// the same curve as the parameterised classes.
std::vector<uint8_t> CrossReference(const TestImage& image, const EdgeLevelCurve& curve) {
  // Lines are addressed by lSync and samples by x * ch + c, so this reference holds for gray and
  // pixel-order colour, not for line-order planes.
  const int64_t w = image.info.lWidth, h = image.info.lHeight, ch = image.info.lSpp;
  std::vector<uint8_t> out(image.pixels.size());
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      for (int64_t c = 0; c < ch; ++c) {
        const auto at = [&](int64_t yy, int64_t xx) { return image.row(yy)[xx * ch + c]; };
        const int centre = at(y, x);
        // k counts the neighbours that exist, so k * centre - sum is 0 on a flat area at borders
        // and corners too. With a fixed factor of 4, edges of a flat image would brighten.
        int k = 0, sum = 0;
        if (y > 0) sum += at(y - 1, x), ++k;
        if (y + 1 < h) sum += at(y + 1, x), ++k;
        if (x > 0) sum += at(y, x - 1), ++k;
        if (x + 1 < w) sum += at(y, x + 1), ++k;
        out[y * image.info.lSync + x * ch + c] =
            static_cast<uint8_t>(std::clamp(centre + curve.Level(k * centre - sum), 0, 255));
      }
    }
  }
  return out;
}

// With parameters each of these types gets a class at any level tried; without them the level must
// name one, and the three levels used here name none.
TEST(EdgeFuncHandle, the_class_follows_image_type_parameters_and_level) {
  struct Row {
    uint64_t type;
    bool params;
    uint32_t level;
    bool made;
  };
  for (const Row& row : {Row{0, true, 0, true}, Row{1, true, 77, true}, Row{5, true, 0, true},
                         Row{1, false, 11, false}, Row{0, false, 0x999, false}, Row{5, false, 0x300, false}}) {
    tagEDGEINFO info = ParamRecord(row.type, 0, 1, 1, 0, 0, 1);
    info.bUseParam = row.params ? 1 : 0;
    info.dwLevel = row.level;
    void* handle = CreateEdgeFuncHandle(&info);
    EXPECT_EQ(row.made, handle != nullptr) << row.type << " " << row.level;
    // The record must agree with the return value on failure as well: a null handle leaves 0 in
    // hEdge, not the type that was passed in.
    EXPECT_EQ(reinterpret_cast<uint64_t>(handle), info.hEdge);
    ReleaseEdgeFuncHandle(&info);
    // Release is called on the failed rows too, so it has to cope with an hEdge of 0.
    EXPECT_EQ(0u, info.hEdge);
  }
}

TEST(EdgeFuncHandle, a_gray_level_no_class_fits_gives_no_handle_and_start_refuses) {
  TestImage src(4, 3, 8, 1), dst(4, 3, 8, 1);
  tagEDGEINFO info{};
  info.dwSize = 24;
  info.dwLevel = 11;
  info.hEdge = 1;
  EXPECT_EQ(nullptr, CreateEdgeFuncHandle(&info));
  // The failed create has already set hEdge to 0, so Start meets a record without a handle and
  // must refuse because level 11 fits no class for this image.
  EXPECT_EQ(-1, EdgeFuncStartEx(&dst.info, &src.info, &info));
  // Two samples per pixel is no image type: no object either.
  src.info.lSpp = 2;
  info.hEdge = 0;
  EXPECT_EQ(-1, EdgeFuncStartEx(&dst.info, &src.info, &info));
  EXPECT_EQ(-1, EdgeFuncContEx(&dst.info, &src.info, &info)) << "no handle";
}

// After the first create hEdge no longer holds type 5 but the handle, so the second call has to
// recognise it instead of reading it as an image type.
TEST(EdgeFuncHandle, a_second_create_returns_the_first_handle) {
  tagEDGEINFO info = UnitGain(5);
  void* first = CreateEdgeFuncHandle(&info);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, CreateEdgeFuncHandle(&info));
  ReleaseEdgeFuncHandle(&info);
}

TEST(EdgeFuncHandle, records_of_other_sizes_are_refused_by_every_band_export) {
  TestImage src(4, 3, 8, 1), dst(4, 3, 8, 1);
  // Size 12 is left out on purpose: that size marks the record of the oldest engine, which the
  // same exports accept.
  for (uint32_t size : {0u, 4u, 16u, 23u}) {
    tagEDGEINFO info = UnitGain(1);
    info.dwSize = size;
    EXPECT_EQ(-1, EdgeFuncStartEx(&dst.info, &src.info, &info)) << size;
    EXPECT_EQ(-1, EdgeFuncContEx(&dst.info, &src.info, &info)) << size;
    EXPECT_EQ(-1, EdgeFuncFinishEx(&dst.info, &src.info, &info)) << size;
    EXPECT_EQ(-1, EdgeFuncEx(&dst.info, &src.info, &info)) << size;
  }
  EXPECT_EQ(-1, EdgeFuncEx(&dst.info, &src.info, nullptr));
  EXPECT_EQ(-1, ReleaseEdgeFuncHandle(nullptr));
}

TEST(CrossEngine, known_answer_on_a_bright_centre_pixel) {
  TestImage src(3, 3, 8, 1), dst(3, 3, 8, 1);
  src.set_row(0, {10, 10, 10});
  src.set_row(1, {10, 50, 10});
  src.set_row(2, {10, 10, 10});
  tagEDGEINFO info = UnitGain(0);
  ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
  ASSERT_EQ(0, EdgeFuncEx(&dst.info, &src.info, &info));
  ReleaseEdgeFuncHandle(&info);
  // Corners: 2c - right - below = 0; border centres: 3 x 10 - 70 = -40;
  // the centre: 4 x 50 - 40 = 160.
  EXPECT_EQ((std::vector<uint8_t>{10, 0, 10, 0, 210, 0, 10, 0, 10}), dst.pixels);
  // lHeight comes back as the number of lines written. The whole-image call reports all 3, where
  // Start alone would report 2.
  EXPECT_EQ(3, dst.info.lHeight);
}

TEST(CrossEngine, whole_colour_image_start_writes_all_but_the_last_line_which_finish_writes) {
  TestImage src(5, 3, 8, 3), dst(5, 3, 8, 3);
  FillPattern(src.pixels, 3);
  tagEDGEINFO info = UnitGain(5);
  ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
  // Start overwrites lHeight with its line count, so it gets a copy; dst.info keeps the full
  // height for the descriptor of the last line.
  tagZELIMAGEINFO started = dst.info;
  ASSERT_EQ(0, EdgeFuncStartEx(&started, &src.info, &info));
  EXPECT_EQ(2, started.lHeight);
  tagZELIMAGEINFO last = dst.info;
  last.lpImage = dst.row(2);
  last.lHeight = 1;
  // Finish needs no source: the last line has no line below, and what its filtering needs was kept
  // by the handle's object during Start.
  ASSERT_EQ(0, EdgeFuncFinishEx(&last, nullptr, &info));
  EXPECT_EQ(0u, info.hEdge) << "finish releases the handle";
  EXPECT_EQ(CrossReference(src, EdgeLevelCurve::FromRecord(UnitGain(5))), dst.pixels);

  TestImage whole(5, 3, 8, 3);
  // Finish has released the first handle and cleared hEdge, so the whole-image run starts from a
  // fresh record with the type in place.
  tagEDGEINFO again = UnitGain(5);
  ASSERT_NE(nullptr, CreateEdgeFuncHandle(&again));
  ASSERT_EQ(0, EdgeFuncEx(&whole.info, &src.info, &again));
  EXPECT_EQ(3, whole.info.lHeight);
  EXPECT_EQ(dst.pixels, whole.pixels);
  ReleaseEdgeFuncHandle(&again);
}

// The band sizes add up to the height, 2 + 1 + 3 + 2 = 8. A line can be filtered once the line
// below it has arrived, so the calls write 1, 1, 3 and 2 lines, 7 in all, and Finish adds the
// eighth.
TEST(CrossEngine, bands_give_the_whole_image_answer) {
  const int64_t width = 9, height = 8;
  TestImage src(width, height, 8, 1), whole(width, height, 8, 1), banded(width, height, 8, 1);
  FillPattern(src.pixels, 11);
  // Two gains with a dead zone: |L| up to 10 gives 0, 11 to 40 gives L / 2, and above 40 gives L *
  // 3 / 4. So 40 becomes 20 and 41 becomes 30.
  const tagEDGEINFO base = ParamRecord(1, 40, 3, 4, 10, 1, 2);
  tagEDGEINFO info = base;
  ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
  ASSERT_EQ(0, EdgeFuncEx(&whole.info, &src.info, &info));
  ReleaseEdgeFuncHandle(&info);
  EXPECT_EQ(CrossReference(src, EdgeLevelCurve::FromRecord(base)), whole.pixels);

  // The record is restored to hold the type again, and no create call follows: Start makes the
  // object itself, and the Cont calls find it through hEdge.
  info = base;
  int64_t taken = 0, written = 0;
  for (int64_t band : {2, 1, 3, 2}) {
    tagZELIMAGEINFO in = src.info, out = banded.info;
    in.lpImage = src.row(taken);
    in.lHeight = band;
    out.lpImage = banded.row(written);
    // Going in, lHeight is the room left in the destination; coming back, it is the number of
    // lines written, which moves the next output position.
    out.lHeight = height - written;
    ASSERT_EQ(0, taken == 0 ? EdgeFuncStartEx(&out, &in, &info) : EdgeFuncContEx(&out, &in, &info));
    taken += band;
    written += out.lHeight;
  }
  EXPECT_EQ(height - 1, written) << "one line of delay";
  tagZELIMAGEINFO out = banded.info;
  out.lpImage = banded.row(written);
  out.lHeight = 1;
  ASSERT_EQ(0, EdgeFuncFinishEx(&out, nullptr, &info));
  EXPECT_EQ(whole.pixels, banded.pixels);
}

// In the 4x1 row the second pixel has two neighbours: L = 2 x 50 - 20 = 80, giving 130. The first
// has one: L = 10 - 50 = -40, clamped to 0. The 1x1 image has none, so L = 0 and 77 stays.
TEST(CrossEngine, tiny_images_use_only_the_neighbours_they_have) {
  struct Row {
    int64_t width, height;
    std::vector<uint8_t> in, out;
  };
  for (const Row& row : {Row{4, 1, {10, 50, 10, 10}, {0, 130, 0, 10}}, Row{1, 1, {77}, {77}},
                         Row{1, 3, {10, 50, 10}, {0, 130, 0}}, Row{2, 2, {10, 20, 30, 40}, {0, 10, 40, 70}}}) {
    TestImage src(row.width, row.height, 8, 1), dst(row.width, row.height, 8, 1);
    src.pixels = row.in;
    // Assigning the vector may move its storage, so the descriptor is pointed at the data again; a
    // stale lpImage could refer to freed memory.
    src.info.lpImage = src.pixels.data();
    tagEDGEINFO info = UnitGain(0);
    ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
    ASSERT_EQ(0, EdgeFuncEx(&dst.info, &src.info, &info));
    ReleaseEdgeFuncHandle(&info);
    EXPECT_EQ(row.out, dst.pixels) << row.width << "x" << row.height;
  }
}

TEST(LevelCurve, parameters_or_the_built_in_curve) {
  // Both divisors are 0, which selects the built-in curve, and the 9s have no effect. Its rows
  // below fit 0 up to 192, then L / 32 (193 gives 6), then L / 16 from 256 (256 gives 16).
  const EdgeLevelCurve built_in = EdgeLevelCurve::FromRecord(ParamRecord(0, 9, 9, 0, 9, 9, 0));
  // The thresholds are exclusive and quotients drop their fraction toward zero: 100 is not above
  // 100, so it takes the second gain, -100 / 4 = -25, while 101 takes the first, 303 / 2 = 151.
  const EdgeLevelCurve given = EdgeLevelCurve::FromRecord(ParamRecord(0, 100, 3, 2, 20, -1, 4));
  struct Row {
    const EdgeLevelCurve* curve;
    int64_t i;
    int level;
  };
  for (const Row& row : {Row{&built_in, 192, 0}, Row{&built_in, -192, 0}, Row{&built_in, 193, 6},
                         Row{&built_in, 255, 7}, Row{&built_in, 256, 16}, Row{&built_in, -300, -18},
                         Row{&built_in, 1023, 63}, Row{&given, 20, 0}, Row{&given, 21, -5},
                         Row{&given, -99, 24}, Row{&given, 100, -25}, Row{&given, 101, 151},
                         Row{&given, 400, 255}, Row{&given, -1024, -255}}) {
    EXPECT_EQ(row.level, row.curve->Level(row.i)) << row.i;
  }
}

}  // namespace
