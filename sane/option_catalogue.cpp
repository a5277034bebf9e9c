// The options of the catalogue other than the scan area, in index order.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"
#include "sane/option_area.h"
#include "sane/option_framework.h"
#include "sane/option_helpers.h"
#include "sane/sane_log.h"

namespace sanesdk {
namespace {

// A group: only its title and type mean something; nothing reads or sets it.
class CGroup : public CSaneOptionBase {
 public:
  // The empty name keeps a group from matching the name comparisons in update(), and size 0 means
  // there is no value buffer.
  CGroup(const char* title, const char* desc) {
    m_desc = make_descriptor("", title, desc, SANE_TYPE_GROUP, SANE_UNIT_NONE, 0, 0);
  }
  const SANE_Option_Descriptor* descriptor() override { return &m_desc; }

 private:
  SANE_Option_Descriptor m_desc;
};

// An option whose descriptor is fixed apart from its selectable bit.
class CDescribedOption : public CSaneOptionKvdCore {
 public:
  // Copies the descriptor but not what it points to, so names, texts and lists must outlive the
  // option.
  CDescribedOption(ISaneKvdCore* core, const SANE_Option_Descriptor& d) : CSaneOptionKvdCore(core), m_desc(d) {}
  const SANE_Option_Descriptor* descriptor() override {
    // Runs at each fetch, so the selectable bit follows the core's present state rather than the
    // state at construction.
    refresh(&m_desc);
    return &m_desc;
  }

 protected:
  virtual void refresh(SANE_Option_Descriptor*) {}
  SANE_Option_Descriptor m_desc;
};

class CNumOfOptions : public CSaneOptionBase {
 public:
  // The count comes from the caller; make_catalogue_options() does not add this option itself.
  explicit CNumOfOptions(int count) : m_number(count) {
    m_desc = make_descriptor("", "Number of options",
                             "Read-only option that specifies how many options a specific device supports.",
                             SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word), kCapsReadOnly);
  }
  const SANE_Option_Descriptor* descriptor() override { return &m_desc; }
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = m_number;
    return SANE_STATUS_GOOD;
  }
  // Accepts a non-null value without storing it, since the count is fixed.
  SANE_Status set(void* value, SANE_Int*, bool) override {
    return value ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
  }

 private:
  int m_number;
  SANE_Option_Descriptor m_desc;
};


// The list is referenced, not copied: it must end in a null pointer and live as long as the
// option. The value size is kStringSize whatever the length of the entries.
SANE_Option_Descriptor string_list_descriptor(const char* name, const char* title, const char* desc,
                                              const SANE_String_Const* list) {
  SANE_Option_Descriptor d =
      make_descriptor(name, title, desc, SANE_TYPE_STRING, SANE_UNIT_NONE, kStringSize, kCapsSelectable);
  d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
  d.constraint.string_list = list;
  return d;
}

const SANE_String_Const kModeList[] = {"Gray", "Color", "Lineart", nullptr};

