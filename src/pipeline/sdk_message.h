// Pipeline messages: a type and one payload, reference-counted, handed from
// stage to stage through the queues (message_queue.h).
//
// Threads: a message is created on one thread, pushed into a queue and used
// afterwards only by the thread that popped it; nothing here locks and the
// count is plain.
#pragma once

#include <cstddef>

#include "border/iunknown.h"

class CStreamCmd;
class CSenseCmd;

class IZelMessage : public IUnknown {
 public:
  enum tagMESSAGE_TYPE : int {
    MID_BATCH_START = 0,  // payload: none
    MID_ERROR = 1,        // a KVD3_* code (long long) or a CSenseCmd*
    MID_PAGE_START = 2,   // page side (core side: 1 front, 0 back; device side: 0)
    MID_IMAGE_START = 3,  // page side
    MID_IMAGE = 4,        // a page image (IUnknown*) or a data chunk (CStreamCmd*)
    MID_IMAGE_END = 5,    // page side
    MID_INFO_START = 6,   // page side
    MID_INFO = 7,         // an information object (IUnknown*) or a reply (CStreamCmd*)
    MID_INFO_END = 8,     // page side
    MID_PAGE_END = 9,     // page side
    MID_BATCH_END = 10,   // payload: none
  };

  virtual long type() = 0;
  // Writes the payload word into *out and answers 0; -1 for a null out
  // (the payload stays). With detach the message forgets the payload and
  // the caller owns it. An integer payload comes out as the pointer's bits:
  // (long long)(intptr_t)*out.
  virtual long get(void** out, bool detach) = 0;

  long detach(void** out) { return get(out, true); }

 protected:
  ~IZelMessage() override = default;
};

// New messages (count 1). Each takes over the payload's ownership or
// reference (no AddRef). What a message still holding its payload does with
// it at destruction:
//   void*       for MID_ERROR, MID_IMAGE and MID_INFO: deletes it as a
//               command object (a CCommand subclass: nothing else may be
//               passed this way); other types: nothing
//   long long   nothing
//   CStreamCmd* delete
//   CSenseCmd*  delete
//   IUnknown*   Release
// An integer payload needs a long long argument (a literal 0 would be
// ambiguous); create_message(type, nullptr) makes a payload-less message.
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, void* payload);
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, std::nullptr_t);
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, long long payload);
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, CStreamCmd* payload);
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, CSenseCmd* payload);
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, IUnknown* payload);

// The log name of a message type: "MID_BATCH_START" ... "MID_BATCH_END", or
// null for any other value.
const char* message_type_name(long type);
