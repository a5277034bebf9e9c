// Tone tables and binarisation thresholds: the curves' defaults and
// normalisations, the apply forms, the threshold lookup, and the installed
// product ini's curves (neutral at the default, monotone in brightness and
// contrast).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>

#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_gamma.h"
#include "src_ip/zelsdk_tone_pass.h"
#include "tests/ip/ip_fixture.h"
#include "tests/ip/zelip_recorder.h"

namespace {

using ip_test::make_page;
using ip_test::Page;
using Table = std::vector<unsigned char>;

// A failing builder is reported without stopping the test, since a fatal assertion cannot be used
// in a function that returns a value. Entries the builder did not write stay 7.
Table built(ZelsdkGammaBuilder builder, long brightness, long level) {
  Table table(256, 7);
  EXPECT_EQ(0, builder(table.data(), 256, brightness, level));
  return table;
}

Table identity() {
  Table table(256);
  std::iota(table.begin(), table.end(), 0);
  return table;
}

class ToneTables : public ip_test::LibraryFixture {};

TEST_F(ToneTables, chip_curve_with_no_keys_starts_0_36_49_59_67_74_and_saturates_early) {
  for (ZelsdkGammaBuilder builder : {zelsdk_get_gamma_table_color, zelsdk_get_gamma_table_gray}) {
    const Table table = built(builder, 128, 4);
    EXPECT_EQ((Table{0, 36, 49, 59, 67, 74}), Table(table.begin(), table.begin() + 6));
    EXPECT_EQ(255, table[200]);
  }
}

TEST_F(ToneTables, brightness_and_level_are_normalised) {
  // Pairs of input and expected value: zero and negative brightness mean the default 128, and
  // anything above 255 is capped.
  const long brightness[][2] = {{0, 128}, {-3, 128}, {1, 1}, {255, 255}, {500, 255}};
  for (const auto& c : brightness) EXPECT_EQ(c[1], zelsdk_normalize_gamma_brightness(c[0])) << c[0];
  // 1 to 7 are taken as levels and zero or less as the default 4. From 8 on the value is read as a
  // contrast on the 0 to 255 scale, so 8 falls back to level 1 and 100 gives 3.
  const long level[][2] = {{0, 4}, {-1, 4}, {1, 1}, {7, 7}, {8, 1}, {100, 3}, {255, 7}, {1000, 7}};
  for (const auto& c : level) EXPECT_EQ(c[1], zelsdk_normalize_gamma_level(c[0])) << c[0];
  // The builders normalise by themselves: a caller may pass 0 for both and gets the table of 128
  // and 4.
  EXPECT_EQ(built(zelsdk_get_gamma_table_gray, 0, 0), built(zelsdk_get_gamma_table_gray, 128, 4));
}

TEST_F(ToneTables, photo_curve_entry_zero_is_the_curve_at_input_three) {
  const Table table = built(zelsdk_get_gamma_table_color_with_photo_mode, 128, 4);
  // The power term at input 3 is about 40.03 and cancels the offset, so about 0.5 is left and the
  // entry truncates to 0.
  const double at_three = std::pow(3 / 255.0, 1 / 2.2) * 1.182604243210404 * 255 - 40.02865620820852 + 0.5;
  EXPECT_EQ(static_cast<int>(at_three), table[0]);
}

TEST_F(ToneTables, without_the_product_ini_builders_fail_and_pages_keep_their_levels) {
  use_library(fake_zelip::bare_dir());
  Table table(256, 7);
  EXPECT_EQ(-1, zelsdk_get_gamma_table_color(table.data(), 256, 128, 4));
  EXPECT_EQ(-1, zelsdk_get_gamma_table_bw(table.data(), 256, 128, 4));
  // A builder that fails must not have touched the caller's table.
  EXPECT_EQ(Table(256, 7), table);
  Page page = make_page(5, 3, 1, 8, 300, 300, 90);
  // Through the builder form the failure is not an error: the call returns 0 and the 15 bytes keep
  // their level.
  EXPECT_EQ(0, zelsdk_gamma(page.get(), zelsdk_get_gamma_table_gray, 128, 4));
  EXPECT_EQ(Table(15, 90), ip_test::bytes_of(page.get()));
}

TEST_F(ToneTables, apply_maps_every_byte_padding_included_and_refuses_binary_and_compressed_pages) {
  Table halve(256);
  for (int i = 0; i < 256; ++i) halve[i] = static_cast<unsigned char>(i / 2);
  // Lines of 3 pixels are stored in 4 bytes, so the 8 bytes compared below include one padding
  // byte per line.
  Page gray = make_page(3, 2, 1, 8, 300, 300, 200, 4);
  EXPECT_EQ(0, zelsdk_gamma(gray.get(), halve.data(), 256));
  EXPECT_EQ(Table(8, 100), ip_test::bytes_of(gray.get()));
  // A table that differs from the identity only in its last entry still applies.
  Table last_differs(256);
  for (int i = 0; i < 256; ++i) last_differs[i] = static_cast<unsigned char>(i);
  last_differs[255] = 7;
  // Every byte is 255 and so reads the one changed entry; a test for the identity that stopped
  // before entry 255 would skip the page.
  Page white = make_page(3, 2, 1, 8, 300, 300, 255, 4);
  EXPECT_EQ(0, zelsdk_gamma(white.get(), last_differs.data(), 256));
  EXPECT_EQ(Table(8, 7), ip_test::bytes_of(white.get()));

  Page binary = make_page(16, 2, 1, 1, 300, 300, 200);
  EXPECT_EQ(-1, zelsdk_gamma(binary.get(), halve.data(), 256));
  EXPECT_EQ(Table(4, 200), ip_test::bytes_of(binary.get()));
  Page jpeg = make_page(4, 2, 1, 8, 300, 300, 200);
  // The depth alone would be accepted, 8 bits per sample; the compression type is what makes the
  // call fail.
  jpeg->comptype(1);
  EXPECT_EQ(-1, zelsdk_gamma(jpeg.get(), halve.data(), 256));
  EXPECT_EQ(Table(8, 200), ip_test::bytes_of(jpeg.get()));

  // Each sample goes through its own table: the first pixel 10, 20, 30 becomes 11, 22, 33, and the
  // second, all 0, becomes 1, 2, 3.
  Page color = make_page(2, 1, 3, 8, 300, 300, 0);
  color->img()[0] = 10, color->img()[1] = 20, color->img()[2] = 30;
  Table plus1(256), plus2(256), plus3(256);
  for (int i = 0; i < 256; ++i) plus1[i] = i + 1, plus2[i] = i + 2, plus3[i] = i + 3;
  EXPECT_EQ(0, zelsdk_gamma(color.get(), plus1.data(), plus2.data(), plus3.data(), 256));
  EXPECT_EQ((Table{11, 22, 33, 1, 2, 3}), ip_test::bytes_of(color.get()));
  // A table length other than 256 is refused, here one entry short.
  EXPECT_EQ(-1, zelsdk_gamma(color.get(), plus1.data(), plus2.data(), plus3.data(), 255));
}

// A table far from the identity in every slice of 16 entries.
Table scrambled_table() {
  Table table(256);
  std::mt19937 random(22);
  // The exclusive or changes only the low four bits, which breaks the even steps of 167; the fixed
  // seed gives the same table on each run.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>((i * 167 + 91) ^ (random() & 0x0F));
  return table;
}

TEST_F(ToneTables, fast_passes_give_the_plain_loops_bytes_at_every_length_and_offset) {
  const Table table = scrambled_table();
  Table input(300);
  std::mt19937 random(7);
  // The first 256 bytes run through every value, so a long enough pass from offset 0 looks up each
  // table entry once before the random tail.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>(i < 256 ? i : random());
  for (std::size_t offset : {0u, 1u, 3u}) {
    // Lengths lie on and beside multiples of 8 and 32, where a block loop hands over to its tail;
    // offset 3 with length 297 ends exactly at the buffer's last byte.
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 65u, 256u, 297u}) {
      // Whole buffers are compared, not just the mapped range, so a pass that writes before the
      // offset or past the length also fails.
      Table plain = input, words = input, vector = input, chosen = input;
      zelsdk_tone_pass_plain(plain.data() + offset, length, table.data());
      zelsdk_tone_pass_words(words.data() + offset, length, table.data());
      zelsdk_tone_pass(chosen.data() + offset, length, table.data());
      EXPECT_EQ(plain, words) << "offset " << offset << " length " << length;
      EXPECT_EQ(plain, chosen) << "offset " << offset << " length " << length;
      // The vector pass returns false when it did not do the work, and then there is nothing to
      // compare.
      if (zelsdk_tone_pass_vector(vector.data() + offset, length, table.data())) {
        EXPECT_EQ(plain, vector) << "offset " << offset << " length " << length;
      }
    }
  }
}

