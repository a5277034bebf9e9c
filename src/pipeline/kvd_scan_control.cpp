/*
 * Builds the stage runners of one batch over their queues, runs them on threads or in turn, and
 * lets the application pull finished pages from the end runner. A control made with a previous one
 * serves that control's pages first and then turns to its own runners. Images read off the end
 * runner are wrapped with pace(), so their release reaches the same pacing object the scan stage
 * was given. Without scan_start there is no end runner to read from; scan_end closes the batch and
 * releases the runners and the previous control.
 */
#include "src/pipeline/kvd_scan_control.h"

#include <cstdint>

#include "border/kvd_parameter_ids.h"
#include "border/kvdsdk.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/tags/sdk_tag.h"
#include "src/vs/interface/virtual_scanner.h"

namespace {

// Writes a full long, so the caller's buffer must have room for one; a null out is skipped and the
// caller's return code stays the same.
void write_long(void* out, long value) {
  if (out) *static_cast<long*>(out) = value;
}

}  // namespace

// ----- CKvdScan ------------------------------------------------------------

CKvdScan::CKvdScan(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
                   IScanCtrl* previous)
    : m_stages(stages), m_settings(settings), m_scanner(scanner), m_tags(tags) {
  // The reference is taken over without an AddRef. It is released once, by whichever of get_image,
  // release_runners or the destructor comes first, because each of them nulls the pointer.
  if (previous) {
    m_previous = previous;
    m_replaying = true;
    if (m_tags) m_tags->set(KVDP_ID_PRESCAN, 0);
  }
  m_limiter.init(m_tags);
}

CKvdScan::~CKvdScan() {
  // Both derived destructors call scan_end first, and its release_runners nulls these pointers, so
  // nothing is released twice here.
  if (m_previous) m_previous->Release();
  m_previous = nullptr;
  if (m_end) m_end->Release();
  if (m_start) m_start->Release();
}

// The result of get is not looked at: fallback is the answer without a tag container and whenever
// get leaves value alone.
long CKvdScan::tag(int id, long fallback) {
  long long value = fallback;
  if (m_tags) m_tags->get(id, &value);
  return static_cast<long>(value);
}

bool CKvdScan::skip_image() {
  long long blank = 0;
  if (m_end) m_end->get_information(KVDP_ID_BLANK_PAGE, &blank);
  // The blank rule comes before the feeder check, so it holds whatever the feeder tag says.
  if (tag(KVDP_ID_SKIPBLANKPAGE, 0) != 0 && blank != 0) {
    WriteLog("image is blank and will be skipped.");
    return true;
  }
  // The side rules below apply only while the feeder tag is 0. Option 1 then drops side 0 and
  // keeps the others, option 0 keeps side 0 only, and a negative or unset option keeps both.
  if (tag(KVDP_ID_FEEDER, 0) != 0) return false;
  const long option = tag(KVDP_ID_FEEDER_OPTION, -1);
  if (option < 0) return false;
  long long side = 0;
  if (m_end) m_end->get_information(KVDP_ID_LAST_PAGE_SIDE, &side);
  if (option != 0 && side == 0) {
    WriteLog("front image will be skipped due to KVDP_FEEDER_OPTION:1");
    return true;
  }
  if (option == 0 && side != 0) {
    WriteLog("back image will be skipped due to KVDP_FEEDER_OPTION:0");
    return true;
  }
  return false;
}

// Needs a non-null m_end. If the first two of three images are dropped, the loop runs three times,
// m_taken grows by 3 and only the third reaches *out. On a non-zero result *out keeps the null
// that get_image put there.
long CKvdScan::read_from_end(IZelImage** out, bool apply_drop) {
  long r = 0;
  bool drop = false;
  do {
    drop = false;
    IZelImage* image = nullptr;
    r = m_end->get_image(&image);
    if (r == 0 && image) {
      if (apply_drop && skip_image()) {
        // Wrapping and releasing at once credits the dropped image.
        (new CImageBetweenKvdCoreAndApp(pace(), image))->Release();
        drop = true;
      } else {
        *out = new CImageBetweenKvdCoreAndApp(pace(), image);
        m_last_taken = true;
      }
      // Dropped images count too, otherwise log_sides_not_delivered would report them as lost.
      ++m_taken;
    }
  } while (drop);
  return r;
}

