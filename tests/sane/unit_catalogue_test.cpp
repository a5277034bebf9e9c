// The option catalogue over the fake core's parameter store: what each set
// writes, what each get reads back, the info bits, the selectable column and
// how options follow each other.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sane/option_framework.h"
#include "tests/fakecore/fake_params.h"
#include "tests/sane/fake_binding.h"

namespace {

// Drives the scan options through the same control call and descriptors a frontend uses, and
// checks what each set or get does to the process-wide fake parameter store. The Catalogue fixture
// builds a whole option set on default parameters and then empties the journal, so later journal
// entries come from the test's own calls. Tests change core settings behind the options' back with
// poke, then compare parameter values, journal text, info bits and capability flags. Table tests
// rebuild the fixture between rows, so no row depends on an earlier one. The second fixture makes
// options one at a time, and each test releases what it made.
enum Index {
  kCount = 0, kMode = 1, kResolution = 2, kSource = 3, kBrightness = 5, kContrast = 6, kBinarization = 7,
  kDeskew = 8, kAutoSize = 9, kDoubleFeed = 10, kBlankPage = 11, kBlankThreshold = 12, kRotation = 13,
  kFolio = 14, kLongPaper = 15, kSerial = 17, kAdf = 18, kPageSize = 20, kTlx = 21, kTly = 22, kBrx = 23,
  kBry = 24, kDefault = 25
};

// SANE fixed-point values carry 16 fraction bits, so 16.3 * 65536 = 1068236.8, cut to a whole
// number. Bottom-right values start here because the scan area may not be narrower or shorter than
// this.
constexpr SANE_Word kMin = 1068236;  // 16.3 mm

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store outlives each test, so defaults must be back before the options are built on it.
    // Whatever building them records is then dropped by the journal clear.
    fakecore::store().reset_to_defaults();
    options_ = sanesdk::create_options(&binding_);
    ASSERT_NE(options_, nullptr);
    fakecore::store().clear_journal();
  }
  void TearDown() override { options_->Release(); }

  SANE_Status set_string(int n, const char* text, SANE_Int* info = nullptr) {
    // Matches the options' 256-byte value size, so text must be at most 255 characters. The option
    // may replace the text with the list's own spelling, but that happens in this local copy;
    // tests see it through get_string.
    char value[256] = {};
    strcpy(value, text);
    return options_->control_option(n, SANE_ACTION_SET_VALUE, value, info);
  }
  // Takes a pointer because a set can rewrite the caller's word to the value really used; the
  // bottom-right test depends on seeing that.
  SANE_Status set_word(int n, SANE_Word* value, SANE_Int* info = nullptr) {
    return options_->control_option(n, SANE_ACTION_SET_VALUE, value, info);
  }
  std::string get_string(int n) {
    char value[256] = {};
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(options_->control_option(n, SANE_ACTION_GET_VALUE, value, nullptr), SANE_STATUS_GOOD);
    return value;
  }
  SANE_Word get_word(int n) {
    // An unlikely start value, so a get that reports success without storing anything fails the
    // comparison.
    SANE_Word value = -12345;
    EXPECT_EQ(options_->control_option(n, SANE_ACTION_GET_VALUE, &value, nullptr), SANE_STATUS_GOOD);
    return value;
  }
  // Asking for the descriptor makes the option work out its state from the core again, so this
  // call has journal entries of its own.
  bool inactive(int n) { return (options_->get_option_descriptor(n)->cap & SANE_CAP_INACTIVE) != 0; }
  // Changes a parameter without going through any option, then empties the journal so the change
  // is not mistaken for an option's work. Tests also rely on it as a journal reset.
  void poke(unsigned int id, long value) {
    fakecore::store().poke(id, value);
    fakecore::store().clear_journal();
  }

  // The options are given this object's address, so it has to outlive them; TearDown releases them
  // before the fixture's members are destroyed.
  FakeBinding binding_;
  sanesdk::ISaneOptions* options_ = nullptr;
};

// What a set leaves in the core: a parameter's value in a window (1 front,
// -1 back; a plain parameter answers the same in both).
struct Expected {
  unsigned int id;
  int window;
  long value;
};
// Applied with poke before the set. Presets mostly hold the opposite of the expected result, so a
// set that wrote nothing would be caught.
struct Preset {
  unsigned int id;
  long value;
};

struct StringRow {
  int option;
  const char* value;
  std::vector<Preset> before;
  std::vector<Expected> after;
  // Sum of the SANE info bits: 1 inexact, 2 reload options, 4 reload parameters. Thus 6 asks the
  // frontend to reload both, and 0 means the value was taken as given with no side effects to
  // fetch.
  SANE_Int info;
  // The list's own spelling, which can differ from what was set: "gray" reads back as "Gray".
  const char* reads_back;
};

