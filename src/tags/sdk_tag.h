// Parameter tags: one object per scan setting behind a numeric id, with a
// value, a default, a choice description and a stack of saved values; the
// collection interfaces that address them by id; and the base classes every
// concrete tag derives from.
//
// Threads: tags are built and added on the probing thread. Afterwards the
// application's thread sets them while pipeline threads read them: numeric
// values and defaults are atomics, texts and the saved entries of every
// value stack sit under the tag's own lock (see tag_value_stack.h), so a
// reader sees the value from before or after a change, never a torn one.
#pragma once

#include <utility>

#include "border/kvdsdk.h"
#include "border/iunknown.h"
#include "border/kvd_parameter_ids.h"
#include "src/tags/tag_value_stack.h"

class IKvdTags2;
class IScanCtrl;
class IVirtualScanner;

// Choice flags.
constexpr int KVDTAG_CHOICE_ANY = 0;
constexpr int KVDTAG_CHOICE_RANGE = 1;
constexpr int KVDTAG_CHOICE_LIST = 2;

// Choice indexes of the tags (the C API translates its own to these).
constexpr int KVDTAG_CHOICE_MINIMUM = -1;  // a list's first entry
constexpr int KVDTAG_CHOICE_STEP = -2;
constexpr int KVDTAG_CHOICE_MAXIMUM = -3;  // a list's last entry

// One parameter. Every operation answers 0 for success.
class IKvdTag : public IUnknown {
 public:
  virtual int id() = 0;
  // Another tag's value (update) or default (update_def) changed.
  virtual int update(IKvdTag* changed) = 0;
  virtual int update_def(IKvdTag* changed) = 0;
  virtual int get(void* value) = 0;
  virtual int get_default(void* value) = 0;
  // A text tag takes a pointer to its NUL-terminated text in value.
  virtual int set(long long value) = 0;
  virtual int set_default() = 0;
  virtual int change_default(long long value) = 0;
  virtual int choice_flag(long* flag) = 0;
  virtual int choice_count(long* count) = 0;
  virtual int choice(int index, void* value) = 0;
  virtual int choice_flag() = 0;
  virtual int save_value(KvdSaveValueProc proc, void* user) = 0;
  virtual int change_default(KvdRestoreValueProc proc, void* user) = 0;
  virtual int restore_value(KvdRestoreValueProc proc, void* user) = 0;
  virtual int save() = 0;     // push a copy of the current value
  virtual int restore() = 0;  // pop back to the value saved last
  virtual int flush() = 0;    // drop the saved value, keep the current one
  ~IKvdTag() override = default;
};

// The parameters by id. An id that no parameter has answers -1.
class IKvdTags : public IUnknown {
 public:
  virtual int get(int id, void* value) = 0;
  virtual int get_default(int id, void* value) = 0;
  virtual int set(int id, long long value) = 0;
  virtual int set_default(int id) = 0;
  virtual int change_default(int id, long long value) = 0;
  virtual int choice_flag(int id, long* flag) = 0;
  virtual int choice_count(int id, long* count) = 0;
  virtual int choice(int id, int index, void* value) = 0;
  virtual int change_default(KvdRestoreValueProc proc, void* user) = 0;
  virtual int save_value(KvdSaveValueProc proc, void* user) = 0;
  virtual int restore_value(KvdRestoreValueProc proc, void* user) = 0;
  virtual int save_value(int id) = 0;
  virtual int restore_value(int id) = 0;
  virtual int flush_value(int id) = 0;
};

// The collection with lookup and insertion.
class IKvdTags2 : public IKvdTags {
 public:
  using IKvdTags::get;
  // The tag (no reference added) or null.
  virtual IKvdTag* get(int id) = 0;
  // Takes over the caller's reference.
  virtual int add(IKvdTag* tag) = 0;
  ~IKvdTags2() override = default;
};

// A tag's choices: flag, and for a range {minimum, step, maximum} or for a
// list its entries. Tables are static data of the concrete class.
struct KvdTagChoices {
  int flag = KVDTAG_CHOICE_ANY;
  const long long* table = nullptr;
  unsigned char count = 0;

  static constexpr KvdTagChoices any() { return {}; }
  static constexpr KvdTagChoices range(const long long (&minimum_step_maximum)[3]) {
    return {KVDTAG_CHOICE_RANGE, minimum_step_maximum, 3};
  }
  template <unsigned char N>
  static constexpr KvdTagChoices list(const long long (&entries)[N]) {
    return {KVDTAG_CHOICE_LIST, entries, N};
  }
};

