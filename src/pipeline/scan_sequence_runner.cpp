/*
 * Builds a runner around one scan sequence and, when it runs, puts a start message before the
 * sequence's output and an end message after it. The presence of tags picks the queue adapter, and
 * the sequence gets that adapter as its output, so what it pushes there can trigger a stop or
 * limiter calls on the way to the real queue. One CCallback is shared by the runner and its
 * adapter. It holds the stop flag and two pending flags, which let scan_start and scan_end through
 * once each, whichever path asks first.
 */
#include "src/pipeline/scan_sequence_runner.h"

#include "src/base/zellogwrite.h"
#include "src/vs/interface/virtual_scanner.h"

long CCallback::batch_start() {
  batch_start_from_message();
  return 0;
}

// Both the framing message and the sequence's own batch_start come through here. Clearing the flag
// first means only the earlier of them reaches scan_start. The flag is a plain bool, so both must
// stay on the scan thread.
void CCallback::batch_start_from_message() {
  if (!m_batch_start_pending) return;
  m_batch_start_pending = false;
  if (m_limiter) m_limiter->scan_start();
}

// Waits before counting, so the images of a sheet are added only once the limiter lets it go
// ahead. Before the first sheet m_images_per_page is 0 and the loop adds nothing; page_end makes
// up for that.
long CCallback::page_start() {
  if (!m_limiter) return 0;
  m_limiter->wait_for_demand(this);
  for (long i = 0; i < m_images_per_page; ++i) m_limiter->increment();
  return 0;
}

// With two images per page, the first page_end(2) stores 2 and increments twice. For the second
// page page_start has already incremented twice, so this call returns after sheet_scanned.
// Counting here again would count that page double.
long CCallback::page_end(long images_per_page) {
  if (m_limiter) m_limiter->sheet_scanned(images_per_page);
  if (m_images_per_page != 0) return 0;
  m_images_per_page = images_per_page;
  if (m_limiter)
    for (long i = 0; i < m_images_per_page; ++i) m_limiter->increment();
  return 0;
}

// exchange tests and clears the flag in one step, because end_limiter_batch can arrive on another
// thread while the sequence ends its batch; just one of them gets to call scan_end. A pending stop
// request overrides the argument, so batch_end(0) still reports 1.
long CCallback::batch_end(long stopped) {
  if (!m_batch_end_pending.exchange(false)) return 0;
  if (m_limiter) m_limiter->scan_end(stop_request() ? 1 : stopped);
  return 0;
}

void CCallback::batch_end_from_message() {
  if (!m_batch_end_pending.exchange(false)) return;
  if (m_limiter) m_limiter->scan_end(stop_request() ? 1 : 0);
}

namespace {

// The base of both adapters: forwards everything to the real queue.
class CMessageQueueAdapter : public IMessageQueue {
 public:
  CMessageQueueAdapter(IMessageQueue* queue, CCallback* callback) : m_queue(queue), m_callback(callback) {}
  CMessageQueueAdapter(const CMessageQueueAdapter&) = delete;
  CMessageQueueAdapter& operator=(const CMessageQueueAdapter&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    // The count is copied to a local because delete this destroys m_ref before the return.
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  long push(IZelMessage* message) override { return m_queue->push(message); }
  long pop(IZelMessage** out) override { return m_queue->pop(out); }
  long peek(IZelMessage** out, long index) override { return m_queue->peek(out, index); }
  long count() override { return m_queue->count(); }

 protected:
  ~CMessageQueueAdapter() override = default;
  CCallback* callback() const { return m_callback; }

 private:
  long m_ref = 1;
  IMessageQueue* m_queue;  // borrowed: a member of the scan control
  CCallback* m_callback;   // borrowed from the runner
};

// Core side: a stop request stops the virtual scanner as the sequence
// pushes its next message.
class CMessageQueueKvd : public CMessageQueueAdapter {
 public:
  CMessageQueueKvd(IMessageQueue* queue, IVirtualScanner* scanner, CCallback* callback)
      : CMessageQueueAdapter(queue, callback), m_scanner(scanner) {}
  // The message is forwarded even after a stop request, so the end message from proc still reaches
  // the real queue. While the request stands, each further push calls stop() on the scanner again.
  long push(IZelMessage* message) override {
    if (callback()->stop_request()) {
      WriteLog("stop in CMessageQueueKvd::push()");
      if (m_scanner) m_scanner->stop();
    }
    return CMessageQueueAdapter::push(message);
  }