// Several options spread over more than one parameter, and a set must also clear the ones its
// choice does not use: "Simple" puts both 171 and 291 back to 0. A fixed rotation turns the back
// side the opposite way, 360 - 90 = 270, unless folio (321) is on, when the back stays at 0.
// "Auto" sets 300 on both sides and zeroes the angle.
TEST_F(Catalogue, string_options_leave_their_parameters_set_and_read_back) {
  const StringRow rows[] = {
      {kMode, "Lineart", {}, {{169, 1, 1}, {20, 1, 1}}, 6, "Lineart"},
      {kMode, "Color", {{169, 1}, {20, 1}}, {{169, 1, 3}, {20, 1, 8}}, 6, "Color"},
      {kMode, "gray", {}, {{169, 1, 1}, {20, 1, 8}}, 6, "Gray"},
      {kSource, "Duplex", {}, {{3, 1, 1}}, 2, "Duplex"},
      {kSource, "Simplex", {{3, 1}, {321, 1}}, {{3, 1, 0}, {321, 1, 0}}, 2, "Simplex"},
      {kBinarization, "Osrim II", {{20, 1}, {171, 1}}, {{171, 1, 0}, {291, 1, 4}}, 0, "Osrim II"},
      {kBinarization, "Halftone", {{20, 1}, {291, 4}}, {{171, 1, 1}, {291, 1, 0}}, 0, "Halftone"},
      {kBinarization, "Active threshold", {{20, 1}, {171, 1}}, {{171, 1, 0}, {291, 1, 6}}, 0, "Active threshold"},
      {kBinarization, "Simple", {{20, 1}, {171, 1}, {291, 6}}, {{171, 1, 0}, {291, 1, 0}}, 0, "Simple"},
      {kRotation, "90", {{300, 1}}, {{300, 1, 0}, {300, -1, 0}, {178, 1, 90}, {178, -1, 270}}, 0, "90"},
      {kRotation, "180", {}, {{300, 1, 0}, {300, -1, 0}, {178, 1, 180}, {178, -1, 180}}, 0, "180"},
      {kRotation, "90", {{321, 1}}, {{178, 1, 90}, {178, -1, 0}}, 0, "90"},  // folio: the back stays upright
      {kRotation, "Auto", {{178, 90}}, {{300, 1, 1}, {300, -1, 1}, {178, 1, 0}, {178, -1, 0}}, 0, "Auto"},
      {kPageSize, "A5", {}, {}, 6, "A5"},
  };
  for (const StringRow& row : rows) {
    // Releases the current options before SetUp overwrites the pointer, and gives the row default
    // parameters. The framework's own TearDown call later releases the last set.
    TearDown();
    SetUp();
    for (const Preset& p : row.before) poke(p.id, p.value);
    // Starts at a value no set reports, so a set that leaves info unwritten cannot pass for one
    // that reports 0.
    SANE_Int info = -1;
    ASSERT_EQ(set_string(row.option, row.value, &info), SANE_STATUS_GOOD) << row.value;
    for (const Expected& e : row.after)
      EXPECT_EQ(fakecore::store().value(e.id, e.window), e.value)
          << row.option << " " << row.value << ": parameter " << e.id << " window " << e.window;
    EXPECT_EQ(info, row.info) << row.value;
    EXPECT_EQ(get_string(row.option), row.reads_back);
  }
}

struct WordRow {
  int option;
  SANE_Word value;
  std::vector<Preset> before;
  std::vector<Expected> after;
  SANE_Int info;
  SANE_Word reads_back;
};

// Percent values map onto 1..255 around 128: -100 gives 1, 100 gives 255, and 50 gives 128 + 63.5,
// rounded to 192. A resolution of 250 moves to 240 and reports 7, the usual 6 plus the inexact
// bit. Moving the left edge to 10 mm sets the offset to 472 and shrinks the width to 9921 - 472 =
// 9449. Skew correction puts the area back to the full page, with offsets 0.
TEST_F(Catalogue, numeric_and_boolean_options_leave_their_parameters_set_and_read_back) {
  const WordRow rows[] = {
      {kResolution, 200, {}, {{6, 1, 200}}, 6, 200},
      {kResolution, 250, {}, {{6, 1, 240}}, 7, 240},
      {kBrightness, 0, {}, {{5, 1, 128}}, 0, 0},
      {kBrightness, -100, {}, {{5, 1, 1}}, 0, -100},
      {kBrightness, 100, {}, {{5, 1, 255}}, 0, 100},
      {kBrightness, 150, {}, {{5, 1, 255}}, SANE_INFO_INEXACT, 100},
      {kContrast, 50, {}, {{21, 1, 192}}, 0, 50},
      {kAutoSize, SANE_TRUE, {}, {{12, 1, 1}}, 6, SANE_TRUE},
      {kDoubleFeed, SANE_FALSE, {{174, 1}}, {{174, 1, 0}}, 0, SANE_FALSE},
      {kDoubleFeed, SANE_TRUE, {}, {{174, 1, 1}}, 0, SANE_TRUE},
      {kBlankPage, SANE_TRUE, {}, {{301, 1, 1}}, 2, SANE_TRUE},
      {kDeskew, SANE_TRUE, {{606, 472}, {607, 472}}, {{257, 1, 1}, {606, 1, 0}, {607, 1, 0}, {604, 1, 9921}, {605, 1, 14031}},
       6, SANE_TRUE},
      {kTlx, 10 * 65536, {}, {{606, 1, 472}, {604, 1, 9449}}, SANE_INFO_RELOAD_PARAMS, 10 * 65536},
  };
  for (const WordRow& row : rows) {
    TearDown();
    SetUp();
    for (const Preset& p : row.before) poke(p.id, p.value);
    SANE_Word value = row.value;
    SANE_Int info = -1;
    ASSERT_EQ(set_word(row.option, &value, &info), SANE_STATUS_GOOD) << row.option;
    for (const Expected& e : row.after)
      EXPECT_EQ(fakecore::store().value(e.id, e.window), e.value)
          << row.option << " " << row.value << ": parameter " << e.id << " window " << e.window;
    EXPECT_EQ(info, row.info) << row.option << " " << row.value;
    EXPECT_EQ(get_word(row.option), row.reads_back) << row.option;
  }
}