long CKvdScan::get_image(IZelImage** out) {
  if (!out) return KVD3_COUNTMISS;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  *out = nullptr;
  if (m_previous) {
    // A non-null entry value asks the prescan to apply the drop rules.
    IZelImage* image = reinterpret_cast<IZelImage*>(static_cast<intptr_t>(1));
    const long r = m_previous->get_image(&image);
    if (r == 0 && image) {
      // The prescan's own wrapper credits the prescan's pacing; this
      // control's limiter never counted the image, so it is not credited.
      *out = new CImageBetweenKvdCoreAndApp(nullptr, image);
      // This image is not part of m_taken, so page_not_delivered must not count it.
      m_last_taken = false;
      return 0;
    }
    // The first answer without an image ends the replay for good, and the same call goes on to
    // this control's own pages. With the prescan option set it stops here, as
    // CKvdScanAheadOn::scan_start makes no runners in that case.
    m_previous->Release();
    m_previous = nullptr;
    m_replaying = false;
    if (tag(KVDP_ID_PRESCAN_OPTION, 0) != 0) return KVD3_NOPAGE;
  }
  if (!m_end) return KVD3_NOMEM;
  return read_from_end(out, true);
}

// The caller holds m_lock, which keeps m_previous and m_end alive during the call. The prescan
// question is answered here even during a replay; other ids go to the previous control as long as
// there is one.
long CKvdScan::answer_information(long id, void* out) {
  if (id == KVDP_ID_PRESCAN) {
    write_long(out, 0);
    return 0;
  }
  if (m_previous) return m_previous->get_information(id, out);
  if (id == KVDP_ID_SCAN_DONE) {
    write_long(out, adf_empty() ? 1 : 0);
    return 0;
  }
  if (!m_end) {
    WriteLog("m_end.get() == NULL");
    return KVD3_NOMEM;
  }
  return m_end->get_information(id, out);
}

long CKvdScan::get_information(long id, void* out) {
  // The scan-done fact is the limiter's atomic: answered without the lock,
  // which a page wait holds, so that the feeder status read under the
  // window selector's lock neither waits for a page nor takes the two
  // locks in the order opposite to scan_start's.
  if (id == KVDP_ID_SCAN_DONE && !m_replaying.load()) {
    write_long(out, adf_empty() ? 1 : 0);
    return 0;
  }
  // A scan-done question asked during a replay also comes this way, because get_image may release
  // m_previous and does so under this lock.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  WriteLog("CKvdScan::get_information(%ld) start", id);
  const long r = answer_information(id, out);
  WriteLog("CKvdScan::get_information() end %ld\r\n", r);
  return r;
}

long CKvdScan::abort() { return stop(); }

void CKvdScan::page_not_delivered() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Clearing the flag makes a second call for the same image count nothing.
  if (!m_last_taken) return;
  m_last_taken = false;
  ++m_not_delivered;
}

// Returns without waiting for the stages to finish; joining them is left to scan_end.
long CKvdScan::stop() {
  m_stop_requested = true;
  // The scan thread may be inside a page read of the virtual scanner: tell
  // the device side at once rather than at the scan sequence's next look.
  if (m_scanner) m_scanner->stop();
  return 0;
}

void CKvdScan::log_sides_not_delivered() {
  const long scanned = m_limiter.scanned_images();
  // With 10 sides scanned, 9 taken and 1 of those still held by the application, 8 were delivered
  // and 2 are logged as dropped.
  const long delivered = m_taken - m_not_delivered;
  const long dropped = scanned > delivered ? scanned - delivered : 0;
  if (dropped > 0)
    WriteLog("the batch ended with %ld scanned sides not delivered: they are dropped (%ld scanned)", dropped,
             scanned);
  else
    WriteLog("the batch ended with every scanned side delivered (%ld scanned)", scanned);
}

// On failure the runners already made stay in their members, to be released by
// release_stage_runners or scan_end.
bool CKvdScan::make_runners(IMessageQueue* scan_out, IMessageQueue* ip_in, IMessageQueue* ip_to_end,
                            IMessageQueue* ip_to_comp, IMessageQueue* comp_to_end, bool compression) {
  m_start = scan_sequence_thread(m_stages, m_scanner, m_tags, pace(), scan_out, m_settings);
  if (!m_start) {
    WriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    return false;
  }
  // Set before any proc runs, so the scan runner has the flag from its first page on.
  m_start->watch_stop(&m_stop_requested);
  if (!compression) {
    m_ip = ip_sequence_thread(m_stages, ip_in, ip_to_end, pace(), m_settings);
    // The end stage reads straight from the IP stage here, and m_comp stays null, which later code
    // takes to mean no compression.
    m_end = end_sequence_thread(m_stages, ip_to_end, pace(), m_settings, m_tags);
  } else {
    m_ip = ip_sequence_thread(m_stages, ip_in, ip_to_comp, pace(), m_settings);
    m_comp = comp_sequence_thread(m_stages, ip_to_comp, comp_to_end, pace(), m_tags);
    m_end = end_sequence_thread(m_stages, comp_to_end, pace(), m_settings, m_tags);
  }
  if (!m_ip || !m_end || (compression && !m_comp)) {
    WriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    return false;
  }
  return true;
}

