// The scan-sequence runner: runs one scan sequence (the core's, with
// tags, or the device's) and frames its output with MID_BATCH_START and
// MID_BATCH_END. Its callback carries the stop request into the sequence
// and, on the device side, the image counts into the scan-ahead limiter.
//
// Threads: proc runs on the scan thread of its scan control (or the
// caller's thread for a synchronous control); abort and stop come from any
// thread and only set the atomic stop flag. Everything else belongs to the
// scan thread.
#pragma once

#include <atomic>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/base/ref_counted.h"

class IVirtualScanner;

// The runner's own callback (device side) and the stop flag of both sides.
class CCallback : public CRefCounted<IScanSequenceCallback> {
 public:
  explicit CCallback(IScannedImageCtrl* limiter) : m_limiter(limiter) {}
  CCallback(const CCallback&) = delete;
  CCallback& operator=(const CCallback&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  // The runner's own flag or the one of its scan control (watch_stop).
  // The runner's own flag, the one of its scan control (watch_stop) or the
  // application's stop through the limiter.
  bool stop_request() override {
    return m_stop || (m_watched && m_watched->load()) || (m_limiter && m_limiter->application_stop());
  }
  // The limiter's scan_start, once per runner.
  long batch_start() override;
  // Before a sheet is fed: the limiter's wait for demand, then one
  // increment per image of a page, once the page size is known.
  long page_start() override;
  // The first call learns the images per page and counts the first page.
  long page_end(long images_per_page) override;
  // The limiter's scan_end (stopped when the stop flag is set), once.
  long batch_end(long stopped) override;

  void request_stop() { m_stop = true; }
  // flag (outlives the callback) counts as a stop request too.
  void watch_stop(const std::atomic<bool>* flag) { m_watched = flag; }
  // The framing message's side of batch_start / batch_end.
  void batch_start_from_message();
  void batch_end_from_message();

 protected:
  ~CCallback() override = default;

 private:
  std::atomic<bool> m_stop{false};
  const std::atomic<bool>* m_watched = nullptr;  // borrowed
  IScannedImageCtrl* m_limiter;  // borrowed
  long m_images_per_page = 0;    // 0: not known yet
  bool m_batch_start_pending = true;
  std::atomic<bool> m_batch_end_pending{true};  // also taken by the control's thread
};

class CScanSequenceThread : public CRefCounted<IUnknown> {
 public:
  // Takes over adapter and sequence (either may be null) and callback.
  CScanSequenceThread(IMessageQueue* adapter, IScanSequence* sequence, CCallback* callback,
                      IScannedImageCtrl* limiter, IUnknown* scanner, bool with_tags);
  CScanSequenceThread(const CScanSequenceThread&) = delete;
  CScanSequenceThread& operator=(const CScanSequenceThread&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long proc();
  // Both set the stop flag; the sequence sees it at its next check.
  long abort();
  long stop();
  // A scan control's own stop flag, which it sets without any lock; call
  // before proc() starts.
  void watch_stop(const std::atomic<bool>* flag) { m_callback->watch_stop(flag); }
  // Ends the limiter's batch as stopped now, unless it has ended (once per
  // runner): a sequence still inside an increment goes on to its end.
  void end_limiter_batch() { m_callback->batch_end(1); }

 protected:
  ~CScanSequenceThread() override;

 private:
  IMessageQueue* m_adapter;      // owned
  IScanSequence* m_sequence;     // owned, may be null
  CCallback* m_callback;         // owned
  IScannedImageCtrl* m_limiter;  // borrowed
  IUnknown* m_scanner;           // borrowed: the virtual scanner (core) or connector (device)
  bool m_with_tags;
};

// New runner (count 1). With tags (core side) the sequence is
// scan_sequence_kvd over a CMessageQueueKvd adapter; without (device side)
// scan_sequence_vs over a CMessageQueueVS. scanner is the virtual scanner
// (IVirtualScanner) or the connector (IScannerConnector).
// The sequence comes from stages.
CScanSequenceThread* scan_sequence_thread(const CStageFactories& stages, IUnknown* scanner, IUnknown* tags,
                                          IScannedImageCtrl* limiter, IMessageQueue* out, IUnknown* settings);
