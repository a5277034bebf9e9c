/*
 * Keeps scan settings as numbered tags that answer get, set, default and choice calls and carry
 * their values through save and restore callbacks given by the caller. The base class mostly
 * answers 0 without doing anything, so a concrete tag overrides just what it supports. Numeric
 * tags share one choice check and hold either a single value or one per scan window, picked by a
 * selector tag; text tags receive their text as a pointer inside the integer argument. A restored
 * number goes from callback text through conversion and the choice check to the value stack, while
 * a changed default skips the check. save, restore and flush work on the stacks in memory and do
 * not involve the callbacks.
 */
#include "src/tags/sdk_tag.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/base/zellogwrite.h"
#include "src/pipeline/interface/scan_ctrl.h"

namespace {

// Buffers of the numeric persistence callbacks (one spare byte keeps the
// text terminated whatever the callback writes).
constexpr long kNumberTextSize = 64;
constexpr std::size_t kKeySize = 128;

// Base-10 conversion of a restored text, cut to 32 bits.
long long restored_number(const char* text) {
  // strtol gives 0 for a text that does not begin with a number, so an empty answer restores 0 and
  // not the default.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(text, nullptr, 10)));
}

// Asks proc for key with default_value as default text; true and *out set
// when proc answered 0.
bool ask_number(KvdRestoreValueProc proc, void* user, const char* key, long long default_value,
                long long* out) {
  // The default is only offered to the callback as text. When the callback answers anything but 0,
  // *out stays as it was and the callers leave their stored value alone.
  char default_text[kNumberTextSize];
  std::snprintf(default_text, sizeof default_text, "%lld", default_value);
  char buffer[kNumberTextSize + 1] = {};
  if (proc(key, buffer, kNumberTextSize, default_text, user) != 0) return false;
  buffer[kNumberTextSize] = '\0';
  *out = restored_number(buffer);
  return true;
}

void window_key(char (&out)[kKeySize], const char* key, long window) {
  // A key K becomes K(1) for the first front window and K(-2) for the second back window. Saving
  // and restoring both build their names here, so a change of format would leave values saved
  // earlier unfound.
  std::snprintf(out, sizeof out, "%s(%ld)", key, window);
}

// Windows in the order of a saved file and of a restore.
constexpr long kSaveOrder[CKvdTagLongMulti::kWindowCount] = {4, 3, 2, 1, -1, -2, -3, -4};
constexpr long kRestoreOrder[CKvdTagLongMulti::kWindowCount] = {1, 2, 3, 4, -1, -2, -3, -4};

}  // namespace

// ---- CKvdTagBase ------------------------------------------------------------

CKvdTagBase::CKvdTagBase(int id, IKvdTags2* owner) : m_id(id), m_owner(owner) {}
CKvdTagBase::~CKvdTagBase() = default;

long CKvdTagBase::QueryInterface(long, void**) { return -1; }
long CKvdTagBase::AddRef() { return ++m_ref; }
long CKvdTagBase::Release() {
  // The count starts at 1 for the creator. The result is kept in a local because m_ref no longer
  // exists after the delete.
  const long left = --m_ref;
  if (left == 0) delete this;
  return left;
}

int CKvdTagBase::id() { return m_id; }
int CKvdTagBase::update(IKvdTag*) { return 0; }
int CKvdTagBase::update_def(IKvdTag*) { return 0; }
// Answers success without writing, so the caller's variable keeps what it held; owner_value relies
// on that for its fallback.
int CKvdTagBase::get(void*) { return 0; }
int CKvdTagBase::get_default(void*) { return 0; }
int CKvdTagBase::set(long long) { return 0; }

int CKvdTagBase::set_default() {
  SDKWriteLog("KvdTagBase::set_default()");
  return 0;
}

int CKvdTagBase::change_default(long long) {
  SDKWriteLog("KvdTagBase::change_default()");
  return 0;
}

int CKvdTagBase::choice_flag(long* flag) {
  // Asks the virtual form, so a subclass that overrides the form without arguments changes both
  // answers.
  if (flag) *flag = choice_flag();
  return 0;
}

int CKvdTagBase::choice_count(long* count) {
  SDKWriteLog("KvdTagBase::choice_count(0x%x)", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(count)));
  return 0;
}

int CKvdTagBase::choice(int index, void* value) {
  SDKWriteLog("KvdTagBase::choice(%d, 0x%x)", index, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value)));
  return 0;
}

int CKvdTagBase::choice_flag() { return KVDTAG_CHOICE_ANY; }
int CKvdTagBase::save_value(KvdSaveValueProc, void*) { return 0; }
int CKvdTagBase::change_default(KvdRestoreValueProc, void*) { return 0; }
int CKvdTagBase::restore_value(KvdRestoreValueProc, void*) { return 0; }
int CKvdTagBase::save() { return 0; }
int CKvdTagBase::restore() { return 0; }
int CKvdTagBase::flush() { return 0; }
const char* CKvdTagBase::id_name() { return nullptr; }

