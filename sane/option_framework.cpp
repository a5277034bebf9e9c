/*
 * Answers SANE option calls by index and turns each set into a checked value for one option.
 * control_option picks the option, whose control tests the capability bits, passes a supplied
 * value through constrain_value and only then calls set. The constraint step works in the caller's
 * buffer, so the frontend sees the adjusted value there. After a set, the whole list is told
 * through update, so an option can follow a change in another. create_options runs init before
 * handing the list out, because slot 0 stays empty until the catalogue is complete.
 */
#include "sane/option_framework.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "sane/sane_log.h"

namespace sanesdk {

// The two bits move in opposite directions, so control refuses an option switched off here for
// reading as well as for setting.
void CSaneOptionBase::set_selectable(SANE_Option_Descriptor* d, bool selectable) {
  if (selectable)
    d->cap = (d->cap | SANE_CAP_SOFT_SELECT) & ~SANE_CAP_INACTIVE;
  else
    d->cap = (d->cap & ~SANE_CAP_SOFT_SELECT) | SANE_CAP_INACTIVE;
}

long CSaneOptionKvdCore::read_long(unsigned int id, long fallback) {
  long value = fallback;
  // On failure the fallback itself is returned, so anything the call may have written into value
  // is ignored.
  if (m_kvdcore->KvdParGet(id, &value) != 0) return fallback;
  return value;
}

namespace {

// Clamps each word to min..max, then rounds it to the nearest step counted from min, not from
// zero. With min 10, max 100 and quant 25, the value 50 gives difference 40, (40 + 12) / 25 = 2
// steps, and so 60.
SANE_Status constrain_range(const SANE_Option_Descriptor* d, SANE_Word* words, SANE_Int* info) {
  const SANE_Range* range = d->constraint.range;
  // size is in bytes, so an array option has each of its words checked; a size of zero or less is
  // treated as one word.
  int count = d->size > 0 ? d->size / static_cast<int>(sizeof(SANE_Word)) : 1;
  for (int i = 0; i < count; ++i) {
    SANE_Word v = words[i];
    if (v < range->min) v = range->min;
    if (v > range->max) v = range->max;
    if (range->quant != 0) {
      unsigned long difference = static_cast<unsigned long>(static_cast<long>(v) - range->min);
      unsigned long q = static_cast<unsigned long>(range->quant);
      long stepped = range->min + static_cast<long>(q * ((difference + q / 2) / q));
      // Rounding up can pass the upper limit: with min 0, max 50 and quant 20, the value 50
      // becomes 60 and is brought back to 50.
      v = static_cast<SANE_Word>(stepped > range->max ? range->max : stepped);
    }
    if (v != words[i]) {
      words[i] = v;
      if (info) *info |= SANE_INFO_INEXACT;
    }
  }
  return SANE_STATUS_GOOD;
}

SANE_Status constrain_word_list(const SANE_Option_Descriptor* d, SANE_Word* value, SANE_Int* info) {
  const SANE_Word* list = d->constraint.word_list;
  int best = 1;
  long best_difference = -1;
  for (int i = 1; i <= list[0]; ++i) {
    long difference = static_cast<long>(list[i]) - *value;
    if (difference < 0) difference = -difference;
    // The strict comparison keeps the earlier entry on a tie: with 100 and 200 listed, 150 becomes
    // 100. Element 0 holds the number of entries, which is why the loop starts at 1.
    if (best_difference < 0 || difference < best_difference) {
      best = i;
      best_difference = difference;
    }
  }
  // Must come before list[best] is read, since with no entries best still points at an element
  // that does not exist.
  if (list[0] < 1) return SANE_STATUS_INVAL;
  if (list[best] != *value) {
    *value = list[best];
    if (info) *info |= SANE_INFO_INEXACT;
  }
  return SANE_STATUS_GOOD;
}

void copy_entry(const SANE_Option_Descriptor* d, char* value, const char* entry) {
  // A size of zero or less is taken as one byte, which leaves room for the terminator alone.
  size_t size = d->size > 0 ? static_cast<size_t>(d->size) : 1;
  size_t length = strnlen(entry, size - 1);
  memcpy(value, entry, length);
  value[length] = '\0';
}

// Matches without regard to case and accepts an unambiguous prefix, writing the list's own
// spelling back into value. With "Color", "Gray" and "Grayscale", "c" becomes "Color", "gray"
// becomes "Gray" because a full-length match wins at once, and "g" is refused because two entries
// fit.
SANE_Status constrain_string_list(const SANE_Option_Descriptor* d, char* value) {
  const SANE_String_Const* list = d->constraint.string_list;
  size_t limit = d->size > 0 ? static_cast<size_t>(d->size) : 0;
  size_t length = strnlen(value, limit);
  int candidates = 0;
  const char* candidate = nullptr;
  for (int i = 0; list[i] != nullptr; ++i) {
    const char* entry = list[i];
    if (strlen(entry) < length || strncasecmp(entry, value, length) != 0) continue;
    if (strlen(entry) == length) {
      if (strncmp(entry, value, length) != 0) copy_entry(d, value, entry);
      return SANE_STATUS_GOOD;
    }
    ++candidates;
    candidate = entry;
  }
  if (candidates == 1) {
    copy_entry(d, value, candidate);
    return SANE_STATUS_GOOD;
  }
  SaneWriteLog("zel_sanei_constrain_value() error %d", SANE_STATUS_INVAL);
  return SANE_STATUS_INVAL;
}

}  // namespace

SANE_Status constrain_value(const SANE_Option_Descriptor* d, void* value, SANE_Int* info) {
  switch (d->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
      return constrain_range(d, static_cast<SANE_Word*>(value), info);
    case SANE_CONSTRAINT_WORD_LIST:
      return constrain_word_list(d, static_cast<SANE_Word*>(value), info);
    case SANE_CONSTRAINT_STRING_LIST:
      return constrain_string_list(d, static_cast<char*>(value));
    case SANE_CONSTRAINT_NONE:
    default:
      // The type alone limits a bool to two words, so it is checked even though its descriptor
      // carries no constraint.
      if (d->type == SANE_TYPE_BOOL) {
        SANE_Word word = *static_cast<SANE_Word*>(value);
        if (word != SANE_FALSE && word != SANE_TRUE) {
          SaneWriteLog("zel_sanei_constrain_value() error %d", SANE_STATUS_INVAL);
          return SANE_STATUS_INVAL;
        }
      }
      return SANE_STATUS_GOOD;
  }
}

SANE_Status CSaneOptionBase::control(SANE_Action action, void* value, SANE_Int* info) {
  const SANE_Option_Descriptor* d = descriptor();
  SaneWriteLog("%s", d->title ? d->title : "");
  bool needs_value = d->type != SANE_TYPE_BUTTON;
  switch (action) {
    case SANE_ACTION_GET_VALUE:
      if (value == nullptr) return SANE_STATUS_INVAL;
      if (d->cap & SANE_CAP_INACTIVE) return SANE_STATUS_INVAL;
      return get(value, info);
    case SANE_ACTION_SET_VALUE: {
      // Cleared first because the constraint functions only OR flags into it.
      if (info) *info = 0;
      // Read-only options, groups and inactive options refuse every set.
      if ((d->cap & SANE_CAP_SOFT_SELECT) == 0 || (d->cap & SANE_CAP_INACTIVE)) return SANE_STATUS_INVAL;
      if (value == nullptr) {
        // Only a button may be set without a value; it goes straight to set, as there is nothing
        // to constrain.
        if (needs_value) return SANE_STATUS_INVAL;
        return set(value, info, false);
      }
      SANE_Status status = constrain_value(d, value, info);
      if (status != SANE_STATUS_GOOD) return status;
      return set(value, info, false);
    }
    case SANE_ACTION_SET_AUTO:
      SaneWriteLog("SANE_ACTION_SET_AUTO:value will be completely ignored");
      if (info) *info = 0;
      if ((d->cap & SANE_CAP_SOFT_SELECT) == 0 || (d->cap & SANE_CAP_AUTOMATIC) == 0 ||
          (d->cap & SANE_CAP_INACTIVE))
        return SANE_STATUS_INVAL;
      // An automatic set passes a null value, so an option's set must look at the automatic flag
      // before it reads value.
      return set(nullptr, info, true);
    default:
      return SANE_STATUS_INVAL;
  }
}

SANE_Status kvderror2saneerror(long code) {
  static const struct {
    long code;
    SANE_Status status;
  } kTable[] = {
      {KVD3_NOPAGE, SANE_STATUS_NO_DOCS},         {KVD3_NOPAPER, SANE_STATUS_NO_DOCS},
      {KVD3_COVEROPEN, SANE_STATUS_COVER_OPEN},   {KVD3_JAM, SANE_STATUS_JAMMED},
      {KVD3_SKEWFEED, SANE_STATUS_JAMMED},        {KVD3_DOUBLEFEED, SANE_STATUS_JAMMED},
      {KVD3_DRIVERBUSY, SANE_STATUS_DEVICE_BUSY}, {KVD3_CANCEL, SANE_STATUS_CANCELLED},
      {KVD3_NOMEM, SANE_STATUS_NO_MEM},           {KVD3_NODEVICE, SANE_STATUS_IO_ERROR},
      {0, SANE_STATUS_INVAL},
  };
  // The scan stops at the first code that is not positive, so entries need positive codes and the
  // zero row must stay last. Code 0 itself therefore also yields SANE_STATUS_INVAL; convert
  // failures only.
  for (int i = 0; kTable[i].code > 0; ++i)
    if (kTable[i].code == code) return kTable[i].status;
  return SANE_STATUS_INVAL;
}

namespace {

// Owns one reference to each option in the list and drops them in uninit. The core pointer is
// stored without taking a reference.
class CSaneOptions : public RefCountedUnknown<ISaneOptions> {
 public:
  explicit CSaneOptions(ISaneKvdCore* core) : m_kvdcore(core) {}
  ~CSaneOptions() override { uninit(); }