// Maps three names to two core parameters, samples per pixel and bits per sample: Color is 3 and
// 8, Gray is 1 and 8, Lineart is 1 and 1.
class CScanMode : public CDescribedOption {
 public:
  explicit CScanMode(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("mode", "Scan mode",
                                                      "Selects the scan mode (e.g., lineart, monochrome, or color).",
                                                      kModeList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long spp = read_long(KVDP_ID_SAMPLESPERPIXEL, 3);
    long bps = read_long(KVDP_ID_BITSPERSAMPLE, 8);
    // Color needs both numbers to match. One bit per sample reads as Lineart whatever the sample
    // count, and other combinations read as Gray.
    put_string(value, spp == 3 && bps == 8 ? "Color" : bps == 1 ? "Lineart" : "Gray");
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    const char* text = static_cast<const char*>(value);
    SaneWriteLog("CScanMode::set(%s)", text);
    if (strcmp(text, "Gray") == 0) {
      write_long(KVDP_ID_SAMPLESPERPIXEL, 1);
      write_long(KVDP_ID_BITSPERSAMPLE, 8);
    } else if (strcmp(text, "Lineart") == 0) {
      write_long(KVDP_ID_SAMPLESPERPIXEL, 1);
      write_long(KVDP_ID_BITSPERSAMPLE, 1);
    } else {
      // Text other than "Gray" and "Lineart" ends up here, so an unknown mode selects Color.
      write_long(KVDP_ID_SAMPLESPERPIXEL, 3);
      write_long(KVDP_ID_BITSPERSAMPLE, 8);
    }
    // Options are reloaded because the binarization option is selectable only at one bit per
    // sample.
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
  }
};

// The option's word list: the number of resolutions, then the resolutions.
constexpr std::array<SANE_Word, KVD_RESOLUTION_COUNT + 1> resolution_word_list() {
  std::array<SANE_Word, KVD_RESOLUTION_COUNT + 1> list{};
  list[0] = KVD_RESOLUTION_COUNT;
  for (int i = 0; i < KVD_RESOLUTION_COUNT; ++i) list[i + 1] = static_cast<SANE_Word>(KVD_RESOLUTIONS[i]);
  return list;
}
// Static storage, so the descriptors of all handles can point at the same list.
constexpr std::array<SANE_Word, KVD_RESOLUTION_COUNT + 1> kResolutionList = resolution_word_list();

class CResolution : public CDescribedOption {
 public:
  explicit CResolution(ISaneKvdCore* core) : CDescribedOption(core, describe()) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = static_cast<SANE_Word>(read_long(KVDP_ID_XRESOLUTION, KVD_DEFAULT_RESOLUTION));
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // The value is expected to come from the word list; it is passed to the core as it stands.
    write_long(KVDP_ID_XRESOLUTION, *static_cast<SANE_Word*>(value));
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
  }

 private:
  // Static because the result is needed for the base class constructor, before this object's own
  // part exists.
  static SANE_Option_Descriptor describe() {
    SANE_Option_Descriptor d = make_descriptor("resolution", "Scan resolution", "Sets the resolution of the scanned image.",
                                               SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word), kCapsSelectable);
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = kResolutionList.data();
    return d;
  }
};

const SANE_String_Const kSourceList[] = {"Simplex", "Duplex", nullptr};

// A feeder value of 1 means Duplex; other values read as Simplex, and text other than "Duplex"
// writes 0.
class CScanSide : public CDescribedOption {
 public:
  explicit CScanSide(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("source", "Scan source",
                                                      "Selects the scan source (such as a document-feeder).",
                                                      kSourceList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    put_string(value, read_long(KVDP_ID_FEEDER) == 1 ? "Duplex" : "Simplex");
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    write_long(KVDP_ID_FEEDER, strcmp(static_cast<const char*>(value), "Duplex") == 0 ? 1 : 0);
    // Folio is selectable only with Duplex and is switched off for Simplex, so the frontend has to
    // fetch the options again.
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS;
    return SANE_STATUS_GOOD;
  }
};

// Brightness and contrast: the core's 1..255 (128 neutral) shown as -100..100.
class CPercentTone : public CDescribedOption {
 public:
  CPercentTone(ISaneKvdCore* core, unsigned int id, const char* name, const char* title, const char* desc)
      : CDescribedOption(core, make_descriptor(name, title, desc, SANE_TYPE_INT, SANE_UNIT_PERCENT,
                                               sizeof(SANE_Word), kCapsSelectable)),
        m_id(id) {
    m_desc.constraint_type = SANE_CONSTRAINT_RANGE;
    // Points into this object, so the option must stay where it was created.
    m_desc.constraint.range = &m_range;
  }
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // Integer division maps 1 to -100, 128 to 0 and 255 to 100. For 128: 25728 / 256 is 100, less
    // 100 gives 0.
    long v = read_long(m_id, 128);
    *static_cast<SANE_Word*>(value) = static_cast<SANE_Word>((v * 201) / 256 - 100);
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long v = *static_cast<SANE_Word*>(value);
    // The added 1 makes up for the truncation, so that get() returns the percentage that was set.
    // For 50: 38400 / 201 is 191, plus 1 is 192; reading it back, 38592 / 256 is 150, less 100
    // gives 50. The ends -100 and 100 become 1 and 255.
    write_long(m_id, ((v + 100) * 256) / 201 + 1);
    return SANE_STATUS_GOOD;
  }