void CKvdTagBase::write_value(void* out, long long value) {
  // Always writes eight bytes, even for a small number or a flag, so the caller has to supply a
  // 64-bit variable. memcpy makes no demand on its alignment.
  if (out) std::memcpy(out, &value, sizeof value);
}

long long CKvdTagBase::owner_value(int id, long long fallback) {
  // Set first because a tag may answer without writing; the result of get is not looked at.
  long long v = fallback;
  IKvdTag* tag = m_owner ? m_owner->get(id) : nullptr;
  if (tag) tag->get(&v);
  return v;
}

// ---- CKvdTagLongBase --------------------------------------------------------

CKvdTagLongBase::CKvdTagLongBase(int id, IKvdTags2* owner, KvdTagChoices choices)
    : CKvdTagBase(id, owner), m_choices(choices) {}

int CKvdTagLongBase::choice_flag() { return m_choices.flag; }

long long CKvdTagLongBase::choice_entry(int i) { return m_choices.table[i]; }

int CKvdTagLongBase::choice_count(long* count) {
  // A range counts as 1 although its table has three entries; only a list reports its table size.
  if (count) *count = choice_flag() == KVDTAG_CHOICE_LIST ? m_choices.count : 1;
  return 0;
}

int CKvdTagLongBase::choice(int index, void* value) {
  // For a range, any index other than step and maximum gives the minimum. For a list, an index
  // outside 0 to count - 1 that is not one of the two named ones writes nothing and still answers
  // 0, so the caller cannot tell from the result.
  const int flag = choice_flag();
  if (flag == KVDTAG_CHOICE_RANGE && has_choice_table()) {
    if (index == KVDTAG_CHOICE_STEP) {
      write_value(value, choice_entry(1));
    } else if (index == KVDTAG_CHOICE_MAXIMUM) {
      write_value(value, choice_entry(2));
    } else {
      write_value(value, choice_entry(0));
    }
  } else if (flag == KVDTAG_CHOICE_LIST && has_choice_table()) {
    const int count = m_choices.count;
    if (index == KVDTAG_CHOICE_MINIMUM) {
      if (count > 0) write_value(value, choice_entry(0));
    } else if (index == KVDTAG_CHOICE_MAXIMUM) {
      if (count > 0) write_value(value, choice_entry(count - 1));
    } else if (index >= 0 && index < count) {
      write_value(value, choice_entry(index));
    }
  } else if (flag == KVDTAG_CHOICE_ANY) {
    // With free choice there is no table to read, so every index gives the current value through
    // the virtual get.
    if (value) get(value);
  }
  return 0;
}

bool CKvdTagLongBase::choice_accepts(long long v) {
  const int flag = choice_flag();
  // This test also protects the choice_entry calls below, which read the table without checking it
  // for null.
  if (flag == KVDTAG_CHOICE_ANY || !has_choice_table()) return true;
  if (flag == KVDTAG_CHOICE_RANGE) {
    const long long minimum = choice_entry(0);
    const long long step = choice_entry(1);
    const long long maximum = choice_entry(2);
    // A step of 0 or less refuses every value, which also keeps the remainder below from dividing
    // by zero.
    if (step <= 0 || v < minimum || v > maximum) return false;
    // Steps count from the minimum, not from 0. With {50, 100, 600}, 250 passes because 200 % 100
    // is 0, while 200 fails because 150 % 100 is 50. The maximum itself passes only if it lies on
    // a step.
    return step == 1 || (v - minimum) % step == 0;
  }
  if (flag == KVDTAG_CHOICE_LIST) {
    // Entries are read through the virtual choice_entry, so a subclass that computes them is
    // checked against its own numbers.
    for (int i = 0; i < m_choices.count; ++i) {
      if (choice_entry(i) == v) return true;
    }
    return false;
  }
  return true;
}

// ---- CKvdTagLong ------------------------------------------------------------

CKvdTagLong::CKvdTagLong(int id, IKvdTags2* owner, long long default_value, KvdTagChoices choices)
    : CKvdTagLongBase(id, owner, choices), m_values(default_value), m_default(default_value) {}

int CKvdTagLong::get(void* value) {
  if (!value) return -1;
  write_value(value, m_values.top());
  return 0;
}

int CKvdTagLong::get_default(void* value) {
  if (!value) return -1;
  write_value(value, m_default.load());
  return 0;
}

int CKvdTagLong::set(long long value) {
  if (choice_accepts(value)) m_values.top(value);
  return 0;
}

