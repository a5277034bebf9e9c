/*
 * Records a batch on its first run and sends the record out on that run and each later one. The
 * start message goes straight on, other messages are kept, and the end message is held back until
 * the kept ones are out. A later run needs only a start and an end in the input queue.
 */
#include "src/pipeline/kvd_backup_stage.h"

#include "src/base/zellogwrite.h"
#include "src/pipeline/stage_loop.h"

CBackupSequence::~CBackupSequence() {
  for (IZelMessage* message : m_kept) {
    const long type = message->type();
    if (message->Release() != 0 && type != IZelMessage::MID_ERROR) WriteLog("Leak?:%d %s", __LINE__, __FILE__);
  }
}

// Images and information objects travel in new messages because a receiver may take the payload
// out, which would empty the kept message.
void CBackupSequence::push_kept(IZelMessage* kept) {
  const long type = kept->type();
  if (type == IZelMessage::MID_IMAGE || type == IZelMessage::MID_INFO) {
    void* payload = nullptr;
    kept->get(&payload, false);
    IUnknown* object = static_cast<IUnknown*>(payload);
    if (type == IZelMessage::MID_IMAGE) {
      IZelImage* clone = object ? clone_vskvdsdk_image(static_cast<IZelImage*>(object)) : nullptr;
      m_out->push(create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(clone)));
    } else {
      if (object) object->AddRef();
      m_out->push(create_message(IZelMessage::MID_INFO, object));
    }
    return;
  }
  // Other messages are shared: the receiver's Release drops this extra reference and the record
  // keeps its own.
  kept->AddRef();
  m_out->push(kept);
}

long CBackupSequence::proc() {
  WriteLog("CBackupSequence::proc() start");
  IZelMessage* batch_end = nullptr;
  for_each_message_of_batch(m_in, [&](IZelMessage* message) {
    switch (message->type()) {
      case IZelMessage::MID_BATCH_START:
        WriteLog("[BACKUP]IZelMessage::MID_BATCH_START");
        m_out->push(message);
        break;
      case IZelMessage::MID_BATCH_END: batch_end = message; break;
      default: m_kept.push_back(message); break;
    }
  });
  WriteLog("[BACKUP]IZelMessage::MID_BATCH_END");
  for (IZelMessage* kept : m_kept) push_kept(kept);
  m_out->push(batch_end);
  WriteLog("CBackupSequence::proc() end");
  return 0;
}

IMidSequence* backup_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown*) {
  if (!in || !out) return nullptr;
  return new CBackupSequence(in, out);
}
