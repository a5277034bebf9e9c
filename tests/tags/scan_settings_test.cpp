// The basic scan-setting tags: ids, keys, choices and defaults, the
// resolution alias 7 and the gamma tables with their text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "support/log_capture.h"
#include "tests/tags/tag_table_check.h"
#include "tests/tags/tag_test_support.h"

using tag_test::KvdFile;
using tag_test::text_arg;
using tag_test::value_of;

namespace {
namespace ss = kvdsdk::single_stream;
}  // namespace

// Flag 1 goes with a {min, step, max} triple, flag 2 with a list of allowed values and flag 0 with
// neither. Some ids occur twice, such as 316 for CColorSaturationLevel and its Front form, which
// differ in their key. That works because check_tag_row builds a new collection for every row. The
// last column marks the tags that hold a value per window; the single_stream forms share ids and
// keys with those but hold one value.
TEST(ScanSettingTags, each_class_has_its_id_key_choices_and_default) {
  const TagRow rows[] = {
      {"CTagWindowCountFront", maker<CTagWindowCountFront>(), 184, "KVDP_WINDOWCOUNT_FRONT", 1, {-4, 1, 4}, 1, 1, false},
      {"CTagWindowCountBack", maker<CTagWindowCountBack>(), 185, "KVDP_WINDOWCOUNT_BACK", 1, {-4, 1, 4}, 1, 1, false},
      {"CXDpi", maker<CXDpi>(), 6, "KVDP_XRESOLUTION", 0, {}, 300, 300, true},
      {"CSpp", maker<CSpp>(), 169, "KVDP_SAMPLESPERPIXEL", 2, {1, 3}, 1, 1, true},
      {"CBps", maker<CBps>(), 20, "KVDP_BITSPERSAMPLE", 2, {1, 8}, 1, 1, true},
      {"CBrightness", maker<CBrightness>(), 5, "KVDP_BRIGHTNESS", 1, {1, 1, 255}, 128, 128, true},
      {"CContrast", maker<CContrast>(), 21, "KVDP_CONTRAST", 1, {1, 1, 255}, 128, 128, true},
      {"CCompression", maker<CCompression>(), 8, "KVDP_COMPRESSION", 2, {0, 4}, 0, 0, true},
      {"CJpegQuality", maker<CJpegQuality>(), 109, "KVDP_JPEGQUALITY", 0, {}, 90, 90, true},
      {"CDetectPageType", maker<CDetectPageType>(), 574, "KVDP_DETECT_PAGETYPE", 2, {0, 1}, 0, 0, true},
      {"CScanSide", maker<CScanSide>(), 3, "KVDP_FEEDER", 0, {}, 0, 0, false},
      {"CScanSideOption", maker<CScanSideOption>(), 575, "KVDP_FEEDER_OPTION", 0, {}, 0, 0, false},
      {"CColorSaturationLevel", maker<CColorSaturationLevel>(), 316, "KVDP_COLOR_SATURATION_LEVEL", 1, {1, 1, 7}, 2, 2, false},
      {"CGraySaturationLevel", maker<CGraySaturationLevel>(), 382, "KVDP_GRAY_SATURATION_LEVEL", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfColor", maker<CProportionOfColor>(), 317, "KVDP_PROPORTION_OF_COLOR", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfGray", maker<CProportionOfGray>(), 383, "KVDP_PROPORTION_OF_GRAY", 1, {1, 1, 7}, 2, 2, false},
      {"CGamma", maker<CGamma>(), 59, "KVDP_GRC", 0, {}, 0, 0, false},
      {"CGammaOption", maker<CGammaOption>(), 647, "KVDP_INTERNAL_GRC_OPTION", 0, {}, 0, 0, false},
      {"CMarginLength1200dpi", maker<CMarginLength1200dpi>(), 644, "KVDP_MARGIN_LENGTH1200DPI", 0, {}, 0, 0, false},
      {"CColorSaturationLevelFront", maker<CColorSaturationLevelFront>(), 316, "KVDP_COLOR_SATURATION_LEVEL_FRONT", 1, {1, 1, 7}, 2, 2, false},
      {"CColorSaturationLevelBack", maker<CColorSaturationLevelBack>(), 608, "KVDP_COLOR_SATURATION_LEVEL_BACK", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfColorFront", maker<CProportionOfColorFront>(), 317, "KVDP_PROPORTION_OF_COLOR_FRONT", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfColorBack", maker<CProportionOfColorBack>(), 629, "KVDP_PROPORTION_OF_COLOR_BACK", 1, {1, 1, 7}, 2, 2, false},
      {"CGraySaturationLevelFront", maker<CGraySaturationLevelFront>(), 382, "KVDP_GRAY_SATURATION_LEVEL_FRONT", 1, {1, 1, 7}, 2, 2, false},
      {"CGraySaturationLevelBack", maker<CGraySaturationLevelBack>(), 630, "KVDP_GRAY_SATURATION_LEVEL_BACK", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfGrayFront", maker<CProportionOfGrayFront>(), 383, "KVDP_PROPORTION_OF_GRAY_FRONT", 1, {1, 1, 7}, 2, 2, false},
      {"CProportionOfGrayBack", maker<CProportionOfGrayBack>(), 631, "KVDP_PROPORTION_OF_GRAY_BACK", 1, {1, 1, 7}, 2, 2, false},
      {"single_stream::CSpp", maker<ss::CSpp>(), 169, "KVDP_SAMPLESPERPIXEL", 2, {1, 3}, 1, 1, false},
      {"single_stream::CBps", maker<ss::CBps>(), 20, "KVDP_BITSPERSAMPLE", 2, {1, 8}, 1, 1, false},
      {"single_stream::CBrightness", maker<ss::CBrightness>(), 5, "KVDP_BRIGHTNESS", 1, {1, 1, 255}, 128, 128, false},
      {"single_stream::CContrast", maker<ss::CContrast>(), 21, "KVDP_CONTRAST", 1, {1, 1, 255}, 128, 128, false},
  };
  for (const TagRow& row : rows) check_tag_row(row);
}

// The values 5 and -5 lie just outside the range, so the selector must stay at its initial 0. The
// lower bound of -4 itself is accepted. The null key means the selected window is not persisted.
TEST(ScanSettingTags, window_selector_is_unkeyed_range_minus_4_to_4_and_ignores_values_outside) {
  CTagWindow selector(nullptr);
  EXPECT_EQ(selector.id(), 183);
  EXPECT_EQ(selector.id_name(), nullptr);
  for (long long v : {5LL, -5LL, 100LL}) {
    selector.set(v);
    EXPECT_EQ(value_of(&selector), 0);
  }
  selector.set(-4);
  EXPECT_EQ(value_of(&selector), -4);
}

// Covers what the row check can't: check_tag_row calls back() on the choices of a list row, which
// is undefined for an empty vector. With no entries there is nothing to check a value against, so
// even -17 is stored, and the indexes for minimum and maximum write nothing.
TEST(ScanSettingTags, single_stream_resolution_is_a_list_without_entries_taking_any_value) {
  ss::CXDpi tag(nullptr);
  EXPECT_EQ(tag.id(), 6);
  EXPECT_EQ(tag.choice_flag(), KVDTAG_CHOICE_LIST);
  long count = -1;
  tag.choice_count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(value_of(&tag), 300);
  tag.set(-17);
  EXPECT_EQ(value_of(&tag), -17);
  long long v = -99;
  tag.choice(-1, &v);
  tag.choice(-3, &v);
  EXPECT_EQ(v, -99);
}

// The selector is left at its initial 0, which addresses all eight windows at once. The accepted
// -600 shows that such a write reaches every one of them. The refused values 2, 0 and 256 must
// therefore not reach any window: samples per pixel allows 1 and 3, and brightness runs from 1 to
// 255.
TEST(ScanSettingTags, with_all_windows_out_of_choice_values_leave_every_window_unchanged) {
  CKvdTags tags(nullptr, nullptr, nullptr);
  tags.add(new CTagWindow(&tags));
  tags.add(new CXDpi(&tags));
  tags.add(new CSpp(&tags));
  tags.add(new CBrightness(&tags));
  tags.set(169, 2);
  tags.set(5, 0);
  tags.set(5, 256);
  tags.set(6, -600);
  auto* spp = dynamic_cast<CKvdTagLongMulti*>(tags.get(169));
  auto* brightness = dynamic_cast<CKvdTagLongMulti*>(tags.get(5));
  auto* dpi = dynamic_cast<CKvdTagLongMulti*>(tags.get(6));
  for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) {
    EXPECT_EQ(spp->window_value(w), 1);
    EXPECT_EQ(brightness->window_value(w), 128);
    EXPECT_EQ(dpi->window_value(w), -600);
  }
  long long v = 0;
  // In a list the index counts from 0, so index 1 is the second entry.
  tags.choice(169, 1, &v);
  EXPECT_EQ(v, 3);
  tags.choice(5, KVDTAG_CHOICE_MAXIMUM, &v);
  EXPECT_EQ(v, 255);
}

