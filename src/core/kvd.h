// The driver core object behind the C API: it owns the virtual scanner,
// the parameter collection and (through its scan container) the scan
// control of the running batch.
//
// Called from the application's thread only (the C layer); the pipeline
// reaches the parameters through the container's guarded view.
#pragma once

#include "border/kvdsdk.h"
#include "border/iunknown.h"
#include "src/pipeline/kvd_scan_container.h"
#include "src/base/ref_counted.h"

class IKvdTags;
class IVirtualScanner;
class IZelImage;

class IKvdCore : public IUnknown {
 public:
  virtual int probe(tagVSKVD_SDK_INIT_INFORMATION* info) = 0;
  virtual int terminate() = 0;
  virtual int tagget(int id, void* value) = 0;
  virtual int tagset(int id, long long value) = 0;
  virtual int tagget_choice_flag(int id, long* flag) = 0;
  virtual int tagget_choice_count(int id, long* count) = 0;
  virtual int tagget_choice(int id, int index, void* value) = 0;
  virtual int tagchange_default(KvdRestoreValueProc proc, void* user) = 0;
  virtual int tagchange_default(int id, void* value) = 0;
  virtual int tagget_default(int id, void* value) = 0;
  virtual int tagset_default(int id) = 0;
  virtual int save_value(KvdSaveValueProc proc, void* user) = 0;
  virtual int restore_value(KvdRestoreValueProc proc, void* user) = 0;
  virtual int save_value(int id) = 0;
  virtual int restore_value(int id) = 0;
  virtual int flush_value(int id) = 0;
  virtual int scan_start() = 0;
  virtual int prescan_start() = 0;
  virtual int image(IZelImage** page) = 0;
  virtual int clear_image(char* data) = 0;
  virtual int scan_end() = 0;
  virtual int stop() = 0;
  virtual int abort() = 0;
  virtual int get_passthru(long id, void* value) = 0;
  virtual int set_passthru(long id, void* value) = 0;

 protected:
  ~IKvdCore() override = default;
};

// Ids of get_passthru.
constexpr long KVD_PASSTHRU_VIRTUAL_SCANNER = 0;

class CKvdCore : public CRefCounted<IKvdCore> {
 public:
  // Takes over settings' reference; info may be null (zero record).
  CKvdCore(const tagVSKVD_SDK_INIT_INFORMATION* info, IUnknown* settings);

  long QueryInterface(long iid, void** object) override;

  int probe(tagVSKVD_SDK_INIT_INFORMATION* info) override;
  int terminate() override;
  // Parameter operations answer -1 (no such parameter) while there is no
  // collection: before the first probe and after terminate.
  int tagget(int id, void* value) override;
  int tagset(int id, long long value) override;
  int tagget_choice_flag(int id, long* flag) override;
  int tagget_choice_count(int id, long* count) override;
  int tagget_choice(int id, int index, void* value) override;
  int tagchange_default(KvdRestoreValueProc proc, void* user) override;
  int tagchange_default(int id, void* value) override;
  int tagget_default(int id, void* value) override;
  int tagset_default(int id) override;
  int save_value(KvdSaveValueProc proc, void* user) override;
  int restore_value(KvdRestoreValueProc proc, void* user) override;
  int save_value(int id) override;
  int restore_value(int id) override;
  int flush_value(int id) override;
  int scan_start() override;
  int prescan_start() override;
  int image(IZelImage** page) override;
  int clear_image(char* data) override;
  int scan_end() override;
  int stop() override;
  int abort() override;
  int get_passthru(long id, void* value) override;
  int set_passthru(long id, void* value) override;

  bool probed() const { return m_tags != nullptr; }
  // The parameters as the pipeline sees them.
  CKvdTagsInternal& guarded_view() { return m_container.guarded_tags(); }

 private:
  ~CKvdCore() override;
  void log_parameters();

  tagVSKVD_SDK_INIT_INFORMATION m_info;
  IVirtualScanner* m_scanner = nullptr;
  CKvdScanContainer m_container;
  IKvdTags* m_tags = nullptr;
  IUnknown* m_settings = nullptr;
};

// The core factory: 0 and a new core (count 1) in *out, or KVD3_BADPARM for
// a null out or info. Sets the runtime's module, library and scanner names
// from the record, starts the log and registers the product's stage table
// with the virtual scanner.
long KvdSDKCreateKvdCore(IKvdCore** out, tagVSKVD_SDK_INIT_INFORMATION* info, IUnknown* settings);
