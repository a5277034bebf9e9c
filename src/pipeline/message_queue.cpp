/*
 * Passes message calls on to the blocking queue and releases whatever is left in it at
 * destruction.
 */
#include "src/pipeline/message_queue.h"

#include "src/base/zellogwrite.h"

long CMessageQueueBase::push(IZelMessage* message) {
  if (!message) return -1;
  m_queue.push(message);
  return 0;
}

long CMessageQueueBase::pop(IZelMessage** out) {
  if (!out) return -1;
  IZelMessage* message = nullptr;
  // The result of pop is not passed on: 0 with a null *out means nothing was there, so callers
  // must check *out.
  m_queue.pop(&message);
  *out = message;
  return 0;
}

long CMessageQueueBase::peek(IZelMessage** out, long index) {
  if (!out) return -1;
  IZelMessage* message = nullptr;
  // The message stays queued and owned by the queue; a bad index gives null and still 0.
  m_queue.peek(&message, index);
  *out = message;
  return 0;
}

long CMessageQueueBase::count() { return m_queue.count(); }

void CMessageQueueBase::drain(const char* unknown_name, bool leak_check) {
  WriteLog("clear-queue start");
  // Checking the count first keeps pop from waiting on an empty queue.
  while (m_queue.count() > 0) {
    IZelMessage* message = nullptr;
    if (!m_queue.pop(&message) || !message) break;
    // Read before Release, which may destroy the message.
    const long type = message->type();
    const char* name = message_type_name(type);
    if (name)
      WriteLog("pop:%s", name);
    else
      WriteLog("%s", unknown_name);
    if (message->Release() > 0 && leak_check && type != IZelMessage::MID_ERROR)
      WriteLog("leak? %d %s", __LINE__, __FILE__);
  }
  WriteLog("clear-queue end");
}

void CQueueBetweenTh1AndTh2::clear() { drain("pop:MID_UNKNOWN", true); }

CQueueBetweenTh1AndTh2::~CQueueBetweenTh1AndTh2() { clear(); }

CQueueBetweenScanAndEnd::~CQueueBetweenScanAndEnd() { drain("MID_UNKNOWN", false); }
