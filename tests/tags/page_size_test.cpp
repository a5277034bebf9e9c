// Page sizes and the scan area: the table, the names the scanner allows,
// the page-size tag, the dimensions, the area with its update chains and
// its views at the current resolution.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/tags/tag_page_size.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "support/log_capture.h"
#include "tests/tags/fake_scanner.h"
#include "tests/tags/tag_test_support.h"

using tag_test::default_of;
using tag_test::KvdFile;
using tag_test::text_arg;
using tag_test::text_of;
using tag_test::value_of;

namespace {

// The page and area tags in the catalogue's order.
struct PageSet {
  // Declared before tags so that the scanner exists when its address is handed to the collection
  // and outlives it: members are destroyed in reverse order.
  FakeScanner scanner;
  CKvdTags tags{nullptr, &scanner, nullptr};
  // The tests address these tags by bare id. In the order added they are 183, 6, 7, 648, 323, 632
  // and 633 (page width and length), 606 and 607 (offsets), 604 and 605 (image size), then the
  // views 40, 41, 180 and 181 of those last four.
  explicit PageSet(FakeScannerGeometry g = {}) : scanner(g) {
    tags.add(new CTagWindow(&tags));
    tags.add(new CXDpi(&tags));
    tags.add(new CYDpi(&tags));
    tags.add(new CMaxPaperLength1200dpi(&tags));
    // Takes the scanner as well as the collection, because the list of names depends on the
    // maximum size the scanner reports.
    tags.add(new CPageSizeEx(&tags, &scanner));
    tags.add(new CPageSizeWidth1200dpi(&tags));
    tags.add(new CPageSizeLength1200dpi(&tags));
    tags.add(new CXPos1200dpi(&tags));
    tags.add(new CYPos1200dpi(&tags));
    tags.add(new CImageWidth1200dpi(&tags));
    tags.add(new CImageLength1200dpi(&tags));
    tags.add(new CXPos(&tags));
    tags.add(new CYPos(&tags));
    tags.add(new CImageWidth(&tags));
    tags.add(new CImageLength(&tags));
  }
  long long v(int id) { return value_of(tags.get(id)); }
  // Gives -1 when the tag writes no maximum, so a missing answer can't pass for a real limit.
  long long maximum(int id) {
    long long m = -1;
    tags.choice(id, KVDTAG_CHOICE_MAXIMUM, &m);
    return m;
  }
  // Reads the listed names through the public count and index calls. The count leaves out the
  // extra index after the last name, where the tag answers with its own text. The buffer is
  // cleared on each pass, so an index that wrote nothing would show up as an empty name.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    long n = 0;
    tags.choice_count(323, &n);
    for (int i = 0; i < n; ++i) {
      char name[32] = {};
      tags.choice(323, i, name);
      out.push_back(name);
    }
    return out;
  }
  std::string page() { return text_of(tags.get(323)); }
};

// The names that fit 9921 x 14031, with equality allowed: A4 fits exactly, while LEGAL and LETTER
// drop out because 10200 is wider than 9921. The cases that fall back to an A4 maximum share this
// list.
const std::vector<std::string> kA4Names = {"A4", "A5", "A5R", "A6", "A6R", "B5", "B6", "B6R", "Maximum"};

}  // namespace