TEST_F(ToneTables, one_table_for_all_colour_samples_maps_each_pixel_and_keeps_line_padding) {
  const Table table = scrambled_table();
  struct Case {
    long width, height, sync;
  };
  // 5 pixels use 15 of 17 bytes and 13 use 39 of 40, while widths 11 and 1 fill their lines
  // exactly, so both padded and packed layouts are covered.
  for (const Case c : {Case{5, 3, 17}, Case{11, 4, 33}, Case{13, 2, 40}, Case{1, 1, 3}}) {
    Page page = make_page(c.width, c.height, 3, 8, 300, 300, 0, c.sync);
    const long size = c.sync * c.height;
    for (long i = 0; i < size; ++i) page->img()[i] = static_cast<unsigned char>(i * 37 + 11);
    // Only the 3 x width sample bytes of a line are mapped in the expected page; unlike the
    // single-table form above, this form must leave the padding alone.
    Table expected = ip_test::bytes_of(page.get());
    for (long y = 0; y < c.height; ++y)
      for (long x = 0; x < 3 * c.width; ++x) expected[y * c.sync + x] = table[expected[y * c.sync + x]];
    const Table copy = table;  // equal tables at different addresses count as one
    EXPECT_EQ(0, zelsdk_gamma(page.get(), table.data(), copy.data(), table.data(), 256));
    EXPECT_EQ(expected, ip_test::bytes_of(page.get())) << "width " << c.width << " sync " << c.sync;
  }
}

