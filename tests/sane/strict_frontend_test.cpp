// The real backend walked the way a strict SANE 1.0 frontend walks it:
// option 0, every descriptor, every value of every constraint with guard
// bytes around the buffer, info bits and reloads, read-only and inactive
// options, parameters before and after the start, reads of every length,
// cancel at each point, start twice, close and open in a loop. Over the real
// core, the real transport and the emulated scanner (sandbox with
// --emulator). The only departure from SANE 1.0 it accepts is kBlankNames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kScenario[] = "/tmp/strict.scenario";
constexpr const char kTrace[] = "/tmp/strict.trace";
// The size is a multiple of the size of SANE_Word, so the value that starts right behind the front
// guard is still aligned for the cast in Guarded::word().
constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// Option names the catalogue fixes with blanks (SANE 1.0 asks for
// lower-case letters, digits and '-'); scanimage takes each as one argument.
const std::map<std::string, const char*> kBlankNames = {
    {"skew correction", "the catalogue's name for deskew; kept for saved frontend settings"},
    {"auto size", "the catalogue's name for automatic cropping"},
    {"double feed detection", "the catalogue's name for ultrasonic double-feed detection"},
    {"blank page", "the catalogue's name for blank-page skipping"},
    {"blank page threshold", "the catalogue's name for the blank-page level"},
    {"long paper", "the catalogue's name for the maximum paper length"},
    {"page size", "the catalogue's name for the page-size list"},
};