// Threads running a proc must be joined before this, since they use the runners through the member
// pointers.
void CKvdScan::release_runners() {
  release_stage_runners();
  if (m_previous) m_previous->Release();
  m_previous = nullptr;
  m_replaying = false;
}

// Leaves m_previous alone, so that after a failed synchronous start its pages can still be read.
void CKvdScan::release_stage_runners() {
  if (m_start) m_start->Release();
  m_start = nullptr;
  if (m_ip) m_ip->Release();
  m_ip = nullptr;
  if (m_comp) m_comp->Release();
  m_comp = nullptr;
  if (m_end) m_end->Release();
  m_end = nullptr;
}

// ----- CKvdScanAheadOn -----------------------------------------------------

CKvdScanAheadOn::~CKvdScanAheadOn() {
  // The stage threads use the queues, which are members of this class, so they must be joined
  // before the members are destroyed.
  scan_end();
  join_threads();
}

void* CKvdScanAheadOn::scan_body(void* self) {
  auto* control = static_cast<CKvdScanAheadOn*>(self);
  control->m_scanning = 1;
  control->m_start->proc();
  control->m_scanning = 0;
  return nullptr;
}

void* CKvdScanAheadOn::ip_body(void* self) {
  static_cast<CKvdScanAheadOn*>(self)->m_ip->proc();
  return nullptr;
}

void* CKvdScanAheadOn::comp_body(void* self) {
  static_cast<CKvdScanAheadOn*>(self)->m_comp->proc();
  return nullptr;
}

long CKvdScanAheadOn::scan_start() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_previous) m_previous->scan_start();
  if (tag(KVDP_ID_PRESCAN_OPTION, 0) != 0) return 0;
  // The thread object marks a started batch: a repeated call starts nothing until join_threads has
  // reset it.
  if (m_scan_thread) return 0;
  const bool can_wait = m_limiter.semaphore() && m_limiter.semaphore()->opened() && m_scan_to_ip.opened() &&
                        m_ip_to_comp.opened() && m_ip_to_end.opened() && m_comp_to_end.opened();
  if (!can_wait) {
    // The threads could neither wait for each other nor be paced.
    WriteLog("ERROR:a semaphore of the pipeline could not be made; the scan cannot start");
    return KVD3_NOMEM;
  }
  m_scan_thread = std::make_unique<zelthread>();
  m_ip_thread = std::make_unique<zelthread>();
  const bool compression = tag(KVDP_ID_COMPRESSION, 0) > 0;
  if (compression) m_comp_thread = std::make_unique<zelthread>();
  if (!make_runners(&m_scan_to_ip, &m_scan_to_ip, &m_ip_to_end, &m_ip_to_comp, &m_comp_to_end, compression))
    return KVD3_NOMEM;
  // Consumers first: a scan thread must never run with a stage missing
  // behind it, or its pushes would wait for ever.
  const bool comp_ok = !compression || m_comp_thread->start(&CKvdScanAheadOn::comp_body, this);
  const bool ip_ok = comp_ok && m_ip_thread->start(&CKvdScanAheadOn::ip_body, this);
  if (!ip_ok || !m_scan_thread->start(&CKvdScanAheadOn::scan_body, this)) {
    WriteLog("pthread_create() failure L:%d F:%s", __LINE__, __FILE__);
    // The stages already running wait for the batch's end: give it them.
    IMessageQueue* first = ip_ok ? static_cast<IMessageQueue*>(&m_scan_to_ip) : &m_ip_to_comp;
    // If only the scan thread failed, the message enters ahead of the IP stage; if the IP thread
    // failed, only the compression stage can be waiting. With comp_ok false no stage thread runs,
    // so nothing is pushed.
    if (comp_ok) first->push(create_message(IZelMessage::MID_BATCH_END, nullptr));
    join_threads();
    return KVD3_NOMEM;
  }
  return 0;
}