 private:
  unsigned int m_id;
  SANE_Range m_range{-100, 100, 1};
};

const SANE_String_Const kBinarizationList[] = {"Simple", "Active threshold", "Osrim II", "Halftone", nullptr};

// One choice spread over two core parameters, dither and text-mode method. At most one of them is
// nonzero after a set.
class CBinarization : public CDescribedOption {
 public:
  explicit CBinarization(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("binarization", "Binarization", "Binarization method",
                                                      kBinarizationList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long dither = read_long(KVDP_ID_DITHER);
    long method = read_long(KVDP_ID_TEXTMODE_METHOD);
    const char* text;
    // A nonzero method wins over dither. Methods other than 4 read as "Active threshold", though
    // set() writes 6 for it.
    if (method != 0)
      text = method == 4 ? "Osrim II" : "Active threshold";
    else
      text = dither != 0 ? "Halftone" : "Simple";
    put_string(value, text);
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    const char* text = static_cast<const char*>(value);
    // Both are cleared before one is chosen. Without this, going from "Osrim II" to "Halftone"
    // would leave method 4 in place, and get() would still answer "Osrim II".
    write_long(KVDP_ID_DITHER, 0);
    write_long(KVDP_ID_TEXTMODE_METHOD, 0);
    if (strcmp(text, "Active threshold") == 0) {
      write_long(KVDP_ID_TEXTMODE_METHOD, 6);
    } else if (strcmp(text, "Osrim II") == 0) {
      write_long(KVDP_ID_TEXTMODE_METHOD, 4);
    } else if (strcmp(text, "Halftone") == 0) {
      write_long(KVDP_ID_DITHER, 1);
    } else {
      write_long(KVDP_ID_DITHER, 0);
      write_long(KVDP_ID_TEXTMODE_METHOD, 0);
    }
    return SANE_STATUS_GOOD;
  }

 protected:
  // Selectable only at one bit per sample, which is what the Lineart mode writes.
  void refresh(SANE_Option_Descriptor* d) override { set_selectable(d, read_long(KVDP_ID_BITSPERSAMPLE) == 1); }
};

// A boolean over one core parameter.
class CSwitch : public CDescribedOption {
 public:
  // set_info is what a set reports back, 0 when nothing needs reloading. only_one_is_true decides
  // how core values other than 0 and 1 are read.
  CSwitch(ISaneKvdCore* core, unsigned int id, const char* name, const char* title, const char* desc,
          SANE_Int set_info, bool only_one_is_true)
      : CDescribedOption(core, make_descriptor(name, title, desc, SANE_TYPE_BOOL, SANE_UNIT_NONE,
                                               sizeof(SANE_Word), kCapsSelectable)),
        m_id(id),
        m_set_info(set_info),
        m_only_one_is_true(only_one_is_true) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // A core value of 2 reads as false when m_only_one_is_true is set and as true when it is not.
    long v = read_long(m_id);
    *static_cast<SANE_Word*>(value) = (m_only_one_is_true ? v == 1 : v != 0) ? SANE_TRUE : SANE_FALSE;
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // Only SANE_TRUE switches on; any other word, even a nonzero one, writes 0.
    write_long(m_id, *static_cast<SANE_Word*>(value) == SANE_TRUE ? 1 : 0);
    // The flags are added, so bits already present in *info survive.
    if (info) *info |= m_set_info;
    return SANE_STATUS_GOOD;
  }

 protected:
  unsigned int m_id;
  SANE_Int m_set_info;
  bool m_only_one_is_true;
};

