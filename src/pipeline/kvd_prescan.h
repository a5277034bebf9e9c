// CKvdPrescan: scans a whole batch synchronously with a backup stage after
// the scan sequence that keeps every message; each later scan_start
// replays the kept batch through fresh processing (and compression), so
// the same sheets are processed again without feeding them again.
//
// Threads: scan_start, scan_end and get_information under the control's
// lock; get_image takes none (its caller, a scan control taking the
// prescan over, holds its own).
#pragma once

#include "src/pipeline/kvd_scan_control.h"

class CKvdPrescan : public CKvdScan {
 public:
  CKvdPrescan(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings);
  long scan_start() override;
  // A positive *out on entry asks for the drop rules.
  long get_image(IZelImage** out) override;
  long get_information(long id, void* out) override;
  long scan_end() override;

  bool first_run() const { return m_first_run; }

 protected:
  ~CKvdPrescan() override;

 private:
  void release_stages();

  CQueueBetweenTh1AndTh2 m_scan_to_backup;
  CQueueBetweenTh1AndTh2 m_backup_to_ip;
  CQueueBetweenTh1AndTh2 m_ip_to_comp;
  CQueueBetweenTh1AndTh2 m_ip_to_end;
  CQueueBetweenTh1AndTh2 m_comp_to_end;
  CBackupSequenceThread* m_backup = nullptr;  // owned
  bool m_first_run = true;
};
