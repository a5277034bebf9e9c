// CZelMessage: a message type and one payload of a known kind.
#include "src/pipeline/sdk_message.h"

#include <cstdint>

#include "vs/src/commands/command.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"

namespace {

// The payload is stored as void*, which loses its type; the kind remembers how it has to be
// released.
enum class PayloadKind : int { Pointer = 0, Integer = 1, StreamCmd = 2, SenseCmd = 3, Unknown = 4 };

class CZelMessage : public IZelMessage {
 public:
  CZelMessage(tagMESSAGE_TYPE type, void* payload, PayloadKind kind)
      : m_type(type), m_payload(payload), m_kind(kind) {}
  CZelMessage(const CZelMessage&) = delete;
  CZelMessage& operator=(const CZelMessage&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  long type() override { return m_type; }
  // Without detach the message keeps ownership, so the pointer is good only while the message
  // lives. With detach the caller must release it, and a later get() yields null; an integer
  // payload of 7 likewise reads as 0 afterwards.
  long get(void** out, bool detach) override {
    if (!out) return -1;
    *out = m_payload;
    if (detach) m_payload = nullptr;
    return 0;
  }

 protected:
  ~CZelMessage() override { free_payload(); }

 private:
  void free_payload() {
    if (!m_payload) return;
    switch (m_kind) {
      case PayloadKind::Pointer:
        // Only for these three types is a plain pointer taken to be a CCommand and deleted. For
        // other types it stays the sender's to free.
        if (m_type == MID_ERROR || m_type == MID_IMAGE || m_type == MID_INFO) delete static_cast<CCommand*>(m_payload);
        break;
      case PayloadKind::Integer:
        // The bits are a number and not an address, so there is nothing to free.
        break;
      case PayloadKind::StreamCmd:
        delete static_cast<CStreamCmd*>(m_payload);
        break;
      case PayloadKind::SenseCmd:
        delete static_cast<CSenseCmd*>(m_payload);
        break;
      case PayloadKind::Unknown:
        // Gives up the reference that creation took over without an AddRef.
        static_cast<IUnknown*>(m_payload)->Release();
        break;
    }
    m_payload = nullptr;
  }

  tagMESSAGE_TYPE m_type;
  void* m_payload;
  PayloadKind m_kind;
  long m_ref = 1;
};

}  // namespace

IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, void* payload) {
  return new CZelMessage(type, payload, PayloadKind::Pointer);
}

// A bare nullptr would convert equally well to each of the pointer overloads and be ambiguous;
// this exact match settles it.
IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, std::nullptr_t) {
  return new CZelMessage(type, nullptr, PayloadKind::Pointer);
}

IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, long long payload) {
  // The value goes through intptr_t, so it survives whole only if it fits the width of a pointer.
  return new CZelMessage(type, reinterpret_cast<void*>(static_cast<intptr_t>(payload)), PayloadKind::Integer);
}

IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, CStreamCmd* payload) {
  return new CZelMessage(type, payload, PayloadKind::StreamCmd);
}

IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, CSenseCmd* payload) {
  return new CZelMessage(type, payload, PayloadKind::SenseCmd);
}

IZelMessage* create_message(IZelMessage::tagMESSAGE_TYPE type, IUnknown* payload) {
  return new CZelMessage(type, payload, PayloadKind::Unknown);
}

// The type is the index, so the table must keep the order of the enum values. Type 10 gives
// MID_BATCH_END; 11 or a negative type gives null, which callers must expect.
const char* message_type_name(long type) {
  static const char* const kNames[] = {
      "MID_BATCH_START", "MID_ERROR",   "MID_PAGE_START", "MID_IMAGE_START", "MID_IMAGE",    "MID_IMAGE_END",
      "MID_INFO_START",  "MID_INFO",    "MID_INFO_END",   "MID_PAGE_END",    "MID_BATCH_END",
  };
  if (type < 0 || type >= static_cast<long>(sizeof kNames / sizeof kNames[0])) return nullptr;
  return kNames[type];
}
