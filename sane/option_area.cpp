/*
 * Implements the four scan-area corners with one class, told apart by a row of traits. The
 * frontend reads and writes corners in a shared array of millimetres, while the core is given an
 * offset and a size, so a set combines its corner with the opposite one on the same axis.
 * Constructing an option, or a change of page size, folio or defaults, resets its corner to the
 * page edge. Other dependencies are settled in update(), which reacts to the name of the changed
 * option.
 */
#include "sane/option_area.h"

#include <algorithm>
#include <mutex>

#include "border/kvd_parameter_ids.h"

#include "sane/option_helpers.h"
#include "sane/sane_log.h"

namespace sanesdk {

// The cast truncates 1068236.8 to 1068236, a hair below 16.3 mm.
const SANE_Fixed kMinAreaSide = static_cast<SANE_Fixed>(65536 * 16.3);

long pix(SANE_Fixed value) {
  // Adding 0.5 before the cast rounds to nearest for values from 0 up: 25.4 mm comes out as
  // 1199.9997 and becomes 1200.
  return static_cast<long>(value / 65536.0 / 25.4 * 1200 + 0.5);
}

// Truncates, so a trip through pix() can lose a little: the 16.3 mm minimum becomes 770 pixels,
// and those give back 16.298 mm.
SANE_Fixed mm(long pixels) { return static_cast<SANE_Fixed>(pixels / 1200.0 * 25.4 * 65536); }

namespace {

// The order must match the rows of kCorners and the slots of g_area_mm.
enum Corner { kTopLeftX, kTopLeftY, kBottomRightX, kBottomRightY };

// The scan area shared by every handle, indexed by Corner. Frontend's
// thread only; the mutex keeps stray readers safe.
std::mutex g_area_mutex;
SANE_Fixed g_area_mm[4];

SANE_Fixed area(Corner corner) {
  std::lock_guard<std::mutex> lock(g_area_mutex);
  return g_area_mm[corner];
}
void set_area(Corner corner, SANE_Fixed value) {
  std::lock_guard<std::mutex> lock(g_area_mutex);
  g_area_mm[corner] = value;
}

// horizontal picks between the width and length parameters of the core; top_left decides whether
// the corner sets the offset as well as the size.
struct CornerTraits {
  Corner corner;
  const char* name;
  const char* title;
  const char* desc;
  bool horizontal;
  bool top_left;
};

const CornerTraits kCorners[4] = {
    {kTopLeftX, "tl-x", "Top-left x", "Top-left x position of scan area.", true, true},
    {kTopLeftY, "tl-y", "Top-left y", "Top-left y position of scan area.", false, true},
    {kBottomRightX, "br-x", "Bottom-right x", "Bottom-right x position of scan area.", true, false},
    {kBottomRightY, "br-y", "Bottom-right y", "Bottom-right y position of scan area.", false, false},
};

class CArea : public CSaneOptionKvdCore {
 public:
  CArea(ISaneKvdCore* core, const CornerTraits& traits) : CSaneOptionKvdCore(core), m_traits(traits) {
    m_desc = make_descriptor(traits.name, traits.title, traits.desc, SANE_TYPE_FIXED, SANE_UNIT_MM,
                             sizeof(SANE_Word), kCapsSelectable);
    m_desc.constraint_type = SANE_CONSTRAINT_RANGE;
    // The descriptor points at this object's own range, so make_range() changes what the frontend
    // sees without rebuilding the descriptor. A copied object would still point at the range of
    // the first.
    m_desc.constraint.range = &m_range;
    make_range();
  }

  const SANE_Option_Descriptor* descriptor() override {
    // Evaluated at each fetch. The corners are fixed while auto size or folio is on, and the
    // top-left ones also during skew correction.
    bool selectable = read_long(KVDP_ID_AUTOSIZE) == 0 && read_long(KVDP_ID_FOLIO) == 0;
    if (m_traits.top_left) selectable = selectable && read_long(KVDP_ID_DESKEW) == 0;
    set_selectable(&m_desc, selectable);
    return &m_desc;
  }

  SANE_Status get(void* value, SANE_Int*) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    *static_cast<SANE_Word*>(value) = area(m_traits.corner);
    return SANE_STATUS_GOOD;
  }

  SANE_Status set(void* value, SANE_Int* info, bool) override {
    if (value == nullptr) return SANE_STATUS_INVAL;
    SANE_Word* word = static_cast<SANE_Word*>(value);
    // A bottom-right set may raise *word in the frontend's buffer; a top-left set leaves it as
    // given.
    bool exact = m_traits.top_left ? set_top_left(*word) : set_bottom_right(word);
    if (info) {
      *info |= SANE_INFO_RELOAD_PARAMS;
      if (!exact) *info |= SANE_INFO_INEXACT;
      // A top-left corner that leaves too little room moves the other corner.
      if (!exact && m_traits.top_left) *info |= SANE_INFO_RELOAD_OPTIONS;
    }
    return SANE_STATUS_GOOD;
  }