// ---- 7 ------------------------------------------------------------------------

namespace {
// The smallest collection in which 7 can work: the window selector 183, the resolution 6 that
// holds the values, and 7, which forwards to it.
struct ResolutionPair {
  CKvdTags tags{nullptr, nullptr, nullptr};
  ResolutionPair() {
    tags.add(new CTagWindow(&tags));
    tags.add(new CXDpi(&tags));
    tags.add(new CYDpi(&tags));
  }
};
}  // namespace

// Tag 7 has no value of its own. It reads and writes 6 through the selected window, so both ids
// follow the selector together.
TEST(VerticalResolution, reads_and_writes_the_horizontal_resolution_in_the_current_window) {
  ResolutionPair f;
  // No window is selected yet, so 600 goes to all of them.
  f.tags.set(6, 600);
  EXPECT_EQ(value_of(f.tags.get(7)), 600);
  // With window -1 selected, the 200 written through 7 lands in that window alone. Window 1 still
  // reads 600 afterwards.
  f.tags.set(183, -1);
  f.tags.set(7, 200);
  EXPECT_EQ(value_of(f.tags.get(6)), 200);
  f.tags.set(183, 1);
  EXPECT_EQ(value_of(f.tags.get(7)), 600);
  // The default is forwarded as well: changing it on 6 is enough for 7 to report 150.
  f.tags.change_default(6, 150);
  long long d = 0;
  f.tags.get_default(7, &d);
  EXPECT_EQ(d, 150);
  EXPECT_EQ(f.tags.get(7)->choice_flag(), KVDTAG_CHOICE_ANY);
}

