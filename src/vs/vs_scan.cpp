/*
 * Runs one scan batch as a producer and a consumer around m_queue: a device thread executes the
 * scan runner, and the caller's get_image pulls finished images out through the end runner.
 * scan_start builds both runners on the same queue before it starts the thread, so get_image and
 * get_information answer kNoMemory while there is no end runner. A failing get_image asks the
 * device thread to stop but does not join it. scan_end does that: it drains the queue, joins the
 * thread and releases the runners.
 */
#include "src/vs/vs_scan.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "src/base/zellogwrite.h"
#include "src/pipeline/end_sequence_runner.h"
#include "src/pipeline/scan_sequence_runner.h"
#include "src/base/zelthread.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/vs.h"

namespace {
constexpr long kNoMemory = VS3_ERROR_12;
}  // namespace

CVSScan::CVSScan(const CStageFactories& stages, IScannerConnector* connector, IScannedImageCtrl* limiter,
                 IUnknown* settings_store)
    : m_stages(stages), m_settings_store(settings_store), m_connector(connector), m_limiter(limiter) {}

// scan_end takes m_lock itself, so it has to return before the guard below is made: std::mutex is
// not recursive.
CVSScan::~CVSScan() {
  scan_end();
  std::lock_guard<std::mutex> guard(m_lock);
  release_runners();
  delete m_thread;
  m_thread = nullptr;
}

void CVSScan::release_runners() {
  if (m_scan_runner) m_scan_runner->Release();
  if (m_end_runner) m_end_runner->Release();
  m_scan_runner = nullptr;
  m_end_runner = nullptr;
}

// Uses m_scan_runner without the lock, which holds because the runner is released after the join.
// m_device_done is set last: scan_end stops draining the queue as soon as it sees it.
void* CVSScan::device_thread(void* self) {
  auto* scan = static_cast<CVSScan*>(self);
  scan->m_scanning = 1;
  scan->m_scan_runner->proc();
  scan->m_scanning = 0;
  scan->m_device_done = true;
  return nullptr;
}

long CVSScan::scan_start() {
  std::lock_guard<std::mutex> guard(m_lock);
  // A further start before scan_end answers 0 and starts nothing.
  if (m_thread) return 0;
  WriteLog_setname("end");
  m_thread = new (std::nothrow) zelthread();
  if (!m_thread) return kNoMemory;
  if (!m_queue.opened()) {
    WriteLog("ERROR:the device queue has no semaphores; the scan cannot start");
    return kNoMemory;
  }
  m_scan_runner = scan_sequence_thread(m_stages, m_connector, nullptr, m_limiter, &m_queue, m_settings_store);
  if (!m_scan_runner) return kNoMemory;
  // The runner gets the flag's address before the thread exists, so a stop can be seen from the
  // first sheet on.
  m_scan_runner->watch_stop(&m_stop_requested);
  m_end_runner = end_sequence_thread(m_stages, &m_queue, m_limiter, m_settings_store, nullptr);
  if (!m_end_runner) return kNoMemory;
  // Cleared before the start: a very short batch could finish before start returns, and clearing
  // afterwards would erase its mark and leave scan_end waiting forever.
  m_device_done = false;
  if (!m_thread->start(&CVSScan::device_thread, this)) {
    WriteLog("pthread_create() failure L:%d F:%s", __LINE__, __FILE__);
    m_device_done = true;
    release_runners();
    return kNoMemory;
  }
  return 0;
}

long CVSScan::get_image(IZelImage** image) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_end_runner) return kNoMemory;
  // Sheets the application has not come to yet stay compressed.
  // While it waits, sheets already scanned start building.
  if (m_limiter) m_limiter->wait_for_consumer(m_stop_requested, [this] { m_end_runner->read_ahead(); });
  const long r = m_end_runner->get_image(image);
  // Reports the finished page to the limiter by its byte size, or 0 when no image came out.
  if (r == 0 && m_limiter) m_limiter->page_built(image && *image ? (*image)->size() : 0);
  if (r != 0) {
    // The batch ends here: the device thread must not go on feeding sheets
    // nor wait in the limiter for pages nobody will take.
    stop_device_thread();
    return r;
  }
  IZelImage* p = image ? *image : nullptr;
  if (p) {
    WriteLog("image ptr:0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    WriteLog("width:%ld", p->width());
    WriteLog("height:%ld", p->height());
    WriteLog("xdpi:%ld", p->xdpi());
    WriteLog("ydpi:%ld", p->ydpi());
    WriteLog("spp:%ld", p->spp());
    WriteLog("bps:%ld", p->bps());
    WriteLog("sync:%ld", p->sync());
    WriteLog("size:%ld", p->size());
    WriteLog("comptype:%ld", p->comptype());
    WriteLog("compinfo:%ld", p->compinfo());
  }
  return 0;
}

long CVSScan::get_information(long id, void* value) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_end_runner) {
    WriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    return kNoMemory;
  }
  return m_end_runner->get_information(id, value);
}

// Takes no lock, since get_image may hold m_lock for a whole wait; that wait is given this same
// flag.
long CVSScan::stop() {
  m_stop_requested = true;
  return 0;
}

long CVSScan::abort() { return stop(); }

// The flag goes up before the limiter batch ends, so a device thread let out of the limiter
// already finds it set.
void CVSScan::stop_device_thread() {
  m_stop_requested = true;
  if (m_scan_runner) m_scan_runner->end_limiter_batch();
}

long CVSScan::scan_end() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_thread) {
    if (m_thread->joinable()) {
      if (!m_device_done) stop_device_thread();
      WriteLog("m_th->join() in");
      // Nobody reads the queue any more: release what the device thread
      // still queues so that a full queue cannot keep it from its end.
      while (!m_device_done) {
        IZelMessage* message = nullptr;
        // The count is looked at first so that pop is tried only with something queued; otherwise
        // the loop sleeps 1 ms and checks m_device_done again.
        if (m_queue.count() > 0 && m_queue.pop(&message) == 0 && message) {
          message->Release();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      m_thread->join();
      WriteLog("m_th->join() out");
    }
    delete m_thread;
    m_thread = nullptr;
    WriteLog_setname(nullptr);
  }
  // Comes after the join because the device thread works inside m_scan_runner until its end.
  release_runners();
  return 0;
}

IScanCtrl* scan_control_vs(const CStageFactories& stages, IScannerConnector* connector, IScannedImageCtrl* limiter,
                           IUnknown* settings_store) {
  return new (std::nothrow) CVSScan(stages, connector, limiter, settings_store);
}
