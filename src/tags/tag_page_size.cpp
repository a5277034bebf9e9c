/*
 * Keeps the page name, its dimensions in 1/1200 inch, the scan area and the pixel views of that
 * area in step. The page tag offers the table names that fit the scanner's maximum, which two
 * globals hold for the whole process. Changes arrive through update(): dimension tags look the new
 * name up, offsets and extents take new limits, and an extent shrinks when its offset leaves too
 * little page. Pixel views store no measure and convert to and from the 1200 dpi tag at the
 * current resolution. Constructors look other tags up in the owner, so the page tag should exist
 * before the dimension and area tags; otherwise they start from fallback sizes.
 */
#include "src/tags/tag_page_size.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"
#include "src/vs/interface/virtual_scanner.h"
#include "vs/src/commands/command_catalogue.h"

// Both are 0 until maximum_pagesize_set stores a positive size, which the CPageSize constructor
// does. CMaxPaperLength1200dpi takes its default from the length, so it depends on a page tag
// having been built earlier.
std::atomic<long long> g_maximum_width_1200dpi{0};
std::atomic<long long> g_maximum_length_1200dpi{0};

namespace {

// Width and length are in 1/1200 inch.
struct PageSizeRow {
  const char* name;
  long width;
  long length;
};

// A4 is 210 mm wide: 210 / 25.4 x 1200 = 9921.2, stored as 9921. LETTER is 8.5 x 1200 = 10200.
// Names ending in an added R are the same sheet turned, with width and length swapped. Row order
// is also the order in which the page tag lists its choices.
constexpr PageSizeRow kPageSizes[] = {
    {"A3", 14031, 19842},     {"A4", 9921, 14031},     {"A4R", 14031, 9921},     {"A5", 6992, 9921},
    {"A5R", 9921, 6992},      {"A6", 4960, 6992},      {"A6R", 6992, 4960},      {"B4", 12141, 17196},
    {"B5", 8598, 12141},      {"B5R", 12141, 8598},    {"B6", 6047, 8598},       {"B6R", 8598, 6047},
    {"LEGAL", 10200, 16800},  {"LETTER", 10200, 13200}, {"LETTERR", 13200, 10200}, {"DOUBLE LETTER", 13200, 20400},
};
constexpr long kPageSizeCount = static_cast<long>(sizeof kPageSizes / sizeof kPageSizes[0]);

constexpr const char* kDefaultPageName = "A4";
// These must equal the A4 row, so that A4 still passes the size filter when the scanner gives no
// usable measurement.
constexpr long kA4Width = 9921;
constexpr long kA4Length = 14031;
// Page dimensions when neither 632/633 nor a known name gives them.
constexpr long kFallbackWidth = 9920;
// Slightly smaller than the A4 row, so an extent built on the fallback needs its limit raised
// before it can take the A4 size.
constexpr long kFallbackLength = 14028;
// Smallest scan area and the offset margin.
constexpr long long kAreaMinimum = 48;

constexpr long long kBaseResolution = 1200;

// Persistence buffers of the page name.
constexpr long kNameRestoreSize = 16;
// The longest table name, DOUBLE LETTER, has 13 characters and fits both sizes.
constexpr long kNameChangeDefaultSize = 64;

const char* text_of(long long value) { return reinterpret_cast<const char*>(static_cast<std::intptr_t>(value)); }
long long value_of_text(const char* text) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(text)); }

// Copies the NUL too; out must have room for the whole name, as no size is passed.
void copy_name(void* out, const char* name) { std::memcpy(out, name, std::strlen(name) + 1); }

// v x multiplier / divisor, truncated toward zero, kept inside 64 bits.
long long scale(long long v, long long multiplier, long long divisor) {
  // The product is formed in 128 bits because a large value times 1200 can exceed 64. The divisor
  // must not be 0. For example, 9921 x 300 / 1200 = 2480.25 becomes 2480.
  const __int128 r = static_cast<__int128>(v) * multiplier / divisor;
  if (r > LLONG_MAX) return LLONG_MAX;
  if (r < LLONG_MIN) return LLONG_MIN;
  return static_cast<long long>(r);
}

