// The tag framework: choice rules and answers, value stacks, window tags,
// text tags, persistence through the callbacks, the do-nothing base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "support/log_capture.h"
#include "tests/tags/tag_test_support.h"

using tag_test::default_of;
using tag_test::KvdFile;
using tag_test::text_arg;
using tag_test::text_of;
using tag_test::value_of;

namespace {

// Ranges are written as minimum, step, maximum.
const long long kRange100By50To600[3] = {100, 50, 600};
const long long kRange0To255[3] = {0, 1, 255};
// A step of 0 gives no grid and cannot be divided by; such a range has to refuse every value.
const long long kRangeStep0[3] = {0, 0, 10};
const long long kRangeStepMinus1[3] = {0, -1, 10};
const long long kList01[] = {0, 1};

using LongTag = CKvdTagKeyed<CKvdTagLong>;
using WindowTag = CKvdTagKeyed<CKvdTagLongMulti>;
using TextTag = CKvdTagKeyed<CKvdTagAsci>;

}  // namespace

struct SetCase {
  const char* name;
  KvdTagChoices choices;
  long long initial;
  long long offered;
  long long expected;
};

// A refusal is silent: set() answers 0 either way, so only the value shows it. The grid counts
// from the minimum: 250 is 100 + 3 * 50 and is taken, while 275 leaves a rest of 25 and is
// refused. A list flag without a table refuses nothing.
TEST(TagSetRules, numeric_set_takes_allowed_values_and_keeps_the_old_one_otherwise) {
  const SetCase cases[] = {
      {"range step 50 on the grid", KvdTagChoices::range(kRange100By50To600), 100, 250, 250},
      {"range step 50 off the grid", KvdTagChoices::range(kRange100By50To600), 100, 275, 100},
      {"range step 50 above the maximum", KvdTagChoices::range(kRange100By50To600), 100, 650, 100},
      {"range step 50 the maximum", KvdTagChoices::range(kRange100By50To600), 100, 600, 600},
      {"range step 50 below the minimum", KvdTagChoices::range(kRange100By50To600), 150, 50, 150},
      {"range 0..255 minus one", KvdTagChoices::range(kRange0To255), 7, -1, 7},
      {"range 0..255 the maximum", KvdTagChoices::range(kRange0To255), 7, 255, 255},
      {"range 0..255 above", KvdTagChoices::range(kRange0To255), 7, 256, 7},
      {"range step 0 takes nothing", KvdTagChoices::range(kRangeStep0), 3, 5, 3},
      {"range negative step takes nothing", KvdTagChoices::range(kRangeStepMinus1), 3, 5, 3},
      {"list member", KvdTagChoices::list(kList01), 0, 1, 1},
      {"list non-member", KvdTagChoices::list(kList01), 0, 2, 0},
      {"any value, negative", KvdTagChoices::any(), 0, -5, -5},
      {"list flag without a table", KvdTagChoices{KVDTAG_CHOICE_LIST, nullptr, 0}, 0, 42, 42},
  };
  for (const SetCase& c : cases) {
    // Each row gets a new tag, so a kept value is surely the initial one and not a leftover of the
    // row before.
    LongTag tag("K", 1, nullptr, c.initial, c.choices);
    EXPECT_EQ(tag.set(c.offered), 0) << c.name;
    EXPECT_EQ(value_of(&tag), c.expected) << c.name;
  }
}

TEST(TagSetRules, set_default_obeys_the_rules_but_change_default_stores_unchecked) {
  LongTag tag("K", 1, nullptr, 100, KvdTagChoices::range(kRange100By50To600));
  tag.set(300);
  // The default takes 275 although it is off the grid. set_default() then goes through the rules
  // and leaves 300 in place, still answering 0; with 450, which is 100 + 7 * 50, it succeeds.
  EXPECT_EQ(tag.change_default(275), 0);
  EXPECT_EQ(default_of(&tag), 275);
  EXPECT_EQ(tag.set_default(), 0);
  EXPECT_EQ(value_of(&tag), 300);
  tag.change_default(450);
  tag.set_default();
  EXPECT_EQ(value_of(&tag), 450);
}

struct ChoiceCase {
  int index;
  bool writes;
  long long expected;
};