// Compares the exact order of core reads. An option that depends on another setting reads that
// setting first and its own parameter after: the blank threshold reads 301, then 308. The area
// corners read only the settings that decide whether they are selectable, so their positions come
// from the options themselves and not from 604 to 607.
TEST_F(Catalogue, each_get_reads_its_parameters_after_the_selectable_test) {
  const struct {
    int option;
    const char* reads;
  } rows[] = {
      {kCount, ""},
      {kMode, "get 169\nget 20\n"},
      {kResolution, "get 6\n"},
      {kSource, "get 3\n"},
      {kBrightness, "get 5\n"},
      {kContrast, "get 21\n"},
      {kBinarization, "get 20\nget 171\nget 291\n"},
      {kDeskew, "get 257\n"},
      {kAutoSize, "get 12\n"},
      {kDoubleFeed, "get 174\n"},
      {kBlankPage, "get 301\n"},
      {kBlankThreshold, "get 301\nget 308\n"},
      {kRotation, "get 300\nget 178\n"},
      {kFolio, "get 3\nget 321\n"},
      {kLongPaper, "get 12\nget 648\n"},
      {kSerial, "get 290\n"},
      {kAdf, "get 198\n"},
      {kPageSize, "get 12\nget 323\n"},
      {kTlx, "get 12\nget 321\nget 257\n"},
      {kBry, "get 12\nget 321\n"},
  };
  // Every row's option made selectable first: an inactive option is not read.
  poke(20, 1);   // lineart: binarization
  poke(301, 1);  // blank-page skipping: its threshold
  poke(3, 1);    // duplex: folio
  for (const auto& row : rows) {
    // Long paper needs auto size on, while page size and the area need it off, so no single
    // setting suits all rows. The poke also empties the journal, which keeps one row's reads out
    // of the next.
    poke(12, row.option == kLongPaper ? 1 : 0);  // auto size: long paper, not page size or area
    char value[256] = {};
    ASSERT_EQ(options_->control_option(row.option, SANE_ACTION_GET_VALUE, value, nullptr), SANE_STATUS_GOOD)
        << "option " << row.option;
    EXPECT_EQ(journal_reads(), row.reads) << "option " << row.option;
  }
}

TEST_F(Catalogue, inactive_options_refuse_get_and_set_and_read_only_options_refuse_set) {
  poke(20, 8);   // gray: binarization inactive
  poke(301, 0);  // no blank-page skipping: threshold inactive
  poke(3, 0);    // simplex: folio inactive
  poke(12, 0);   // no auto size: long paper inactive
  for (int n : {kBinarization, kBlankThreshold, kFolio, kLongPaper}) {
    ASSERT_TRUE(inactive(n)) << n;
    // A refused get must leave the caller's buffer as it was, which the "x" shows.
    char value[256] = "x";
    EXPECT_EQ(options_->control_option(n, SANE_ACTION_GET_VALUE, value, nullptr), SANE_STATUS_INVAL) << n;
    EXPECT_STREQ(value, "x") << n;
  }
  // The plain numbers are the group headings; the rest are read-only values.
  for (int n : {int{kCount}, int{kSerial}, int{kAdf}, 4, 16, 19}) {
    // 64 words make 256 bytes, enough for the string option in this list too. The first word is a
    // valid boolean, so for the feeder option the refusal comes from being read-only and not from
    // a bad value.
    SANE_Word value[64] = {SANE_TRUE};
    SANE_Int info = -1;
    EXPECT_EQ(options_->control_option(n, SANE_ACTION_SET_VALUE, value, &info), SANE_STATUS_INVAL) << n;
    // Even a refused set clears info, so a caller does not act on stale reload bits.
    EXPECT_EQ(info, 0) << n;
  }
  // Only the long-paper descriptor's own reset may write (it runs on every
  // descriptor read while auto size is off).
  std::string writes = journal_writes();
  // 14 is the length of "set 648 16800\n" including the newline. Each pass removes one occurrence
  // and searches again from the start, since the number of descriptor reads is not fixed.
  for (size_t at; (at = writes.find("set 648 16800\n")) != std::string::npos;) writes.erase(at, 14);
  EXPECT_EQ(writes, "");
  // Indexes run from 0 to 25, and option 0 counts itself and the groups.
  EXPECT_EQ(get_word(kCount), 26);
}