class CBlankpageThreshold : public CDescribedOption {
 public:
  explicit CBlankpageThreshold(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("blank page threshold", "Blank page threshold",
                                               "Blank page threshold", SANE_TYPE_INT, SANE_UNIT_PERCENT,
                                               sizeof(SANE_Word), kCapsSelectable)) {
    m_desc.constraint_type = SANE_CONSTRAINT_RANGE;
    // The range lives in the object and is attached here because the base class built the
    // descriptor without a constraint.
    m_desc.constraint.range = &m_range;
  }
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = static_cast<SANE_Word>(read_long(KVDP_ID_SKIPBLANKPAGEPARAM));
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    write_long(KVDP_ID_SKIPBLANKPAGEPARAM, *static_cast<SANE_Word*>(value));
    return SANE_STATUS_GOOD;
  }

 protected:
  // The threshold matters only while blank pages are skipped, which is why the blank page switch
  // asks for an option reload.
  void refresh(SANE_Option_Descriptor* d) override { set_selectable(d, read_long(KVDP_ID_SKIPBLANKPAGE) != 0); }

 private:
  SANE_Range m_range{0, 100, 1};
};

const SANE_String_Const kRotationList[] = {"0", "90", "180", "270", "Auto", nullptr};

// Back-side angle that matches a front-side angle; false for other angles.
bool back_angle_for(long front, long* back) {
  // The back is seen mirrored, so its angle is 360 less the front's: 90 pairs with 270, while 0
  // and 180 pair with themselves. For other angles *back is left untouched.
  switch (front) {
    case 0: *back = 0; return true;
    case 90: *back = 270; return true;
    case 180: *back = 180; return true;
    case 270: *back = 90; return true;
    default: return false;
  }
}

// Front and back have their own orientation in the core. The window selector decides which side
// the following accesses address: this class uses 1 for the front and -1 for the back, and puts it
// back to 0 when done.
class CRotation : public CDescribedOption {
 public:
  explicit CRotation(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("rotation", "Rotation", "Rotation", kRotationList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // Checked first because "Auto" is stored with angle 0, which alone would read as "0".
    if (read_long(KVDP_ID_ROTATE_BYCHARDIRECTION) == 1) {
      put_string(value, "Auto");
      return SANE_STATUS_GOOD;
    }
    long angle = read_long(KVDP_ID_PAPER_ORIENTATION);
    put_string(value, angle == 90 ? "90" : angle == 180 ? "180" : angle == 270 ? "270" : "0");
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    const char* text = static_cast<const char*>(value);
    // Starts from a known selector, whatever side was addressed before.
    write_long(KVDP_ID_WINDOW_SELECTOR, 0);
    if (strcmp(text, "Auto") == 0) {
      // Both sides are switched to automatic and their fixed angle is cleared, so no old angle
      // remains beside it.
      write_long(KVDP_ID_WINDOW_SELECTOR, 1);
      write_long(KVDP_ID_ROTATE_BYCHARDIRECTION, 1);
      write_long(KVDP_ID_PAPER_ORIENTATION, 0);
      write_long(KVDP_ID_WINDOW_SELECTOR, -1);
      write_long(KVDP_ID_ROTATE_BYCHARDIRECTION, 1);
      write_long(KVDP_ID_PAPER_ORIENTATION, 0);
    } else {
      // Text that is not a number converts to 0 and is handled as "0". A number such as 45 fails
      // the lookup and leaves both sides as they were.
      long front = strtol(text, nullptr, 10), back = 0;
      if (back_angle_for(front, &back)) {
        // For "90" the front gets 90 and the back 270. Automatic rotation is switched off per side
        // before the angle is written.
        write_long(KVDP_ID_WINDOW_SELECTOR, 1);
        write_long(KVDP_ID_ROTATE_BYCHARDIRECTION, 0);
        write_long(KVDP_ID_PAPER_ORIENTATION, front);
        write_long(KVDP_ID_WINDOW_SELECTOR, -1);
        write_long(KVDP_ID_ROTATE_BYCHARDIRECTION, 0);
        write_long(KVDP_ID_PAPER_ORIENTATION, back);
        // The selector still addresses the back here, so folio overrides the angle just written
        // for that side with 0.
        if (read_long(KVDP_ID_FOLIO) != 0) write_long(KVDP_ID_PAPER_ORIENTATION, 0);
      }
    }
    // get() does not set the selector itself, so it depends on this reset.
    write_long(KVDP_ID_WINDOW_SELECTOR, 0);
    return SANE_STATUS_GOOD;
  }
  // Keeps the back side in step with folio, which set() takes into account only at the moment of
  // setting.
  void update(ISaneOption* changed) override {
    if (!is_named(changed->descriptor()->name, "folio")) return;
    // With automatic rotation there is no fixed angle to adjust.
    if (read_long(KVDP_ID_ROTATE_BYCHARDIRECTION) != 0) return;
    // Folio on puts the back at 0, the same result as the folio case in set().
    if (read_long(KVDP_ID_FOLIO) != 0) {
      write_long(KVDP_ID_WINDOW_SELECTOR, -1);
      write_long(KVDP_ID_PAPER_ORIENTATION, 0);
    } else {
      // With folio off, the back angle is worked out again from the front: the front is read under
      // selector 1, then the selector moves to -1 before the write. A front at 90 gives the back
      // 270 again.
      write_long(KVDP_ID_WINDOW_SELECTOR, 1);
      long front = read_long(KVDP_ID_PAPER_ORIENTATION), back = 0;
      write_long(KVDP_ID_WINDOW_SELECTOR, -1);
      // If the front holds an angle outside the table, the back keeps its value.
      if (back_angle_for(front, &back)) write_long(KVDP_ID_PAPER_ORIENTATION, back);
    }
    write_long(KVDP_ID_WINDOW_SELECTOR, 0);
  }
};

// True only for a core value of 1. It depends on the source option by name and reloads both
// options and parameters, since the page area changes with it.
class CFolio : public CSwitch {
 public:
  explicit CFolio(ISaneKvdCore* core)
      : CSwitch(core, KVDP_ID_FOLIO, "folio", "Folio", "Folio", SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS,
                true) {}
  void update(ISaneOption* changed) override {
    const char* name = changed->descriptor()->name;
    if (!is_named(name, "source")) return;
    SaneWriteLog("CFolio::update(%s) start", name);
    // Folio needs both sides, so going to Simplex switches it off. Going to Duplex leaves it as it
    // was.
    if (read_long(KVDP_ID_FEEDER) == 0) write_long(KVDP_ID_FOLIO, 0);
    SaneWriteLog("CFolio::update(%s) end", read_long(KVDP_ID_FOLIO) != 0 ? "on" : "off");
  }