// The do-nothing tag: every slot answers 0; the logged ones say so.
class CKvdTagBase : public IKvdTag {
 public:
  CKvdTagBase(int id, IKvdTags2* owner);
  ~CKvdTagBase() override;

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  int id() override;
  int update(IKvdTag* changed) override;
  int update_def(IKvdTag* changed) override;
  int get(void* value) override;
  int get_default(void* value) override;
  int set(long long value) override;
  int set_default() override;
  int change_default(long long value) override;
  int choice_flag(long* flag) override;
  int choice_count(long* count) override;
  int choice(int index, void* value) override;
  int choice_flag() override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save() override;
  int restore() override;
  int flush() override;

  // The persistent key, or null when the tag is not persisted.
  virtual const char* id_name();

  IKvdTags2* parent() const { return m_owner; }

 protected:
  // Writes a 64-bit value into a caller's value (nothing when null).
  static void write_value(void* out, long long value);
  // The value of another tag of the owner (fallback when absent or silent).
  long long owner_value(int id, long long fallback);

 private:
  CKvdTagBase(const CKvdTagBase&) = delete;
  CKvdTagBase& operator=(const CKvdTagBase&) = delete;

  std::atomic<long> m_ref{1};
  const int m_id;
  IKvdTags2* const m_owner;  // borrowed
};

// Numeric tags: the choice table and its rules.
class CKvdTagLongBase : public CKvdTagBase {
 public:
  CKvdTagLongBase(int id, IKvdTags2* owner, KvdTagChoices choices = {});

  using CKvdTagBase::choice_flag;
  using CKvdTagBase::change_default;
  int choice_flag() override;
  int choice_count(long* count) override;
  int choice(int index, void* value) override;

 protected:
  // Whether v passes the choice rules (any value without a table).
  bool choice_accepts(long long v);
  // Table entry i (0 <= i < table count); the area tags answer their own range.
  virtual long long choice_entry(int i);
  // Whether choice_entry answers (a range or list tag always has a table).
  virtual bool has_choice_table() { return m_choices.table != nullptr; }
  unsigned char choice_table_count() const { return m_choices.count; }

 private:
  const KvdTagChoices m_choices;
};

// One 64-bit value with a default and a value stack.
class CKvdTagLong : public CKvdTagLongBase {
 public:
  // The value right after creation is the default.
  CKvdTagLong(int id, IKvdTags2* owner, long long default_value, KvdTagChoices choices = {});

  using CKvdTagLongBase::choice_flag;
  int get(void* value) override;
  int get_default(void* value) override;
  int set(long long value) override;  // by the choice rules; a refusal answers 0
  int set_default() override;
  int change_default(long long value) override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save() override;
  int restore() override;
  int flush() override;

  long long value() const { return m_values.top(); }
  long long default_value() const { return m_default.load(); }
  std::size_t stack_depth() const { return m_values.depth(); }

 protected:
  // Stores without the choice rules.
  void store_value(long long v) { m_values.top(v); }
  void store_default(long long v) { m_default.store(v); }

 private:
  KvdLongStack m_values;
  std::atomic<long long> m_default;
};

// Eight values, one per scan window, addressed through the window selector
// (parameter 183): 1..4 front windows (index 0..3), -1..-4 back windows
// (index 4..7), 0 all windows.
class CKvdTagLongMulti : public CKvdTagLongBase {
 public:
  static constexpr int kWindowCount = 8;

  // Every window starts with the default as value and default.
  CKvdTagLongMulti(int id, IKvdTags2* owner, long long default_value, KvdTagChoices choices = {});

  using CKvdTagLongBase::choice_flag;
  int get(void* value) override;
  int get_default(void* value) override;
  // A selected window stores v unchanged; window 0 sets every window by the
  // choice rules.
  int set(long long value) override;
  int set_default() override;
  int change_default(long long value) override;  // all eight defaults
  int save_value(KvdSaveValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save() override;
  int restore() override;
  int flush() override;

  // The selected window: 0 (all) or 1..4, -1..-4.
  long current_window();
  // Stack index of window 1..4 / -1..-4.
  static int window_index(long window) { return window > 0 ? static_cast<int>(window - 1) : static_cast<int>(3 - window); }
  long long window_value(long window) const { return m_values[window_index(window)].top(); }
  long long window_default(long window) const { return m_defaults[window_index(window)].load(); }
  std::size_t stack_depth(long window) const { return m_values[window_index(window)].depth(); }

 private:
  // The window whose value get answers (window 0 reads window 1).
  int read_index();
  void set_by_rules(int index, long long v);

  IKvdTag* m_selector;  // borrowed, looked up at construction
  KvdLongStack m_values[kWindowCount];
  std::atomic<long long> m_defaults[kWindowCount];
};

// Read-only facts of the running scan: get asks the scan control for the
// tag's id (-1 without a control or a value), set changes nothing. Made for
// the numeric and the text base (sdk_tag.cpp).
template <class Base>
class CKvdTagScanFact : public Base {
 public:
  // The arguments after scan go to Base after id and owner.
  template <class... BaseArgs>
  CKvdTagScanFact(int id, IKvdTags2* owner, IScanCtrl* scan, BaseArgs&&... base_args)
      : Base(id, owner, std::forward<BaseArgs>(base_args)...), m_scan(scan) {}
  int get(void* value) override;
  int set(long long value) override;

