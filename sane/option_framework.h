// Option framework: one ISaneOption per SANE option, the list CSaneOptions
// that answers the frontend by index, applies the constraint rules before a
// value reaches an option and lets every option follow a change. Also the
// table from KVD3_* codes to SANE status. Frontend's thread only.
#pragma once

#include <sane/sane.h>

#include <vector>

#include "sane/border_types.h"
#include "sane/kvdcore_binding.h"
#include "sane/ref_counted.h"
#include "border/iunknown.h"

namespace sanesdk {

class ISaneOption : public IUnknown {
 public:
  virtual SANE_Status control(SANE_Action action, void* value, SANE_Int* info) = 0;
  virtual const SANE_Option_Descriptor* descriptor() = 0;
  virtual void update(ISaneOption* changed) = 0;
  ~ISaneOption() override = default;
  virtual SANE_Status get(void* value, SANE_Int* info) = 0;
  virtual SANE_Status set(void* value, SANE_Int* info, bool automatic) = 0;
};

class CSaneOptionBase : public RefCountedUnknown<ISaneOption> {
 public:
  SANE_Status control(SANE_Action action, void* value, SANE_Int* info) override;
  void update(ISaneOption*) override {}
  SANE_Status get(void*, SANE_Int*) override { return SANE_STATUS_GOOD; }
  SANE_Status set(void*, SANE_Int*, bool) override { return SANE_STATUS_GOOD; }

  // Name of the option's descriptor ("" for the option count).
  const char* name() { return descriptor()->name; }

 protected:
  // Sets or clears SANE_CAP_SOFT_SELECT, and SANE_CAP_INACTIVE with it.
  static void set_selectable(SANE_Option_Descriptor* d, bool selectable);
};

class CSaneOptionKvdCore : public CSaneOptionBase {
 public:
  explicit CSaneOptionKvdCore(ISaneKvdCore* core) : m_kvdcore(core) {}

 protected:
  // KvdParGetA into a long pre-set to fallback; the fallback stays on error.
  long read_long(unsigned int id, long fallback = 0);
  void write_long(unsigned int id, long value) { m_kvdcore->KvdParSet(id, value); }

  ISaneKvdCore* m_kvdcore;  // borrowed from the handle
};

// The SANE constraint rules applied to a value before it reaches an option.
SANE_Status constrain_value(const SANE_Option_Descriptor* d, void* value, SANE_Int* info);

// KVD3_* result to SANE status: the table, or SANE_STATUS_INVAL.
SANE_Status kvderror2saneerror(long code);

class ISaneOptions : public IUnknown {
 public:
  virtual const SANE_Option_Descriptor* get_option_descriptor(int n) = 0;
  virtual SANE_Status control_option(int n, SANE_Action action, void* value, SANE_Int* info) = 0;
  virtual void scan_start() = 0;
  virtual void image_process(tagZELIMAGEINFO2* page) = 0;
  virtual void on_error(long code) = 0;
  virtual SANE_Status kvderror2saneerror(long code) = 0;
  virtual void scan_end() = 0;
  ~ISaneOptions() override = default;
};

constexpr int kNumberOfOptions = 26;

// The option list over a binding (count 1), or NULL.
ISaneOptions* create_options(ISaneKvdCore* core);

// The 25 options after the count, in catalogue order (option_catalogue.cpp).
void make_catalogue_options(ISaneKvdCore* core, std::vector<ISaneOption*>* out);
ISaneOption* make_number_of_options(int count);

// Options built for a growing catalogue; the list holds none of them.
// "preview" keeps its own value (true when made); "standard" is a group;
// "feeder flatbed" maps to parameter 329 (1 flatbed, 2 feeder, else
// automatic); "double feed detection" by length to 30; "punch hole removal"
// to 328.
ISaneOption* make_preview(ISaneKvdCore* core);
ISaneOption* make_standard_group();
ISaneOption* make_document_place(ISaneKvdCore* core);
ISaneOption* make_double_feed_detection_len(ISaneKvdCore* core);
ISaneOption* make_punch_hole_removal(ISaneKvdCore* core);

}  // namespace sanesdk