// The fallback is returned for a null tag, and also when get() leaves the variable untouched.
long long tag_value(IKvdTag* tag, long long fallback) {
  long long v = fallback;
  if (tag) tag->get(&v);
  return v;
}

}  // namespace

// ---- table ------------------------------------------------------------------

long pagesize_table_count() { return kPageSizeCount; }

// An index outside the table leaves the outputs as they were. The name handed out points at
// constant table text, so the caller must neither write to it nor free it.
void pagesize_table_choice(long index, char** name, long* width, long* length) {
  if (index < 0 || index >= kPageSizeCount) return;
  const PageSizeRow& row = kPageSizes[index];
  if (name) *name = const_cast<char*>(row.name);
  if (width) *width = row.width;
  if (length) *length = row.length;
}

// Unlike the overload above, this one copies the name into the caller's buffer, which needs 14
// bytes for DOUBLE LETTER and its NUL.
void pagesize_table_choice(int index, char* name, long* width, long* length) {
  if (index < 0 || index >= kPageSizeCount) return;
  const PageSizeRow& row = kPageSizes[index];
  if (name) copy_name(name, row.name);
  if (width) *width = row.width;
  if (length) *length = row.length;
}

// An unknown name changes neither output. Callers rely on this: they preset 0 to detect a failed
// lookup, or the fallback size to keep it. The comparison is exact, including case.
void pagesize_table_get(const char* name, long* width, long* length) {
  if (!name) return;
  // The maximum has no table row, since its size is known only at run time.
  if (std::strcmp(name, KVD_PAGESIZE_MAXIMUM) == 0) {
    maximum_pagesize_get(width, length);
    return;
  }
  for (const PageSizeRow& row : kPageSizes) {
    if (std::strcmp(name, row.name) == 0) {
      if (width) *width = row.width;
      if (length) *length = row.length;
      return;
    }
  }
}

void maximum_pagesize_get(long* width, long* length) {
  if (width) *width = static_cast<long>(g_maximum_width_1200dpi.load());
  if (length) *length = static_cast<long>(g_maximum_length_1200dpi.load());
}

// Zero or less means leave that dimension alone, which lets CMaxPaperLength1200dpi change the
// length without touching the width.
void maximum_pagesize_set(long width, long length) {
  if (width > 0) g_maximum_width_1200dpi.store(width);
  if (length > 0) g_maximum_length_1200dpi.store(length);
}

// ---- CPageSize --------------------------------------------------------------

CPageSize::CPageSize(IKvdTags2* owner, IVirtualScanner* scanner) : CKvdTagBase(KVDP_ID_PAGESIZE, owner), m_values(0) {
  CInquiryCmd inquiry;
  // Has to be set before the command block is sent, as it selects the vital product data form of
  // the inquiry.
  inquiry.evpd(true);
  CMode mode;
  if (scanner) {
    scanner->exec_read(inquiry.cdb(), inquiry.cdb_size(), inquiry.data(), inquiry.transfer_size());
    scanner->exec_read(mode.cdb(), mode.cdb_size(), mode.data(), mode.transfer_size());
  }
  long long width = kA4Width;
  long long length = kA4Length;
  const long long xdpi = inquiry.basic_xdpi();
  const long long ydpi = inquiry.basic_ydpi();
  const long long window_width = inquiry.window_width();
  const long long window_length = inquiry.window_length();
  const long long divisor = mode.byte2(8);  // the raw measurement divisor
  // Two of these values are divisors, and a zero in any of the five keeps the A4 size. With a
  // measurement divisor of 1200, a window width of 5100 at 600 dpi gives 5100 x 1200 / 600 =
  // 10200.
  if (xdpi != 0 && ydpi != 0 && window_width != 0 && window_length != 0 && divisor != 0) {
    width = window_width * divisor / xdpi;
    length = window_length * divisor / ydpi;
  }
  maximum_pagesize_set(static_cast<long>(width), static_cast<long>(length));
  // Both dimensions must fit, equality included. With the A4 maximum of 9921 x 14031 this keeps
  // A4, A5, A5R, A6, A6R, B5, B6 and B6R; LETTER fails because 10200 is wider than 9921.
  for (const PageSizeRow& row : kPageSizes) {
    if (row.width <= width && row.length <= length) m_names.push_back(row.name);
  }
  // Added without a size test, so the list has at least one name even for a very small scanner.
  m_names.push_back(KVD_PAGESIZE_MAXIMUM);
  const int a4 = find(kDefaultPageName);
  // When A4 does not fit, find() returns -1 and the starting selection is kept.
  if (a4 >= 0) {
    m_default.store(a4);
    m_values.top(a4);
  }
}