 protected:
  // Offered while the feeder parameter is nonzero, which is the Duplex setting.
  void refresh(SANE_Option_Descriptor* d) override { set_selectable(d, read_long(KVDP_ID_FEEDER) != 0); }
};

const SANE_String_Const kLongPaperList[] = {"Normal", "1m", "3m", "6.096m", nullptr};
// In 1/1200 inch, this is 14 inches.
constexpr long kNormalPaperLength = 16800;

class CLongPaper : public CDescribedOption {
 public:
  explicit CLongPaper(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("long paper", "Long paper", "Long paper", kLongPaperList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long length = read_long(KVDP_ID_MAXPAPERLENGTH1200DPI);
    // Lengths are in 1/1200 inch: 1 m is 1000 / 25.4 * 1200, about 47244, and 6.096 m is 240
    // inches, or 288000. A length outside the three reads as "Normal".
    put_string(value, length == 47244 ? "1m" : length == 141732 ? "3m" : length == 288000 ? "6.096m" : "Normal");
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    const char* text = static_cast<const char*>(value);
    // Unknown text keeps this value and so selects "Normal".
    long length = kNormalPaperLength;
    if (strcmp(text, "1m") == 0) length = 47244;
    if (strcmp(text, "3m") == 0) length = 141732;
    if (strcmp(text, "6.096m") == 0) length = 288000;
    write_long(KVDP_ID_MAXPAPERLENGTH1200DPI, length);
    return SANE_STATUS_GOOD;
  }

 protected:
  void refresh(SANE_Option_Descriptor* d) override {
    bool selectable = read_long(KVDP_ID_AUTOSIZE) == 1;
    set_selectable(d, selectable);
    // Fetching the descriptor writes to the core here. Long paper goes with auto size only, so
    // after "3m" is chosen and auto size is switched off, the next fetch puts the length back to
    // normal.
    if (!selectable) write_long(KVDP_ID_MAXPAPERLENGTH1200DPI, kNormalPaperLength);
  }
};

class CSerialNumber : public CDescribedOption {
 public:
  explicit CSerialNumber(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("serial-number", "Serial-number", "Serial Number", SANE_TYPE_STRING,
                                               SANE_UNIT_NONE, kStringSize, kCapsReadOnly)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // Starts zeroed, so the result is an empty string if the core writes nothing. The last byte is
    // then forced to zero, so put_string() gets terminated text even if the core fills the whole
    // buffer.
    char text[kCoreTextSize] = {};
    m_kvdcore->KvdParGet(KVDP_ID_SERIAL_NUMBER, text);
    text[kCoreTextSize - 1] = '\0';
    put_string(value, text);
    return SANE_STATUS_GOOD;
  }
  // Read-only: a set succeeds without effect, and the value is not looked at, so even null is
  // accepted.
  SANE_Status set(void*, SANE_Int*, bool) override { return SANE_STATUS_GOOD; }
};

class CAdfStatus : public CDescribedOption {
 public:
  explicit CAdfStatus(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("adf-status", "Adf-status", "Adf status", SANE_TYPE_BOOL,
                                               SANE_UNIT_NONE, sizeof(SANE_Word), kCapsReadOnly)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long loaded = 0;
    *static_cast<SANE_Word*>(value) =
        m_kvdcore->KvdParGet(KVDP_ID_FEEDER_LOADED, &loaded) == 0 ? SANE_TRUE : SANE_FALSE;
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void*, SANE_Int*, bool) override { return SANE_STATUS_GOOD; }
};

constexpr unsigned long kMaxPageNames = 256;

// The page names come from the core, so the list is built per option at construction and stays
// unchanged afterwards.
class CPaperSize : public CDescribedOption {
 public:
  explicit CPaperSize(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("page size", "Page size", "Page size", SANE_TYPE_STRING,
                                               SANE_UNIT_NONE, kStringSize, kCapsSelectable)) {
    // Stays 0 if the core gives no answer; the list then holds just its end marker.
    unsigned long count = 0;
    m_kvdcore->KvdParGetChoiceCount(KVDP_ID_PAGESIZE, &count);
    // Bounds the loop below against an implausible count from the core.
    if (count > kMaxPageNames) count = kMaxPageNames;
    for (unsigned long i = 0; i < count; ++i) {
      char name[kCoreTextSize] = {};
      m_kvdcore->KvdParGetChoice(KVDP_ID_PAGESIZE, static_cast<long>(i), name);
      name[kStringSize - 1] = '\0';  // a name the option's value can hold
      m_names.emplace_back(name);
    }
    // Pointers are taken in a second pass, once all names are stored. Growing m_names can move the
    // strings, and short ones keep their text inside the string object, so pointers taken earlier
    // could dangle.
    for (const std::string& name : m_names) m_list.push_back(name.c_str());
    // SANE string lists end with a null pointer.
    m_list.push_back(nullptr);
    m_desc.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    // Taken after the last push_back(), because growth would move the array.
    m_desc.constraint.string_list = m_list.data();
  }
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // The core's text may be longer than the option: cut it to the option's size.
    char text[kCoreTextSize] = {};
    m_kvdcore->KvdParGet(KVDP_ID_PAGESIZE, text);
    text[kCoreTextSize - 1] = '\0';
    put_string(value, text);
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    // The parameter is text, so its address travels in the long argument. This relies on long
    // being as wide as a pointer, as on 64-bit Linux, and the text must be terminated.
    write_long(KVDP_ID_PAGESIZE, reinterpret_cast<long>(value));
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
  }
  // Reacts to skew correction and folio by reading the current page name and setting it again
  // unchanged, which makes the core process its page size anew.
  void update(ISaneOption* changed) override {
    const char* name = changed->descriptor()->name;
    if (!is_named(name, "skew correction") && !is_named(name, "folio")) return;
    SaneWriteLog("CPaperSize::update(%s) start", name);
    char text[kCoreTextSize] = {};
    m_kvdcore->KvdParGet(KVDP_ID_PAGESIZE, text);
    text[kCoreTextSize - 1] = '\0';
    // Passes the local buffer's address in the same way as set().
    write_long(KVDP_ID_PAGESIZE, reinterpret_cast<long>(text));
    SaneWriteLog("KVDP_PAGESIZE:%s", text);
    SaneWriteLog("CPaperSize::update() end");
  }

