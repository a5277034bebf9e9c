// CVS, the virtual scanner: answers INQUIRY and MODE SENSE from its
// settings store, keeps the scan settings it is sent (through the command
// router) and passes every other command through its serialising connector.
//
// Threads: the application's thread (parameter reads and writes, probe),
// the core's "Scan" thread (stores, scan_start, image, stop, scan_end) and
// the device-side thread (commands through the connector).
// Locks: m_scan_lock (the CVS mutex) serialises scan_start, image and
// scan_end, and is held for the whole of image, which waits for a page;
// m_scan_pointer_lock guards only the m_scan pointer and is held just
// while the pointer is used, so that scanning(), the device reads and
// stop and abort reach the scan at once, without waiting for a page
// (which comes only when the application asks for it).
#pragma once

#include <mutex>

#include "border/kvdsdk.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/pipeline/interface/scan_ctrl.h"
#include "src/base/ref_counted.h"
#include "src/vs/commandhook.h"
#include "src/vs/scanner_connector.h"
#include "src/vs/interface/virtual_scanner.h"

// The device-side scan control of the model (src/vs/vs_scan.cpp): new control
// for one scan (count 1), or null, over the stages of the table. CVS drives
// it through the pipeline's IScanCtrl; its scanning() must not block.
IScanCtrl* scan_control_vs(const CStageFactories& stages, IScannerConnector* connector, IScannedImageCtrl* limiter,
                           IUnknown* settings_store);

// The stage table of every CVS that VSSDKCreateVirtualScanner makes: the
// core registers the product's at start-up (KvdSDKCreateKvdCore); until
// then the table has no stage, and a scan start answers VS3_ERROR_12. The
// table outlives every scanner made over it.
void vs_register_stage_factories(const CStageFactories& stages);

class CVS : public CRefCounted<IVirtualScanner> {
 public:
  // Scans through stages.vs_scan_control (null: scan_start answers
  // VS3_ERROR_12); the table outlives the scanner.
  explicit CVS(const CStageFactories& stages);
  CVS(const CVS&) = delete;
  CVS& operator=(const CVS&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long scan_start(IScannedImageCtrl* limiter) override;
  long image(IZelImage** image, IZelImageInformation** information) override;
  long scanning() override;
  long abort() override;
  long stop() override;
  long scan_end() override;
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;
  long set(long id, void* value) override;
  long get(long id, void* value) override;

  // -1 for a null record, 5 when no router could be made, else 0. The
  // store's reference is adopted.
  long init(const tagVSKVD_SDK_INIT_INFORMATION* record, IUnknown* settings_store);
  void uninit();

  CScannerConnector& connector() { return m_connector; }
  const tagVSKVD_SDK_INIT_INFORMATION& info() const { return m_info; }

 protected:
  ~CVS() override;

 private:
  // Whether a scan runs, without the CVS mutex.
  bool scan_running();
  void replace_scan(IScanCtrl* scan);

  tagVSKVD_SDK_INIT_INFORMATION m_info{};
  const CStageFactories& m_stages;
  std::mutex m_scan_lock;
  std::mutex m_scan_pointer_lock;
  // Owned; written under both locks, so read under either: m_scan_lock in
  // scan_start, image and scan_end, m_scan_pointer_lock everywhere else.
  IScanCtrl* m_scan = nullptr;
  CCommandHook* m_router = nullptr;  // owned
  IUnknown* m_settings_store = nullptr;  // owned
  CScannerConnector m_connector;
};