// Every index answers 0; only the writing ones change the value.
template <std::size_t N>
void expect_choices(IKvdTag& tag, const ChoiceCase (&cases)[N]) {
  for (const ChoiceCase& c : cases) {
    // The marker -1234 shows whether choice() wrote anything, since its answer is 0 in both cases.
    long long v = -1234;
    EXPECT_EQ(tag.choice(c.index, &v), 0);
    EXPECT_EQ(v, c.writes ? c.expected : -1234) << "index " << c.index;
  }
}

TEST(TagChoices, range_answers_minimum_step_maximum_by_index) {
  LongTag tag("K", 1, nullptr, 100, KvdTagChoices::range(kRange100By50To600));
  // For a range, -2 and -3 pick step and maximum, and the other indexes tried here give the
  // minimum. The count is 1, although three numbers can be asked for.
  const ChoiceCase cases[] = {{-1, true, 100}, {-2, true, 50}, {-3, true, 600}, {0, true, 100}, {5, true, 100}, {-7, true, 100}};
  expect_choices(tag, cases);
  long count = 0;
  tag.choice_count(&count);
  EXPECT_EQ(count, 1);
  long flag = -1;
  tag.choice_flag(&flag);
  EXPECT_EQ(flag, KVDTAG_CHOICE_RANGE);
}

TEST(TagChoices, list_answers_entries_first_and_last_and_nothing_for_the_step) {
  const long long list[] = {4, 7, 9};
  LongTag tag("K", 1, nullptr, 4, KvdTagChoices::list(list));
  // A list has no step, so -2 writes nothing, and neither does an index outside the table.
  const ChoiceCase cases[] = {{-1, true, 4}, {-3, true, 9}, {0, true, 4}, {1, true, 7}, {2, true, 9},
                              {-2, false, 0}, {3, false, 0}, {-4, false, 0}, {1000, false, 0}};
  expect_choices(tag, cases);
  long count = 0;
  tag.choice_count(&count);
  EXPECT_EQ(count, 3);
}

TEST(TagChoices, list_of_two_answers_its_last_entry_for_the_maximum) {
  LongTag tag("K", 1, nullptr, 0, KvdTagChoices::list(kList01));
  long long v = -1;
  // The maximum of a list is its last entry by count. With two entries, reading the third number
  // as for a range would run past the table.
  tag.choice(-3, &v);
  EXPECT_EQ(v, 1);
  v = -1;
  tag.choice(-2, &v);
  EXPECT_EQ(v, -1);
}