 protected:
  // Auto size finds the page size itself, so the choice is closed unless that parameter is 0.
  void refresh(SANE_Option_Descriptor* d) override { set_selectable(d, read_long(KVDP_ID_AUTOSIZE) == 0); }

 private:
  // Owns the text that m_list points into; neither vector may change after the constructor.
  std::vector<std::string> m_names;
  std::vector<SANE_String_Const> m_list;
};

// A button carries no value: its size is 0 and set() ignores the pointer, so null is fine.
class CDefaultButton : public CDescribedOption {
 public:
  explicit CDefaultButton(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("default", "Default", "Restore settings to default", SANE_TYPE_BUTTON,
                                               SANE_UNIT_NONE, 0, kCapsSelectable)) {}
  SANE_Status set(void*, SANE_Int* info, bool) override {
    // One write resets the core's parameters. The listed options read their values from the core
    // when asked, so they follow by themselves; the scan area is kept outside the core and is
    // reset by the corners when they see the name "default".
    write_long(KVDP_ID_ALL, 0);
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
  }
};

// Reloads options because the threshold's selectable bit follows this switch.
class CBlankpage : public CSwitch {
 public:
  explicit CBlankpage(ISaneKvdCore* core)
      : CSwitch(core, KVDP_ID_SKIPBLANKPAGE, "blank page", "Blank page", "Skip blank page", SANE_INFO_RELOAD_OPTIONS,
                true) {}
};

// Options the catalogue can grow by; the list does not hold them.

class CPreview : public CDescribedOption {
 public:
  // The value lives in the option, starts as true and is not passed to the core.
  explicit CPreview(ISaneKvdCore* core)
      : CDescribedOption(core, make_descriptor("preview", "Preview", "Request a preview-quality scan.", SANE_TYPE_BOOL,
                                               SANE_UNIT_NONE, sizeof(SANE_Word), kCapsSelectable)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = m_preview;
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int*, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    m_preview = *static_cast<SANE_Word*>(value);
    return SANE_STATUS_GOOD;
  }