// The result indexes m_names, the filtered list, and not kPageSizes. The two differ as soon as one
// row was left out.
int CPageSize::find(const char* text) const {
  if (!text) return -1;
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    if (std::strcmp(m_names[i], text) == 0) return static_cast<int>(i);
  }
  return -1;
}

int CPageSize::get(void* value) {
  if (!value) return -1;
  copy_name(value, current_name());
  return 0;
}

int CPageSize::get_default(void* value) {
  if (!value) return -1;
  copy_name(value, default_name());
  return 0;
}

// A name that is not in the list returns 0 and keeps the present selection; only a null pointer
// gives -1.
int CPageSize::set(long long value) {
  const char* text = text_of(value);
  if (!text) return -1;
  const int i = find(text);
  if (i >= 0) m_values.top(i);
  return 0;
}

int CPageSize::set_default() {
  m_values.top(m_default.load());
  return 0;
}

// Moves the default and leaves the current selection alone. A null or unlisted name changes
// nothing.
int CPageSize::change_default(long long value) {
  const int i = find(text_of(value));
  if (i >= 0) m_default.store(i);
  return 0;
}

int CPageSize::choice_flag() { return KVDTAG_CHOICE_LIST; }

int CPageSize::choice_count(long* count) {
  if (count) *count = static_cast<long>(m_names.size());
  return 0;
}

// With a null value this just tests whether the index exists.
int CPageSize::choice(int index, void* value) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_names.size()) return -1;
  if (value) copy_name(value, m_names[static_cast<std::size_t>(index)]);
  return 0;
}

int CPageSize::save() {
  m_values.save();
  return 0;
}

int CPageSize::restore() {
  m_values.restore();
  return 0;
}

int CPageSize::flush() {
  m_values.flush();
  return 0;
}

const char* CPageSize::id_name() { return "KVDP_PAGESIZE"; }

// The name is saved instead of the index, because an index depends on which sizes fitted the
// scanner and could mean another page elsewhere.
int CPageSize::save_value(KvdSaveValueProc proc, void* user) {
  if (!proc) return 0;
  char name[KVD_PAGESIZE_NAME_SIZE] = {};
  copy_name(name, current_name());
  return proc(id_name(), name, user);
}

// A return of 0 from proc means the buffer was filled. The buffer has one zeroed byte beyond the
// size passed, so 16 characters still end in a NUL. The text goes through set(), so an unlisted
// name leaves the selection unchanged.
int CPageSize::restore_value(KvdRestoreValueProc proc, void* user) {
  if (!proc) return 0;
  char default_text[KVD_PAGESIZE_NAME_SIZE] = {};
  copy_name(default_text, default_name());
  char buffer[kNameRestoreSize + 1] = {};
  if (proc(id_name(), buffer, kNameRestoreSize, default_text, user) == 0) set(value_of_text(buffer));
  return 0;
}

int CPageSize::change_default(KvdRestoreValueProc proc, void* user) {
  if (!proc) return 0;
  char default_text[KVD_PAGESIZE_NAME_SIZE] = {};
  copy_name(default_text, default_name());
  char buffer[kNameChangeDefaultSize + 1] = {};
  if (proc(id_name(), buffer, kNameChangeDefaultSize, default_text, user) == 0) {
    change_default(value_of_text(buffer));
  }
  return 0;
}

// ---- CPageSizeEx ------------------------------------------------------------