TEST(TagChoices, any_value_tag_answers_its_current_value_as_only_choice) {
  LongTag tag("K", 1, nullptr, 0);
  // The value is moved away from the initial 0 to show that choice() answers the current value and
  // not the default.
  tag.set(-42);
  for (int index : {-3, -2, -1, 0, 1}) {
    long long v = 0;
    tag.choice(index, &v);
    EXPECT_EQ(v, -42);
  }
  long count = 0;
  tag.choice_count(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(tag.choice_flag(), KVDTAG_CHOICE_ANY);
}

TEST(TagStacks, save_restore_and_flush_work_on_the_top_of_the_stack) {
  LongTag tag("K", 1, nullptr, 3);
  tag.restore();  // a fresh tag keeps its single entry
  EXPECT_EQ(value_of(&tag), 3);
  EXPECT_EQ(tag.stack_depth(), 1u);

  // save() pushes a copy of the current value, set() changes only the top, and restore() drops the
  // top so that the saved 3 shows again.
  tag.save();
  tag.set(7);
  tag.restore();
  EXPECT_EQ(value_of(&tag), 3);
  EXPECT_EQ(tag.stack_depth(), 1u);

  tag.save();
  tag.set(7);
  // flush() is the opposite of restore(): the current 7 stays and the saved 3 below it is dropped.
  tag.flush();
  EXPECT_EQ(value_of(&tag), 7);
  EXPECT_EQ(tag.stack_depth(), 1u);
  tag.flush();  // one entry: nothing happens
  EXPECT_EQ(value_of(&tag), 7);

  // Saves nest. The stack holds 7, 8, 9 from bottom to top, and each restore uncovers the next
  // lower value.
  tag.save();
  tag.set(8);
  tag.save();
  tag.set(9);
  EXPECT_EQ(tag.stack_depth(), 3u);
  tag.restore();
  EXPECT_EQ(value_of(&tag), 8);
  tag.restore();
  EXPECT_EQ(value_of(&tag), 7);
}

TEST(TagStacks, text_stack_saves_restores_and_flushes) {
  TextTag tag("T", 2, nullptr, "");
  tag.set(text_arg("one"));
  tag.save();
  tag.set(text_arg("two"));
  tag.restore();
  EXPECT_EQ(text_of(&tag), "one");
  tag.save();
  tag.set(text_arg("three"));
  tag.flush();
  EXPECT_EQ(text_of(&tag), "three");
  EXPECT_EQ(tag.stack_depth(), 1u);
  // The flush left a single entry, so there is nothing to go back to and the text stays.
  tag.restore();
  EXPECT_EQ(text_of(&tag), "three");
}

// ---- window tags ------------------------------------------------------------

namespace {
// A selector that takes any value, so that 9 and -9 can be selected.
class OpenSelector : public CKvdTagLong {
 public:
  explicit OpenSelector(IKvdTags2* owner) : CKvdTagLong(183, owner, 0) {}
};

// The window tag is given only the collection as its owner and finds the selector there, so the
// selector has to be added to the same collection. A new selector stands at 0, which means all
// windows.
struct WindowFixture {
  CKvdTags tags{nullptr, nullptr, nullptr};
  OpenSelector* selector;
  WindowTag* tag;
  WindowFixture() {
    selector = new OpenSelector(&tags);
    tags.add(selector);
    tag = new WindowTag("K", 5, &tags, 128, KvdTagChoices::range(kRange0To255));
    tags.add(tag);
  }
  void select(long long w) { selector->set(w); }
  // The values come in the order 1 to 4, then -1 to -4: position 3 is window 4 and position 7 is
  // window -4. They are read past the selector, so the selection does not matter.
  std::vector<long long> all() {
    std::vector<long long> v;
    for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) v.push_back(tag->window_value(w));
    return v;
  }
};
}  // namespace

TEST(TagWindows, selector_maps_to_windows_with_clamping) {
  WindowFixture f;
  // 0 stands for all windows. Anything beyond 4 or -4 is clamped to the last window of its side,
  // so 9 becomes 4 and -9 becomes -4.
  const std::pair<long long, long> cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {9, 4}, {-1, -1}, {-4, -4}, {-9, -4}};
  for (const auto& c : cases) {
    f.select(c.first);
    EXPECT_EQ(f.tag->current_window(), c.second) << "selector " << c.first;
  }
}

TEST(TagWindows, set_in_a_selected_window_stores_unchecked_into_that_window_only) {
  WindowFixture f;
  f.select(2);
  f.tag->set(5);
  EXPECT_EQ(f.all(), (std::vector<long long>{128, 5, 128, 128, 128, 128, 128, 128}));
  f.tag->set(1000);  // outside the range, still stored
  EXPECT_EQ(f.tag->window_value(2), 1000);
  EXPECT_EQ(value_of(f.tag), 1000);
}

// The counterpart of the test above: with all windows selected the range 0 to 255 does apply, so
// 300 is refused here, where a single window would take 1000.
TEST(TagWindows, set_with_all_windows_applies_the_rules_to_each_window) {
  WindowFixture f;
  f.select(0);
  f.tag->set(5);
  EXPECT_EQ(f.all(), std::vector<long long>(8, 5));
  f.tag->set(300);  // refused everywhere
  EXPECT_EQ(f.all(), std::vector<long long>(8, 5));
}

TEST(TagWindows, selector_beyond_four_acts_as_the_last_window) {
  WindowFixture f;
  f.select(9);
  f.tag->set(11);
  f.select(-9);
  f.tag->set(22);
  EXPECT_EQ(f.all(), (std::vector<long long>{128, 128, 128, 11, 128, 128, 128, 22}));
}