 protected:
  IScanCtrl* scan() const { return m_scan; }

 private:
  IScanCtrl* m_scan;  // borrowed
};

// A tag class whose subclasses read or write the scanner.
template <class Base>
class CKvdTagOnScanner : public Base {
 public:
  // The arguments after scanner go to Base after id and owner.
  template <class... BaseArgs>
  CKvdTagOnScanner(int id, IKvdTags2* owner, IVirtualScanner* scanner, BaseArgs&&... base_args)
      : Base(id, owner, std::forward<BaseArgs>(base_args)...), m_scanner(scanner) {}

 protected:
  IVirtualScanner* scanner() const { return m_scanner; }

 private:
  IVirtualScanner* m_scanner;  // borrowed
};

extern template class CKvdTagScanFact<CKvdTagLongBase>;

// Numeric facts of the running scan; optional choices after the control.
class CKvdTagLongScan : public CKvdTagScanFact<CKvdTagLongBase> {
 public:
  using CKvdTagScanFact::CKvdTagScanFact;
};

// Numeric tags read from or written to the scanner by their subclasses;
// optional choices after the scanner.
class CKvdTagLongScanner : public CKvdTagOnScanner<CKvdTagLongBase> {
 public:
  using CKvdTagOnScanner::CKvdTagOnScanner;
  int set_default() override;  // 0, no log
};

class CKvdTagAsciBase : public CKvdTagBase {
 public:
  using CKvdTagBase::CKvdTagBase;
};

// A NUL-terminated text (at most 511 characters) with a default text and a
// value stack. get writes at most kTextCapacity bytes.
class CKvdTagAsci : public CKvdTagAsciBase {
 public:
  static constexpr std::size_t kTextCapacity = KvdTextStack::kCapacity;

  CKvdTagAsci(int id, IKvdTags2* owner, const char* default_text = "");

  using CKvdTagAsciBase::change_default;
  int get(void* value) override;          // null: -1
  int get_default(void* value) override;  // null: -1
  int set(long long value) override;      // a text pointer; null: -1
  int set_default() override;             // through set
  int save_value(KvdSaveValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save() override;
  int restore() override;
  int flush() override;

  std::string text() const { return m_values.top(); }
  std::string default_text() const { return m_default.top(); }
  std::size_t stack_depth() const { return m_values.depth(); }

 protected:
  // Stores without the checks of a subclass's set.
  void store_text(const char* text) { m_values.top(text); }
  void store_default_text(const char* text) { m_default.top(text); }

 private:
  KvdTextStack m_values;
  KvdTextStack m_default;  // one entry
};

// What a keyed numeric tag is made of, for parameters that several tag
// classes (a window form and a one-value form) share.
struct KvdKeyedLong {
  const char* key;  // static text
  int id;
  long long default_value;
  KvdTagChoices choices;
};

// A tag class with a fixed persistent key.
template <class Base>
class CKvdTagKeyed : public Base {
 public:
  template <class... Args>
  explicit CKvdTagKeyed(const char* key, Args&&... args) : Base(std::forward<Args>(args)...), m_key(key) {}
  CKvdTagKeyed(const KvdKeyedLong& parameter, IKvdTags2* owner)
      : Base(parameter.id, owner, parameter.default_value, parameter.choices), m_key(parameter.key) {}
  const char* id_name() override { return m_key; }

 private:
  const char* const m_key;  // static text
};

extern template class CKvdTagScanFact<CKvdTagAsciBase>;

// Texts of the running scan, answered by its scan control.
class CKvdTagAsciScan : public CKvdTagScanFact<CKvdTagAsciBase> {
 public:
  using CKvdTagScanFact::CKvdTagScanFact;
};

// Texts read from the scanner by their subclasses.
class CKvdTagAsciScanner : public CKvdTagOnScanner<CKvdTagAsciBase> {
 public:
  using CKvdTagOnScanner::CKvdTagOnScanner;
};

// A concrete tag class that adds only its constructor (id, key, choices and
// default are given there).
#define VKT_DECLARE_TAG(Name, Base)   \
  class Name : public Base {          \
   public:                            \
    explicit Name(IKvdTags2* owner); \
  }
