// The SANE 1.0 rules this backend keeps, checked through its entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/sane/backend_loader.h"

namespace {

// Checks the backend from the frontend's side: what its option descriptors promise, what getting
// and setting options answers, and what a scan hands out. The fixture initialises the backend and
// opens one device before a test, then closes and exits in the reverse order, so handle_ starts
// with the backend's own settings. Options are addressed by number, so the tests share one
// numbering with the name table: 1 is the mode, 2 the resolution, 5 the brightness, 7 the
// binarization. Adding or moving an option means changing those numbers and the count of 26
// together.
class Conformance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open("usb:001:002", &handle_), SANE_STATUS_GOOD);
  }
  void TearDown() override {
    backend().close(handle_);
    backend().exit();
  }
  SANE_Handle handle_ = nullptr;
};

TEST_F(Conformance, option_zero_is_the_number_of_options) {
  const SANE_Option_Descriptor* d = backend().get_option_descriptor(handle_, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "");
  EXPECT_EQ(d->type, SANE_TYPE_INT);
  EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
  EXPECT_EQ(d->cap & SANE_CAP_SOFT_SELECT, 0);
  SANE_Word count = 0;
  ASSERT_EQ(backend().control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  // The count includes option 0 itself, so valid numbers run from 0 to 25: 25 still has a
  // descriptor, while 26 and -1 answer null.
  EXPECT_EQ(count, 26);
  EXPECT_NE(backend().get_option_descriptor(handle_, count - 1), nullptr);
  EXPECT_EQ(backend().get_option_descriptor(handle_, count), nullptr);
  EXPECT_EQ(backend().get_option_descriptor(handle_, -1), nullptr);
}

TEST_F(Conformance, every_descriptor_is_consistent_and_its_value_passes_its_constraint) {
  for (int n = 1; n < 26; ++n) {
    const SANE_Option_Descriptor* d = backend().get_option_descriptor(handle_, n);
    ASSERT_NE(d, nullptr) << n;
    // A frontend may keep the pointer while the handle is open, so asking again must give the same
    // address and not a fresh copy.
    EXPECT_EQ(backend().get_option_descriptor(handle_, n), d) << "descriptor moved: " << n;
    ASSERT_NE(d->name, nullptr);
    ASSERT_NE(d->title, nullptr);
    if (d->cap & SANE_CAP_SOFT_SELECT) {
      EXPECT_TRUE(d->cap & SANE_CAP_SOFT_DETECT) << d->name;
    }
    EXPECT_EQ(d->cap & SANE_CAP_AUTOMATIC, 0) << d->name;
    switch (d->type) {
      case SANE_TYPE_GROUP:
      case SANE_TYPE_BUTTON:
        EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE) << d->name;
        // This continues the for loop, not the switch: groups and buttons hold no value, so the
        // reading and writing back below would make no sense for them.
        continue;
      case SANE_TYPE_BOOL:
        EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word))) << d->name;
        EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE) << d->name;
        break;
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED:
        EXPECT_GT(d->size, 0) << d->name;
        EXPECT_EQ(d->size % static_cast<SANE_Int>(sizeof(SANE_Word)), 0) << d->name;
        EXPECT_TRUE(d->constraint_type == SANE_CONSTRAINT_RANGE || d->constraint_type == SANE_CONSTRAINT_WORD_LIST)
            << d->name;
        if (d->type == SANE_TYPE_FIXED) {
          EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_RANGE) << d->name;
        }
        break;
      case SANE_TYPE_STRING:
        EXPECT_GT(d->size, 0) << d->name;
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
          ASSERT_NE(d->constraint.string_list[0], nullptr) << d->name;
          for (int i = 0; d->constraint.string_list[i]; ++i) {
            // The size counts the terminating NUL, hence strictly less: a choice of six characters
            // such as "Duplex" needs a size of at least 7.
            EXPECT_LT(static_cast<SANE_Int>(strlen(d->constraint.string_list[i])), d->size) << d->name;
          }
        }
        break;
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      EXPECT_LE(d->constraint.range->min, d->constraint.range->max);
    }
    // An inactive option has no value to get at the moment. Its descriptor has still passed the
    // checks above.
    if (d->cap & SANE_CAP_INACTIVE) continue;

    // The extra zero byte keeps a string terminated even if the backend fills the whole declared
    // size.
    std::vector<unsigned char> value(static_cast<size_t>(d->size) + 1, 0);
    ASSERT_EQ(backend().control_option(handle_, n, SANE_ACTION_GET_VALUE, value.data(), nullptr), SANE_STATUS_GOOD)
        << d->name;
    SANE_Word word;
    // Only the first word is looked at. The range, word list and boolean checks use it; the string
    // list check reads the bytes in value instead.
    memcpy(&word, value.data(), sizeof word);
    switch (d->constraint_type) {
      case SANE_CONSTRAINT_RANGE:
        EXPECT_GE(word, d->constraint.range->min) << d->name;
        EXPECT_LE(word, d->constraint.range->max) << d->name;
        break;
      case SANE_CONSTRAINT_WORD_LIST: {
        bool listed = false;
        // Element 0 of a SANE word list is its length, so the choices start at index 1 and the
        // last index is the length itself.
        for (int i = 1; i <= d->constraint.word_list[0]; ++i) listed |= d->constraint.word_list[i] == word;
        EXPECT_TRUE(listed) << d->name << " " << word;
        break;
      }
      case SANE_CONSTRAINT_STRING_LIST: {
        bool listed = false;
        for (int i = 0; d->constraint.string_list[i]; ++i)
          listed |= strcmp(d->constraint.string_list[i], reinterpret_cast<char*>(value.data())) == 0;
        EXPECT_TRUE(listed) << d->name << " " << reinterpret_cast<char*>(value.data());
        break;
      }
      default:
        if (d->type == SANE_TYPE_BOOL) {
          EXPECT_TRUE(word == SANE_TRUE || word == SANE_FALSE) << d->name;
        }
    }
    if (!(d->cap & SANE_CAP_SOFT_SELECT)) continue;
    // With -1 every bit is set, so a backend that leaves info unwritten fails the inexact check
    // below instead of passing by luck.
    SANE_Int info = -1;
    EXPECT_EQ(backend().control_option(handle_, n, SANE_ACTION_SET_VALUE, value.data(), &info), SANE_STATUS_GOOD)
        << d->name;
    EXPECT_EQ(info & SANE_INFO_INEXACT, 0) << "its own value is exact: " << d->name;
  }
}