TEST_F(ToneTables, a_monotone_table_inverts) {
  Table doubled(256);
  for (int i = 0; i < 256; ++i) doubled[i] = static_cast<unsigned char>(std::min(2 * i, 255));
  Table inverse(256);
  // The inverse gives the smallest input whose output reaches the value: 3 lies between the
  // outputs 2 and 4 and gives input 2, and 255, shared by inputs 128 to 255, gives 128.
  zelsdk_invert_gamma_table(doubled.data(), inverse.data());
  EXPECT_EQ(0, inverse[0]);
  EXPECT_EQ(1, inverse[2]);
  EXPECT_EQ(2, inverse[3]);
  EXPECT_EQ(127, inverse[254]);
  EXPECT_EQ(128, inverse[255]);
  zelsdk_invert_gamma_table(identity().data(), inverse.data());
  EXPECT_EQ(identity(), inverse);
}

class ProductIni : public ip_test::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    // The installed product's curves replace the fixture's library, so the tests of this class
    // check shipped settings rather than sample keys.
    use_library(fake_zelip::product_dir());
  }
};

TEST_F(ProductIni, the_default_tone_leaves_the_page_and_the_options_move_it_monotonically) {
  for (ZelsdkGammaBuilder builder :
       {zelsdk_get_gamma_table_color, zelsdk_get_gamma_table_gray, zelsdk_get_gamma_table_bw}) {
    EXPECT_EQ(identity(), built(builder, 128, 4));
  }
  for (ZelsdkGammaBuilder builder :
       {zelsdk_get_gamma_table_color, zelsdk_get_gamma_table_gray, zelsdk_get_gamma_table_dither}) {
    long previous_mean = -1;
    for (long brightness : {1L, 40L, 90L, 128L, 170L, 220L, 255L}) {
      const Table table = built(builder, brightness, 4);
      // The mean is a whole number, so a brightness step that moves the curve by less than one
      // level on average may fail the strict comparison.
      const long mean = std::accumulate(table.begin(), table.end(), 0L) / 256;
      EXPECT_GT(mean, previous_mean) << "brightness " << brightness;
      previous_mean = mean;
      for (int i = 1; i < 256; ++i) ASSERT_LE(table[i - 1], table[i]) << "brightness " << brightness;
    }
    // Each level is compared with the next, so the loop stops at 6 to keep the steeper one within
    // 7.
    for (long level = 1; level < 7; ++level) {
      const Table flatter = built(builder, 128, level);
      const Table steeper = built(builder, 128, level + 1);
      // 40 and 215 lie equally far from the two ends. Either may stay put from one level to the
      // next, but the distance between their outputs must grow.
      EXPECT_GE(flatter[40], steeper[40]) << "level " << level;
      EXPECT_LE(flatter[215], steeper[215]) << "level " << level;
      EXPECT_GT(steeper[215] - steeper[40], flatter[215] - flatter[40]) << "level " << level;
    }
  }
}

TEST_F(ProductIni, thresholds_fall_as_the_brightness_rises) {
  // Starting above the largest byte value lets the first threshold, at brightness 0, pass the
  // strict comparison.
  long previous = 256;
  for (long brightness = 0; brightness < 256; brightness += 5) {
    const long threshold = get_threshold_binary_simple(brightness);
    EXPECT_LT(threshold, previous) << brightness;
    EXPECT_EQ(255 - threshold, get_threshold_binary_osrim(brightness)) << brightness;
    previous = threshold;
  }
  EXPECT_EQ(128, get_threshold_binary_simple(128));
}

class Thresholds : public ip_test::LibraryFixture {};