  void update(ISaneOption* changed) override {
    const char* name = changed->descriptor()->name;
    if (is_named(name, "paper size") || is_named(name, "page size") || is_named(name, "default") ||
        is_named(name, "folio")) {
      SaneWriteLog("CArea of %s::update(%s) start", m_traits.name, name);
      make_range();
      SaneWriteLog("CArea::update() end");
      return;
    }
    if (is_named(name, "skew correction")) {
      // Runs when skew correction goes on or off. The top-left corner returns to 0, so the size
      // for the opposite corner equals its own coordinate: br-x at 100 mm writes 4724.
      if (m_traits.top_left) {
        write_long(offset_id(), 0);
        set_area(m_traits.corner, 0);
      } else {
        write_long(size_id(), pix(area(m_traits.corner)));
      }
      return;
    }
    if (!m_traits.top_left && is_named(name, m_traits.horizontal ? "tl-x" : "tl-y")) {
      Corner origin = m_traits.horizontal ? kTopLeftX : kTopLeftY;
      // set_top_left() has by now shrunk the core's size. With tl-x at 200 mm and br-x at 210 mm,
      // the core holds 770 pixels and br-x moves to 216.3 mm, or to the range's maximum if that is
      // less.
      if (area(m_traits.corner) < area(origin) + kMinAreaSide) {
        // At least the minimum side: mm(pix(m)) falls short of m, and the
        // corner must read as a value its own set takes unchanged.
        long width = read_long(size_id());
        SANE_Fixed corner = area(origin) + std::max(kMinAreaSide, mm(width));
        set_area(m_traits.corner, std::min(corner, m_range.max));
      }
    }
  }

 private:
  unsigned int size_id() const { return m_traits.horizontal ? KVDP_ID_IMAGEWIDTH1200DPI : KVDP_ID_IMAGELENGTH1200DPI; }
  unsigned int offset_id() const { return m_traits.horizontal ? KVDP_ID_XOFFSET1200DPI : KVDP_ID_YOFFSET1200DPI; }
  Corner opposite() const {
    switch (m_traits.corner) {
      case kTopLeftX: return kBottomRightX;
      case kTopLeftY: return kBottomRightY;
      case kBottomRightX: return kTopLeftX;
      default: return kTopLeftY;
    }
  }

  // Falls back from the page size to the highest size the core offers, then to 1, so the result is
  // not 0.
  long maximum_extent() {
    long extent = read_long(m_traits.horizontal ? KVDP_ID_PAGESIZE_WIDTH1200DPI : KVDP_ID_PAGESIZE_LENGTH1200DPI);
    if (extent == 0) {
      long high = 0;
      if (m_kvdcore->KvdParGetChoice(size_id(), KVDCHOICE_HIGH, &high) == 0) extent = high;
    }
    return extent == 0 ? 1 : extent;
  }

  // No step: a step of 1 mm counted from the 16.3 mm minimum would lay its
  // grid off the page sizes' own lengths (279.4 mm for Letter) and off whole
  // millimetres, so writing back a value read would change it.
  void make_range() {
    // A page 10200 pixels wide is 215.9 mm: tl-x then ranges from 0 to 199.6 mm and br-x from 16.3
    // to 215.9 mm.
    SANE_Fixed maximum = mm(maximum_extent());
    if (m_traits.top_left) {
      m_range.min = 0;
      m_range.max = maximum - kMinAreaSide;
      set_area(m_traits.corner, 0);
    } else {
      m_range.min = kMinAreaSide;
      m_range.max = maximum;
      set_area(m_traits.corner, maximum);
    }
    m_range.quant = 0;
  }

  // Returns false when less than the minimum side is left. The core then gets the minimum size,
  // but the shared opposite corner is not moved until its own update() runs.
  bool set_top_left(SANE_Word value) {
    set_area(m_traits.corner, value);
    if (area(opposite()) < value + kMinAreaSide) {
      write_long(size_id(), pix(kMinAreaSide));
      write_long(offset_id(), pix(value));
      return false;
    }
    write_long(offset_id(), pix(value));
    write_long(size_id(), pix(area(opposite()) - value));
    return true;
  }

  // A corner too close to the origin is pushed out to the minimum side. The offset is not written,
  // as the origin has not moved.
  bool set_bottom_right(SANE_Word* value) {
    set_area(m_traits.corner, *value);
    SANE_Fixed origin = area(opposite());
    SANE_Fixed width;
    bool exact = true;
    if (*value < origin + kMinAreaSide) {
      *value = origin + kMinAreaSide;
      set_area(m_traits.corner, *value);
      width = kMinAreaSide;
      exact = false;
    } else {
      width = *value - origin;
    }
    write_long(size_id(), pix(width));
    return exact;
  }

  CornerTraits m_traits;
  SANE_Range m_range{0, 0, 0};
  SANE_Option_Descriptor m_desc;
};

}  // namespace

ISaneOption* make_top_left_x(ISaneKvdCore* core) { return new CArea(core, kCorners[0]); }
ISaneOption* make_top_left_y(ISaneKvdCore* core) { return new CArea(core, kCorners[1]); }
ISaneOption* make_bottom_right_x(ISaneKvdCore* core) { return new CArea(core, kCorners[2]); }
ISaneOption* make_bottom_right_y(ISaneKvdCore* core) { return new CArea(core, kCorners[3]); }

}  // namespace sanesdk