TEST_F(Conformance, option_names_and_texts_stay_as_given) {
  // Groups have no name (SANE: only their title and type count).
  const char* const names[] = {"",          "mode",       "resolution", "source", "",
                               "brightness", "contrast",  "binarization", "skew correction", "auto size",
                               "double feed detection", "blank page", "blank page threshold", "rotation",
                               "folio",      "long paper", "", "serial-number",
                               "adf-status", "",  "page size",  "tl-x",   "tl-y",
                               "br-x",       "br-y",       "default"};
  // The index is the option number, so this pins the order as well as the spelling; the tests that
  // set options by number depend on it.
  for (int n = 0; n < 26; ++n) EXPECT_STREQ(backend().get_option_descriptor(handle_, n)->name, names[n]);
  EXPECT_STREQ(backend().get_option_descriptor(handle_, 16)->title, "Scanner Information");
  EXPECT_STREQ(backend().get_option_descriptor(handle_, 16)->desc, "Desc:Scanner Information");
}

TEST_F(Conformance, sets_report_the_info_bits_of_what_they_changed) {
  // The value goes in a writable buffer with room to spare, not a literal, because a set may write
  // the value actually chosen back to the caller.
  char mode[256] = "Gray";
  SANE_Int info = 0;
  ASSERT_EQ(backend().control_option(handle_, 1, SANE_ACTION_SET_VALUE, mode, &info), SANE_STATUS_GOOD);
  EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  SANE_Word dpi = 333;
  ASSERT_EQ(backend().control_option(handle_, 2, SANE_ACTION_SET_VALUE, &dpi, &info), SANE_STATUS_GOOD);
  // The backend replaces the caller's word with the value it took: 333 comes back as 300, and the
  // inexact bit tells the frontend to look.
  EXPECT_EQ(dpi, 300);
  EXPECT_TRUE(info & SANE_INFO_INEXACT);
  SANE_Word brightness = 10;
  ASSERT_EQ(backend().control_option(handle_, 5, SANE_ACTION_SET_VALUE, &brightness, &info), SANE_STATUS_GOOD);
  // info still holds the bits of the resolution write, so a zero here also shows that the backend
  // overwrites it on a set that has nothing to report.
  EXPECT_EQ(info, 0);
  // the gray mode makes binarization inactive, and setting it is refused
  const SANE_Option_Descriptor* binarization = backend().get_option_descriptor(handle_, 7);
  EXPECT_TRUE(binarization->cap & SANE_CAP_INACTIVE);
  char simple[256] = "Simple";
  EXPECT_EQ(backend().control_option(handle_, 7, SANE_ACTION_SET_VALUE, simple, &info), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().control_option(handle_, 5, SANE_ACTION_SET_AUTO, nullptr, &info), SANE_STATUS_INVAL);
}

TEST_F(Conformance, parameters_are_exact_after_start_and_each_page_ends_with_eof) {
  SANE_Word dpi = 100;
  ASSERT_EQ(backend().control_option(handle_, 2, SANE_ACTION_SET_VALUE, &dpi, nullptr), SANE_STATUS_GOOD);
  char mode[256] = "Color";
  ASSERT_EQ(backend().control_option(handle_, 1, SANE_ACTION_SET_VALUE, mode, nullptr), SANE_STATUS_GOOD);
  // The second pass shows that running out of paper is not final: after the cancel, the same
  // handle scans a full batch again.
  for (int batch = 0; batch < 2; ++batch) {
    int pages = 0;
    SANE_Status status;
    // status serves both loops. The inner one leaves it at EOF, but the outer condition assigns it
    // again, so after the loop it holds the answer of the start that found no page.
    while ((status = backend().start(handle_)) == SANE_STATUS_GOOD) {
      SANE_Parameters p;
      ASSERT_EQ(backend().get_parameters(handle_, &p), SANE_STATUS_GOOD);
      long total = 0;
      std::vector<SANE_Byte> buffer(32768);
      SANE_Int length = 0;
      while ((status = backend().read(handle_, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length)) ==
             SANE_STATUS_GOOD)
        total += length;
      EXPECT_EQ(status, SANE_STATUS_EOF);
      EXPECT_EQ(length, 0);
      // The announced size must match to the byte, since a frontend may allocate or write a header
      // from it before reading.
      EXPECT_EQ(total, static_cast<long>(p.bytes_per_line) * p.lines);
      ++pages;
    }
    EXPECT_EQ(status, SANE_STATUS_NO_DOCS);
    EXPECT_EQ(pages, 3);
    backend().cancel(handle_);  // ends the batch; the next start begins a new one
  }
}

TEST_F(Conformance, a_zero_length_read_hands_out_nothing) {
  ASSERT_EQ(backend().start(handle_), SANE_STATUS_GOOD);
  SANE_Byte buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // Neither -1 nor the 0xAA filling may be mistaken for a result: length must be written as 0, and
  // the buffer must stay untouched although a page is waiting.
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(handle_, buffer, 0, &length), SANE_STATUS_GOOD);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], 0xAA);
}

}  // namespace
