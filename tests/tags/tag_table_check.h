// One row per tag class: what it must answer right after creation.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "src/tags/sdk_tag.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "tests/tags/tag_test_support.h"

// Describes a tag class as data and checks a new instance against it: a test fills rows, maker
// supplies the factory, and check_tag_row compares identity, choices, value and default before it
// tries writes at and beyond the limits. The writes come last because they change the value. A
// list must be in rising order, since its last entry plus one is used as a value that is not
// allowed.
struct TagRow {
  const char* class_name;
  std::function<IKvdTag*(IKvdTags2*)> make;
  int id;
  const char* key;  // nullptr: not persisted
  int flag;
  std::vector<long long> choices;  // range {min, step, max} or the list
  long long default_value;
  long long initial_value;
  bool window;
};

// Turns a class into a factory, so that rows of different types fit one array. T needs a
// constructor that takes the owner.
template <class T>
std::function<IKvdTag*(IKvdTags2*)> maker() {
  return [](IKvdTags2* owner) -> IKvdTag* { return new T(owner); };
}

// Checks one row in a collection holding only the window selector.
inline void check_tag_row(const TagRow& row) {
  SCOPED_TRACE(row.class_name);
  CKvdTags tags(nullptr, nullptr, nullptr);
  // The selector stays at 0, so the writes below address all windows of a tag that holds one value
  // per window.
  tags.add(new CTagWindow(&tags));
  IKvdTag* tag = row.make(&tags);
  tags.add(tag);
  EXPECT_EQ(tag->id(), row.id);
  auto* base = dynamic_cast<CKvdTagBase*>(tag);
  ASSERT_NE(base, nullptr);
  if (row.key) {
    ASSERT_NE(base->id_name(), nullptr);
    EXPECT_STREQ(base->id_name(), row.key);
  } else {
    EXPECT_EQ(base->id_name(), nullptr);
  }
  EXPECT_EQ(tag->choice_flag(), row.flag);
  long count = -1;
  tag->choice_count(&count);
  // Anything that isn't a list reports a count of 1, whether it is a range or takes any value.
  EXPECT_EQ(count, row.flag == KVDTAG_CHOICE_LIST ? static_cast<long>(row.choices.size()) : 1);
  if (row.flag == KVDTAG_CHOICE_RANGE) {
    // Markers that no row uses, so a choice that writes nothing fails the comparison.
    long long lo = -99, step = -99, hi = -99;
    tag->choice(KVDTAG_CHOICE_MINIMUM, &lo);
    tag->choice(KVDTAG_CHOICE_STEP, &step);
    tag->choice(KVDTAG_CHOICE_MAXIMUM, &hi);
    EXPECT_EQ((std::vector<long long>{lo, step, hi}), row.choices);
  } else if (row.flag == KVDTAG_CHOICE_LIST) {
    std::vector<long long> listed;
    for (long i = 0; i < count; ++i) {
      long long v = -99;
      tag->choice(static_cast<int>(i), &v);
      listed.push_back(v);
    }
    EXPECT_EQ(listed, row.choices);
  }
  EXPECT_EQ(tag_test::value_of(tag), row.initial_value);
  EXPECT_EQ(tag_test::default_of(tag), row.default_value);
  if (row.window) {
    auto* multi = dynamic_cast<CKvdTagLongMulti*>(tag);
    ASSERT_NE(multi, nullptr);
    for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) {
      EXPECT_EQ(multi->window_value(w), row.initial_value);
      EXPECT_EQ(multi->window_default(w), row.default_value);
    }
  } else {
    EXPECT_EQ(dynamic_cast<CKvdTagLongMulti*>(tag), nullptr);
  }
  // set_default brings the default, and a value outside a range or list is
  // refused with 0.
  EXPECT_EQ(tag->set_default(), 0);
  EXPECT_EQ(tag_test::value_of(tag), row.default_value);
  if (row.flag == KVDTAG_CHOICE_RANGE) {
    // A refused write also returns 0, so the value read afterwards is what proves the refusal.
    EXPECT_EQ(tag->set(row.choices[2] + 1), 0);
    EXPECT_EQ(tag->set(row.choices[0] - 1), 0);
    EXPECT_EQ(tag_test::value_of(tag), row.default_value);
    tag->set(row.choices[2]);
    EXPECT_EQ(tag_test::value_of(tag), row.choices[2]);
  } else if (row.flag == KVDTAG_CHOICE_LIST) {
    tag->set(row.choices.back() + 1);
    EXPECT_EQ(tag_test::value_of(tag), row.default_value);
    tag->set(row.choices.back());
    EXPECT_EQ(tag_test::value_of(tag), row.choices.back());
  } else {
    // Without choices there are no limits, so even a large negative number has to be stored.
    tag->set(-123456);
    EXPECT_EQ(tag_test::value_of(tag), -123456);
  }
}