 private:
  SANE_Word m_preview = SANE_TRUE;
};

const SANE_String_Const kDocumentPlaceList[] = {"automatic", "feeder", "flatbed", nullptr};

// The core's numbers differ from the list order: automatic is 0, flatbed 1 and feeder 2. Unknown
// text writes 0, and unknown numbers read as "automatic".
class CDocumentPlace : public CDescribedOption {
 public:
  explicit CDocumentPlace(ISaneKvdCore* core)
      : CDescribedOption(core, string_list_descriptor("feeder flatbed", "Feeder/flatbed",
                                                      "Switch between feeder and flatbed", kDocumentPlaceList)) {}
  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    long place = read_long(KVDP_ID_DOCUMENT_PLACE);
    put_string(value, place == 1 ? "flatbed" : place == 2 ? "feeder" : "automatic");
    return SANE_STATUS_GOOD;
  }
  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    const char* text = static_cast<const char*>(value);
    write_long(KVDP_ID_DOCUMENT_PLACE, strcmp(text, "feeder") == 0 ? 2 : strcmp(text, "flatbed") == 0 ? 1 : 0);
    if (info) *info |= SANE_INFO_RELOAD_OPTIONS;
    return SANE_STATUS_GOOD;
  }
};

class CStandardGroup : public CGroup {
 public:
  CStandardGroup() : CGroup("Standard", "Source, mode and resolution options") {}
};

