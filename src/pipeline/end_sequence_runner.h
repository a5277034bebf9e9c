// CEndSequenceThread, the end-sequence runner: on the caller's thread it
// drains its input queue into the end sequence until one page is complete
// and hands out that page's image. There is no end thread of its own.
//
// Threads: not thread-safe; its scan control calls it under its own mutex.
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/base/ref_counted.h"

class CEndSequenceThread : public CRefCounted<IEndSequenceThread> {
 public:
  // Sentinel a flush puts in *out: after the batch's end it answers 13 at
  // once instead of reading on.
  static constexpr long kFlushSentinel = 12345;

  // Takes over sequence (may be null).
  CEndSequenceThread(IMessageQueue* in, IScannedImageCtrl* limiter, IEndSequence* sequence)
      : m_in(in), m_limiter(limiter), m_sequence(sequence) {}
  CEndSequenceThread(const CEndSequenceThread&) = delete;
  CEndSequenceThread& operator=(const CEndSequenceThread&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  // 0 and *out a page image (a reference for the caller), or the end
  // sequence's code with *out null. Pages that give no image (16) are
  // skipped; while the end sequence answers kEndSequenceReadQueued (a page
  // is being built, more can be built alongside) what is queued is read
  // without waiting. 13 without an end sequence or queue, and for the sentinel
  // after the batch's end. Once the batch's end has been read and the
  // queue is empty, the end sequence is asked without waiting on the queue.
  long get_image(IZelImage** out) override;
  long get_information(long id, void* out) override;
  void read_ahead() override;

  bool batch_ended() const { return m_batch_ended; }

 protected:
  ~CEndSequenceThread() override;

 private:
  // Pops and dispatches up to the next MID_ERROR, MID_PAGE_END or
  // MID_BATCH_END (without wait: or until the queue is empty); false when
  // the queue gave no message.
  bool reload(bool wait = true);
  void dispatch_one(IZelMessage* message);

  IMessageQueue* m_in;           // borrowed
  IScannedImageCtrl* m_limiter;  // borrowed
  IEndSequence* m_sequence;      // owned
  bool m_batch_ended = false;
};

// New runner (count 1): with tags the core's end sequence
// (end_sequence_kvd), else the table's device end sequence (end_sequence)
// on the queue and the settings store.
CEndSequenceThread* end_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IScannedImageCtrl* limiter,
                                        IUnknown* settings, IUnknown* tags);