TEST_F(Catalogue, groups_have_no_name_no_size_and_cannot_be_set) {
  // These are the gaps in the index list above.
  for (int n : {4, 16, 19}) {
    const SANE_Option_Descriptor* d = options_->get_option_descriptor(n);
    ASSERT_EQ(d->type, SANE_TYPE_GROUP) << n;
    EXPECT_STREQ(d->name, "") << n;
    EXPECT_EQ(d->size, 0) << n;
    EXPECT_EQ(d->cap & (SANE_CAP_SOFT_SELECT | SANE_CAP_HARD_SELECT), 0) << n;
  }
}

TEST_F(Catalogue, a_core_text_longer_than_the_option_is_cut_to_the_option_size) {
  // The core's texts hold up to 511 characters; the options' values 255.
  const std::string long_text(511, 'p');
  fakecore::store().poke_text(323, long_text);
  fakecore::store().poke_text(290, long_text);
  for (int n : {kPageSize, kSerial}) {
    // Eight guard bytes follow the 256 the option may fill. The text takes 255 characters and its
    // terminator takes the last byte, so any change from index 256 on is an overrun.
    char value[256 + 8];
    memset(value, 0x5A, sizeof value);
    ASSERT_EQ(options_->control_option(n, SANE_ACTION_GET_VALUE, value, nullptr), SANE_STATUS_GOOD) << n;
    EXPECT_EQ(std::string(value), long_text.substr(0, 255)) << n;
    for (size_t i = 256; i < sizeof value; ++i) ASSERT_EQ(value[i], 0x5A) << n << " byte " << i;
  }
}

// The inverse of the percent mapping: 192 gives 64 * 100 / 127 = 50.4, shown as 50, so a value of
// 50 survives being written and read. Core value 0 lies below the 1 that -100 writes and would
// come out near -101, so it is held at -100.
TEST_F(Catalogue, brightness_reads_core_values_as_percent) {
  const struct {
    long core;
    SANE_Word shown;
  } cases[] = {{128, 0}, {255, 100}, {1, -100}, {0, -100}, {192, 50}};
  for (const auto& c : cases) {
    poke(5, c.core);
    EXPECT_EQ(get_word(kBrightness), c.shown) << c.core;
  }
}

TEST_F(Catalogue, read_only_options_report_count_serial_and_feeder) {
  EXPECT_EQ(get_word(kCount), 26);
  EXPECT_EQ(get_string(kSerial), "FAKE0001");
  EXPECT_EQ(get_word(kAdf), SANE_TRUE);
  // Set after the options exist, so the feeder is asked on each get and not once at creation. A
  // failing query reads as "no feeder" with a good status, because get_word expects success.
  setenv("VKT_FAKECORE_FEEDER_QUERY_ERROR", "1", 1);
  EXPECT_EQ(get_word(kAdf), SANE_FALSE);
  // The environment belongs to the whole process, so a leftover variable would change the feeder
  // answer for later tests.
  unsetenv("VKT_FAKECORE_FEEDER_QUERY_ERROR");
}

// Each row changes one parameter from its default and looks at one option. Skew correction (257)
// blocks the top-left corner but leaves the bottom-right selectable, while auto size (12) and
// folio (321) block area corners as well.
TEST_F(Catalogue, selectable_options_follow_the_core_settings) {
  struct Row {
    unsigned int id;
    long value;
    int option;
    bool inactive;
  };
  const Row rows[] = {
      {20, 8, kBinarization, true},   {20, 1, kBinarization, false}, {301, 0, kBlankThreshold, true},
      {301, 1, kBlankThreshold, false}, {3, 0, kFolio, true},        {3, 1, kFolio, false},
      {12, 0, kLongPaper, true},      {12, 1, kLongPaper, false},    {12, 1, kPageSize, true},
      {12, 0, kPageSize, false},      {257, 1, kTlx, true},          {257, 1, kBrx, false},
      {321, 1, kBry, true},           {12, 1, kTly, true},
  };
  for (const Row& row : rows) {
    // Only the store is reset here, not the options, so a row passes only if the descriptor
    // follows the core's present state and not a remembered one.
    fakecore::store().reset_to_defaults();
    poke(row.id, row.value);
    EXPECT_EQ(inactive(row.option), row.inactive) << "id " << row.id << "=" << row.value << " option " << row.option;
    SANE_Int cap = options_->get_option_descriptor(row.option)->cap;
    // The two flags must move together: an inactive option also loses its soft-select bit, so a
    // frontend that checks either one gets the same answer.
    EXPECT_EQ((cap & SANE_CAP_SOFT_SELECT) == 0, row.inactive);
  }
}