// Goes through the virtual set, so the choice rules and any subclass override apply. A default
// outside the choices leaves the value unchanged.
int CKvdTagLong::set_default() { return set(m_default.load()); }

int CKvdTagLong::change_default(long long value) {
  m_default.store(value);
  return 0;
}

int CKvdTagLong::save_value(KvdSaveValueProc proc, void* user) {
  const char* key = id_name();
  // A tag without a key is not persisted: it answers success and the callback is not called.
  if (!key || !proc) return 0;
  char text[kNumberTextSize];
  std::snprintf(text, sizeof text, "%lld", m_values.top());
  return proc(key, text, user);
}

int CKvdTagLong::restore_value(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  long long v = 0;
  // A refused callback or a number outside the choices keeps the current value, and the answer is
  // 0 either way.
  if (ask_number(proc, user, key, m_default.load(), &v)) set(v);
  return 0;
}

int CKvdTagLong::change_default(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  long long v = 0;
  // Stored without the choice check; the rules apply later, when set_default tries to use it.
  if (ask_number(proc, user, key, m_default.load(), &v)) m_default.store(v);
  return 0;
}

int CKvdTagLong::save() {
  m_values.save();
  return 0;
}

int CKvdTagLong::restore() {
  m_values.restore();
  return 0;
}

int CKvdTagLong::flush() {
  m_values.flush();
  return 0;
}

// ---- CKvdTagLongMulti -------------------------------------------------------

CKvdTagLongMulti::CKvdTagLongMulti(int id, IKvdTags2* owner, long long default_value, KvdTagChoices choices)
    : CKvdTagLongBase(id, owner, choices), m_selector(owner ? owner->get(KVDP_ID_WINDOW_SELECTOR) : nullptr) {
  // The selector was looked up once, in the initializer above, so it has to be in the collection
  // before this tag is built. Otherwise the pointer stays null and the tag behaves as if window 0
  // were selected.
  for (int i = 0; i < kWindowCount; ++i) {
    m_values[i].top(default_value);
    m_defaults[i].store(default_value);
  }
}

long CKvdTagLongMulti::current_window() {
  long long v = 0;
  if (m_selector) m_selector->get(&v);
  // Selector values beyond the last window are clamped to it: 7 selects window 4 and -9 selects
  // window -4. Without a selector v stays 0, meaning all windows.
  if (v >= 1) return v > 4 ? 4 : static_cast<long>(v);
  if (v <= -1) return v < -4 ? -4 : static_cast<long>(v);
  return 0;
}

int CKvdTagLongMulti::read_index() {
  const long window = current_window();
  // Window 0 has no stack of its own and must not reach window_index, which would turn it into 3,
  // the index of window 4.
  return window == 0 ? 0 : window_index(window);
}

void CKvdTagLongMulti::set_by_rules(int index, long long v) {
  if (choice_accepts(v)) m_values[index].top(v);
}

int CKvdTagLongMulti::get(void* value) {
  if (!value) return -1;
  write_value(value, m_values[read_index()].top());
  return 0;
}

int CKvdTagLongMulti::get_default(void* value) {
  if (!value) return -1;
  write_value(value, m_defaults[read_index()].load());
  return 0;
}

int CKvdTagLongMulti::set(long long value) {
  const long window = current_window();
  if (window != 0) {
    m_values[window_index(window)].top(value);
  } else {
    // All windows share one set of choices, so a value is taken by all eight or by none.
    for (int i = 0; i < kWindowCount; ++i) set_by_rules(i, value);
  }
  return 0;
}

int CKvdTagLongMulti::set_default() {
  // Each window returns to its own default; these can differ once the callback form of
  // change_default has run.
  const long window = current_window();
  if (window != 0) {
    const int i = window_index(window);
    set_by_rules(i, m_defaults[i].load());
  } else {
    for (int i = 0; i < kWindowCount; ++i) set_by_rules(i, m_defaults[i].load());
  }
  return 0;
}

int CKvdTagLongMulti::change_default(long long value) {
  // The selector is not consulted here, unlike in set and set_default.
  for (auto& d : m_defaults) d.store(value);
  return 0;
}

int CKvdTagLongMulti::save_value(KvdSaveValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  int result = 0;
  for (long window : kSaveOrder) {
    char name[kKeySize];
    window_key(name, key, window);
    char text[kNumberTextSize];
    std::snprintf(text, sizeof text, "%lld", m_values[window_index(window)].top());
    // Every window is written whatever the callback answers; the result returned is the one for
    // window -4, the last in the order.
    result = proc(name, text, user);
  }
  return result;
}