// With 0 selected there is no single value to answer, so get() reads window 1, which holds 10.
TEST(TagWindows, get_reads_the_selected_window_and_window_one_for_all) {
  WindowFixture f;
  f.select(1);
  f.tag->set(10);
  f.select(-3);
  f.tag->set(30);
  EXPECT_EQ(value_of(f.tag), 30);
  f.select(0);
  EXPECT_EQ(value_of(f.tag), 10);
}

TEST(TagWindows, defaults_change_for_all_and_set_default_follows_the_selection) {
  WindowFixture f;
  f.select(0);
  f.tag->set(1);
  f.tag->change_default(7);
  // The new default 7 was given to all windows, but set_default() copies it only into window 3
  // while that one is selected.
  f.select(3);
  EXPECT_EQ(default_of(f.tag), 7);
  f.tag->set_default();
  EXPECT_EQ(f.all(), (std::vector<long long>{1, 1, 7, 1, 1, 1, 1, 1}));
  f.select(0);
  f.tag->change_default(999);  // outside the range: set_default refuses it
  f.tag->set_default();
  EXPECT_EQ(f.all(), (std::vector<long long>{1, 1, 7, 1, 1, 1, 1, 1}));
}

TEST(TagWindows, stacks_of_all_windows_move_together) {
  WindowFixture f;
  // The save happens with all windows selected and the restore with window -2 selected, yet all
  // eight stacks move. If they followed the selection, their depths would drift apart.
  f.tag->save();
  f.select(-2);
  f.tag->set(77);
  f.tag->restore();
  EXPECT_EQ(f.all(), std::vector<long long>(8, 128));
  f.tag->save();
  f.tag->set(66);
  f.tag->flush();
  EXPECT_EQ(f.tag->window_value(-2), 66);
  for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) EXPECT_EQ(f.tag->stack_depth(w), 1u);
}

TEST(TagWindows, window_keys_are_saved_in_order_4_to_minus_4) {
  WindowFixture f;
  for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) {
    f.select(w);
    // Negative numbers such as -10 lie outside the range and get in only because a single window
    // is selected, where set() does not check.
    f.tag->set(w * 10);
  }
  KvdFile file;
  EXPECT_EQ(f.tag->save_value(&tag_test::save_to_file, &file), 0);
  EXPECT_EQ(file.text,
            "[Kvd]\nK(4)=40\nK(3)=30\nK(2)=20\nK(1)=10\nK(-1)=-10\nK(-2)=-20\nK(-3)=-30\nK(-4)=-40\n");
}

TEST(TagWindows, restore_asks_windows_1_to_4_then_back_and_applies_the_rules) {
  WindowFixture f;
  KvdFile file;
  file.set("K(1)", "1");
  file.set("K(2)", "2");
  file.set("K(3)", "300");  // refused by the range
  file.set("K(-1)", "-0");
  file.set("K(-4)", "44");
  // The selection must not matter to a restore: all eight keys are asked for, and the 300 for
  // window 3 is still refused, although a plain set() into a selected window would store it.
  f.select(2);
  EXPECT_EQ(f.tag->restore_value(&tag_test::restore_from_file, &file), 0);
  EXPECT_EQ(file.asked, (std::vector<std::string>{"K(1)", "K(2)", "K(3)", "K(4)", "K(-1)", "K(-2)", "K(-3)", "K(-4)"}));
  // Missing keys get the default text (128).
  EXPECT_EQ(f.all(), (std::vector<long long>{1, 2, 128, 128, 0, 128, 128, 44}));
}

TEST(TagWindows, change_default_from_callback_sets_each_windows_default) {
  WindowFixture f;
  KvdFile file;
  file.set("K(4)", "4");
  file.set("K(-2)", "-2");
  // Defaults are stored unchecked, so window -2 takes -2 although the range starts at 0. Windows
  // without a key in the file get their old default back.
  f.tag->change_default(&tag_test::restore_from_file, &file);
  for (long w : {1, 2, 3, -1, -3, -4}) EXPECT_EQ(f.tag->window_default(w), 128);
  EXPECT_EQ(f.tag->window_default(4), 4);
  EXPECT_EQ(f.tag->window_default(-2), -2);
  EXPECT_EQ(f.all(), std::vector<long long>(8, 128));
}