CPageSizeEx::CPageSizeEx(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsci(KVDP_ID_PAGESIZE, owner), m_inner(new CPageSize(owner, scanner)) {
  // The text kept here starts equal to the inner selection; later it can hold names that the inner
  // tag does not list.
  store_text(m_inner->current_name());
  store_default_text(m_inner->current_name());
}

int CPageSizeEx::get_default(void* value) { return m_inner->get_default(value); }

// The inner tag ignores an unlisted name but the text is stored regardless. After setting MYPAGE
// on a tag at A4, the text is MYPAGE and the inner selection is still A4.
int CPageSizeEx::set(long long value) {
  if (!text_of(value)) return -1;
  m_inner->set(value);
  store_text(text_of(value));
  return 0;
}

// The text is taken from the inner tag after its reset; in the other order it would show the
// previous selection.
int CPageSizeEx::set_default() {
  m_inner->set_default();
  store_text(m_inner->current_name());
  return 0;
}

int CPageSizeEx::change_default(long long value) { return m_inner->change_default(value); }
int CPageSizeEx::choice_flag() { return m_inner->choice_flag(); }
int CPageSizeEx::choice_count(long* count) { return m_inner->choice_count(count); }

int CPageSizeEx::choice(int index, void* value) {
  // The index one past the inner list returns the current text, which may be a name outside that
  // list. With nine inner names this is index 9.
  if (index >= 0 && static_cast<std::size_t>(index) == m_inner->names().size()) return get(value);
  return m_inner->choice(index, value);
}

// Inner selection and own text are saved, restored and flushed as a pair; handling one alone would
// let them drift apart.
int CPageSizeEx::save() {
  m_inner->save();
  return CKvdTagAsci::save();
}

int CPageSizeEx::restore() {
  m_inner->restore();
  return CKvdTagAsci::restore();
}

int CPageSizeEx::flush() {
  m_inner->flush();
  return CKvdTagAsci::flush();
}

const char* CPageSizeEx::id_name() { return m_inner->id_name(); }

// The own text is restored first, with the larger buffer, and then the inner tag restores itself.
// Both use the same key, so proc is called twice.
int CPageSizeEx::restore_value(KvdRestoreValueProc proc, void* user) {
  if (!proc) return 0;
  char default_text[KVD_PAGESIZE_NAME_SIZE] = {};
  copy_name(default_text, m_inner->default_name());
  char buffer[kTextCapacity + 1] = {};
  if (proc(id_name(), buffer, kTextCapacity, default_text, user) == 0) set(value_of_text(buffer));
  return m_inner->restore_value(proc, user);
}

int CPageSizeEx::change_default(KvdRestoreValueProc proc, void* user) {
  m_inner->change_default(proc, user);
  return CKvdTagAsci::change_default(proc, user);
}

// ---- 632, 633 ---------------------------------------------------------------

CPageSizeDimension1200dpi::CPageSizeDimension1200dpi(int id, const char* key, IKvdTags2* owner, bool width)
    : CKvdTagLong(id, owner, width ? kFallbackWidth : kFallbackLength), m_key(key), m_width(width) {
  IKvdTag* pagesize = owner ? owner->get(KVDP_ID_PAGESIZE) : nullptr;
  // Without a page tag the fallback size from the base constructor stays.
  if (!pagesize) return;
  char name[KvdTextStack::kCapacity] = {};
  pagesize->get(name);
  const long v = dimension_of(name);
  // 0 stands for a name without a known size, or for the maximum before one was stored.
  if (v == 0) return;
  store_value(v);
  store_default(v);
}

// Both start at 0 so that an unknown name can be told from a real size.
long CPageSizeDimension1200dpi::dimension_of(const char* name) const {
  long width = 0;
  long length = 0;
  pagesize_table_get(name, &width, &length);
  return m_width ? width : length;
}

// Follows the page name alone. A name without a known size keeps the present dimension, so one set
// separately survives a custom page name.
int CPageSizeDimension1200dpi::update(IKvdTag* changed) {
  if (!changed || changed->id() != KVDP_ID_PAGESIZE) return 0;
  char name[KvdTextStack::kCapacity] = {};
  changed->get(name);
  const long v = dimension_of(name);
  if (v != 0) set(v);
  return 0;
}

// Same lookup as update(), but from the default page name into the default dimension.
int CPageSizeDimension1200dpi::update_def(IKvdTag* changed) {
  if (!changed || changed->id() != KVDP_ID_PAGESIZE) return 0;
  char name[KvdTextStack::kCapacity] = {};
  changed->get_default(name);
  const long v = dimension_of(name);
  if (v != 0) change_default(v);
  return 0;
}

CPageSizeWidth1200dpi::CPageSizeWidth1200dpi(IKvdTags2* owner)
    : CPageSizeDimension1200dpi(KVDP_ID_PAGESIZE_WIDTH1200DPI, "KVDP_PAGESIZE_WIDTH1200DPI", owner, true) {}
CPageSizeLength1200dpi::CPageSizeLength1200dpi(IKvdTags2* owner)
    : CPageSizeDimension1200dpi(KVDP_ID_PAGESIZE_LENGTH1200DPI, "KVDP_PAGESIZE_LENGTH1200DPI", owner, false) {}

// ---- area -------------------------------------------------------------------

CKvdTagLongArea1200dpi::CKvdTagLongArea1200dpi(const char* key, int id, IKvdTags2* owner, long long minimum,
                                               long long maximum, long long default_value)
    : CKvdTagKeyed(key, id, owner, default_value, KvdTagChoices{KVDTAG_CHOICE_RANGE, nullptr, 3}),
      m_pagesize(owner ? owner->get(KVDP_ID_PAGESIZE) : nullptr) {
  // The limits live in the object because they move with the page; the base therefore gets a null
  // list pointer.
  m_range[0].store(minimum);
  m_range[1].store(1);
  m_range[2].store(maximum);
}

// Returns false without writing to name when there was no page tag at construction. The buffer
// must hold KvdTextStack::kCapacity bytes.
bool CKvdTagLongArea1200dpi::page_name(char* name, bool default_name) {
  if (!m_pagesize) return false;
  if (default_name) {
    m_pagesize->get_default(name);
  } else {
    m_pagesize->get(name);
  }
  return true;
}

// The dimension tags win over the page name, but only if both exist; a width from one source is
// not mixed with a length from the other. The defaults flag selects default values throughout.
void CKvdTagLongArea1200dpi::page_dimensions(long* width, long* length, bool defaults) {
  IKvdTag* w = parent() ? parent()->get(KVDP_ID_PAGESIZE_WIDTH1200DPI) : nullptr;
  IKvdTag* l = parent() ? parent()->get(KVDP_ID_PAGESIZE_LENGTH1200DPI) : nullptr;
  if (w && l) {
    long long wv = 0;
    long long lv = 0;
    if (defaults) {
      w->get_default(&wv);
      l->get_default(&lv);
    } else {
      w->get(&wv);
      l->get(&lv);
    }
    *width = static_cast<long>(wv);
    *length = static_cast<long>(lv);
    return;
  }
  *width = kFallbackWidth;
  *length = kFallbackLength;
  // The fallback is already in place, and an unknown name leaves it there.
  char name[KvdTextStack::kCapacity] = {};
  if (page_name(name, defaults)) pagesize_table_get(name, width, length);
}

// Takes the dimension tag when it exists, so a custom size counts; named_page_dimension below
// looks at the page name alone.
long CKvdTagLongArea1200dpi::page_dimension(bool width) {
  const int id = width ? KVDP_ID_PAGESIZE_WIDTH1200DPI : KVDP_ID_PAGESIZE_LENGTH1200DPI;
  if (has(id)) return static_cast<long>(value_of(id, 0));
  return named_page_dimension(width);
}

long CKvdTagLongArea1200dpi::named_page_dimension(bool width) {
  long w = kFallbackWidth;
  long l = kFallbackLength;
  char name[KvdTextStack::kCapacity] = {};
  if (page_name(name, false)) pagesize_table_get(name, &w, &l);
  return width ? w : l;
}

// A changed page resets the area through update_pagesize, while a changed offset goes to
// update_xpos or update_ypos, where it can only affect an extent.
int CKvdTagLongArea1200dpi::update(IKvdTag* changed) {
  if (!changed) return 0;
  long width = 0;
  long length = 0;
  switch (changed->id()) {
    case KVDP_ID_PAGESIZE:
    case KVDP_ID_PAGESIZE_WIDTH1200DPI:
    case KVDP_ID_PAGESIZE_LENGTH1200DPI:
      page_dimensions(&width, &length, false);
      update_pagesize(0, 0, width, length);
      break;
    case KVDP_ID_XOFFSET1200DPI:
      update_xpos(changed);
      break;
    // The pixel tag is a view in another unit, so the matching 1200 dpi offset is passed on
    // instead.
    case KVDP_ID_XOFFSET_PIXELS:
      if (IKvdTag* offset = parent() ? parent()->get(KVDP_ID_XOFFSET1200DPI) : nullptr) update_xpos(offset);
      break;
    case KVDP_ID_YOFFSET1200DPI:
      update_ypos(changed);
      break;
    case KVDP_ID_YOFFSET_PIXELS:
      if (IKvdTag* offset = parent() ? parent()->get(KVDP_ID_YOFFSET1200DPI) : nullptr) update_ypos(offset);
      break;
    case KVDP_ID_MAXPAPERLENGTH1200DPI: {
      char name[KvdTextStack::kCapacity] = {};
      // A new maximum paper length matters only while the maximum page is selected; named sheets
      // keep their size.
      if (page_name(name, false) && std::strcmp(name, KVD_PAGESIZE_MAXIMUM) == 0) {
        page_dimensions(&width, &length, false);
        update_pagesize(0, 0, width, length);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int CKvdTagLongArea1200dpi::update_def(IKvdTag* changed) {
  if (!changed || changed->id() != KVDP_ID_PAGESIZE) return 0;
  long width = 0;
  long length = 0;
  page_dimensions(&width, &length, true);
  update_def_pagesize(0, 0, width, length);
  return 0;
}

// Empty here, so offsets do not react to each other; CKvdTagAreaExtent1200dpi overrides both.
void CKvdTagLongArea1200dpi::update_xpos(IKvdTag*) {}
void CKvdTagLongArea1200dpi::update_ypos(IKvdTag*) {}

int CKvdTagLongArea1200dpi::restore_value(KvdRestoreValueProc proc, void* user) {
  // The limit must follow the current page before the value is restored, or the value would meet
  // the limit of an earlier page.
  restore_value_choice_high();
  return CKvdTagLong::restore_value(proc, user);
}

CKvdTagAreaOffset1200dpi::CKvdTagAreaOffset1200dpi(const char* key, int id, IKvdTags2* owner, bool across)
    : CKvdTagLongArea1200dpi(key, id, owner, 0, (across ? kFallbackWidth : kFallbackLength) - kAreaMinimum, 0),
      m_across(across) {
  // Leaves at least 48 units of page beyond the offset. For A4 across, the largest offset is 9921
  // - 48 = 9873.
  range_maximum(named_page_dimension(across) - kAreaMinimum);
}

void CKvdTagAreaOffset1200dpi::update_pagesize(long, long, long width, long length) {
  // A new page puts the offset back to 0, since the old position belonged to another sheet. The
  // limit for LETTER across is 10200 - 48 = 10152.
  range_maximum((m_across ? width : length) - kAreaMinimum);
  set(0);
}

// Adjusts the limit only; the current offset is not reset.
void CKvdTagAreaOffset1200dpi::update_def_pagesize(long, long, long width, long length) {
  range_maximum((m_across ? width : length) - kAreaMinimum);
}

void CKvdTagAreaOffset1200dpi::restore_value_choice_high() {
  const int page_id = m_across ? KVDP_ID_PAGESIZE_WIDTH1200DPI : KVDP_ID_PAGESIZE_LENGTH1200DPI;
  if (has(page_id)) range_maximum(value_of(page_id, 0) - kAreaMinimum);
}

CKvdTagAreaExtent1200dpi::CKvdTagAreaExtent1200dpi(const char* key, int id, IKvdTags2* owner, bool across)
    : CKvdTagLongArea1200dpi(key, id, owner, kAreaMinimum, across ? kFallbackWidth : kFallbackLength,
                             across ? kFallbackWidth : kFallbackLength),
      m_across(across) {
  const long extent = named_page_dimension(across);
  // The limit goes up first: the base started at 9920, and the A4 width of 9921 would lie outside
  // that range.
  range_maximum(extent);
  change_default(extent);
  set(extent);
}

// The default is worked out again from the current page name before the base applies it, so it
// does not keep the size of an earlier page.
int CKvdTagAreaExtent1200dpi::set_default() {
  const long extent = named_page_dimension(m_across);
  change_default(extent);
  range_maximum(extent);
  return CKvdTagLong::set_default();
}

void CKvdTagAreaExtent1200dpi::update_pagesize(long, long, long width, long length) {
  const long extent = m_across ? width : length;
  // The limit changes before the value, as in the constructor, and the extent then covers the full
  // new page.
  range_maximum(extent);
  set(extent);
}

// Width answers to the x offset and length to the y offset; the other combination is ignored.
void CKvdTagAreaExtent1200dpi::update_xpos(IKvdTag* offset) {
  if (m_across) fit_beside(offset);
}

void CKvdTagAreaExtent1200dpi::update_ypos(IKvdTag* offset) {
  if (!m_across) fit_beside(offset);
}

// Limits the extent to the page left after the offset. On a page of 9921 with offset 1000 the
// limit is 8921: a width of 9921 is cut to 8921, while 5000 stays. Moving the offset back raises
// the limit but does not widen the extent.
void CKvdTagAreaExtent1200dpi::fit_beside(IKvdTag* offset) {
  const long long page = page_dimension(m_across);
  const long long start = tag_value(offset, 0);
  range_maximum(page - start);
  if (start + value() > page) set(page - start);
}

// Changes limit and default but leaves the current extent.
void CKvdTagAreaExtent1200dpi::update_def_pagesize(long, long, long width, long length) {
  const long extent = m_across ? width : length;
  range_maximum(extent);
  change_default(extent);
}

// Uses the full page dimension; unlike the offset version, no 48-unit margin is taken off.
void CKvdTagAreaExtent1200dpi::restore_value_choice_high() {
  const int page_id = m_across ? KVDP_ID_PAGESIZE_WIDTH1200DPI : KVDP_ID_PAGESIZE_LENGTH1200DPI;
  if (has(page_id)) range_maximum(value_of(page_id, 0));
}

CXPos1200dpi::CXPos1200dpi(IKvdTags2* owner)
    : CKvdTagAreaOffset1200dpi("KVDP_XOFFSET1200DPI", KVDP_ID_XOFFSET1200DPI, owner, true) {}
CYPos1200dpi::CYPos1200dpi(IKvdTags2* owner)
    : CKvdTagAreaOffset1200dpi("KVDP_YOFFSET1200DPI", KVDP_ID_YOFFSET1200DPI, owner, false) {}
CImageWidth1200dpi::CImageWidth1200dpi(IKvdTags2* owner)
    : CKvdTagAreaExtent1200dpi("KVDP_IMAGEWIDTH1200DPI", KVDP_ID_IMAGEWIDTH1200DPI, owner, true) {}
CImageLength1200dpi::CImageLength1200dpi(IKvdTags2* owner)
    : CKvdTagAreaExtent1200dpi("KVDP_IMAGELENGTH1200DPI", KVDP_ID_IMAGELENGTH1200DPI, owner, false) {}

// ---- views ------------------------------------------------------------------

namespace {
// Gives the views a plain function pointer with which they can create the tag they look at.
template <class T>
IKvdTag* make_tag(IKvdTags2* owner) {
  return new T(owner);
}
}  // namespace

CKvdTagLongAreaMeta::CKvdTagLongAreaMeta(int id, IKvdTags2* owner, int viewed_id, int resolution_id,
                                         IKvdTag* (*make)(IKvdTags2*))
    : CKvdTagLongBase(id, owner, KvdTagChoices{KVDTAG_CHOICE_RANGE, nullptr, 0}),
      m_viewed(owner ? owner->get(viewed_id) : nullptr),
      m_resolution(owner ? owner->get(resolution_id) : nullptr),
      m_own_viewed(nullptr) {
  // If the owner has no such tag, the view creates one for itself, so m_viewed can be used without
  // a null test afterwards.
  if (!m_viewed) {
    m_own_viewed = make(owner);
    m_viewed = m_own_viewed;
  }
}

CKvdTagLongAreaMeta::~CKvdTagLongAreaMeta() {
  // Releases only a tag created by this view; one found in the owner is not the view's to release.
  if (m_own_viewed) m_own_viewed->Release();
}

long long CKvdTagLongAreaMeta::resolution() { return tag_value(m_resolution, KVD_DEFAULT_RESOLUTION); }

int CKvdTagLongAreaMeta::get(void* value) {
  if (!value) return -1;
  const long long r = resolution();
  // Pixels = units x resolution / 1200, so a width of 9921 shows as 2480 at 300 dpi.
  write_value(value, scale(tag_value(m_viewed, 0), r, kBaseResolution));
  return 0;
}

int CKvdTagLongAreaMeta::set(long long value) {
  long long r = resolution();
  if (r <= 0) r = KVD_DEFAULT_RESOLUTION;  // never divide by a missing resolution
  // The inverse of get(), also truncated. At 300 dpi, 2480 pixels become 9920 units, so reading
  // 9921 and writing it back loses one unit.
  m_viewed->set(scale(value, kBaseResolution, r));
  return 0;
}

int CKvdTagLongAreaMeta::choice_flag() { return KVDTAG_CHOICE_RANGE; }

int CKvdTagLongAreaMeta::choice_count(long* count) {
  if (count) *count = 1;
  return 0;
}

int CKvdTagLongAreaMeta::choice(int index, void* value) {
  long long v = 0;
  if (m_viewed->choice(index, &v) != 0) return 0;
  if (value) write_value(value, scale(v, resolution(), kBaseResolution));
  return 0;
}

// Horizontal views use the x resolution and vertical ones the y resolution, so the two axes may be
// scaled differently.
CXPos::CXPos(IKvdTags2* owner)
    : CKvdTagLongAreaMeta(KVDP_ID_XOFFSET_PIXELS, owner, KVDP_ID_XOFFSET1200DPI, KVDP_ID_XRESOLUTION,
                          &make_tag<CXPos1200dpi>) {}
CYPos::CYPos(IKvdTags2* owner)
    : CKvdTagLongAreaMeta(KVDP_ID_YOFFSET_PIXELS, owner, KVDP_ID_YOFFSET1200DPI, KVDP_ID_YRESOLUTION,
                          &make_tag<CYPos1200dpi>) {}
CImageWidth::CImageWidth(IKvdTags2* owner)
    : CKvdTagLongAreaMeta(KVDP_ID_IMAGEWIDTH_PIXELS, owner, KVDP_ID_IMAGEWIDTH1200DPI, KVDP_ID_XRESOLUTION,
                          &make_tag<CImageWidth1200dpi>) {}
CImageLength::CImageLength(IKvdTags2* owner)
    : CKvdTagLongAreaMeta(KVDP_ID_IMAGELENGTH_PIXELS, owner, KVDP_ID_IMAGELENGTH1200DPI, KVDP_ID_YRESOLUTION,
                          &make_tag<CImageLength1200dpi>) {}

// ---- 648 --------------------------------------------------------------------

CMaxPaperLength1200dpi::CMaxPaperLength1200dpi(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_MAXPAPERLENGTH1200DPI", KVDP_ID_MAXPAPERLENGTH1200DPI, owner,
                   g_maximum_length_1200dpi.load()) {}

int CMaxPaperLength1200dpi::set(long long value) {
  // The shared maximum is updated before the base takes the value, so a lookup of the maximum page
  // made during that call finds the new length.
  if (value > 0) maximum_pagesize_set(0, static_cast<long>(value));
  return CKvdTagLong::set(value);
}

// The shared length is not part of the tag's saved state, so it has to be published again from the
// restored value. flush() below does the same.
int CMaxPaperLength1200dpi::restore() {
  CKvdTagLong::restore();
  if (value() > 0) maximum_pagesize_set(0, static_cast<long>(value()));
  return 0;
}

int CMaxPaperLength1200dpi::flush() {
  CKvdTagLong::flush();
  if (value() > 0) maximum_pagesize_set(0, static_cast<long>(value()));
  return 0;
}