int CKvdTagLongMulti::restore_value(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  // One default is offered for all eight names: that of the selected window, or of window 1 when
  // all are selected.
  const long long default_value = m_defaults[read_index()].load();
  for (long window : kRestoreOrder) {
    char name[kKeySize];
    window_key(name, key, window);
    long long v = 0;
    // Stores by index and leaves the selector alone, so the application's window choice survives a
    // restore.
    if (ask_number(proc, user, name, default_value, &v)) set_by_rules(window_index(window), v);
  }
  return 0;
}

int CKvdTagLongMulti::change_default(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  for (long window : kRestoreOrder) {
    char name[kKeySize];
    window_key(name, key, window);
    // Here each window offers its own default and keeps it when the callback refuses.
    const int i = window_index(window);
    long long v = 0;
    if (ask_number(proc, user, name, m_defaults[i].load(), &v)) m_defaults[i].store(v);
  }
  return 0;
}

int CKvdTagLongMulti::save() {
  // All eight stacks move together whatever window is selected, here and in restore and flush, so
  // a restore matches its save even if the selection changed in between.
  for (auto& s : m_values) s.save();
  return 0;
}

int CKvdTagLongMulti::restore() {
  for (auto& s : m_values) s.restore();
  return 0;
}

int CKvdTagLongMulti::flush() {
  for (auto& s : m_values) s.flush();
  return 0;
}

// ---- scan and scanner kinds -------------------------------------------------

template <class Base>
int CKvdTagScanFact<Base>::get(void* value) {
  if (!m_scan || !value) return -1;
  // The tag stores no value; each call asks the scan control again, which writes into value
  // itself.
  return static_cast<int>(m_scan->get_information(this->id(), value));
}

template <class Base>
int CKvdTagScanFact<Base>::set(long long) {
  return 0;
}

// The member definitions live in this source file, so the template links only for the bases
// instantiated here. Another base needs its own line here and an extern declaration in the header.
template class CKvdTagScanFact<CKvdTagLongBase>;
template class CKvdTagScanFact<CKvdTagAsciBase>;

int CKvdTagLongScanner::set_default() { return 0; }

// ---- CKvdTagAsci ------------------------------------------------------------

CKvdTagAsci::CKvdTagAsci(int id, IKvdTags2* owner, const char* default_text)
    : CKvdTagAsciBase(id, owner), m_values(default_text), m_default(default_text) {}

int CKvdTagAsci::get(void* value) {
  if (!value) return -1;
  // No size is passed, so the caller's buffer must have room for kTextCapacity bytes.
  m_values.copy_top(static_cast<char*>(value));
  return 0;
}

int CKvdTagAsci::get_default(void* value) {
  if (!value) return -1;
  m_default.copy_top(static_cast<char*>(value));
  return 0;
}

int CKvdTagAsci::set(long long value) {
  // The integer carries an address, so the text has to stay valid until the call returns.
  const char* text = reinterpret_cast<const char*>(static_cast<std::intptr_t>(value));
  if (!text) return -1;
  m_values.top(text);
  return 0;
}

int CKvdTagAsci::set_default() {
  // The local copy keeps the characters in place while set reads them through the pointer.
  const std::string d = m_default.top();
  return set(static_cast<long long>(reinterpret_cast<std::intptr_t>(d.c_str())));
}

int CKvdTagAsci::save_value(KvdSaveValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  char text[kTextCapacity] = {};
  // The callback gets a local copy, so it never holds a pointer into the value stack.
  m_values.copy_top(text);
  return proc(key, text, user);
}

int CKvdTagAsci::restore_value(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  char default_text[kTextCapacity] = {};
  m_default.copy_top(default_text);
  // The callback is told kTextCapacity; the extra zero byte ends a text that fills all of it. The
  // result goes through the virtual set, so a subclass's checks also see restored texts.
  char buffer[kTextCapacity + 1] = {};
  if (proc(key, buffer, kTextCapacity, default_text, user) == 0) {
    set(static_cast<long long>(reinterpret_cast<std::intptr_t>(buffer)));
  }
  return 0;
}

int CKvdTagAsci::change_default(KvdRestoreValueProc proc, void* user) {
  const char* key = id_name();
  if (!key || !proc) return 0;
  char default_text[kTextCapacity] = {};
  m_default.copy_top(default_text);
  char buffer[kNumberTextSize + 1] = {};
  if (proc(key, buffer, kNumberTextSize, default_text, user) == 0) m_default.top(buffer);
  return 0;
}

int CKvdTagAsci::save() {
  // Only the value has saved copies; the default text is not pushed or popped with it.
  m_values.save();
  return 0;
}

int CKvdTagAsci::restore() {
  m_values.restore();
  return 0;
}

int CKvdTagAsci::flush() {
  m_values.flush();
  return 0;
}
