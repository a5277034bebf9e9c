/*
 * Turns a queue of batch messages into single page images on the caller's thread. Each request
 * pops messages and passes them to the owned end sequence up to a page end, error or batch end,
 * then asks that sequence for the image and repeats while it has none to give. A popped message
 * belongs to the runner, which releases it once the sequence has seen it. The batch-end flag is
 * not reset, so a new batch needs a new runner.
 */
#include "src/pipeline/end_sequence_runner.h"

#include <cstdint>

#include "border/kvdsdk.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/kvd_end_sequence.h"

namespace {

constexpr long kNextPage = 16;

void dispatch(IEndSequence* sequence, IZelMessage* message) {
  switch (message->type()) {
    case IZelMessage::MID_BATCH_START: sequence->on_batch_start(message); break;
    case IZelMessage::MID_ERROR: sequence->on_error(message); break;
    case IZelMessage::MID_PAGE_START: sequence->on_page_start(message); break;
    case IZelMessage::MID_IMAGE_START: sequence->on_image_start(message); break;
    case IZelMessage::MID_IMAGE: sequence->on_image(message); break;
    case IZelMessage::MID_IMAGE_END: sequence->on_image_end(message); break;
    case IZelMessage::MID_INFO_START: sequence->on_info_start(message); break;
    case IZelMessage::MID_INFO: sequence->on_info(message); break;
    case IZelMessage::MID_INFO_END: sequence->on_info_end(message); break;
    case IZelMessage::MID_PAGE_END: sequence->on_page_end(message); break;
    case IZelMessage::MID_BATCH_END: sequence->on_batch_end(message); break;
    default: break;
  }
}

}  // namespace

CEndSequenceThread::~CEndSequenceThread() {
  if (m_sequence) m_sequence->Release();
}

// The type is read first because Release may destroy the message. A type without a name is
// released without reaching the sequence.
void CEndSequenceThread::dispatch_one(IZelMessage* message) {
  const long type = message->type();
  if (const char* name = message_type_name(type)) {
    WriteLog("pop:%s", name);
    dispatch(m_sequence, message);
  }
  message->Release();
  if (type == IZelMessage::MID_BATCH_END) m_batch_ended = true;
}

// The result tells get_image whether anything was popped, and so whether another round can change
// the answer. Without wait, the count check keeps pop from being called on an empty queue.
bool CEndSequenceThread::reload(bool wait) {
  for (bool read = false;; read = true) {
    if (!wait && m_in->count() <= 0) return read;
    IZelMessage* message = nullptr;
    m_in->pop(&message);
    if (!message) return read;
    const long type = message->type();
    dispatch_one(message);
    if (type == IZelMessage::MID_ERROR || type == IZelMessage::MID_PAGE_END || type == IZelMessage::MID_BATCH_END)
      return true;
  }
}

void CEndSequenceThread::read_ahead() {
  if (!m_sequence || !m_in) return;
  // reads_ahead is asked again before each message, since the one just handled may have changed
  // the answer.
  while (m_sequence->reads_ahead() && m_in->count() > 0) {
    IZelMessage* message = nullptr;
    m_in->pop(&message);
    if (!message) return;
    dispatch_one(message);
  }
}

long CEndSequenceThread::get_image(IZelImage** out) {
  if (!out) return KVD3_COUNTMISS;
  if (!m_sequence || !m_in ||
      (reinterpret_cast<intptr_t>(*out) == kFlushSentinel && m_batch_ended)) {
    WriteLog("no memory L:%d F:%s", __LINE__, __FILE__);
    *out = nullptr;
    return KVD3_COUNTMISS;
  }
  *out = nullptr;
  long r = 0;
  // The first round may wait for a page. After kEndSequenceReadQueued the next round takes only
  // what is queued, so reload does not hold up a page that is being built.
  bool wait = true;
  do {
    // Pages the end sequence has already are handed out before anything
    // more is read: the device may wait for them before it sends more.
    const bool pending = wait && m_sequence->pages_pending();
    // After the batch's end nothing more can come: read only what is queued.
    const bool read = !pending && (!m_batch_ended || m_in->count() > 0) && reload(wait);
    r = m_sequence->get_image(out);
    // Nothing was read and nothing was pending, so asking again could go round without end; 13
    // leaves the loop.
    if (r == kNextPage && !read && !pending) return KVD3_COUNTMISS;
    wait = r != kEndSequenceReadQueued;
  } while (r == kNextPage || r == kEndSequenceReadQueued);
  return r;
}

long CEndSequenceThread::get_information(long id, void* out) {
  return m_sequence ? m_sequence->get_information(id, out) : KVD3_COUNTMISS;
}

CEndSequenceThread* end_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IScannedImageCtrl* limiter,
                                        IUnknown* settings, IUnknown* tags) {
  IEndSequence* sequence = nullptr;
  // Tags win over the table. With neither, the sequence stays null and get_image answers 13.
  if (tags)
    sequence = end_sequence_kvd(in);
  else if (stages.end_sequence)
    sequence = stages.end_sequence(in, settings);
  return new CEndSequenceThread(in, limiter, sequence);
}
