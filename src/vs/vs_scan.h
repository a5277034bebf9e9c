// CVSScan, the virtual scanner's device-side scan control: one device
// thread ("Scan") runs the model's device scan sequence, which queues each
// sheet's data; get_image, on the caller's thread ("end" in the log),
// drains that queue through the device end sequence until a page side is
// built, once the scan-ahead limiter lets it (wait_for_consumer: only a few
// decoded pages wait ahead of the application; the rest of the scan-ahead
// stays compressed in the queue).
//
// Threads: scan_start, get_image, get_information and scan_end come from
// the core's "Scan" thread and are serialised by m_lock, which get_image
// holds while a page is built. stop and abort (from any thread) and
// scanning() only touch atomic flags, without the lock. The device thread
// touches only the scan runner, the queue (through the runner) and the
// atomic flags.
#pragma once

#include <atomic>
#include <mutex>

#include "src/pipeline/message_queue.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/base/ref_counted.h"

class CScanSequenceThread;
class IScannerConnector;
class zelthread;

class CVSScan : public CRefCounted<IScanCtrl> {
 public:
  // The device stages come from stages, which outlives the control.
  CVSScan(const CStageFactories& stages, IScannerConnector* connector, IScannedImageCtrl* limiter,
          IUnknown* settings_store);
  CVSScan(const CVSScan&) = delete;
  CVSScan& operator=(const CVSScan&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long scan_start() override;
  long get_image(IZelImage** image) override;
  long get_information(long id, void* value) override;
  // Stops the device thread, lets it past the scan-ahead limiter and waits
  // for it to finish its batch. Messages it queues meanwhile are released,
  // so a device thread blocked on a full queue can still reach its end.
  long scan_end() override;
  long scanning() override { return m_scanning.load(); }
  long abort() override;
  long stop() override;

 protected:
  ~CVSScan() override;

 private:
  static void* device_thread(void* self);
  void release_runners();
  // Asks the device thread to stop and ends its limiter batch as stopped
  // (once), so it reaches its end without the application. Caller holds
  // m_lock.
  void stop_device_thread();

  zelthread* m_thread = nullptr;                // owned, guarded by m_lock
  CScanSequenceThread* m_scan_runner = nullptr;  // owned, guarded by m_lock
  IEndSequenceThread* m_end_runner = nullptr;    // owned, guarded by m_lock
  std::atomic<long> m_scanning{0};
  std::atomic<bool> m_device_done{true};  // the device thread has left its runner
  std::atomic<bool> m_stop_requested{false};  // watched by the scan runner
  std::mutex m_lock;
  CQueueBetweenScanAndEnd m_queue;
  const CStageFactories& m_stages;
  IUnknown* m_settings_store;       // borrowed
  IScannerConnector* m_connector;   // borrowed
  IScannedImageCtrl* m_limiter;     // borrowed
};