TEST(TagWindows, window_tag_without_selector_acts_on_all_windows) {
  // Without an owner there is no collection to search for a selector, which counts as all windows
  // selected.
  WindowTag tag("K", 5, nullptr, 1, KvdTagChoices::list(kList01));
  tag.set(0);
  for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) EXPECT_EQ(tag.window_value(w), 0);
}

// ---- numeric persistence ----------------------------------------------------

TEST(TagPersistence, long_tag_saves_decimal_text_under_its_key) {
  LongTag tag("KVDP_X", 1, nullptr, 0);
  // The number needs more than 32 bits and is saved in full; only the way back cuts it, as the
  // next test shows.
  tag.set(-12345678901LL);
  KvdFile file;
  tag.save_value(&tag_test::save_to_file, &file);
  EXPECT_EQ(file.text, "[Kvd]\nKVDP_X=-12345678901\n");
}

TEST(TagPersistence, long_tag_restore_converts_base_10_cut_to_32_bits_and_applies_the_rules) {
  struct Case {
    const char* text;
    long long expected;
  };
  // The numbers are those after conversion and before the range check. 4294967297 is 2^32 + 1, so
  // its low 32 bits give 1. 2147483648 turns negative when cut. "0x10" stops at the x and gives 0,
  // because the base is 10.
  const Case cases[] = {{"42", 42}, {"  17", 17}, {"12abc", 12}, {"abc", 0}, {"0x10", 0},
                        {"4294967297", 1}, {"2147483648", -2147483648LL}, {"300", 5}};
  for (const Case& c : cases) {
    LongTag tag("KVDP_X", 1, nullptr, 5, KvdTagChoices::range(kRange0To255));
    tag.change_default(0);
    tag.set(5);
    tag.change_default(5);
    KvdFile file;
    file.set("KVDP_X", c.text);
    EXPECT_EQ(tag.restore_value(&tag_test::restore_from_file, &file), 0);
    // A converted number outside 0 to 255 is refused, so the 5 set before stays.
    const long long expected = (c.expected >= 0 && c.expected <= 255) ? c.expected : 5;
    EXPECT_EQ(value_of(&tag), expected) << c.text;
  }
}

TEST(TagPersistence, missing_key_restores_the_default_and_a_refusing_callback_changes_nothing) {
  LongTag tag("KVDP_X", 1, nullptr, 9);
  tag.set(3);
  KvdFile empty;
  // The callback offers the tag's default when the key is missing, so 3 becomes 9. A refusing
  // callback leaves both the value and the default as they are.
  tag.restore_value(&tag_test::restore_from_file, &empty);
  EXPECT_EQ(value_of(&tag), 9);
  tag.set(3);
  tag.restore_value(&tag_test::refuse_restore, nullptr);
  tag.change_default(&tag_test::refuse_restore, nullptr);
  EXPECT_EQ(value_of(&tag), 3);
  EXPECT_EQ(default_of(&tag), 9);
}

TEST(TagPersistence, change_default_from_callback_replaces_only_the_default) {
  LongTag tag("KVDP_X", 1, nullptr, 9);
  KvdFile file;
  file.set("KVDP_X", "77");
  tag.change_default(&tag_test::restore_from_file, &file);
  EXPECT_EQ(default_of(&tag), 77);
  EXPECT_EQ(value_of(&tag), 9);
}

namespace {
int fail_save(const char*, char*, void*) { return 5; }
// Counts calls through the user pointer, so a test can show that a callback was not reached at
// all.
int count_calls(const char*, char*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}
int count_restores(const char*, char*, long, char*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}
}  // namespace

TEST(TagPersistence, save_answers_the_callbacks_answer) {
  LongTag tag("KVDP_X", 1, nullptr, 9);
  EXPECT_EQ(tag.save_value(&fail_save, nullptr), 5);
}

TEST(TagPersistence, tags_without_a_key_are_never_saved_or_restored) {
  CKvdTagLong plain(1, nullptr, 9);
  CKvdTagLongMulti window(2, nullptr, 9);
  CKvdTagAsci text(3, nullptr, "");
  int calls = 0;
  // Going through the interface pointer checks the numeric, window and text kinds with the same
  // calls.
  for (IKvdTag* tag : std::vector<IKvdTag*>{&plain, &window, &text}) {
    EXPECT_EQ(tag->save_value(&count_calls, &calls), 0);
    EXPECT_EQ(tag->restore_value(&count_restores, &calls), 0);
    EXPECT_EQ(tag->change_default(&count_restores, &calls), 0);
  }
  EXPECT_EQ(calls, 0);
}