// Joins in pipeline order, since a stage ends only after the one before it has passed on the
// batch's end. A thread object that was never started is not joinable and is just reset.
void CKvdScanAheadOn::join_threads() {
  if (m_scan_thread) {
    if (m_scan_thread->joinable()) {
      WriteLog("m_scan_thread->join() in");
      m_scan_thread->join();
      WriteLog("m_scan_thread->join() out");
    }
    m_scan_thread.reset();
  }
  if (m_ip_thread) {
    if (m_ip_thread->joinable()) {
      WriteLog("m_ip_thread->join() in");
      m_ip_thread->join();
      WriteLog("m_ip_thread->join() out");
    }
    m_ip_thread.reset();
  }
  if (m_comp_thread) {
    if (m_comp_thread->joinable()) {
      WriteLog("m_comp_thread->join() in");
      m_comp_thread->join();
      WriteLog("m_comp_thread->join() out");
    }
    m_comp_thread.reset();
  }
}

long CKvdScanAheadOn::scan_end() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_scan_thread) {
    WriteLog("m_start->stop() in");
    m_stop_requested = true;
    WriteLog("m_start->stop() out");
    // A scan thread that never started sends no batch end, and the drain would wait for it without
    // limit.
    if (m_end && m_scan_thread->joinable()) {
      WriteLog("m_end->get_image(12345)->release in");
      // The sentinel ends the drain at once when the batch's end was
      // already consumed; later calls wait for the next page or the end.
      IZelImage* image = reinterpret_cast<IZelImage*>(static_cast<intptr_t>(CEndSequenceThread::kFlushSentinel));
      // Draining has to come before the join: a stage thread blocked on a full queue or on pacing
      // goes on only when pages are taken and credited.
      for (;;) {
        const long r = m_end->get_image(&image);
        if (r != 0) break;
        // The sentinel may come back unchanged and is no image, so it must not be wrapped or
        // released.
        if (image && reinterpret_cast<intptr_t>(image) != CEndSequenceThread::kFlushSentinel)
          (new CImageBetweenKvdCoreAndApp(pace(), image))->Release();
        image = nullptr;
      }
      WriteLog("m_end->get_image(1234)->release out");
    }
    join_threads();
    // After the join the scanned count no longer moves. The pages drained above never entered
    // m_taken, so they are logged as not delivered.
    log_sides_not_delivered();
  }
  release_runners();
  return 0;
}

// ----- CKvdScanAheadOff ----------------------------------------------------

CKvdScanAheadOff::CKvdScanAheadOff(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                                   IUnknown* settings, IScanCtrl* previous)
    : CKvdScan(stages, scanner, tags, settings, previous) {
  // Must be set before the first pace() call, so that all runners and image wrappers share the
  // unbounded object.
  m_synchronous = true;
}

CKvdScanAheadOff::~CKvdScanAheadOff() { scan_end(); }

long CKvdScanAheadOff::scan_start() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_previous) m_previous->scan_start();
  if (m_start) return 0;  // one batch per control
  const bool compression = tag(KVDP_ID_COMPRESSION, 0) > 0;
  if (!make_runners(&m_scan_to_ip, &m_scan_to_ip, &m_ip_to_end, &m_ip_to_comp, &m_comp_to_end, compression)) {
    // Nulls m_start as well, so a later scan_start can try again.
    release_stage_runners();
    return KVD3_NOMEM;
  }
  m_scanning = 1;
  // Each stage finishes its batch before the next one begins, so a batch must fit within a queue's
  // 500 messages: a push to a full queue waits for a reader that has not begun. The end runner is
  // not run here; get_image drives it.
  m_start->proc();
  m_scanning = 0;
  m_ip->proc();
  if (m_comp) m_comp->proc();
  return 0;
}

long CKvdScanAheadOff::scan_end() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // No thread is left to stop or join, as scan_start returns only after its stages are done.
  release_runners();
  return 0;
}

// ----- factory ---------------------------------------------------------------

IScanCtrl* scan_control_kvd(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                            IUnknown* settings, IScanCtrl* previous) {
  // Scanning ahead is the default: without tags, or if get leaves the value alone, the threaded
  // control is made.
  long long ahead = 1;
  if (tags) tags->get(KVDP_ID_SCAN_AHEAD, &ahead);
  if (ahead != 0) return new CKvdScanAheadOn(stages, scanner, tags, settings, previous);
  return new CKvdScanAheadOff(stages, scanner, tags, settings, previous);
}