TEST(VerticalResolution, is_not_persisted_and_forwards_its_stack_operations) {
  ResolutionPair f;
  KvdFile file;
  f.tags.get(7)->save_value(&tag_test::save_to_file, &file);
  // Just the section header: 7 writes no key, so the resolution would not be stored twice under
  // two names.
  EXPECT_EQ(file.text, "[Kvd]\n");
  // Saving through 7 pushes the value of 6. That is why the restore through 7 undoes the 1200
  // written straight to 6 and brings back 300.
  f.tags.save_value(7);
  f.tags.set(6, 1200);
  f.tags.restore_value(7);
  EXPECT_EQ(value_of(f.tags.get(6)), 300);
  f.tags.get(7)->change_default(999);  // the base's: logged, no effect
  long long d = 0;
  f.tags.get_default(6, &d);
  EXPECT_EQ(d, 300);
  EXPECT_EQ(vkt_test::log_count("KvdTagBase::change_default()"), 1);
}

// The link to 6 is optional. Without an owner to find it in, get and set still return 0, but get
// leaves the caller's value as it was.
TEST(VerticalResolution, without_resolution_tag_behaves_as_the_base) {
  CYDpi alone(nullptr);
  long long v = -5;
  EXPECT_EQ(alone.get(&v), 0);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(alone.set(100), 0);
}

// ---- gamma tables ---------------------------------------------------------------

namespace {
// Widens the table's entries to int, so that a test can compare the whole table with a plain
// vector in one step.
std::vector<int> table_of(CGammaBase& g) {
  std::vector<int> out;
  for (auto e : g.table()) out.push_back(e);
  return out;
}
// The table that maps each level to itself, which is both the starting state and the default of
// every gamma tag.
std::vector<int> identity() {
  std::vector<int> t(256);
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i;
  return t;
}
}  // namespace