TEST_F(Thresholds, brightness_selects_key_and_entry_and_missing_ones_give_zero) {
  // A key covers 32 brightness values: the quotient by 32 picks the key and the remainder the
  // entry. 34 is entry 2 of key 1, giving 142; 35 is past that key's entries and 64 has no key, so
  // both give 0.
  const long cases[][2] = {{0, 100}, {31, 131}, {32, 140}, {34, 142}, {35, 0}, {64, 0}, {224, 200}, {255, 231}};
  for (const auto& c : cases) EXPECT_EQ(c[1], get_threshold_binary_simple(c[0])) << "brightness " << c[0];
}

TEST_F(Thresholds, osrim_slice_is_255_minus_the_entry_but_at_least_one) {
  // An entry of 100 gives 155 and a missing or zero entry gives 255; 1 is the lower bound, reached
  // from entry 254 upwards.
  const long cases[][2] = {{0, 255}, {32, 1}, {64, 1}, {96, 155}};
  for (const auto& c : cases) {
    // The recorder keeps calls until it is reset, and the first call read below must belong to
    // this case.
    fake_zelip::reset();
    IZelImage* page = make_page(16, 2, 1, 8, 300, 300, 0x80).release();
    ASSERT_EQ(0, zelsdk_gray2binary_osrim(&page, c[0], 99));
    Page result(static_cast<CVSKVDSDKImage*>(page));
    const fake_zelip::Call call = fake_zelip::calls_of("BinalizeRectEx").at(0);
    EXPECT_EQ(32u, call.field<uint32_t>(0));
    EXPECT_EQ(8u, call.field<uint32_t>(4));
    EXPECT_EQ(static_cast<uint32_t>(c[1]), call.field<uint32_t>(8)) << "brightness " << c[0];
    EXPECT_EQ(99u, call.field<uint32_t>(12));
    EXPECT_EQ(0u, call.field<uint64_t>(16));
    EXPECT_EQ(0u, call.field<uint64_t>(24));
  }
}

TEST_F(Thresholds, double_size_doubles_the_page_and_its_resolution) {
  IZelImage* page = make_page(30, 20, 1, 8, 300, 300, 0x10).release();
  ASSERT_EQ(0, zelsdk_gray2binary_two_times(&page, 0, 0));
  // The conversion may have replaced the image, so ownership is taken only now; page stays usable
  // as a plain pointer while result lives.
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(13u, fake_zelip::calls_of("BinalizeRectEx").at(0).field<uint32_t>(4));
  EXPECT_EQ(60, page->width());
  EXPECT_EQ(40, page->height());
  EXPECT_EQ(600, page->xdpi());
  EXPECT_EQ(600, page->ydpi());
  // 60 pixels at 1 bit need 7.5 bytes, hence 8 per line.
  EXPECT_EQ(8, page->sync());
  EXPECT_EQ(1, page->bps());
}

TEST_F(Thresholds, active_threshold_mirrors_brightness_and_contrast_and_covers_the_page) {
  IZelImage* page = make_page(30, 20, 1, 8, 300, 300, 0x10).release();
  ASSERT_EQ(0, zelsdk_gray2binary_active_threshold(&page, 100, 50));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  const fake_zelip::Call call = fake_zelip::calls_of("Binalize_iThreshold").at(0);
  EXPECT_EQ(120u, call.field<uint32_t>(0));
  // Brightness and contrast are passed as 256 minus their value: 100 becomes 156 and 50 becomes
  // 206.
  EXPECT_EQ(156, call.field<int32_t>(8));
  EXPECT_EQ(206, call.field<int32_t>(12));
  EXPECT_EQ(255, call.field<int32_t>(16));
  // Four x, y pairs of 64-bit values: top left, top right, bottom left and bottom right of the 30
  // x 20 page.
  const int64_t corners[8] = {0, 0, 30, 0, 0, 20, 30, 20};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(corners[i], call.field<int64_t>(48 + 8 * i)) << i;
  EXPECT_EQ(1, page->bps());
}

TEST_F(Thresholds, library_free_binarisation_makes_a_pixel_above_the_threshold_white) {
  IZelImage* page = make_page(2, 1, 1, 8, 300, 300).release();
  page->img()[0] = 128;
  page->img()[1] = 129;
  ASSERT_EQ(0, gray2binary_internal(&page, 128));
  Page result(static_cast<CVSKVDSDKImage*>(page));
  EXPECT_EQ(1, page->bps());
  // The mask keeps the two pixels and drops the padding bits. 128 is not above the threshold and
  // gives a set bit, black; 129 gives a clear bit, white.
  EXPECT_EQ(0x80, page->img()[0] & 0xC0);
}

}  // namespace