// The empty check comes first because name[0] must exist. "page-size" passes, "page size" fails at
// the blank, and "2nd" fails because the first character has to be a letter. The casts keep
// negative char values out of islower and isdigit, where they would be undefined.
bool is_sane_name(const std::string& name) {
  if (name.empty() || !islower(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!islower(static_cast<unsigned char>(c)) && !isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// A value buffer with guard bytes on both sides.
class Guarded {
 public:
  // For a size of 4 the vector holds 132 bytes: front guard 0 to 63, value 64 to 67, back guard 68
  // to 131. The value area also starts out as guard bytes, so a get that writes nothing leaves
  // 0xA5 behind instead of a plausible zero.
  explicit Guarded(size_t size) : m_size(size), m_bytes(size + 2 * kGuard, kGuardByte) {}
  void* value() { return m_bytes.data() + kGuard; }
  SANE_Word* word() { return static_cast<SANE_Word*>(value()); }
  char* text() { return static_cast<char*>(value()); }
  // Compares both guards in one pass. It has to run after the backend call under test, and an
  // overrun beyond kGuard bytes would lie outside what it can see.
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (m_bytes[i] != kGuardByte || m_bytes[kGuard + m_size + i] != kGuardByte) return false;
    return true;
  }

 private:
  size_t m_size;
  std::vector<unsigned char> m_bytes;
};

// The emulator reads its scenario once per process: one feeder of sheets
// that all carry the same small picture on both sides, so any two pages of
// a side hold the same bytes.
void write_scenario(int sheets) {
  {
    // The inner block closes the picture, and so flushes it, before the scenario that names it is
    // written.
    std::ofstream picture("/tmp/strict.pgm", std::ios::binary);
    picture << "P5\n300 300\n255\n";
    // Each pixel is a gradient cut to one byte, for example x=40, y=10 gives 280+30=310, stored as
    // 54. Neighbouring pixels differ, so shifted or dropped bytes show up when pages are compared.
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) picture.put(static_cast<char>((x * 7 + y * 3) & 0xFF));
  }
  std::ofstream(kScenario) << "sheets count=" << sheets << " front=strict.pgm back=strict.pgm\n";
  setenv("VKT_EMU_SCENARIO", kScenario, 1);
}

// After a cancel the next start begins afresh; it may first answer
// CANCELLED once for the cancelled batch.
SANE_Status start_after_cancel(SANE_Handle handle) {
  // Retries once only: a second CANCELLED goes back to the caller and fails its check there.
  SANE_Status status = backend().start(handle);
  if (status == SANE_STATUS_CANCELLED) status = backend().start(handle);
  return status;
}

// Fixture that holds one open handle per test and the helpers that walk options and pages over it.
// SetUp initialises the backend and opens the device, tests may swap the handle with reopen(), and
// TearDown closes whatever handle is left. googletest builds a new fixture for each test, so the
// counters start at zero every time.
class StrictFrontend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops before files in /tmp are written or the backend is touched when the test runs outside
    // the sandbox.
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr);
    write_scenario(400);  // an interrupting cancel drops the sheets scanned ahead
    // The scenario and trace variables are both set before init, the first backend call of the
    // test.
    setenv("VKT_EMU_TRACE", kTrace, 1);
    SANE_Int version = 0;
    ASSERT_EQ(backend().init(&version, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
    open();
  }
  // Also runs when SetUp stopped early, hence the null check. The trace is read after close and
  // exit, so lines that those calls add to it are searched as well, and each line with "violation"
  // in it fails the test and is printed.
  void TearDown() override {
    if (m_handle) backend().close(m_handle);
    backend().exit();
    std::ifstream trace(kTrace);
    std::string line;
    while (std::getline(trace, line)) EXPECT_EQ(line.find("violation"), std::string::npos) << line;
  }
  void open() {
    // Clearing the handle first means that a failed open leaves null behind, and TearDown will not
    // close the previous handle a second time.
    m_handle = nullptr;
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
    ASSERT_NE(m_handle, nullptr);
  }
  // Closes first, so the fixture never holds two handles on the device. Option settings and scan
  // state are then those of a newly opened handle.
  void reopen() {
    backend().close(m_handle);
    open();
  }

  const SANE_Option_Descriptor* descriptor(int n) { return backend().get_option_descriptor(m_handle, n); }
  // The value of option 0 includes option 0 itself, so the valid indexes run from 0 to count() -
  // 1.
  int count() {
    SANE_Word n = 0;
    EXPECT_EQ(backend().control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &n, nullptr), SANE_STATUS_GOOD);
    return n;
  }
  // Starts at 1 because option 0 has an empty name. With no match it answers -1, an index that
  // control_option is expected to refuse with INVAL, so a misspelt name fails the assertion in
  // set_text or set_word.
  int index_of(const char* name) {
    for (int i = 1; i < count(); ++i)
      if (strcmp(descriptor(i)->name, name) == 0) return i;
    return -1;
  }
  SANE_Status control(int n, SANE_Action action, void* value, SANE_Int* info = nullptr) {
    return backend().control_option(m_handle, n, action, value, info);
  }
  // The text and its terminator must fit into 256 bytes. The array is zeroed, so the bytes behind
  // the text are defined if the backend reads the whole option size.
  void set_text(const char* name, const char* text) {
    char value[256] = {};
    strcpy(value, text);
    ASSERT_EQ(control(index_of(name), SANE_ACTION_SET_VALUE, value), SANE_STATUS_GOOD) << name;
  }
  void set_word(const char* name, SANE_Word word) {
    ASSERT_EQ(control(index_of(name), SANE_ACTION_SET_VALUE, &word), SANE_STATUS_GOOD) << name;
  }

  // Checks what SANE 1.0 asks of every descriptor.
  void check_descriptor(int n) {
    SCOPED_TRACE("option " + std::to_string(n));
    const SANE_Option_Descriptor* d = descriptor(n);
    ASSERT_NE(d, nullptr);
    // walk_values keeps one descriptor pointer across many sets, which works only if the backend
    // updates descriptors in place.
    EXPECT_EQ(descriptor(n), d) << "a descriptor stays at its address";
    ASSERT_NE(d->name, nullptr);
    ASSERT_NE(d->title, nullptr);
    ASSERT_NE(d->desc, nullptr);
    // A group is only a heading without a value, so it leaves before the size and unit checks, and
    // its empty name is not held against the naming rule.
    if (d->type == SANE_TYPE_GROUP) {
      EXPECT_STREQ(d->name, "");
      EXPECT_EQ(d->cap & (SANE_CAP_SOFT_SELECT | SANE_CAP_HARD_SELECT), 0);
      EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
      return;
    }
    const std::string name = d->name;
    if (n == 0) {
      EXPECT_EQ(name, "") << "option 0 has no name";
    } else if (!is_sane_name(name)) {
      EXPECT_TRUE(kBlankNames.count(name)) << "\"" << name << "\" is no SANE name and not listed";
    }
    EXPECT_GE(d->type, SANE_TYPE_BOOL);
    EXPECT_LE(d->type, SANE_TYPE_GROUP);
    EXPECT_GE(d->unit, SANE_UNIT_NONE);
    EXPECT_LE(d->unit, SANE_UNIT_MICROSECOND);
    switch (d->type) {
      case SANE_TYPE_BOOL:
        EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
        break;
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED:
        EXPECT_GT(d->size, 0);
        // A numeric option may be an array of words, so any whole multiple passes: 4, 8 or 12
        // bytes with a 4-byte SANE_Word.
        EXPECT_EQ(d->size % static_cast<SANE_Int>(sizeof(SANE_Word)), 0);
        break;
      case SANE_TYPE_STRING:
        // The size counts the terminator, so a size of 1 could hold nothing but the empty string.
        EXPECT_GT(d->size, 1);
        break;
      default:
        break;
    }
    if (d->cap & SANE_CAP_SOFT_SELECT) {
      EXPECT_TRUE(d->cap & SANE_CAP_SOFT_DETECT) << "SOFT_SELECT needs SOFT_DETECT";
      EXPECT_FALSE(d->cap & SANE_CAP_HARD_SELECT);
    }
    // The constraint is a union and constraint_type tells which member is valid. The assertions on
    // type and pointer leave the function before a wrong or null member is read.
    switch (d->constraint_type) {
      case SANE_CONSTRAINT_NONE:
        break;
      case SANE_CONSTRAINT_RANGE:
        ASSERT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        ASSERT_NE(d->constraint.range, nullptr);
        EXPECT_LE(d->constraint.range->min, d->constraint.range->max);
        // A quant of 0 means that the range has no step; candidates() then counts in steps of 1.
        EXPECT_GE(d->constraint.range->quant, 0);
        break;
      case SANE_CONSTRAINT_WORD_LIST:
        ASSERT_TRUE(d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED);
        ASSERT_NE(d->constraint.word_list, nullptr);
        // Entry 0 holds the number of values that follow, as in {3, 100, 200, 300}, so a count
        // below 1 would offer nothing.
        EXPECT_GE(d->constraint.word_list[0], 1);
        break;
      case SANE_CONSTRAINT_STRING_LIST:
        ASSERT_EQ(d->type, SANE_TYPE_STRING);
        ASSERT_NE(d->constraint.string_list, nullptr);
        ASSERT_NE(d->constraint.string_list[0], nullptr) << "an empty list leaves nothing to choose";
        // The list ends at a null pointer. The comparison is strict to leave room for the
        // terminator: "Gray" has 4 characters and needs a size of at least 5.
        for (int i = 0; d->constraint.string_list[i]; ++i)
          EXPECT_LT(static_cast<SANE_Int>(strlen(d->constraint.string_list[i])), d->size);
        break;
      default:
        ADD_FAILURE() << "unknown constraint type " << d->constraint_type;
    }
  }

  // A get into a guarded buffer: the status, and for a good answer a value
  // that fits the descriptor.
  SANE_Status get_checked(int n, Guarded* buffer) {
    const SANE_Option_Descriptor* d = descriptor(n);
    SANE_Status status = control(n, SANE_ACTION_GET_VALUE, buffer->value());
    EXPECT_TRUE(buffer->guards_intact()) << d->name << ": get wrote outside the value";
    if (status != SANE_STATUS_GOOD) return status;
    if (d->type == SANE_TYPE_STRING) {
      // strnlen answers the full size when it finds no terminator, so a smaller result proves that
      // there is one inside the value.
      EXPECT_LT(strnlen(buffer->text(), static_cast<size_t>(d->size)), static_cast<size_t>(d->size))
          << d->name << ": no terminator within the size";
    } else if (d->type == SANE_TYPE_BOOL) {
      EXPECT_TRUE(*buffer->word() == SANE_FALSE || *buffer->word() == SANE_TRUE) << d->name;
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      EXPECT_GE(*buffer->word(), d->constraint.range->min) << d->name;
      EXPECT_LE(*buffer->word(), d->constraint.range->max) << d->name;
    }
    return status;
  }

  // Every value the option's constraint offers (booleans both, buttons one
  // press), as raw value bytes of the descriptor's size.
  std::vector<std::vector<unsigned char>> candidates(const SANE_Option_Descriptor* d) {
    std::vector<std::vector<unsigned char>> out;
    auto add_word = [&](SANE_Word w) {
      // Bytes behind the first word stay zero, so for an array option only the first element
      // varies. The size must be at least one word, which check_descriptor asks for.
      std::vector<unsigned char> bytes(static_cast<size_t>(d->size), 0);
      memcpy(bytes.data(), &w, sizeof w);
      out.push_back(bytes);
    };
    if (d->type == SANE_TYPE_BOOL) {
      add_word(SANE_TRUE);
      add_word(SANE_FALSE);
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      for (int i = 0; d->constraint.string_list[i]; ++i) {
        std::vector<unsigned char> bytes(static_cast<size_t>(d->size), 0);
        memcpy(bytes.data(), d->constraint.string_list[i], strlen(d->constraint.string_list[i]));
        out.push_back(bytes);
      }
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      // Entry 0 is the count, so the values are entries 1 up to and including that count.
      for (int i = 1; i <= d->constraint.word_list[0]; ++i) add_word(d->constraint.word_list[i]);
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      const SANE_Range* r = d->constraint.range;
      const long step = r->quant > 0 ? r->quant : 1;
      // At most about 256 values of a range: its ends and evenly spaced steps.
      const long stride = std::max(step, ((static_cast<long>(r->max) - r->min) / 256 / step + 1) * step);
      // The counter is a long, wider than SANE_Word on 64-bit Linux, so stepping past a max near
      // the word limit does not wrap around.
      for (long v = r->min; v <= r->max; v += stride) add_word(static_cast<SANE_Word>(v));
      // The stride may step over the upper end: 0 to 1001 with quant 1 has stride 4 and stops at
      // 1000. When the stride does land on max, it is simply set twice.
      add_word(r->max);
    }
    // A numeric or string option without a constraint gives an empty list, so walk_values only
    // writes its present value back.
    return out;
  }

  // Sets every candidate value of option n as a frontend does, then puts
  // the value it found back.
  void walk_values(int n) {
    const SANE_Option_Descriptor* d = descriptor(n);
    SCOPED_TRACE(std::string("option ") + d->name);
    // Buttons and groups hold no value that could be read first and put back afterwards.
    if (d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP) return;
    const size_t size = static_cast<size_t>(d->size);
    Guarded original(size);
    if (get_checked(n, &original) != SANE_STATUS_GOOD) return;
    std::vector<unsigned char> kept(static_cast<unsigned char*>(original.value()),
                                    static_cast<unsigned char*>(original.value()) + size);
    for (const std::vector<unsigned char>& candidate : candidates(d)) {
      // The capability bits are read anew each turn, because setting this option may change them,
      // and a set on an inactive option is refused.
      if (descriptor(n)->cap & SANE_CAP_INACTIVE) break;  // an earlier value made it inactive
      Guarded value(size);
      memcpy(value.value(), candidate.data(), size);
      // Starting from -1 catches a backend that leaves info untouched: all bits are set, so the
      // mask check below finds bits other than the three known flags.
      SANE_Int info = -1;
      ASSERT_EQ(control(n, SANE_ACTION_SET_VALUE, value.value(), &info), SANE_STATUS_GOOD);
      ++m_values_set;
      EXPECT_TRUE(value.guards_intact()) << "set wrote outside the value";
      EXPECT_EQ(info & ~(SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS), 0);
      // A reload may change any descriptor, so all of them are checked again, not just this
      // option's.
      if (info & SANE_INFO_RELOAD_OPTIONS)
        for (int i = 0; i < count(); ++i) check_descriptor(i);
      // A new buffer full of guard bytes, so a match below can only come from what the get wrote.
      Guarded back(size);
      ASSERT_EQ(get_checked(n, &back), SANE_STATUS_GOOD);
      if (d->type == SANE_TYPE_STRING) {
        EXPECT_STREQ(back.text(), value.text()) << "a set value reads back";
      } else if (!(info & SANE_INFO_INEXACT)) {
        // The comparison uses the buffer as the set left it. With INEXACT the backend has rounded
        // the value, so equality is not asked for.
        EXPECT_EQ(*back.word(), *value.word()) << "an exact set reads back";
      }
    }
    // The last value may have made the option inactive; a set would then be refused, so nothing is
    // restored.
    if (descriptor(n)->cap & SANE_CAP_INACTIVE) return;
    Guarded restore(size);
    memcpy(restore.value(), kept.data(), size);
    EXPECT_EQ(control(n, SANE_ACTION_SET_VALUE, restore.value()), SANE_STATUS_GOOD);
  }

  // Options, then every value of every settable one, in the current state.
  void walk_all_options() {
    const int n_options = count();
    for (int n = 0; n < n_options; ++n) check_descriptor(n);
    for (int n = 1; n < n_options; ++n) {
      const SANE_Option_Descriptor* d = descriptor(n);
      SCOPED_TRACE(std::string("option ") + std::to_string(n) + " " + d->name);
      // A descriptor size of 0 still gets a buffer of one word, so the refused set on a group has
      // a real address to point at.
      Guarded value(d->size > 0 ? static_cast<size_t>(d->size) : sizeof(SANE_Word));
      if (d->type == SANE_TYPE_GROUP) {
        EXPECT_EQ(control(n, SANE_ACTION_SET_VALUE, value.value()), SANE_STATUS_INVAL);
        continue;
      }
      // Tested before the read-only case: an option can be both, and while inactive even a get is
      // refused, which the read-only branch would count as a failure.
      if (d->cap & SANE_CAP_INACTIVE) {
        EXPECT_EQ(control(n, SANE_ACTION_GET_VALUE, value.value()), SANE_STATUS_INVAL);
        EXPECT_EQ(control(n, SANE_ACTION_SET_VALUE, value.value()), SANE_STATUS_INVAL);
        EXPECT_TRUE(value.guards_intact());
        ++m_inactive_seen;
        continue;
      }
      if (!(d->cap & SANE_CAP_SOFT_SELECT)) {
        Guarded before(static_cast<size_t>(d->size));
        ASSERT_EQ(get_checked(n, &before), SANE_STATUS_GOOD);
        Guarded attempt(static_cast<size_t>(d->size));
        memset(attempt.value(), 0, static_cast<size_t>(d->size));
        SANE_Int info = -1;
        EXPECT_EQ(control(n, SANE_ACTION_SET_VALUE, attempt.value(), &info), SANE_STATUS_INVAL) << "read-only";
        Guarded after(static_cast<size_t>(d->size));
        ASSERT_EQ(get_checked(n, &after), SANE_STATUS_GOOD);
        // The whole size can be compared even for strings. Both buffers started with the same
        // fill, so bytes that the get does not write are equal.
        EXPECT_EQ(memcmp(before.value(), after.value(), static_cast<size_t>(d->size)), 0) << "read-only changed";
        ++m_read_only_seen;
        continue;
      }
      if (!(d->cap & SANE_CAP_AUTOMATIC)) {
        EXPECT_EQ(control(n, SANE_ACTION_SET_AUTO, nullptr), SANE_STATUS_INVAL);
      }
      walk_values(n);
    }
  }

  // Reads one page to EOF with the given read lengths (the last repeats);
  // answers the bytes and checks every answer against the SANE rules.
  std::vector<unsigned char> read_page(const std::vector<SANE_Int>& lengths, SANE_Status* end) {
    std::vector<unsigned char> page;
    std::vector<unsigned char> buffer;
    size_t turn = 0;
    for (;;) {
      const SANE_Int max = lengths[std::min(turn++, lengths.size() - 1)];
      // Refilled before each read, so the tail check concerns this read alone and not leftovers of
      // an earlier, longer one.
      buffer.assign(static_cast<size_t>(max) + kGuard, kGuardByte);
      SANE_Int length = -1;
      const SANE_Status status = backend().read(m_handle, buffer.data(), max, &length);
      for (size_t i = static_cast<size_t>(max); i < buffer.size(); ++i)
        if (buffer[i] != kGuardByte) {
          ADD_FAILURE() << "read wrote past max_length " << max;
          break;
        }
      if (status != SANE_STATUS_GOOD) {
        EXPECT_EQ(length, 0) << "length is 0 whenever the status is not GOOD";
        *end = status;
        return page;
      }
      EXPECT_GE(length, 0);
      EXPECT_LE(length, max);
      // Only the bytes reported in length are taken; a GOOD answer with length 0 adds nothing and
      // the loop reads on.
      page.insert(page.end(), buffer.begin(), buffer.begin() + length);
    }
  }

  SANE_Handle m_handle = nullptr;
  int m_inactive_seen = 0;
  int m_read_only_seen = 0;
  // Counts the candidate values that were accepted; the final write that restores the old value is
  // not included.
  int m_values_set = 0;
};