// The rows stand in the table's own order, so one loop checks lookup by name and by index. It also
// covers both index overloads: char** hands back a name pointer, char* copies into the caller's
// buffer, and either size pointer may be null.
TEST(PageSizeTable, rows_are_looked_up_by_exact_name_and_index) {
  EXPECT_EQ(pagesize_table_count(), 16);
  const struct {
    const char* name;
    long width;
    long length;
  } rows[] = {{"A3", 14031, 19842},    {"A4", 9921, 14031},     {"A4R", 14031, 9921},   {"A5", 6992, 9921},
              {"A5R", 9921, 6992},     {"A6", 4960, 6992},      {"A6R", 6992, 4960},    {"B4", 12141, 17196},
              {"B5", 8598, 12141},     {"B5R", 12141, 8598},    {"B6", 6047, 8598},     {"B6R", 8598, 6047},
              {"LEGAL", 10200, 16800}, {"LETTER", 10200, 13200}, {"LETTERR", 13200, 10200},
              {"DOUBLE LETTER", 13200, 20400}};
  for (int i = 0; i < 16; ++i) {
    long w = 0, l = 0;
    pagesize_table_get(rows[i].name, &w, &l);
    EXPECT_EQ(w, rows[i].width) << rows[i].name;
    EXPECT_EQ(l, rows[i].length) << rows[i].name;
    char* name = nullptr;
    pagesize_table_choice(static_cast<long>(i), &name, &w, nullptr);
    EXPECT_STREQ(name, rows[i].name);
    // The longest name, "DOUBLE LETTER", needs 14 bytes with its terminator.
    char copy[16] = {};
    pagesize_table_choice(i, copy, nullptr, &l);
    EXPECT_STREQ(copy, rows[i].name);
    EXPECT_EQ(l, rows[i].length);
  }
}