 private:
  IVirtualScanner* m_scanner;  // borrowed
};

// Device side: the framing messages start and end the limiter's batch. An
// error ends the device's batch too, also one before its first sheet, when
// the sequence has told its callback nothing: the end is recorded before the
// error is queued, so that whoever gets the error sees the batch ended.
class CMessageQueueVS : public CMessageQueueAdapter {
 public:
  using CMessageQueueAdapter::CMessageQueueAdapter;
  long push(IZelMessage* message) override {
    if (message) {
      const long type = message->type();
      if (type == IZelMessage::MID_BATCH_START) callback()->batch_start_from_message();
      // When an error has already ended the batch, the MID_BATCH_END that proc pushes later finds
      // the flag cleared and is merely forwarded.
      if (type == IZelMessage::MID_BATCH_END || type == IZelMessage::MID_ERROR) callback()->batch_end_from_message();
    }
    return CMessageQueueAdapter::push(message);
  }
};

// The core-side sequence's callback: a stop request also stops the
// virtual scanner; the limiter is driven by the device side only.
class CCallbackKvd : public IScanSequenceCallback {
 public:
  CCallbackKvd(CCallback* callback, IVirtualScanner* scanner) : m_callback(callback), m_scanner(scanner) {}
  ~CCallbackKvd() override = default;
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override { return --m_ref; }  // lives on the runner's stack

  bool stop_request() override {
    if (!m_callback->stop_request()) return false;
    if (m_scanner) m_scanner->stop();
    return true;
  }
  long batch_start() override { return 0; }
  long page_start() override { return 0; }
  long page_end(long) override { return 0; }
  long batch_end(long) override { return 0; }

 private:
  long m_ref = 1;
  CCallback* m_callback;       // borrowed
  IVirtualScanner* m_scanner;  // borrowed
};

}  // namespace

CScanSequenceThread::CScanSequenceThread(IMessageQueue* adapter, IScanSequence* sequence, CCallback* callback,
                                         IScannedImageCtrl* limiter, IUnknown* scanner, bool with_tags)
    : m_adapter(adapter),
      m_sequence(sequence),
      m_callback(callback),
      m_limiter(limiter),
      m_scanner(scanner),
      m_with_tags(with_tags) {}

// Releases users before what they use: the sequence was built on the adapter, and the adapter
// borrows the callback.
CScanSequenceThread::~CScanSequenceThread() {
  if (m_sequence) m_sequence->Release();
  if (m_adapter) m_adapter->Release();
  if (m_callback) m_callback->Release();
}

long CScanSequenceThread::proc() {
  WriteLog_setname("Scan");
  WriteLog("CScanSequenceThread::proc() start");
  // On the device side this push passes through CMessageQueueVS, so the limiter's batch has
  // started before main() runs.
  m_adapter->push(create_message(IZelMessage::MID_BATCH_START, nullptr));
  // Without a sequence the start and end messages are still pushed, so the reader of the queue
  // sees an empty batch and not silence.
  if (m_sequence) {
    if (m_with_tags) {
      // This wrapper lives only until main() returns, so the sequence must not keep a pointer to
      // it. The cast is unchecked: with tags, m_scanner has to be an IVirtualScanner.
      CCallbackKvd callback(m_callback, static_cast<IVirtualScanner*>(m_scanner));
      m_sequence->main(&callback);
    } else {
      m_sequence->main(m_callback);
    }
  }
  m_adapter->push(create_message(IZelMessage::MID_BATCH_END, nullptr));
  WriteLog("CScanSequenceThread::proc() end");
  WriteLog_setname(nullptr);
  return 0;
}

long CScanSequenceThread::abort() {
  m_callback->request_stop();
  return 0;
}

long CScanSequenceThread::stop() {
  m_callback->request_stop();
  return 0;
}

CScanSequenceThread* scan_sequence_thread(const CStageFactories& stages, IUnknown* scanner, IUnknown* tags,
                                          IScannedImageCtrl* limiter, IMessageQueue* out, IUnknown* settings) {
  if (!out) return nullptr;
  // The reference created here passes to the runner at the end; the adapter only borrows the
  // pointer.
  CCallback* callback = new CCallback(limiter);
  IMessageQueue* adapter = nullptr;
  IScanSequence* sequence = nullptr;
  if (tags) {
    IVirtualScanner* virtual_scanner = static_cast<IVirtualScanner*>(scanner);
    adapter = new CMessageQueueKvd(out, virtual_scanner, callback);
    if (stages.scan_sequence_kvd) sequence = stages.scan_sequence_kvd(adapter, scanner, settings, tags, limiter);
  } else {
    adapter = new CMessageQueueVS(out, callback);
    // The sequence gets no limiter here, since on this side the limiter is driven through the
    // callback.
    if (stages.scan_sequence_vs) sequence = stages.scan_sequence_vs(adapter, scanner, settings, nullptr, nullptr);
  }
  if (!sequence) WriteLog("m_seq.get() is NULL");
  return new CScanSequenceThread(adapter, sequence, callback, limiter, scanner, tags != nullptr);
}