// Has the same option name as the ultrasonic switch in the list but works on another core
// parameter.
class CDoubleFeedDetectionLen : public CSwitch {
 public:
  explicit CDoubleFeedDetectionLen(ISaneKvdCore* core)
      : CSwitch(core, KVDP_ID_DBLFEEDLENGTH, "double feed detection", "Double feed detection",
                "Detect double-fed paper by length", 0, false) {}
};

// Counts any nonzero core value as on and reports no reload.
class CPunchHoleRemoval : public CSwitch {
 public:
  explicit CPunchHoleRemoval(ISaneKvdCore* core)
      : CSwitch(core, KVDP_ID_PUNCH_HOLE_REMOVAL, "punch hole removal", "Punch hole removal", "punch hole removal", 0,
                false) {}
};

}  // namespace

ISaneOption* make_preview(ISaneKvdCore* core) { return new CPreview(core); }
ISaneOption* make_standard_group() { return new CStandardGroup; }
ISaneOption* make_document_place(ISaneKvdCore* core) { return new CDocumentPlace(core); }
ISaneOption* make_double_feed_detection_len(ISaneKvdCore* core) { return new CDoubleFeedDetectionLen(core); }
ISaneOption* make_punch_hole_removal(ISaneKvdCore* core) { return new CPunchHoleRemoval(core); }

// The caller states the total, which has to include this option itself.
ISaneOption* make_number_of_options(int count) { return new CNumOfOptions(count); }

// The order of the calls fixes the option indexes, and SANE frontends address options by index, so
// an insertion shifts those that follow. If an exception leaves this function, the options already
// in *out stay there for the caller to release.
void make_catalogue_options(ISaneKvdCore* core, std::vector<ISaneOption*>* out) {
  // Takes over the new option. If the vector cannot grow, nothing else would hold the option, so
  // it is released before the exception goes on.
  auto add = [out](ISaneOption* option) {
    try {
      out->push_back(option);
    } catch (...) {
      option->Release();
      throw;
    }
  };
  // For switches that other options depend on: skew correction affects the corners, auto size
  // affects page size, corners and long paper.
  const SANE_Int kReload = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
  add(new CScanMode(core));
  add(new CResolution(core));
  add(new CScanSide(core));
  add(new CGroup("Image processing", "Image processing"));
  add(new CPercentTone(core, KVDP_ID_BRIGHTNESS, "brightness", "Brightness",
                       "Controls the brightness of the acquired image."));
  add(new CPercentTone(core, KVDP_ID_CONTRAST, "contrast", "Contrast", "Controls the contrast of the acquired image."));
  add(new CBinarization(core));
  // The option names are also the keys that update() compares. Renaming this one would stop the
  // corners and the page size from reacting to it.
  add(new CSwitch(core, KVDP_ID_DESKEW, "skew correction", "Skew correction", "Automatically straighten skewed images",
                  kReload, false));
  add(new CSwitch(core, KVDP_ID_AUTOSIZE, "auto size", "Auto size", "Automatically crop images", kReload, false));
  // Reports nothing to reload, as no other option here reads this parameter.
  add(new CSwitch(core, KVDP_ID_DBLFEEDUSS, "double feed detection", "Double feed detection",
                  "Detect double-fed paper by ultrasonic", 0, false));
  add(new CBlankpage(core));
  add(new CBlankpageThreshold(core));
  add(new CRotation(core));
  add(new CFolio(core));
  add(new CLongPaper(core));
  add(new CGroup("Scanner Information", "Desc:Scanner Information"));
  add(new CSerialNumber(core));
  add(new CAdfStatus(core));
  add(new CGroup("Geometry", "Scan area and media size options"));
  add(new CPaperSize(core));
  // Making the four corners also resets the shared area: top-left to 0 and bottom-right to the
  // page's full extent, so a new catalogue starts with the whole page.
  add(make_top_left_x(core));
  add(make_top_left_y(core));
  add(make_bottom_right_x(core));
  add(make_bottom_right_y(core));
  add(new CDefaultButton(core));
}

}  // namespace sanesdk
