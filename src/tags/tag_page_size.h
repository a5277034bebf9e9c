// Page geometry of the parameter set (all lengths in 1/1200 inch): the table
// of named page sizes, the process-wide maximum page size derived from the
// scanner, the page-size tag 323 with its list of names, the page
// dimensions 632 and 633, the scan area 606, 607, 604, 605 and its views at
// the current resolution 40, 41, 180, 181, with the update chains between
// them.
//
// Threads: built on the probing thread; the application's thread sets them
// (the collection runs the updates on that thread) while pipeline threads
// read them. Values, ranges and the maximum page size are atomics.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "src/tags/sdk_tag.h"

// ---- page-size table --------------------------------------------------------

// Width and length of the page size "Maximum" (0 until first set).
extern std::atomic<long long> g_maximum_width_1200dpi;
extern std::atomic<long long> g_maximum_length_1200dpi;

long pagesize_table_count();
// Row index (0 <= index < 16): writes into the non-null pointers; any other
// index writes nothing.
void pagesize_table_choice(long index, char** name, long* width, long* length);
// The same, copying the name (at most 15 characters and its NUL) into name.
void pagesize_table_choice(int index, char* name, long* width, long* length);
// "Maximum": the maximum page size; a table name: its row; anything else
// writes nothing.
void pagesize_table_get(const char* name, long* width, long* length);
void maximum_pagesize_get(long* width, long* length);
// A value <= 0 leaves its maximum unchanged.
void maximum_pagesize_set(long width, long length);

constexpr const char* KVD_PAGESIZE_MAXIMUM = "Maximum";
// Buffer size of a page name.
constexpr long KVD_PAGESIZE_NAME_SIZE = 16;

// ---- 323 ---------------------------------------------------------------------

// The inner page-size object: the names the scanner can take and the
// current and default index. Never in the collection itself.
class CPageSize : public CKvdTagBase {
 public:
  // Reads INQUIRY (vital-product page) and MODE SENSE through scanner and
  // sets the maximum page size from them.
  CPageSize(IKvdTags2* owner, IVirtualScanner* scanner);

  int get(void* value) override;          // the current name; null: -1
  int get_default(void* value) override;  // the default name; null: -1
  int set(long long value) override;      // a listed name becomes current
  int set_default() override;
  int change_default(long long value) override;  // a listed name becomes the default
  int choice_flag() override;
  int choice_count(long* count) override;
  // Indexes 0 .. count - 1 only; others write nothing and answer -1.
  int choice(int index, void* value) override;
  int save() override;
  int restore() override;
  int flush() override;
  const char* id_name() override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;

  using CKvdTagBase::choice_flag;
  const char* current_name() const { return m_names[static_cast<std::size_t>(m_values.top())]; }
  const char* default_name() const { return m_names[static_cast<std::size_t>(m_default.load())]; }
  const std::vector<const char*>& names() const { return m_names; }

 private:
  // Index of the first listed name equal to text, or -1.
  int find(const char* text) const;

  std::vector<const char*> m_names;  // fixed at creation
  std::atomic<long long> m_default{0};
  KvdLongStack m_values;
};

// 323 as the collection holds it: a text (which may be a name the inner
// object does not list) over the inner CPageSize.
class CPageSizeEx : public CKvdTagAsci {
 public:
  CPageSizeEx(IKvdTags2* owner, IVirtualScanner* scanner);

  int get_default(void* value) override;
  int set(long long value) override;  // null: -1
  int set_default() override;
  int change_default(long long value) override;
  int choice_flag() override;
  int choice_count(long* count) override;
  // Index equal to the count: its own text; others: the inner names.
  int choice(int index, void* value) override;
  int save() override;
  int restore() override;
  int flush() override;
  const char* id_name() override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int change_default(KvdRestoreValueProc proc, void* user) override;

  using CKvdTagAsci::choice_flag;
  CPageSize& inner() { return *m_inner; }

 private:
  struct Releaser {
    void operator()(CPageSize* p) const { p->Release(); }
  };
  std::unique_ptr<CPageSize, Releaser> m_inner;
};

// ---- 632, 633 -----------------------------------------------------------------

// The selected page size's width (632) or length (633); follows 323.
class CPageSizeDimension1200dpi : public CKvdTagLong {
 public:
  using CKvdTagLong::change_default;
  int update(IKvdTag* changed) override;
  int update_def(IKvdTag* changed) override;
  const char* id_name() override { return m_key; }

 protected:
  CPageSizeDimension1200dpi(int id, const char* key, IKvdTags2* owner, bool width);

 private:
  // The dimension of a page name, 0 when the name is unknown.
  long dimension_of(const char* name) const;

  const char* const m_key;
  const bool m_width;
};

VKT_DECLARE_TAG(CPageSizeWidth1200dpi, CPageSizeDimension1200dpi);
VKT_DECLARE_TAG(CPageSizeLength1200dpi, CPageSizeDimension1200dpi);

// ---- the scan area in 1/1200 inch --------------------------------------------

class CKvdTagLongArea1200dpi : public CKvdTagKeyed<CKvdTagLong> {
 public:
  using CKvdTagLong::change_default;
  int update(IKvdTag* changed) override;
  int update_def(IKvdTag* changed) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;