TEST_F(Catalogue, inactive_options_and_automatic_values_are_refused) {
  poke(20, 8);  // not lineart: binarization is inactive
  EXPECT_EQ(set_string(kBinarization, "Halftone"), SANE_STATUS_INVAL);
  EXPECT_EQ(journal_writes(), "");
  SANE_Int info = 0;
  EXPECT_EQ(options_->control_option(kBrightness, SANE_ACTION_SET_AUTO, nullptr, &info), SANE_STATUS_INVAL);
  // A null value is refused for ordinary options in both directions. The reset option is
  // different: it is set with a null value in the range test below.
  EXPECT_EQ(options_->control_option(kMode, SANE_ACTION_GET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options_->control_option(kMode, SANE_ACTION_SET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options_->control_option(kMode, static_cast<SANE_Action>(7), nullptr, nullptr), SANE_STATUS_INVAL);
  // 26 is one past the last index and -1 one before the first; info serves only as somewhere to
  // point.
  EXPECT_EQ(options_->control_option(26, SANE_ACTION_GET_VALUE, &info, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options_->control_option(-1, SANE_ACTION_GET_VALUE, &info, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(options_->get_option_descriptor(26), nullptr);
  EXPECT_EQ(options_->get_option_descriptor(-1), nullptr);
  EXPECT_EQ(journal_writes(), "");
}

// The back angle depends on both rotation and folio, so a set of either has to rewrite it. With 90
// chosen, the back goes from 270 to 0 when folio comes on and returns to 270 when it goes off.
// Turning folio off when it is already off must leave the right angle too, as the 180 case checks.
TEST_F(Catalogue, rotation_back_side_follows_folio) {
  poke(3, 1);  // duplex, so folio is selectable
  ASSERT_EQ(set_string(kRotation, "90"), SANE_STATUS_GOOD);
  SANE_Word on = SANE_TRUE, off = SANE_FALSE;
  ASSERT_EQ(set_word(kFolio, &on), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(178, 1), 90);
  EXPECT_EQ(fakecore::store().value(178, -1), 0);
  ASSERT_EQ(set_word(kFolio, &off), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(178, -1), 270);
  ASSERT_EQ(set_string(kRotation, "180"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word(kFolio, &off), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(178, -1), 180);
  // a fixed angle set while folio is on leaves the back side at 0
  ASSERT_EQ(set_word(kFolio, &on), SANE_STATUS_GOOD);
  ASSERT_EQ(set_string(kRotation, "270"), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(178, 1), 270);
  EXPECT_EQ(fakecore::store().value(178, -1), 0);
  // automatic rotation is left alone by folio changes
  ASSERT_EQ(set_string(kRotation, "Auto"), SANE_STATUS_GOOD);
  // Choosing "Auto" writes 178 itself, so those entries must go before the folio change is
  // checked.
  fakecore::store().clear_journal();
  ASSERT_EQ(set_word(kFolio, &off), SANE_STATUS_GOOD);
  EXPECT_EQ(journal_writes().find("set 178"), std::string::npos) << journal_writes();
}

// Folio cannot be selected in simplex, so a frontend could no longer switch it off; the source
// option has to clear it.
TEST_F(Catalogue, simplex_turns_folio_off) {
  poke(3, 1);
  SANE_Word on = SANE_TRUE;
  ASSERT_EQ(set_word(kFolio, &on), SANE_STATUS_GOOD);
  ASSERT_EQ(set_string(kSource, "Simplex"), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(321), 0);
}

TEST_F(Catalogue, long_paper_writes_lengths_and_resets_while_not_selectable) {
  poke(12, 1);
  const struct {
    const char* text;
    // The lengths fit 1200 units to the inch: 1000 mm / 25.4 * 1200 = 47244.09, stored as 47244,
    // and 6.096 m is exactly 288000.
    long length;
  } cases[] = {{"1m", 47244}, {"3m", 141732}, {"6.096m", 288000}, {"Normal", 16800}};
  for (const auto& c : cases) {
    ASSERT_EQ(set_string(kLongPaper, c.text), SANE_STATUS_GOOD);
    EXPECT_EQ(fakecore::store().value(648), c.length);
    EXPECT_EQ(get_string(kLongPaper), c.text);
  }
  ASSERT_EQ(set_string(kLongPaper, "3m"), SANE_STATUS_GOOD);
  poke(12, 0);
  // Called for its side effect. Changing parameter 12 alone leaves 648 at the 3 m length; reading
  // the descriptor while auto size is off puts the normal length back.
  options_->get_option_descriptor(kLongPaper);
  EXPECT_EQ(fakecore::store().value(648), 16800);
}

// The right edge starts at 46.3 mm. A left edge at 40 mm would leave 6.3 mm, less than the 16.3 mm
// minimum, so the right edge moves to 56.3 mm. The reload-options bit is needed because a
// different option's value changed.
TEST_F(Catalogue, top_left_that_leaves_too_little_room_moves_bottom_right) {
  SANE_Word br = kMin + 30 * 65536;
  ASSERT_EQ(set_word(kBrx, &br), SANE_STATUS_GOOD);
  fakecore::store().clear_journal();
  SANE_Word tl = 40 * 65536;
  SANE_Int info = 0;
  ASSERT_EQ(set_word(kTlx, &tl, &info), SANE_STATUS_GOOD);
  EXPECT_EQ(fakecore::store().value(604), 770);   // width: the minimum side
  EXPECT_EQ(fakecore::store().value(606), 1890);  // x offset: pix(40 mm)
  EXPECT_EQ(info, SANE_INFO_INEXACT | SANE_INFO_RELOAD_PARAMS | SANE_INFO_RELOAD_OPTIONS);
  EXPECT_EQ(get_word(kBrx), 40 * 65536 + kMin);  // tl-x + the minimum side, which mm(770) falls short of
}

TEST_F(Catalogue, bottom_right_below_the_minimum_side_is_raised) {
  SANE_Word tl = 10 * 65536;
  ASSERT_EQ(set_word(kTlx, &tl), SANE_STATUS_GOOD);
  fakecore::store().clear_journal();
  SANE_Word br = kMin + 5 * 65536;
  SANE_Int info = 0;
  ASSERT_EQ(set_word(kBrx, &br, &info), SANE_STATUS_GOOD);
  // The right edge was asked for at 21.3 mm, but the left edge at 10 mm needs at least 26.3 mm.
  // The corrected value comes back through the caller's word, and since no other option changed,
  // there is no reload-options bit.
  EXPECT_EQ(br, 10 * 65536 + kMin);
  EXPECT_EQ(info, SANE_INFO_INEXACT | SANE_INFO_RELOAD_PARAMS);
  EXPECT_EQ(fakecore::store().value(604), 770);
}

TEST_F(Catalogue, area_ranges_follow_page_size_and_default) {
  // The pointer is kept and read again after each set without asking for the descriptor anew, so
  // the sets themselves must bring the range up to date.
  const SANE_Option_Descriptor* brx = options_->get_option_descriptor(kBrx);
  EXPECT_EQ(brx->constraint.range->max, 13762199);  // mm(9921)
  EXPECT_EQ(brx->constraint.range->min, kMin);
  // The left edge stops one minimum side short of the page, so a valid right edge exists for any
  // allowed left edge.
  EXPECT_EQ(options_->get_option_descriptor(kTlx)->constraint.range->max, 13762199 - kMin);
  ASSERT_EQ(set_string(kPageSize, "A5"), SANE_STATUS_GOOD);
  EXPECT_EQ(brx->constraint.range->max, 9699153);  // mm(6992)
  // Choosing a page size also moves the right edge to the new page's limit, not only the range.
  EXPECT_EQ(get_word(kBrx), 9699153);
  SANE_Int info = 0;
  // The reset option takes no value, so null is accepted here.
  ASSERT_EQ(options_->control_option(kDefault, SANE_ACTION_SET_VALUE, nullptr, &info), SANE_STATUS_GOOD);
  EXPECT_EQ(info, 6);
  EXPECT_EQ(brx->constraint.range->max, 13762199);
  EXPECT_NE(journal_writes().find("reset"), std::string::npos);
}

// sanei_constrain_value's rule for a range, as a frontend's own library
// applies it to a value before it reaches a backend.
SANE_Word sanei_constrained(const SANE_Range& range, SANE_Word value) {
  if (value < range.min) value = range.min;
  if (value > range.max) value = range.max;
  if (range.quant != 0) {
    // Counts steps from the minimum, not from zero; adding half a step before the division rounds
    // to the nearest one.
    const unsigned steps = static_cast<unsigned>(value - range.min + range.quant / 2) / range.quant;
    const SANE_Word stepped = static_cast<SANE_Word>(steps) * range.quant + range.min;
    // The nearest step can lie past the maximum when the range is not a whole number of steps, and
    // is then cut to the maximum.
    value = stepped > range.max ? range.max : stepped;
  }
  return value;
}

// Frontends often write back what they have just read. If a reported corner did not already
// satisfy its own range, the frontend's rounding would shift the area a little on each round trip.
TEST_F(Catalogue, every_area_value_read_is_taken_unchanged_when_written_back) {
  // The kind of set follows from the fields: a text means a string option, kDefault means a reset
  // with no value, and anything else sends the word.
  struct Step {
    int option;
    const char* text;  // a string option's value, else null
    SANE_Word word;
  };
  // The states cover fresh, resized and reset pages as well as corners that were rounded, pushed
  // or raised. The last one puts the top-left close to its limit: a 215.9 mm wide page less 16.3
  // mm leaves 199.6 mm, and 199 is asked for.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } states[] = {
      {"fresh, A4", {}},
      {"A5", {{kPageSize, "A5", 0}}},
      {"A5R", {{kPageSize, "A5R", 0}}},
      {"A6", {{kPageSize, "A6", 0}}},
      {"B5", {{kPageSize, "B5", 0}}},
      {"LETTER", {{kPageSize, "LETTER", 0}}},
      {"Maximum", {{kPageSize, "Maximum", 0}}},
      {"default after A5", {{kPageSize, "A5", 0}, {kDefault, nullptr, 0}}},
      {"whole millimetres", {{kTlx, nullptr, 100 * 65536}, {kBrx, nullptr, 200 * 65536},
                             {kTly, nullptr, 10 * 65536}, {kBry, nullptr, 60 * 65536}}},
      {"top-left moves bottom-right", {{kBrx, nullptr, kMin + 30 * 65536}, {kTlx, nullptr, 40 * 65536},
                                       {kBry, nullptr, kMin + 5 * 65536}, {kTly, nullptr, 20 * 65536}}},
      {"bottom-right raised to the minimum side", {{kTlx, nullptr, 10 * 65536}, {kBrx, nullptr, kMin}}},
      {"skew correction on and off", {{kTlx, nullptr, 10 * 65536}, {kDeskew, nullptr, SANE_TRUE},
                                      {kDeskew, nullptr, SANE_FALSE}}},
      {"LETTER at the far corner", {{kPageSize, "LETTER", 0}, {kTlx, nullptr, 199 * 65536},
                                    {kTly, nullptr, 263 * 65536}}},
  };
  const int corners[] = {kTlx, kTly, kBrx, kBry};
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    TearDown();
    SetUp();
    for (const Step& step : state.steps) {
      // A copy, since the set may rewrite the word and the table is constant.
      SANE_Word word = step.word;
      SANE_Status status = SANE_STATUS_GOOD;
      if (step.text)
        status = set_string(step.option, step.text);
      else if (step.option == kDefault)
        status = options_->control_option(kDefault, SANE_ACTION_SET_VALUE, nullptr, nullptr);
      else
        status = set_word(step.option, &word);
      // Only the status is checked, because some steps are meant to be adjusted, such as a right
      // edge at the minimum after the left edge moved to 10 mm.
      ASSERT_EQ(status, SANE_STATUS_GOOD) << step.option;
    }
    // All four corners are read before any is written, because setting one can move another and
    // would spoil the later reads.
    SANE_Word read[4];
    for (int i = 0; i < 4; ++i) {
      const SANE_Option_Descriptor* d = options_->get_option_descriptor(corners[i]);
      ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_RANGE);
      const SANE_Range& range = *d->constraint.range;
      read[i] = get_word(corners[i]);
      // The range ends must survive as well, since a frontend slider can send exactly those.
      for (SANE_Word reported : {read[i], range.min, range.max})
        EXPECT_EQ(sanei_constrained(range, reported), reported) << d->name << " " << SANE_UNFIX(reported);
    }
    for (int i = 0; i < 4; ++i) {
      SANE_Word value = read[i];
      SANE_Int info = 0;
      ASSERT_EQ(set_word(corners[i], &value, &info), SANE_STATUS_GOOD);
      EXPECT_EQ(value, read[i]) << corners[i];
      EXPECT_EQ(info & SANE_INFO_INEXACT, 0) << corners[i] << " " << SANE_UNFIX(read[i]);
    }
    // A second pass over all corners catches a write that was accepted unchanged but moved one of
    // its neighbours.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(get_word(corners[i]), read[i]) << corners[i];
  }
}

TEST_F(Catalogue, page_size_list_comes_from_the_core) {
  const SANE_Option_Descriptor* d = options_->get_option_descriptor(kPageSize);
  ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_STRING_LIST);
  std::string names;
  // The list ends at a null pointer, as SANE string lists do. Joining the names checks order and
  // completeness in one comparison.
  for (int i = 0; d->constraint.string_list[i]; ++i) names += std::string(d->constraint.string_list[i]) + ",";
  EXPECT_EQ(names, "A4,A5,A5R,A6,B5,LETTER,Maximum,");
  EXPECT_EQ(set_string(kPageSize, "Letter"), SANE_STATUS_GOOD);
  EXPECT_EQ(get_string(kPageSize), "LETTER");
}

}  // namespace

namespace {

// Options built for a growing catalogue, outside the list.
class GrowingCatalogue : public ::testing::Test {
 protected:
  // Builds no catalogue; each test calls a factory for the option it needs. Only the shared store
  // and journal have to be put back.
  void SetUp() override {
    fakecore::store().reset_to_defaults();
    fakecore::store().clear_journal();
  }
  static SANE_Status control(sanesdk::ISaneOption* option, SANE_Action action, void* value, SANE_Int* info = nullptr) {
    return option->control(action, value, info);
  }
  FakeBinding binding_;
};

// The option holds the value in itself. The -1 before each get shows that the get really stored
// something, and the empty journal shows that neither direction reached the core.
TEST_F(GrowingCatalogue, preview_keeps_its_own_value_and_starts_true) {
  sanesdk::ISaneOption* preview = sanesdk::make_preview(&binding_);
  EXPECT_STREQ(preview->descriptor()->name, "preview");
  EXPECT_EQ(preview->descriptor()->type, SANE_TYPE_BOOL);
  SANE_Word value = -1;
  EXPECT_EQ(control(preview, SANE_ACTION_GET_VALUE, &value), SANE_STATUS_GOOD);
  EXPECT_EQ(value, SANE_TRUE);
  value = SANE_FALSE;
  EXPECT_EQ(control(preview, SANE_ACTION_SET_VALUE, &value), SANE_STATUS_GOOD);
  value = -1;
  EXPECT_EQ(control(preview, SANE_ACTION_GET_VALUE, &value), SANE_STATUS_GOOD);
  EXPECT_EQ(value, SANE_FALSE);
  EXPECT_EQ(fakecore::store().journal(), "");  // no core call
  preview->Release();
}

TEST_F(GrowingCatalogue, standard_group_is_a_group_nothing_sets) {
  sanesdk::ISaneOption* group = sanesdk::make_standard_group();
  const SANE_Option_Descriptor* d = group->descriptor();
  EXPECT_EQ(d->type, SANE_TYPE_GROUP);
  EXPECT_STREQ(d->title, "Standard");
  EXPECT_STREQ(d->desc, "Source, mode and resolution options");
  SANE_Word value = 0;
  EXPECT_EQ(control(group, SANE_ACTION_SET_VALUE, &value), SANE_STATUS_INVAL);
  group->Release();
}

// The names map to 2, 1 and 0. "Feed" works because the string rule takes a unique prefix in any
// letter case, so it writes 2 like "feeder".
TEST_F(GrowingCatalogue, document_place_maps_names_to_parameter_329) {
  sanesdk::ISaneOption* place = sanesdk::make_document_place(&binding_);
  EXPECT_STREQ(place->descriptor()->name, "feeder flatbed");
  const struct {
    const char* set;
    long written;
    const char* read;
  } rows[] = {{"feeder", 2, "feeder"}, {"flatbed", 1, "flatbed"}, {"automatic", 0, "automatic"}, {"Feed", 2, "feeder"}};
  for (const auto& row : rows) {
    char value[256] = {};
    strcpy(value, row.set);
    SANE_Int info = -1;
    ASSERT_EQ(control(place, SANE_ACTION_SET_VALUE, value, &info), SANE_STATUS_GOOD) << row.set;
    EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS) << row.set;
    // Checked in the journal because the store has no such parameter to read back. The newline in
    // the pattern stops a longer number from matching, and the clear below stops one row's write
    // from satisfying the next.
    EXPECT_NE(journal_writes().find("set 329 " + std::to_string(row.written) + "\n"), std::string::npos) << row.set;
    fakecore::store().clear_journal();
  }
  // This core has no parameter 329: the read keeps its fallback.
  char value[256] = {};
  EXPECT_EQ(control(place, SANE_ACTION_GET_VALUE, value), SANE_STATUS_GOOD);
  // The last set asked for the feeder, so this also shows that the option keeps no copy of its
  // own.
  EXPECT_STREQ(value, "automatic");
  place->Release();
}

TEST_F(GrowingCatalogue, length_double_feed_and_punch_hole_removal_switch_their_parameters) {
  const struct {
    sanesdk::ISaneOption* option;
    const char* name;
    unsigned int id;
  } rows[] = {{sanesdk::make_double_feed_detection_len(&binding_), "double feed detection", 30},
              {sanesdk::make_punch_hole_removal(&binding_), "punch hole removal", 328}};
  for (const auto& row : rows) {
    EXPECT_STREQ(row.option->descriptor()->name, row.name);
    // Starts from 0, so the 1 seen after the first set must have come from the option.
    fakecore::store().poke(row.id, 0);
    SANE_Word value = SANE_TRUE;
    ASSERT_EQ(control(row.option, SANE_ACTION_SET_VALUE, &value), SANE_STATUS_GOOD);
    EXPECT_EQ(fakecore::store().value(row.id), 1) << row.id;
    value = -1;
    EXPECT_EQ(control(row.option, SANE_ACTION_GET_VALUE, &value), SANE_STATUS_GOOD);
    EXPECT_EQ(value, SANE_TRUE);
    value = SANE_FALSE;
    ASSERT_EQ(control(row.option, SANE_ACTION_SET_VALUE, &value), SANE_STATUS_GOOD);
    EXPECT_EQ(fakecore::store().value(row.id), 0) << row.id;
    row.option->Release();
  }
}

}  // namespace
