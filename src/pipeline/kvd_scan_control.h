// The core's scan controls: they assemble the core-side pipeline (scan
// sequence -> image processing -> [compression] -> end sequence, each
// arrow a 500-message queue), run it and hand finished page images to the
// application through get_image.
//
// CKvdScanAheadOn runs the scan, processing and compression stages on
// threads of their own ("Scan", "IP", "CMP"); CKvdScanAheadOff runs them
// one after the other on the caller's thread inside scan_start.
//
// Threads: every IScanCtrl operation but stop, abort and the scan-done
// fact of get_information runs under m_lock (get_image holds it while it
// waits for a page). stop and abort only set
// the atomic stop flag, which the scan runner watches, and pass the stop on
// to the virtual scanner: a stop never waits behind a page read. The
// scanning flag is written by the scan thread and read by anyone: atomic.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "src/pipeline/end_sequence_runner.h"
#include "src/pipeline/message_queue.h"
#include "src/pipeline/mid_stage_runners.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/pipeline/scan_ahead_limiter.h"
#include "src/pipeline/scan_sequence_runner.h"
#include "src/base/zelthread.h"
#include "src/base/ref_counted.h"

class IKvdTags;
class IVirtualScanner;

// A limiter that never waits: the synchronous controls hand it to the
// scanning side, because the application's releases (which would let a
// waiting scanner go on) only come after scan_start has returned. It keeps
// the batch's end state so that information 571 still answers.
class CUnboundedImageCtrl : public IScannedImageCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start() override {
    m_adf_empty = false;
    return 0;
  }
  long increment() override { return 0; }
  long decrement() override { return 0; }
  long scan_end(long stopped) override {
    if (stopped == 0) m_adf_empty = true;
    return 0;
  }
  bool adf_empty() const { return m_adf_empty; }

 private:
  std::atomic<bool> m_adf_empty{false};
};

class CKvdScan : public CRefCounted<IScanCtrl> {
 public:
  CKvdScan(const CKvdScan&) = delete;
  CKvdScan& operator=(const CKvdScan&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long get_image(IZelImage** out) override;
  long get_information(long id, void* out) override;
  long scanning() override { return m_scanning; }
  long abort() override;
  long stop() override;
  void page_not_delivered() override;

  // The scan-ahead limiter (for tests). Synchronous controls pace their
  // scanning side with an unbounded stand-in instead and leave it unused.
  CScannedImageCtrl& limiter() { return m_limiter; }

 protected:
  // Takes over previous (may be null). The stages come from stages, which
  // outlives the control.
  CKvdScan(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
           IScanCtrl* previous);
  virtual ~CKvdScan();

  long tag(int id, long fallback);
  // The pacing the scanning side gets: the limiter, or with synchronous
  // controls the unbounded stand-in.
  IScannedImageCtrl* pace() { return m_synchronous ? static_cast<IScannedImageCtrl*>(&m_unbounded) : &m_limiter; }
  bool adf_empty() const { return m_synchronous ? m_unbounded.adf_empty() : m_limiter.adf_empty(); }
  // Reads pages off the end runner until one is kept (apply_drop) and
  // wraps it for the application. Caller holds m_lock or needs none.
  long read_from_end(IZelImage** out, bool apply_drop);
  // The drop rules for the page the end runner just handed out.
  bool skip_image();
  // Makes the runners of the scan, processing, [compression] and end
  // stages over the given queues; false (logged) when one is missing.
  bool make_runners(IMessageQueue* scan_out, IMessageQueue* ip_in, IMessageQueue* ip_to_end,
                    IMessageQueue* ip_to_comp, IMessageQueue* comp_to_end, bool compression);
  // Releases the runners in the order scan, processing, compression, end
  // and the previous control.
  void release_runners();
  void release_stage_runners();
  long answer_information(long id, void* out);
  // The flush's log line: sides the scanner finished that the application
  // never got (the drop rules' pages count as got, a page it still held at
  // the flush does not).
  void log_sides_not_delivered();

  const CStageFactories& m_stages;
  CScanSequenceThread* m_start = nullptr;  // owned
  CEndSequenceThread* m_end = nullptr;     // owned
  CIPSequenceThread* m_ip = nullptr;       // owned
  CCompSequenceThread* m_comp = nullptr;   // owned
  std::atomic<long> m_scanning{0};
  std::atomic<bool> m_stop_requested{false};
  std::recursive_mutex m_lock;
  IUnknown* m_settings;        // borrowed
  IVirtualScanner* m_scanner;  // borrowed
  CScannedImageCtrl m_limiter;
  CUnboundedImageCtrl m_unbounded;
  bool m_synchronous = false;
  long m_taken = 0;  // images read off the end runner (handed out or dropped by rule)
  bool m_last_taken = false;  // the image handed out last is one of m_taken (not a prescan's)
  long m_not_delivered = 0;   // of m_taken: still held by the application at the batch's end
  IKvdTags* m_tags;                   // borrowed: the container's guarded view
  IScanCtrl* m_previous = nullptr;    // owned
  std::atomic<bool> m_replaying{false};  // m_previous is set; read without m_lock
};

class CKvdScanAheadOn : public CKvdScan {
 public:
  CKvdScanAheadOn(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
                  IScanCtrl* previous)
      : CKvdScan(stages, scanner, tags, settings, previous) {}
  long scan_start() override;
  // The flush: stops the scan, drains and credits every page still coming,
  // joins the threads and releases the stages.
  long scan_end() override;

 protected:
  ~CKvdScanAheadOn() override;

 private:
  static void* scan_body(void* self);
  static void* ip_body(void* self);
  static void* comp_body(void* self);
  void join_threads();

  std::unique_ptr<zelthread> m_scan_thread;
  std::unique_ptr<zelthread> m_ip_thread;
  std::unique_ptr<zelthread> m_comp_thread;
  CQueueBetweenTh1AndTh2 m_scan_to_ip;
  CQueueBetweenTh1AndTh2 m_ip_to_comp;
  CQueueBetweenTh1AndTh2 m_ip_to_end;
  CQueueBetweenTh1AndTh2 m_comp_to_end;
};

class CKvdScanAheadOff : public CKvdScan {
 public:
  CKvdScanAheadOff(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
                   IScanCtrl* previous);
  long scan_start() override;
  long scan_end() override;

 protected:
  ~CKvdScanAheadOff() override;

 private:
  CQueueBetweenTh1AndTh2 m_scan_to_ip;
  CQueueBetweenTh1AndTh2 m_ip_to_comp;
  CQueueBetweenTh1AndTh2 m_ip_to_end;
  CQueueBetweenTh1AndTh2 m_comp_to_end;
};