  virtual void update_pagesize(long x, long y, long width, long length) = 0;
  virtual void update_xpos(IKvdTag* offset);
  virtual void update_ypos(IKvdTag* offset);
  virtual void update_def_pagesize(long x, long y, long width, long length) = 0;
  virtual void restore_value_choice_high() = 0;

  long long range_minimum() const { return m_range[0].load(); }
  long long range_maximum() const { return m_range[2].load(); }

 protected:
  CKvdTagLongArea1200dpi(const char* key, int id, IKvdTags2* owner, long long minimum, long long maximum,
                         long long default_value);

  long long choice_entry(int i) override { return m_range[i].load(); }
  bool has_choice_table() override { return true; }
  void range_maximum(long long v) { m_range[2].store(v); }

  // Page width and length: 632 and 633, or the table row of 323's name
  // (9920 x 14028 when neither gives one).
  void page_dimensions(long* width, long* length, bool defaults);
  // 632 (width) or 633 (length), else the table row of 323's current name.
  long page_dimension(bool width);
  // The table row of 323's current name (9920 x 14028 when there is none).
  long named_page_dimension(bool width);
  // 323's current name into name (KvdTextStack capacity); false without 323.
  bool page_name(char* name, bool default_name);
  long long value_of(int id, long long fallback) { return owner_value(id, fallback); }
  bool has(int id) { return parent() && parent()->get(id); }

 private:
  IKvdTag* m_pagesize;  // 323, borrowed
  std::atomic<long long> m_range[3];
};

// The offset of the scan area along one axis (across the sheet: x, along
// the feed: y): 0 up to the page extent less the area minimum.
class CKvdTagAreaOffset1200dpi : public CKvdTagLongArea1200dpi {
 public:
  void update_pagesize(long x, long y, long width, long length) override;
  void update_def_pagesize(long x, long y, long width, long length) override;
  void restore_value_choice_high() override;

 protected:
  CKvdTagAreaOffset1200dpi(const char* key, int id, IKvdTags2* owner, bool across);

 private:
  const bool m_across;
};

// The extent of the scan area along one axis: the page extent by default,
// at most what the offset of the same axis leaves of the page.
class CKvdTagAreaExtent1200dpi : public CKvdTagLongArea1200dpi {
 public:
  int set_default() override;
  void update_pagesize(long x, long y, long width, long length) override;
  void update_xpos(IKvdTag* offset) override;
  void update_ypos(IKvdTag* offset) override;
  void update_def_pagesize(long x, long y, long width, long length) override;
  void restore_value_choice_high() override;

 protected:
  CKvdTagAreaExtent1200dpi(const char* key, int id, IKvdTags2* owner, bool across);

 private:
  void fit_beside(IKvdTag* offset);
  const bool m_across;
};

VKT_DECLARE_TAG(CXPos1200dpi, CKvdTagAreaOffset1200dpi);
VKT_DECLARE_TAG(CYPos1200dpi, CKvdTagAreaOffset1200dpi);
VKT_DECLARE_TAG(CImageWidth1200dpi, CKvdTagAreaExtent1200dpi);
VKT_DECLARE_TAG(CImageLength1200dpi, CKvdTagAreaExtent1200dpi);

// ---- views at the current resolution -------------------------------------------

// A 1200-dpi area tag seen in pixels: value x resolution / 1200. No value,
// default or key of its own.
class CKvdTagLongAreaMeta : public CKvdTagLongBase {
 public:
  ~CKvdTagLongAreaMeta() override;

  using CKvdTagLongBase::change_default;
  using CKvdTagLongBase::choice_flag;
  int get(void* value) override;  // null: -1
  // Sets the viewed tag directly to value x 1200 / resolution; answers 0.
  int set(long long value) override;
  int choice_flag() override;
  int choice_count(long* count) override;
  int choice(int index, void* value) override;

 protected:
  // viewed: the 1200-dpi tag to look up; made: a private one to use when
  // the collection has none.
  CKvdTagLongAreaMeta(int id, IKvdTags2* owner, int viewed_id, int resolution_id, IKvdTag* (*make)(IKvdTags2*));

 private:
  long long resolution();

  IKvdTag* m_viewed;      // borrowed, or m_own_viewed
  IKvdTag* m_resolution;  // borrowed; null reads as 300 dpi
  IKvdTag* m_own_viewed;  // owned when made here
};

VKT_DECLARE_TAG(CXPos, CKvdTagLongAreaMeta);         // 40: 606 through 6
VKT_DECLARE_TAG(CYPos, CKvdTagLongAreaMeta);         // 41: 607 through 7
VKT_DECLARE_TAG(CImageWidth, CKvdTagLongAreaMeta);   // 180: 604 through 6
VKT_DECLARE_TAG(CImageLength, CKvdTagLongAreaMeta);  // 181: 605 through 7

// ---- 648, generic form ------------------------------------------------------

// The maximum paper length: a positive value set, restored or flushed
// becomes the length of the page size "Maximum". (Not created by the
// catalogue, which has its own class.)
class CMaxPaperLength1200dpi : public CKvdTagKeyed<CKvdTagLong> {
 public:
  explicit CMaxPaperLength1200dpi(IKvdTags2* owner);
  using CKvdTagLong::change_default;
  int set(long long value) override;
  int restore() override;
  int flush() override;
};