// Lookup is exact: another case, a trailing blank or an empty string finds nothing and leaves the
// caller's values alone. "Maximum" is found by name, with the size set at run time, but has no
// index: 16, one past the last row, writes nothing.
TEST(PageSizeTable, unknown_names_and_indexes_write_nothing) {
  maximum_pagesize_set(10200, 16800);
  for (const char* name : {"maximum", "a4", "A4 ", "", "LETTER R"}) {
    long w = -1, l = -1;
    pagesize_table_get(name, &w, &l);
    EXPECT_EQ(w, -1) << name;
    EXPECT_EQ(l, -1) << name;
  }
  // Null for the name and both results must be tolerated.
  pagesize_table_get(nullptr, nullptr, nullptr);
  for (long index : {-1L, 16L, 1000L}) {
    char* name = nullptr;
    long w = -1;
    pagesize_table_choice(index, &name, &w, nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(w, -1);
    char copy[4] = "xx";
    pagesize_table_choice(static_cast<int>(index), copy, nullptr, nullptr);
    EXPECT_STREQ(copy, "xx");
  }
  long w = 0, l = 0;
  pagesize_table_get("Maximum", &w, &l);
  EXPECT_EQ(w, 10200);
  EXPECT_EQ(l, 16800);
}

// The two dimensions are judged separately. Setting (-1, 3000) keeps the width of 1000 and still
// takes the new length. The maximum is state shared by the whole process, so a test that depends
// on it has to set it first or build a PageSet.
TEST(PageSizeTable, maximum_ignores_values_of_zero_or_less) {
  maximum_pagesize_set(1000, 2000);
  maximum_pagesize_set(0, -5);
  long w = 0, l = 0;
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(l, 2000);
  maximum_pagesize_set(-1, 3000);
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(l, 3000);
}

// A size is listed when both its dimensions fit the maximum. The expected maxima agree with window
// x 1200 / resolution: 5100 x 1200 / 600 = 10200 and 8400 x 1200 / 600 = 16800. A zero in the
// geometry gives the A4 size instead, and "Maximum" closes the list in every case here.
TEST(PageSizeNames, names_follow_the_maximum_the_scanner_reports) {
  const struct {
    const char* name;
    FakeScannerGeometry geometry;
    long width;
    long length;
    std::vector<std::string> names;
  } cases[] = {
      {"600 dpi, 5100 x 8400 units of 1/1200", {600, 600, 5100, 8400, 1200}, 10200, 16800,
       {"A4", "A5", "A5R", "A6", "A6R", "B5", "B6", "B6R", "LEGAL", "LETTER", "Maximum"}},
      {"zero basic resolution", {0, 600, 5100, 8400, 1200}, 9921, 14031, kA4Names},
      {"zero window length", {600, 600, 5100, 0, 1200}, 9921, 14031, kA4Names},
      {"zero divisor", {600, 600, 5100, 8400, 0}, 9921, 14031, kA4Names},
      {"everything fits", {300, 300, 4000, 6000, 1200}, 16000, 24000,
       {"A3", "A4", "A4R", "A5", "A5R", "A6", "A6R", "B4", "B5", "B5R", "B6", "B6R", "LEGAL", "LETTER", "LETTERR",
        "DOUBLE LETTER", "Maximum"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the set must overwrite the shared maximum even when the geometry is unusable.
    // Otherwise the zero cases would still see the 10200 x 16800 left by the first case.
    PageSet f(c.geometry);
    EXPECT_EQ(f.names(), c.names);
    long w = 0, l = 0;
    maximum_pagesize_get(&w, &l);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(l, c.length);
    EXPECT_EQ(f.page(), "A4");
    char d[32] = {};
    f.tags.get_default(323, d);
    EXPECT_STREQ(d, "A4");
    // Checked after the names, the page and the default have been read, so none of those reads may
    // send another operation to the scanner.
    EXPECT_EQ(f.scanner.operations, (std::vector<int>{0x12, 0x1A}));
  }
}

// The next candidate, B6, misses by 47 units: it is 6047 wide against a maximum of 6000. The page
// dimensions 632 and 633 must follow the fallback name too.
TEST(PageSizeNames, without_a4_the_first_name_is_current_and_default) {
  PageSet f({600, 600, 3000, 4000, 1200});  // 6000 x 8000: only A6 fits
  EXPECT_EQ(f.names(), (std::vector<std::string>{"A6", "Maximum"}));
  EXPECT_EQ(f.page(), "A6");
  EXPECT_EQ(f.v(632), 4960);
  EXPECT_EQ(f.v(633), 6992);
}

// The default geometry lists 11 names at indexes 0 to 10, so index 11 is the one that returns the
// tag's current text, even if that text is no listed size.
TEST(PageSizeTag, choices_are_a_list_of_names_with_its_own_text_after_the_last) {
  PageSet f;
  EXPECT_EQ(f.tags.get(323)->choice_flag(), KVDTAG_CHOICE_LIST);
  f.tags.set(323, text_arg("NOT A SIZE"));
  char name[32] = "untouched";
  EXPECT_EQ(f.tags.choice(323, 11, name), 0);
  EXPECT_STREQ(name, "NOT A SIZE");
  // The negative indexes ask a range for its minimum, step and maximum. This tag is a list, so
  // they write nothing, as does 12, which lies past the extra entry.
  for (int index : {12, -1, -2, -3}) {
    char keep[32] = "untouched";
    f.tags.choice(323, index, keep);
    EXPECT_STREQ(keep, "untouched") << index;
  }
  // Text travels as a pointer inside the integer argument, so 0 is a null pointer and is rejected
  // with -1.
  EXPECT_EQ(f.tags.set(323, 0), -1);
}

TEST(PageSizeTag, a_page_size_sets_dimensions_and_resets_the_area) {
  PageSet f;
  // Offsets other than zero, so that the reset to 0 below can be seen.
  f.tags.set(606, 500);
  f.tags.set(607, 700);
  f.tags.set(323, text_arg("A5"));
  EXPECT_EQ(f.page(), "A5");
  EXPECT_EQ(f.v(632), 6992);
  EXPECT_EQ(f.v(633), 9921);
  EXPECT_EQ(f.v(606), 0);
  EXPECT_EQ(f.v(607), 0);
  // The largest offset leaves room for the smallest image size of 48: 6992 - 48 = 6944 across and
  // 9921 - 48 = 9873 down.
  EXPECT_EQ(f.maximum(606), 6944);
  EXPECT_EQ(f.maximum(607), 9873);
  EXPECT_EQ(f.v(604), 6992);
  EXPECT_EQ(f.v(605), 9921);
  EXPECT_EQ(f.maximum(604), 6992);
  long long lo = 0;
  f.tags.choice(604, KVDTAG_CHOICE_MINIMUM, &lo);
  EXPECT_EQ(lo, 48);
}

// The tag holds two things: the text it reports, and an inner tag that stays on a listed name. An
// unknown name replaces the text, while the inner tag and the dimensions stay at A5.
TEST(PageSizeTag, an_unknown_name_is_reported_but_changes_no_dimension) {
  PageSet f;
  f.tags.set(323, text_arg("A5"));
  EXPECT_EQ(f.tags.set(323, text_arg("maximum")), 0);
  EXPECT_EQ(f.page(), "maximum");
  EXPECT_STREQ(dynamic_cast<CPageSizeEx*>(f.tags.get(323))->inner().current_name(), "A5");
  EXPECT_EQ(f.v(632), 6992);
  EXPECT_EQ(f.v(633), 9921);
}

TEST(PageSizeTag, a_new_default_page_moves_dimension_defaults_and_area_maxima_only) {
  PageSet f;
  f.tags.change_default(323, text_arg("A5"));
  char d[32] = {};
  f.tags.get_default(323, d);
  EXPECT_STREQ(d, "A5");
  EXPECT_EQ(default_of(f.tags.get(632)), 6992);
  EXPECT_EQ(default_of(f.tags.get(633)), 9921);
  // Current values keep the A4 size while defaults and maxima already follow A5. The width 604
  // therefore stays at 9921, above the 6992 that is now its default.
  EXPECT_EQ(f.v(632), 9921);
  EXPECT_EQ(f.maximum(606), 6944);
  EXPECT_EQ(f.maximum(605), 9921);
  EXPECT_EQ(default_of(f.tags.get(604)), 6992);
  EXPECT_EQ(default_of(f.tags.get(605)), 9921);
  EXPECT_EQ(f.v(604), 9921);
  EXPECT_EQ(f.page(), "A4");
  f.tags.change_default(323, text_arg("A0"));  // not listed: nothing changes
  f.tags.get_default(323, d);
  EXPECT_STREQ(d, "A5");
}

// Restore brings back the saved state and flush drops it in favour of the current one. The inner
// name is checked beside the text because the two are held separately and could drift apart if
// just one of them were stacked.
TEST(PageSizeTag, set_default_and_stacks_move_inner_index_and_text_together) {
  PageSet f;
  f.tags.save_value(323);
  f.tags.set(323, text_arg("B5"));
  f.tags.restore_value(323);
  EXPECT_EQ(f.page(), "A4");
  EXPECT_STREQ(dynamic_cast<CPageSizeEx*>(f.tags.get(323))->inner().current_name(), "A4");
  f.tags.save_value(323);
  f.tags.set(323, text_arg("B5"));
  f.tags.flush_value(323);
  EXPECT_EQ(f.page(), "B5");
  f.tags.set_default(323);
  EXPECT_EQ(f.page(), "A4");
}

TEST(PageSizeTag, persists_the_name_and_restores_only_listed_names_into_the_inner_index) {
  PageSet f;
  f.tags.set(323, text_arg("LEGAL"));
  KvdFile file;
  f.tags.get(323)->save_value(&tag_test::save_to_file, &file);
  EXPECT_EQ(file.text, "[Kvd]\nKVDP_PAGESIZE=LEGAL\n");

  PageSet g;
  g.tags.get(323)->restore_value(&tag_test::restore_from_file, &file);
  EXPECT_EQ(g.page(), "LEGAL");
  EXPECT_STREQ(dynamic_cast<CPageSizeEx*>(g.tags.get(323))->inner().current_name(), "LEGAL");
  // One restore of this tag asks the callback for the key twice.
  EXPECT_EQ(file.asked, (std::vector<std::string>{"KVDP_PAGESIZE", "KVDP_PAGESIZE"}));

  // A name that isn't listed is restored as text, while the inner tag keeps LEGAL from the restore
  // before.
  KvdFile odd;
  odd.set("KVDP_PAGESIZE", "SOMETHING VERY LONG NAME");
  g.tags.get(323)->restore_value(&tag_test::restore_from_file, &odd);
  EXPECT_EQ(g.page(), "SOMETHING VERY LONG NAME");
  EXPECT_STREQ(dynamic_cast<CPageSizeEx*>(g.tags.get(323))->inner().current_name(), "LEGAL");

  KvdFile defaults;
  defaults.set("KVDP_PAGESIZE", "B5");
  g.tags.get(323)->change_default(&tag_test::restore_from_file, &defaults);
  char d[32] = {};
  g.tags.get_default(323, d);
  EXPECT_STREQ(d, "B5");
}

// ---- area -------------------------------------------------------------------

TEST(ScanArea, an_offset_limits_the_size_and_a_smaller_offset_only_raises_the_maximum) {
  PageSet f;
  EXPECT_EQ(f.v(604), 9921);
  // The offset cuts both the value and the maximum: 9921 - 1000 = 8921. Going back to 0 frees the
  // maximum but does not widen the value again.
  f.tags.set(606, 1000);
  EXPECT_EQ(f.v(604), 8921);
  EXPECT_EQ(f.maximum(604), 8921);
  f.tags.set(606, 0);
  EXPECT_EQ(f.maximum(604), 9921);
  EXPECT_EQ(f.v(604), 8921);
  // The largest offset allowed, 13983, leaves exactly the minimum length of 48.
  f.tags.set(607, 14031 - 48);
  EXPECT_EQ(f.v(605), 48);
  f.tags.set(607, 14031 - 47);  // above 607's maximum: refused, the chain still runs
  EXPECT_EQ(f.v(607), 14031 - 48);
  EXPECT_EQ(f.v(605), 48);
}

TEST(ScanArea, sizes_and_offsets_are_checked_against_their_ranges) {
  PageSet f;
  const struct {
    int id;
    long long offered;
    long long expected;
  } cases[] = {{604, 47, 9921}, {604, 9922, 9921}, {604, 48, 48}, {606, -1, 0}, {606, 9874, 0}, {606, 9873, 9873},
               {605, 14032, 14031}, {607, 13983, 13983}};
  for (const auto& c : cases) {
    // A fresh set for each case, because an accepted offset or size would change the ranges the
    // next case is checked against.
    PageSet g;
    g.tags.set(c.id, c.offered);
    EXPECT_EQ(g.v(c.id), c.expected) << c.id << " <- " << c.offered;
  }
}

TEST(ScanArea, dimension_changes_reset_the_area_to_the_new_page) {
  PageSet f;
  f.tags.set(606, 300);
  // Writing a dimension directly resets the area just as choosing a page does. The maximum offset
  // becomes 5000 - 48 = 4952, and the length still fills the page at 14031.
  f.tags.set(632, 5000);
  EXPECT_EQ(f.v(606), 0);
  EXPECT_EQ(f.maximum(606), 4952);
  EXPECT_EQ(f.v(604), 5000);
  EXPECT_EQ(f.v(605), 14031);
  f.tags.set(633, 7000);
  EXPECT_EQ(f.v(605), 7000);
  EXPECT_EQ(f.maximum(607), 6952);
}

TEST(ScanArea, maximum_paper_length_resets_the_area_only_on_page_size_maximum) {
  PageSet f;
  f.tags.set(605, 9000);
  f.tags.set(648, 15000);
  EXPECT_EQ(f.v(605), 9000);  // "A4": nothing happens

  // Choosing "Maximum" picks up the length of 15000 that 648 stored while the page was still A4.
  f.tags.set(323, text_arg("Maximum"));
  EXPECT_EQ(f.v(632), 10200);
  EXPECT_EQ(f.v(633), 15000);
  f.tags.set(606, 100);
  f.tags.set(607, 200);
  f.tags.set(605, 5000);
  // Now the area is reset, but to the page dimensions already in force. The table's "Maximum" row
  // moves on to 16000 while 633 and the image length remain at 15000.
  f.tags.set(648, 16000);
  EXPECT_EQ(f.v(606), 0);
  EXPECT_EQ(f.v(607), 0);
  EXPECT_EQ(f.v(604), 10200);
  EXPECT_EQ(f.v(605), 15000);  // 633 is not changed by 648
  long w = 0, l = 0;
  pagesize_table_get("Maximum", &w, &l);
  EXPECT_EQ(l, 16000);
}

// The default is worked out from the page in force: 8598 is the width of B5, not the 9921 of A4,
// nor the 8548 that the offset of 50 would leave.
TEST(ScanArea, set_default_takes_the_current_pages_dimensions) {
  PageSet f;
  f.tags.set(323, text_arg("B5"));
  f.tags.set(604, 100);
  f.tags.set(606, 50);
  f.tags.set_default(604);
  f.tags.set_default(606);
  EXPECT_EQ(f.v(604), 8598);
  EXPECT_EQ(default_of(f.tags.get(604)), 8598);
  EXPECT_EQ(f.maximum(604), 8598);
  EXPECT_EQ(f.v(606), 0);
}

TEST(ScanArea, restore_checks_against_maxima_from_the_restored_dimensions) {
  PageSet saved;
  saved.tags.set(323, text_arg("A5"));
  saved.tags.set(606, 1000);
  saved.tags.set(605, 5000);
  KvdFile file;
  saved.tags.save_value(&tag_test::save_to_file, &file);

  PageSet f;
  f.tags.restore_value(&tag_test::restore_from_file, &file);
  EXPECT_EQ(f.page(), "A5");
  EXPECT_EQ(f.v(632), 6992);
  EXPECT_EQ(f.v(606), 1000);
  EXPECT_EQ(f.v(604), 5992);
  EXPECT_EQ(f.v(605), 5000);
  // The restored offset of 1000 does not narrow this range: the maximum is the full page width of
  // 6992, although the restored width is 5992.
  EXPECT_EQ(f.maximum(604), 6992);

  // The page width has to be in force before the image width is checked. Against the old maximum
  // of 9921 the 9000 would be accepted.
  KvdFile too_wide;
  too_wide.set("KVDP_PAGESIZE_WIDTH1200DPI", "6992");
  too_wide.set("KVDP_IMAGEWIDTH1200DPI", "9000");
  PageSet g;
  g.tags.restore_value(&tag_test::restore_from_file, &too_wide);
  // 9000 is refused by the restored maximum: the value from before stays.
  EXPECT_EQ(g.maximum(604), 6992);
  EXPECT_EQ(g.v(604), 9921);
}

// ---- views ------------------------------------------------------------------

TEST(ScanAreaViews, views_show_the_area_at_the_current_resolution) {
  PageSet f;
  // Conversion cuts off fractions: 9921 x 300 / 1200 = 2480.25 gives 2480, and 14031 x 300 / 1200
  // = 3507.75 gives 3507.
  EXPECT_EQ(f.v(180), 2480);
  EXPECT_EQ(f.v(181), 3507);
  // A write converts the other way, 100 x 1200 / 300 = 400, and then runs the same update chain as
  // a direct write to 606, so the width drops to 9521.
  f.tags.set(40, 100);
  EXPECT_EQ(f.v(606), 400);
  EXPECT_EQ(f.v(604), 9521);
  EXPECT_EQ(f.v(40), 100);
  f.tags.set(6, 600);
  EXPECT_EQ(f.v(181), 7015);
  f.tags.set(41, 601);  // 601 x 1200 / 600
  EXPECT_EQ(f.v(607), 1202);
  EXPECT_EQ(f.v(605), 14031 - 1202);
}

// The smallest size of 48 becomes 48 x 300 / 1200 = 12. The step starts at -1 so that the expected
// 0 proves it was written.
TEST(ScanAreaViews, choices_are_the_viewed_range_converted) {
  PageSet f;
  long long hi = 0, step = -1, lo = 0;
  f.tags.choice(180, KVDTAG_CHOICE_MAXIMUM, &hi);
  f.tags.choice(180, KVDTAG_CHOICE_STEP, &step);
  f.tags.choice(180, KVDTAG_CHOICE_MINIMUM, &lo);
  EXPECT_EQ(hi, 2480);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(lo, 12);
  EXPECT_EQ(f.tags.get(180)->choice_flag(), KVDTAG_CHOICE_RANGE);
  long n = 0;
  f.tags.choice_count(180, &n);
  EXPECT_EQ(n, 1);
}

// A view holds no state of its own to persist or reset. Asking for its default succeeds with 0 but
// writes nothing, and set_default ends in the base, which just logs the call.
TEST(ScanAreaViews, views_have_no_default_and_no_key) {
  PageSet f;
  for (int id : {40, 41, 180, 181}) {
    long long d = -5;
    EXPECT_EQ(f.tags.get_default(id, &d), 0);
    EXPECT_EQ(d, -5);
    EXPECT_EQ(dynamic_cast<CKvdTagBase*>(f.tags.get(id))->id_name(), nullptr);
  }
  f.tags.set_default(180);
  EXPECT_EQ(vkt_test::log_count("KvdTagBase::set_default()"), 1);
}

// Reading multiplies by the resolution, so 0 shows 0 and -300 shows -2480. Writing would divide by
// it, so a value of zero or less is replaced: the stored 400 is what 300 dpi gives, 100 x 1200 /
// 300.
TEST(ScanAreaViews, a_resolution_of_zero_or_less_never_divides) {
  const struct {
    long long dpi;
    long long shown;
    long long stored;
  } cases[] = {{0, 0, 400}, {-300, -2480, 400}};
  for (const auto& c : cases) {
    PageSet f;
    f.tags.set(6, c.dpi);
    EXPECT_EQ(f.v(180), c.shown);
    f.tags.set(40, 100);
    EXPECT_EQ(f.v(606), c.stored);
  }
}

// With neither 604 nor a resolution tag in the collection, the view works on an area tag of its
// own that starts at 9920, and converts at 300 dpi. Writing 1000 stores 4000, which reads back as
// 1000.
TEST(ScanAreaViews, a_view_without_its_area_tag_makes_its_own) {
  CKvdTags tags(nullptr, nullptr, nullptr);
  tags.add(new CImageWidth(&tags));
  EXPECT_EQ(value_of(tags.get(180)), 9920 * 300 / 1200);
  tags.set(180, 1000);
  EXPECT_EQ(value_of(tags.get(180)), 1000);
}

// ---- 648 generic form ---------------------------------------------------------

TEST(MaxPaperLength, positive_values_become_the_maximum_length_and_others_keep_it) {
  // Must come before the tag is built, since the tag takes its value and its default from the
  // maximum length at that moment.
  maximum_pagesize_set(10200, 16800);
  CMaxPaperLength1200dpi tag(nullptr);
  EXPECT_EQ(value_of(&tag), 16800);
  EXPECT_EQ(default_of(&tag), 16800);
  EXPECT_STREQ(tag.id_name(), "KVDP_MAXPAPERLENGTH1200DPI");
  long w = 0, l = 0;
  // Zero is kept as the tag's own value but not passed on, so tag and maximum may differ from here
  // on.
  tag.set(0);
  EXPECT_EQ(value_of(&tag), 0);
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(l, 16800);
  tag.save();
  tag.set(20000);
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(l, 20000);
  tag.restore();
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(l, 20000);  // restored 0 is not pushed
  tag.set(18000);
  tag.save();
  tag.set(19000);
  // Moves the length to 1 behind the tag's back, with the width kept because 0 is ignored. Flush
  // must then push the current 19000 again.
  maximum_pagesize_set(0, 1);
  tag.flush();
  maximum_pagesize_get(&w, &l);
  EXPECT_EQ(l, 19000);
  EXPECT_EQ(w, 10200);
}