// ---- text tags --------------------------------------------------------------

TEST(TagText, text_is_replaced_and_cut_to_511_characters) {
  TextTag tag("T", 2, nullptr, "dflt");
  EXPECT_EQ(text_of(&tag), "dflt");
  EXPECT_EQ(tag.set(text_arg("hello")), 0);
  EXPECT_EQ(text_of(&tag), "hello");
  const std::string long_text(600, 'a');
  tag.set(text_arg(long_text.c_str()));
  char buffer[600];
  // The filler makes any byte written past the end visible. 511 characters and the terminator fill
  // bytes 0 to 511, so byte 512 must still be a z.
  std::memset(buffer, 'z', sizeof buffer);
  tag.get(buffer);
  EXPECT_EQ(std::string(buffer), std::string(511, 'a'));
  EXPECT_EQ(buffer[512], 'z');  // nothing written beyond 512 bytes
}

TEST(TagText, null_pointers_answer_minus_one_and_change_nothing) {
  TextTag tag("T", 2, nullptr, "dflt");
  tag.set(text_arg("keep"));
  // A text is passed to set() as an address inside a number, so 0 is a null pointer here and not a
  // value.
  EXPECT_EQ(tag.set(0), -1);
  EXPECT_EQ(tag.get(nullptr), -1);
  EXPECT_EQ(tag.get_default(nullptr), -1);
  EXPECT_EQ(text_of(&tag), "keep");
}

TEST(TagText, set_default_copies_the_default_text_and_choices_do_nothing) {
  TextTag tag("T", 2, nullptr, "dflt");
  tag.set(text_arg("x"));
  tag.set_default();
  EXPECT_EQ(text_of(&tag), "dflt");
  // choice_count() answers without writing for a text tag, so the caller's variable keeps its old
  // content.
  long count = -5;
  tag.choice_count(&count);
  EXPECT_EQ(count, -5);
  char buffer[8] = "same";
  tag.choice(0, buffer);
  EXPECT_STREQ(buffer, "same");
  EXPECT_EQ(tag.choice_flag(), KVDTAG_CHOICE_ANY);
  tag.change_default(text_arg("new"));  // the base's: logged, no effect
  char d[32] = {};
  tag.get_default(d);
  EXPECT_STREQ(d, "dflt");
}

TEST(TagText, persistence_round_trips_and_change_default_reads_64_bytes) {
  TextTag tag("KVDP_T", 2, nullptr, "");
  // The blank and the equals sign show that the text is saved as it is, without quoting.
  tag.set(text_arg("a b=c"));
  KvdFile file;
  tag.save_value(&tag_test::save_to_file, &file);
  EXPECT_EQ(file.text, "[Kvd]\nKVDP_T=a b=c\n");
  TextTag fresh("KVDP_T", 2, nullptr, "");
  fresh.restore_value(&tag_test::restore_from_file, &file);
  EXPECT_EQ(text_of(&fresh), "a b=c");

  KvdFile defaults;
  // A default read through the callback has room for 64 bytes with the terminator, so 63 of the
  // 100 characters remain. A text given to set() may have 511.
  defaults.set("KVDP_T", std::string(100, 'd'));
  fresh.change_default(&tag_test::restore_from_file, &defaults);
  char d[600] = {};
  fresh.get_default(d);
  EXPECT_EQ(std::string(d), std::string(63, 'd'));
}

// ---- the base and the scan kinds -------------------------------------------