  long init() {
    SaneWriteLog(" CSaneOptions::init() start");
    m_options.push_back(nullptr);  // placeholder for the count
    make_catalogue_options(m_kvdcore, &m_options);
    // The count option can be made only now, when the size is known. The size includes slot 0, so
    // 25 catalogue options give 26.
    m_options[0] = make_number_of_options(static_cast<int>(m_options.size()));
    SaneWriteLog(" CSaneOptions::init() end");
    return 0;
  }

  const SANE_Option_Descriptor* get_option_descriptor(int n) override {
    SaneWriteLog("get option desc start");
    if (n < 0) return nullptr;
    if (n >= static_cast<int>(m_options.size())) {
      SaneWriteLog("get option desc end NULL");
      return nullptr;
    }
    SaneWriteLog("get option desc end");
    return m_options[n]->descriptor();
  }

  SANE_Status control_option(int n, SANE_Action action, void* value, SANE_Int* info) override {
    if (n < 0 || n >= static_cast<int>(m_options.size())) return SANE_STATUS_INVAL;
    ISaneOption* changed = m_options[n];
    SANE_Status status = changed->control(action, value, info);
    // Runs whatever status control returned, and the changed option is told too, so an update must
    // cope with a refused set and with being passed itself.
    if (action == SANE_ACTION_SET_VALUE || action == SANE_ACTION_SET_AUTO)
      for (ISaneOption* option : m_options) option->update(changed);
    return status;
  }

  void scan_start() override {}
  void image_process(tagZELIMAGEINFO2*) override {}
  void on_error(long) override {}
  SANE_Status kvderror2saneerror(long code) override { return sanesdk::kvderror2saneerror(code); }
  void scan_end() override {}

 private:
  void uninit() {
    // Slot 0 is still null if building the catalogue threw, hence the test.
    for (ISaneOption* option : m_options)
      if (option) option->Release();
    m_options.clear();
  }

  std::vector<ISaneOption*> m_options;
  ISaneKvdCore* m_kvdcore;
};

}  // namespace

ISaneOptions* create_options(ISaneKvdCore* core) {
  CSaneOptions* options = new CSaneOptions(core);
  try {
    if (options->init() != 0) {
      options->Release();
      return nullptr;
    }
  } catch (...) {
    // Drops the only reference, so the destructor releases the options added so far before the
    // exception goes on to the caller.
    options->Release();
    throw;
  }
  return options;
}

}  // namespace sanesdk