TEST_F(StrictFrontend, option_zero_counts_the_options_and_is_read_only) {
  const SANE_Option_Descriptor* d = descriptor(0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "");
  EXPECT_EQ(d->type, SANE_TYPE_INT);
  EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
  EXPECT_EQ(d->cap & SANE_CAP_SOFT_SELECT, 0);
  Guarded value(sizeof(SANE_Word));
  ASSERT_EQ(get_checked(0, &value), SANE_STATUS_GOOD);
  const int n = *value.word();
  // 26 includes option 0, so the last valid index is 25, and 26 itself must already be refused. A
  // new option in the catalogue changes this number here and in close_and_open_in_a_loop.
  EXPECT_EQ(n, 26);
  EXPECT_EQ(descriptor(n), nullptr);
  EXPECT_EQ(descriptor(-1), nullptr);
  EXPECT_EQ(control(n, SANE_ACTION_GET_VALUE, value.value()), SANE_STATUS_INVAL);
  EXPECT_EQ(control(-1, SANE_ACTION_GET_VALUE, value.value()), SANE_STATUS_INVAL);
  SANE_Word other = 3;
  EXPECT_EQ(control(0, SANE_ACTION_SET_VALUE, &other), SANE_STATUS_INVAL);
  EXPECT_EQ(count(), n);
  // SANE 1.0 defines the actions 0 to 2, so 7 must be refused even though the option index is
  // valid.
  EXPECT_EQ(control(1, static_cast<SANE_Action>(7), value.value()), SANE_STATUS_INVAL);
}