TEST(TagBase, base_slots_answer_zero_write_nothing_and_log_where_told) {
  CKvdTagBase tag(77, nullptr);
  long long v = -9;
  EXPECT_EQ(tag.get(&v), 0);
  EXPECT_EQ(tag.get_default(&v), 0);
  EXPECT_EQ(tag.set(5), 0);
  EXPECT_EQ(v, -9);
  long count = -9;
  EXPECT_EQ(tag.choice_count(&count), 0);
  EXPECT_EQ(tag.choice(3, &v), 0);
  EXPECT_EQ(count, -9);
  EXPECT_EQ(v, -9);
  // The flag is the exception among these slots: it is written, with 0.
  long flag = -9;
  EXPECT_EQ(tag.choice_flag(&flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(tag.set_default(), 0);
  EXPECT_EQ(tag.change_default(1), 0);
  EXPECT_EQ(tag.id(), 77);
  EXPECT_EQ(tag.id_name(), nullptr);
  EXPECT_EQ(vkt_test::log_count("KvdTagBase::set_default()"), 1);
  EXPECT_EQ(vkt_test::log_count("KvdTagBase::change_default()"), 1);
  int choice_logs = 0;
  for (const std::string& line : vkt_test::captured_log()) {
    // The log lines contain the address of the argument, which differs from run to run, so only
    // their beginning is compared.
    if (line.rfind("KvdTagBase::choice(3, 0x", 0) == 0) ++choice_logs;
    if (line.rfind("KvdTagBase::choice_count(0x", 0) == 0) ++choice_logs;
  }
  EXPECT_EQ(choice_logs, 2);
}

namespace {
class FakeScanCtrl : public IScanCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start() override { return 0; }
  long get_image(IZelImage**) override { return 26; }
  // Writes a text for 653 and an 8 byte 1 for every other id, then returns whatever the test put
  // into answer. The value is written even when that answer is an error.
  long get_information(long id, void* value) override {
    asked.push_back(id);
    if (id == 653) {
      std::strcpy(static_cast<char*>(value), "double feed");
    } else {
      long long v = 1;
      std::memcpy(value, &v, sizeof v);
    }
    return answer;
  }
  long scan_end() override { return 0; }
  long scanning() override { return 0; }
  long abort() override { return 0; }
  long stop() override { return 0; }
  std::vector<long> asked;
  long answer = 0;
};
}  // namespace

TEST(TagScanKinds, scan_tags_answer_from_the_scan_control_and_ignore_sets) {
  FakeScanCtrl scan;
  const long long list[] = {0, 1};
  CKvdTagLongScan flag(508, nullptr, &scan, KvdTagChoices::list(list));
  CKvdTagAsciScan text(653, nullptr, &scan);
  EXPECT_EQ(value_of(&flag), 1);
  EXPECT_EQ(text_of(&text), "double feed");
  EXPECT_EQ(flag.set(0), 0);
  // Two questions for two reads: the set() in between did not reach the scan control.
  EXPECT_EQ(scan.asked, (std::vector<long>{508, 653}));
  scan.answer = 26;
  long long v = 0;
  // The answer of the scan control is passed on unchanged; without a scan control the tag answers
  // -1 by itself.
  EXPECT_EQ(flag.get(&v), 26);
  CKvdTagLongScan orphan(508, nullptr, nullptr);
  EXPECT_EQ(orphan.get(&v), -1);
}

TEST(TagScanKinds, scanner_long_set_default_answers_zero_without_a_log) {
  CKvdTagLongScanner tag(310, nullptr, nullptr);
  EXPECT_EQ(tag.set_default(), 0);
  EXPECT_EQ(vkt_test::log_count("KvdTagBase::set_default()"), 0);
}

namespace {
// Fails for one chosen key only, so a test can place the failure at the start or the end of a
// save.
int fail_on_key(const char* key, char*, void* user) {
  return std::string(key) == *static_cast<std::string*>(user) ? 3 : 0;
}
}  // namespace

// Window keys are saved from 4 down to -4 and each answer replaces the one before. A 3 for K(-4)
// comes last and is returned; a 3 for K(4) is overwritten by the later zeros. A failure also does
// not stop the remaining keys.
TEST(TagWindows, window_save_answers_the_last_calls_answer) {
  WindowFixture f;
  std::string failing = "K(-4)";
  EXPECT_EQ(f.tag->save_value(&fail_on_key, &failing), 3);
  failing = "K(4)";
  EXPECT_EQ(f.tag->save_value(&fail_on_key, &failing), 0);
}