// Uses the row type but not check_tag_row, because the value here is a table and not a single
// number. The flag, default, initial and window columns are not read; the loop below compares with
// constants and with the identity table instead.
TEST(GammaTables, each_table_has_its_id_and_key_and_starts_as_identity) {
  const TagRow rows[] = {
      {"CGammaGrayFront", maker<CGammaGrayFront>(), 238, "KVDP_GAMMAGRAY_FRONT", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaRedFront", maker<CGammaRedFront>(), 239, "KVDP_GAMMARED_FRONT", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaGreenFront", maker<CGammaGreenFront>(), 240, "KVDP_GAMMAGREEN_FRONT", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaBlueFront", maker<CGammaBlueFront>(), 241, "KVDP_GAMMABLUE_FRONT", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaGrayBack", maker<CGammaGrayBack>(), 242, "KVDP_GAMMAGRAY_BACK", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaRedBack", maker<CGammaRedBack>(), 243, "KVDP_GAMMARED_BACK", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaGreenBack", maker<CGammaGreenBack>(), 244, "KVDP_GAMMAGREEN_BACK", 1, {0, 1, 255}, 0, 0, false},
      {"CGammaBlueBack", maker<CGammaBlueBack>(), 245, "KVDP_GAMMABLUE_BACK", 1, {0, 1, 255}, 0, 0, false},
  };
  for (const TagRow& row : rows) {
    SCOPED_TRACE(row.class_name);
    // Made without an owner and put in no collection, so the test itself has to release it at the
    // end.
    IKvdTag* tag = row.make(nullptr);
    auto* gamma = dynamic_cast<CGammaBase*>(tag);
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(tag->id(), row.id);
    EXPECT_STREQ(gamma->id_name(), row.key);
    EXPECT_EQ(tag->choice_flag(), KVDTAG_CHOICE_RANGE);
    long long lo = -1, step = -1, hi = -1;
    // The indexes -1, -2 and -3 stand for minimum, step and maximum. They describe the range of
    // one table entry.
    tag->choice(-1, &lo);
    tag->choice(-2, &step);
    tag->choice(-3, &hi);
    EXPECT_EQ((std::vector<long long>{lo, step, hi}), row.choices);
    EXPECT_EQ(table_of(*gamma), identity());
    tag->Release();
  }
}

// The argument of set is a pointer carried as an integer and must point to 256 readable bytes; get
// needs room for as many. No length is passed, so the caller has to guarantee both.
TEST(GammaTables, get_and_set_move_256_bytes_and_defaults_are_identity) {
  CGammaGrayFront g(nullptr);
  unsigned char in[256];
  // A reversed table differs from the identity at every index, since 255 - i never equals i for a
  // whole number.
  for (int i = 0; i < 256; ++i) in[i] = static_cast<unsigned char>(255 - i);
  EXPECT_EQ(g.set(text_arg(reinterpret_cast<const char*>(in))), 0);
  unsigned char out[260];
  // Four bytes more than a table, filled with a marker. The first byte past the table must keep
  // it, which shows that get stops after 256.
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(g.get(out), 0);
  EXPECT_EQ(std::memcmp(in, out, 256), 0);
  EXPECT_EQ(out[256], 0xAA);
  // Much smaller than a table on purpose: get_default has to succeed without writing, or it would
  // run past these four bytes.
  unsigned char untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(g.get_default(untouched), 0);
  EXPECT_EQ(untouched[0], 1);
  // A null pointer is rejected with -1 in both directions, and the reversed table stays until
  // set_default replaces it.
  EXPECT_EQ(g.set(0), -1);
  EXPECT_EQ(g.get(nullptr), -1);
  g.set_default();
  EXPECT_EQ(table_of(g), identity());
}

TEST(GammaTables, save_restore_and_flush_keep_whole_tables) {
  CGammaGrayFront g(nullptr);
  // Restoring with nothing saved is harmless. The depth counts the current table, so it never
  // falls below 1.
  g.restore();
  EXPECT_EQ(g.stack_depth(), 1u);
  unsigned char zeros[256] = {};
  g.save();
  g.set(text_arg(reinterpret_cast<const char*>(zeros)));
  g.restore();
  EXPECT_EQ(table_of(g), identity());
  // The same steps as before, but flush drops the saved identity and keeps the zeros, and the
  // depth is back at 1.
  g.save();
  g.set(text_arg(reinterpret_cast<const char*>(zeros)));
  g.flush();
  EXPECT_EQ(table_of(g), std::vector<int>(256, 0));
  EXPECT_EQ(g.stack_depth(), 1u);
}

