// The constraint rules a value passes before it reaches an option, and the
// table from core result codes to SANE status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sane/option_framework.h"

using sanesdk::constrain_value;

namespace {

// Checks the rules that adjust or refuse a value before an option sees it, using descriptors built
// by hand, with no core and no option objects. Each case attaches one constraint to a basic
// descriptor, passes a value to constrain_value and looks at the status, the value rewritten in
// place and, for numbers, the inexact bit. The last test covers the separate translation of core
// result codes.
SANE_Option_Descriptor int_descriptor(SANE_Value_Type type = SANE_TYPE_INT) {
  SANE_Option_Descriptor d;
  // Zeroing leaves the constraint type at none and its pointers null, so a test that attaches
  // nothing, like the boolean one, checks the rule that comes from the type alone.
  memset(&d, 0, sizeof d);
  d.name = "x";
  d.type = type;
  d.size = sizeof(SANE_Word);
  d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  return d;
}

struct RangeCase {
  SANE_Word min, max, quant, value, expected;
  // Expected exactly when the value had to change, so a value that already fits must not be
  // flagged.
  bool inexact;
};

// Steps count from the minimum: 2000000 is 931764 above 1068236, nearest to 14 steps of 65536,
// which gives 1985740. A step of 0 switches stepping off and leaves only the clamping. The maximum
// itself stays valid although it is no whole number of steps from the minimum. 40000 below it, the
// nearest step is the 193rd, at 13716684.
TEST(ConstraintRules, range_values_are_clamped_and_stepped_from_the_minimum) {
  const RangeCase cases[] = {
      {-100, 100, 1, 150, 100, true},
      {-100, 100, 1, -150, -100, true},
      {-100, 100, 1, 42, 42, false},
      {0, 100, 0, 101, 100, true},
      // area step of 1 mm counted from the 16.3 mm minimum
      {1068236, 13762199, 65536, 2000000, 1985740, true},
      {1068236, 13762199, 65536, 1068236 + 34 * 65536, 1068236 + 34 * 65536, false},
      {1068236, 13762199, 65536, 13762199, 13762199, false},  // the nearest step lies above: cut to the maximum
      {1068236, 13762199, 65536, 13762199 - 40000, 13762199 - ((13762199 - 1068236) % 65536), true},
  };
  for (const RangeCase& c : cases) {
    SANE_Range range{c.min, c.max, c.quant};
    SANE_Option_Descriptor d = int_descriptor();
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = &range;
    SANE_Word value = c.value;
    SANE_Int info = 0;
    EXPECT_EQ(constrain_value(&d, &value, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(value, c.expected) << c.value << " in " << c.min << ".." << c.max;
    EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact) << c.value;
  }
}

// The first entry, 7, is the number of values that follow and not a choice, which is why 0 goes to
// 100 and not to 7. 270 is 30 away from both 240 and 300, and the earlier entry wins.
TEST(ConstraintRules, word_list_takes_the_first_nearest_entry) {
  static const SANE_Word kList[] = {7, 100, 150, 200, 240, 300, 400, 600};
  const struct {
    SANE_Word value, expected;
    bool inexact;
  } cases[] = {{250, 240, true}, {270, 240, true}, {300, 300, false}, {1000, 600, true}, {0, 100, true}};
  for (const auto& c : cases) {
    SANE_Option_Descriptor d = int_descriptor();
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = kList;
    SANE_Word value = c.value;
    SANE_Int info = 0;
    EXPECT_EQ(constrain_value(&d, &value, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(value, c.expected) << c.value;
    EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact) << c.value;
  }
}

// A match is replaced by the list's full spelling, and a refused value stays as it was. "1" is
// accepted because only "180" begins with it. The empty text begins every entry, so it picks none,
// and "Colour" is not the start of any entry.
TEST(ConstraintRules, string_list_accepts_unique_prefixes_ignoring_case) {
  static const SANE_String_Const kModes[] = {"Gray", "Color", "Lineart", nullptr};
  static const SANE_String_Const kRotations[] = {"0", "90", "180", "270", "Auto", nullptr};
  static const SANE_String_Const kEmpty[] = {nullptr};
  const struct {
    const SANE_String_Const* list;
    const char* value;
    SANE_Status status;
    const char* expected;
  } cases[] = {
      {kModes, "col", SANE_STATUS_GOOD, "Color"},   {kModes, "gray", SANE_STATUS_GOOD, "Gray"},
      {kModes, "COLOR", SANE_STATUS_GOOD, "Color"}, {kModes, "Lineart", SANE_STATUS_GOOD, "Lineart"},
      {kModes, "x", SANE_STATUS_INVAL, "x"},        {kModes, "", SANE_STATUS_INVAL, ""},
      {kModes, "Colour", SANE_STATUS_INVAL, "Colour"},
      {kRotations, "1", SANE_STATUS_GOOD, "180"},   {kRotations, "auto", SANE_STATUS_GOOD, "Auto"},
      {kRotations, "9", SANE_STATUS_GOOD, "90"},    {kEmpty, "Gray", SANE_STATUS_INVAL, "Gray"},
  };
  for (const auto& c : cases) {
    SANE_Option_Descriptor d = int_descriptor(SANE_TYPE_STRING);
    d.size = 256;
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = c.list;
    char value[256] = {};
    strcpy(value, c.value);
    // Passing null for info shows that the caller may leave it out.
    EXPECT_EQ(constrain_value(&d, value, nullptr), c.status) << c.value;
    EXPECT_STREQ(value, c.expected) << c.value;
  }
}

TEST(ConstraintRules, booleans_other_than_0_and_1_are_refused) {
  const struct {
    SANE_Word value;
    SANE_Status status;
  } cases[] = {{0, SANE_STATUS_GOOD}, {1, SANE_STATUS_GOOD}, {2, SANE_STATUS_INVAL}, {-1, SANE_STATUS_INVAL}};
  for (const auto& c : cases) {
    SANE_Option_Descriptor d = int_descriptor(SANE_TYPE_BOOL);
    SANE_Word value = c.value;
    EXPECT_EQ(constrain_value(&d, &value, nullptr), c.status) << c.value;
  }
}

// Several codes share one status, such as 7, 20 and 21 for a jam. Code 0 does not give
// SANE_STATUS_GOOD, so the result cannot be used to recognise success.
TEST(StatusMapping, core_results_map_to_sane_status_by_the_fixed_table) {
  const struct {
    long code;
    SANE_Status status;
  } cases[] = {
      {1, SANE_STATUS_NO_DOCS},      {6, SANE_STATUS_NO_DOCS},      {8, SANE_STATUS_COVER_OPEN},
      {7, SANE_STATUS_JAMMED},       {20, SANE_STATUS_JAMMED},      {21, SANE_STATUS_JAMMED},
      {1002, SANE_STATUS_DEVICE_BUSY}, {29, SANE_STATUS_CANCELLED}, {26, SANE_STATUS_NO_MEM},
      {0, SANE_STATUS_INVAL},        {-1, SANE_STATUS_INVAL},       {27, SANE_STATUS_INVAL},
      {0x80004005L, SANE_STATUS_INVAL}, {41, SANE_STATUS_INVAL},   {17, SANE_STATUS_INVAL},
      {2, SANE_STATUS_IO_ERROR},  // the device does not answer (broken transfers, unusable data)
  };
  for (const auto& c : cases) EXPECT_EQ(sanesdk::kvderror2saneerror(c.code), c.status) << c.code;
}

}  // namespace