TEST_F(StrictFrontend, every_value_of_every_option_in_the_default_state) {
  walk_all_options();
  EXPECT_GE(m_read_only_seen, 2);  // serial number, feeder status
  EXPECT_GE(m_inactive_seen, 1);
  EXPECT_GE(m_values_set, 500);  // every list entry, both booleans, ranges in steps
}

TEST_F(StrictFrontend, every_value_of_every_option_with_the_dependent_options_active) {
  // Lineart, blank-page skipping, duplex and auto size make binarization,
  // the threshold, folio and long paper selectable (and page size and the
  // area inactive).
  set_text("mode", "Lineart");
  set_word("blank page", SANE_TRUE);
  set_text("source", "Duplex");
  set_word("auto size", SANE_TRUE);
  // Checked before the walk, because walk_all_options accepts inactive options and would otherwise
  // pass without trying a single value of these four.
  for (const char* name : {"binarization", "blank page threshold", "folio", "long paper"})
    EXPECT_FALSE(descriptor(index_of(name))->cap & SANE_CAP_INACTIVE) << name;
  walk_all_options();
}

TEST_F(StrictFrontend, the_default_button_resets_and_asks_for_a_reload) {
  set_text("mode", "Gray");
  SANE_Int info = 0;
  // A button carries no value, so the pointer may be null; info must still be filled in.
  EXPECT_EQ(control(index_of("default"), SANE_ACTION_SET_VALUE, nullptr, &info), SANE_STATUS_GOOD);
  EXPECT_EQ(info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
            SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  for (int i = 0; i < count(); ++i) check_descriptor(i);
}

TEST_F(StrictFrontend, parameters_before_and_after_the_start_and_reads_of_every_length) {
  SANE_Parameters before;
  ASSERT_EQ(backend().get_parameters(m_handle, &before), SANE_STATUS_GOOD);
  EXPECT_TRUE(before.format == SANE_FRAME_GRAY || before.format == SANE_FRAME_RGB);
  EXPECT_TRUE(before.last_frame);
  EXPECT_GT(before.pixels_per_line, 0);
  // Before the start, -1 stands for a length that is not known yet; after it the exact number is
  // required.
  EXPECT_TRUE(before.lines == -1 || before.lines > 0);

  // A reference batch read in large blocks, then the same sheets again in
  // 1-byte reads, odd lengths and large blocks: the same bytes.
  std::vector<std::vector<unsigned char>> reference;
  const std::vector<std::vector<SANE_Int>> patterns = {
      {1 << 20}, {1}, {1, 1, 1, 7, 13, 1021, 4093, 65537, 3, 1 << 20}};
  for (const auto& pattern : patterns) {
    // Each pattern starts on a newly opened handle with default options, so the pages are
    // comparable with the reference batch.
    reopen();
    size_t page = 0;
    while (start_after_cancel(m_handle) == SANE_STATUS_GOOD) {
      SANE_Parameters p;
      ASSERT_EQ(backend().get_parameters(m_handle, &p), SANE_STATUS_GOOD);
      ASSERT_GT(p.lines, 0) << "exact after the start";
      const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
      // Rounds up to whole bytes: 300 pixels at depth 1 give 307/8 = 38 bytes, and 300 RGB pixels
      // at depth 8 give 900. A longer line is accepted as padding.
      EXPECT_GE(p.bytes_per_line, (p.pixels_per_line * p.depth * channels + 7) / 8);
      SANE_Status end = SANE_STATUS_GOOD;
      std::vector<unsigned char> bytes = read_page(pattern, &end);
      EXPECT_EQ(end, SANE_STATUS_EOF);
      EXPECT_EQ(bytes.size(), static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
      SANE_Parameters again;
      ASSERT_EQ(backend().get_parameters(m_handle, &again), SANE_STATUS_GOOD);
      EXPECT_EQ(again.lines, p.lines) << "parameters hold until the next start";
      SANE_Int length = -1;
      SANE_Byte byte;
      EXPECT_EQ(backend().read(m_handle, &byte, 1, &length), SANE_STATUS_EOF) << "EOF repeats";
      EXPECT_EQ(length, 0);
      EXPECT_FALSE(bytes.empty());
      // The loop variable is a reference into patterns, so its address tells whether this is the
      // first pattern, whose pages become the reference.
      if (&pattern == &patterns[0]) {
        reference.push_back(bytes);
      } else {
        ASSERT_LT(page, reference.size());
        EXPECT_TRUE(bytes == reference[page]) << "page " << page << " differs with other read lengths";
      }
      if (++page == 2) break;
    }
    // A start that fails ends the loop without a message of its own; the page count is what
    // reports it.
    EXPECT_EQ(page, 2u);
    backend().cancel(m_handle);
  }
}

TEST_F(StrictFrontend, a_read_outside_a_scan_is_refused) {
  SANE_Byte buffer[16];
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(m_handle, buffer, sizeof buffer, &length), SANE_STATUS_INVAL);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(backend().set_io_mode(m_handle, SANE_FALSE), SANE_STATUS_GOOD);
  // Non-blocking mode and a select descriptor are optional for a backend, so UNSUPPORTED is as
  // good an answer as GOOD. Blocking mode above has to work.
  SANE_Status blocking = backend().set_io_mode(m_handle, SANE_TRUE);
  EXPECT_TRUE(blocking == SANE_STATUS_UNSUPPORTED || blocking == SANE_STATUS_GOOD);
  SANE_Int fd = -1;
  SANE_Status select = backend().get_select_fd(m_handle, &fd);
  EXPECT_TRUE(select == SANE_STATUS_UNSUPPORTED || select == SANE_STATUS_GOOD);
}

TEST_F(StrictFrontend, cancel_at_each_point_of_a_batch) {
  enum Point { kBeforeStart, kAfterStart, kAfterFirstRead, kMidPage, kAfterEof, kTwice };
  for (Point point : {kBeforeStart, kAfterStart, kAfterFirstRead, kMidPage, kAfterEof, kTwice}) {
    SCOPED_TRACE("cancel point " + std::to_string(point));
    reopen();
    std::vector<unsigned char> buffer(4096);
    SANE_Int length = 0;
    // A cancel with no scan running must do no harm: the next start still has to succeed.
    if (point == kBeforeStart) {
      backend().cancel(m_handle);
      EXPECT_EQ(start_after_cancel(m_handle), SANE_STATUS_GOOD);
      backend().cancel(m_handle);
      continue;
    }
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    if (point == kAfterFirstRead || point == kMidPage) {
      ASSERT_EQ(backend().read(m_handle, buffer.data(), point == kMidPage ? 4096 : 1, &length), SANE_STATUS_GOOD);
    }
    // Ten more reads take the total to at most 11 * 4096 = 45056 bytes. Their answers are not
    // checked, since only the position in the page matters.
    if (point == kMidPage)
      for (int i = 0; i < 10; ++i) backend().read(m_handle, buffer.data(), 4096, &length);
    if (point == kAfterEof) {
      SANE_Status end = SANE_STATUS_GOOD;
      read_page({1 << 20}, &end);
      EXPECT_EQ(end, SANE_STATUS_EOF);
    }
    backend().cancel(m_handle);
    if (point == kTwice) backend().cancel(m_handle);
    // After EOF the page was already complete, so the test does not prescribe an answer for a read
    // there. At the other points the cancel cut a page short and the read must say so.
    if (point != kAfterEof) {
      length = -1;
      EXPECT_EQ(backend().read(m_handle, buffer.data(), 4096, &length), SANE_STATUS_CANCELLED);
      EXPECT_EQ(length, 0);
    }
    SANE_Parameters p;
    EXPECT_EQ(backend().get_parameters(m_handle, &p), SANE_STATUS_GOOD);
    // The next batch scans the sheets left in the feeder.
    EXPECT_EQ(start_after_cancel(m_handle), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    EXPECT_FALSE(read_page({1 << 20}, &end).empty());
    EXPECT_EQ(end, SANE_STATUS_EOF);
    backend().cancel(m_handle);
  }
}

TEST_F(StrictFrontend, a_second_start_without_reading_is_answered_and_the_handle_stays_usable) {
  ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
  const SANE_Status second = backend().start(m_handle);
  // Accepting the second start and refusing it are both allowed, but CANCELLED or an I/O error is
  // not. What counts is that a full page can be read after the cancel and reopen below.
  EXPECT_TRUE(second == SANE_STATUS_GOOD || second == SANE_STATUS_DEVICE_BUSY || second == SANE_STATUS_INVAL ||
              second == SANE_STATUS_NO_DOCS)
      << backend().strstatus(second);
  backend().cancel(m_handle);
  reopen();
  ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
  SANE_Status end = SANE_STATUS_GOOD;
  EXPECT_FALSE(read_page({1 << 20}, &end).empty());
  EXPECT_EQ(end, SANE_STATUS_EOF);
}

TEST_F(StrictFrontend, close_and_open_in_a_loop) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reopen();
    EXPECT_EQ(count(), 26);
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    std::vector<unsigned char> buffer(4096);
    SANE_Int length = 0;
    EXPECT_EQ(backend().read(m_handle, buffer.data(), 4096, &length), SANE_STATUS_GOOD);
    if (round % 2 == 0) backend().cancel(m_handle);  // odd rounds close in the middle of a page
  }
  // exit with the handle open closes it (TearDown).
}

// A frontend's scan loop (python3-sane's dev.scan()): start, read to the
// end, cancel. Every scan starts, none answers CANCELLED, and they give the
// pages one after the other.
TEST_F(StrictFrontend, a_start_read_cancel_loop_scans_every_time) {
  std::vector<std::vector<unsigned char>> pages;
  for (int scan = 0; scan < 5; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan + 1));
    // Calls start directly and not through start_after_cancel, so a CANCELLED left over from the
    // previous round's cancel fails the test instead of being retried.
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    SANE_Parameters p;
    ASSERT_EQ(backend().get_parameters(m_handle, &p), SANE_STATUS_GOOD);
    SANE_Status end = SANE_STATUS_GOOD;
    pages.push_back(read_page({65536}, &end));
    EXPECT_EQ(end, SANE_STATUS_EOF);
    // A complete page in every round shows that the cancel after EOF took nothing away from the
    // next one.
    EXPECT_EQ(pages.back().size(), static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
    backend().cancel(m_handle);
  }
}

}  // namespace