TEST(GammaTables, text_form_is_256_numbers_joined_by_commas_and_round_trips) {
  CGammaRedBack g(nullptr);
  KvdFile file;
  g.save_value(&tag_test::save_to_file, &file);
  const std::string* text = file.value("KVDP_GAMMARED_BACK");
  ASSERT_NE(text, nullptr);
  std::string expected;
  // No comma follows the last number, so the text ends in "254,255".
  for (int i = 0; i < 256; ++i) expected += std::to_string(i) + (i < 255 ? "," : "");
  EXPECT_EQ(*text, expected);

  unsigned char in[256];
  // Multiplying by 7 and keeping the low byte gives a table that is neither rising nor reversed:
  // index 36 holds 252, and index 37 holds 259 - 256 = 3.
  for (int i = 0; i < 256; ++i) in[i] = static_cast<unsigned char>((i * 7) & 0xFF);
  g.set(text_arg(reinterpret_cast<const char*>(in)));
  KvdFile changed;
  g.save_value(&tag_test::save_to_file, &changed);
  // A new tag starts as identity, so the match below can come from nothing but the restored text.
  CGammaRedBack fresh(nullptr);
  fresh.restore_value(&tag_test::restore_from_file, &changed);
  EXPECT_EQ(table_of(fresh), table_of(g));
}

TEST(GammaTables, restored_text_is_read_item_by_item) {
  std::string three_hundred;
  // Leaves a trailing comma and 44 numbers too many. The remainder keeps each number within a
  // byte, so entry 255 is 55 and just the count is out of bounds.
  for (int i = 0; i < 300; ++i) three_hundred += std::to_string(i % 200) + ",";
  std::vector<int> first_256(256);
  for (int i = 0; i < 256; ++i) first_256[static_cast<std::size_t>(i)] = i % 200;

  // A short text does not keep the old entries: whatever it fails to name becomes 0, not the
  // identity value.
  std::vector<int> one_two(256, 0);
  one_two[0] = 1;
  one_two[1] = 2;
  // A number outside 0 to 255 becomes 0 rather than being cut to a byte, and the items after it
  // keep their places: "256,5,-1,7" gives 0, 5, 0, 7.
  std::vector<int> out_of_range(256, 0);
  out_of_range[1] = 5;
  out_of_range[3] = 7;
  // An empty item still takes up a place, so in "3,,4" the 4 lands at index 2.
  std::vector<int> empty_items(256, 0);
  empty_items[0] = 3;
  empty_items[2] = 4;

  const struct {
    const char* name;
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {"300 numbers use the first 256", three_hundred, first_256},
      {"two numbers, the rest zero", "1,2", one_two},
      {"256 and -1 give zero", "256,5,-1,7", out_of_range},
      {"empty items give zero", "3,,4", empty_items},
      {"blanks before a number are skipped", " 1, 2", one_two},
      {"a missing value keeps the table", "", identity()},
  };
  for (const auto& c : cases) {
    CGammaGrayFront g(nullptr);
    KvdFile file;
    // An empty text here means the key is left out of the file altogether. The restore still
    // returns 0, and the table stays as it was.
    if (!c.text.empty()) file.set("KVDP_GAMMAGRAY_FRONT", c.text);
    EXPECT_EQ(g.restore_value(&tag_test::restore_from_file, &file), 0);
    EXPECT_EQ(table_of(g), c.expected) << c.name;
  }
}

// The default of a gamma table is fixed. The form of change_default that takes a callback never
// calls it, as the empty list of asked keys shows, and the form that takes a number has no effect
// either.
TEST(GammaTables, a_refusing_callback_and_change_default_leave_the_table) {
  CGammaGrayFront g(nullptr);
  g.restore_value(&tag_test::refuse_restore, nullptr);
  KvdFile file;
  file.set("KVDP_GAMMAGRAY_FRONT", "9,9,9");
  g.change_default(&tag_test::restore_from_file, &file);
  g.change_default(4);
  EXPECT_EQ(table_of(g), identity());
  EXPECT_TRUE(file.asked.empty());
}
