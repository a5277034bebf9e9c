// The interfaces the scan pipeline is assembled from, and the factories of
// the stages it runs. Two pipelines use them: the core side (scan sequence
// -> image processing -> optional compression -> end sequence) and the
// virtual scanner's device side (device scan sequence -> device end
// sequence). Every interface derives from IUnknown; the slot order below is
// the order of the system's objects.
#pragma once

#include <atomic>
#include <functional>

#include "border/iunknown.h"
#include "src/pipeline/interface/scan_ctrl.h"
#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_information.h"
#include "src/pipeline/sdk_message.h"

// A bounded blocking queue of messages between two stages: one producing
// and one consuming thread at a time. push takes over the caller's
// reference; pop hands the caller the queue's reference.
class IMessageQueue : public IUnknown {
 public:
  virtual long push(IZelMessage* message) = 0;
  virtual long pop(IZelMessage** out) = 0;
  // index counts from 1 (the message pop would return next); *out null when
  // fewer are queued; never waits, adds no reference.
  virtual long peek(IZelMessage** out, long index) = 0;
  virtual long count() = 0;

 protected:
  ~IMessageQueue() override = default;
};

class IScanSequenceCallback;

// The scan-ahead limiter: the scanning side takes one unit per page image
// (increment, may block), the application side gives units back as it
// releases images (decrement).
class IScannedImageCtrl : public IUnknown {
 public:
  virtual long scan_start() = 0;
  virtual long increment() = 0;
  virtual long decrement() = 0;
  virtual long scan_end(long stopped) = 0;
  // The side that builds pages waits here before it asks for the next
  // decoded page, until the application has taken enough of those ahead
  // (or stop is set, or the batch ends); page_built counts one it got.
  // A limiter that does not pace decoding lets both pass. While it waits,
  // meanwhile (if given) is called every few milliseconds, without the
  // limiter's lock.
  virtual void wait_for_consumer(const std::atomic<bool>& /*stop*/, const std::function<void()>& /*meanwhile*/ = {}) {}
  virtual void page_built(long long /*bytes*/) {}
  // The scanning side calls this before it feeds a sheet; a limiter that
  // feeds on demand holds it there until the application has released
  // every image counted so far (or stop answers true, or the batch ends).
  virtual void wait_for_demand(IScanSequenceCallback* /*stop*/) {}
  // The application asked for the batch to end (async-signal-safe
  // request): the scanning side treats it as a stop request.
  virtual bool application_stop() { return false; }
  // The scanning side finished a sheet of that many page images.
  virtual void sheet_scanned(long /*images*/) {}

 protected:
  ~IScannedImageCtrl() override = default;
};

class IScanSequenceCallback : public IUnknown {
 public:
  virtual bool stop_request() = 0;
  virtual long batch_start() = 0;
  virtual long page_start() = 0;
  virtual long page_end(long images_per_page) = 0;
  virtual long batch_end(long stopped) = 0;

 protected:
  ~IScanSequenceCallback() override = default;
};

// A scan sequence: pushes a batch's messages into the queue it was made on.
class IScanSequence : public IUnknown {
 public:
  virtual long main(IScanSequenceCallback* callback) = 0;

 protected:
  ~IScanSequence() override = default;
};

// A stage between two queues: pops until MID_BATCH_END, forwards that
// message and returns.
class IMidSequence : public IUnknown {
 public:
  virtual long proc() = 0;

 protected:
  ~IMidSequence() override = default;
};

// IEndSequence::get_image's answer while a page is still being built and
// what is queued may be read meanwhile; far from every error code.
constexpr long kEndSequenceReadQueued = 0x7FFF0017;

// The consumer at a pipeline's end. The handlers get the message without
// its reference (the runner releases it afterwards).
class IEndSequence : public IUnknown {
 public:
  virtual long on_batch_start(IZelMessage* message) = 0;
  virtual long on_page_start(IZelMessage* message) = 0;
  virtual long on_image_start(IZelMessage* message) = 0;
  virtual long on_image(IZelMessage* message) = 0;
  virtual long on_image_end(IZelMessage* message) = 0;
  virtual long on_info_start(IZelMessage* message) = 0;
  virtual long on_info(IZelMessage* message) = 0;
  virtual long on_info_end(IZelMessage* message) = 0;
  virtual long on_page_end(IZelMessage* message) = 0;
  virtual long on_error(IZelMessage* message) = 0;
  virtual long on_batch_end(IZelMessage* message) = 0;
  // 0 and *out holding a reference for the caller; 16: this page gave no
  // image, read the next one; kEndSequenceReadQueued: a page is being
  // built, read what is queued without waiting and ask again; any other
  // code ends the batch.
  virtual long get_image(IZelImage** out) = 0;
  // Whether get_image can be asked before anything more is read: a page
  // is held, or a sheet read earlier is being built.
  virtual bool pages_pending() { return false; }
  // Whether the next queued message may be handed on before a page is
  // asked for (a sheet it ends would start building at once).
  virtual bool reads_ahead() { return false; }
  virtual long get_information(long id, void* out) = 0;

 protected:
  ~IEndSequence() override = default;
};

// The end-sequence runner as its scan control calls it.
class IEndSequenceThread : public IUnknown {
 public:
  virtual long get_image(IZelImage** out) = 0;
  virtual long get_information(long id, void* out) = 0;
  // Hands on what is queued while the end sequence reads ahead; never
  // waits.
  virtual void read_ahead() {}

 protected:
  ~IEndSequenceThread() override = default;
};

// The stages' own factories; each answers a new object (count 1) or null.
// The runners reach them only through a table (pipeline_stage_factories.h).
//
// Core-side scan sequence (queue, virtual scanner, settings, tags, limiter).
IScanSequence* scan_sequence_kvd(IMessageQueue* queue, IUnknown* virtual_scanner, IUnknown* settings,
                                 IUnknown* tags, IUnknown* scanned_image_ctrl);
// Device scan sequence (queue, connector as IScannerConnector, settings
// store, two ignored arguments).
IScanSequence* scan_sequence_vs(IMessageQueue* queue, IUnknown* connector, IUnknown* settings,
                                IUnknown* unused1, IUnknown* unused2);
// Device end sequence on the queue and the settings store.
IEndSequence* end_sequence(IMessageQueue* queue, IUnknown* settings);
// Middle stages of the core side.
IMidSequence* ip_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown* settings);
IMidSequence* comp_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown* tags);
IMidSequence* backup_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown* unused);
