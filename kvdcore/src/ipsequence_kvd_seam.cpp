// The core's image-processing stage ("IP"), in its pass-through form: the
// per-page image steps are not built yet, so every page side goes on
// unchanged. What the core and the backend need of the stage is kept: each
// page side leaves with an information object of parameter tags holding
// its side (353: 0 front, 1 back) and its blank flag (508 and 311, always
// 0). The device's raw information object (answering only device replies)
// never goes past this stage. The real stage will replace this file.
#include <cstdint>

#include "kvdcore/src/zellogwrite.h"
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_information.h"
#include "src/pipeline/stage_loop.h"

namespace {

constexpr int kInfoSide = 353;
constexpr int kInfoBlank = 508;
constexpr int kInfoBlankToo = 311;

class CIPSequenceRelay : public IMidSequence {
 public:
  CIPSequenceRelay(IMessageQueue* in, IMessageQueue* out) : m_in(in), m_out(out) {}
  CIPSequenceRelay(const CIPSequenceRelay&) = delete;
  CIPSequenceRelay& operator=(const CIPSequenceRelay&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }

  long proc() override {
    WriteLog("CIPSequenceKvd::proc() start");
    for_each_message_of_batch(m_in, [this](IZelMessage* message) { relay(message); });
    WriteLog("CIPSequenceKvd::proc() end");
    return 0;
  }

 protected:
  ~CIPSequenceRelay() override = default;

 private:
  void relay(IZelMessage* message) {
    switch (message->type()) {
      case IZelMessage::MID_PAGE_START:
        m_side = side_of(message);
        m_info_sent = false;
        m_in_page = true;
        m_out->push(message);
        break;
      case IZelMessage::MID_INFO:
        // Replaced by the page's own facts.
        message->Release();
        m_out->push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(page_information())));
        m_info_sent = true;
        break;
      case IZelMessage::MID_PAGE_END:
        if (m_in_page && !m_info_sent) {
          const long long side = m_side;
          m_out->push(create_message(IZelMessage::MID_INFO_START, side));
          m_out->push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(page_information())));
          m_out->push(create_message(IZelMessage::MID_INFO_END, side));
        }
        m_in_page = false;
        m_out->push(message);
        break;
      default: m_out->push(message); break;
    }
  }
  static long side_of(IZelMessage* message) {
    void* payload = nullptr;
    message->get(&payload, false);
    return static_cast<long>(reinterpret_cast<intptr_t>(payload));
  }
  // Core-side framing carries 1 for the front, 0 for the back.
  IZelImageInformation* page_information() const {
    CZelImageInformationTag* information = create_vskvdsdk_information_tag();
    information->set(create_longtag(kInfoSide, m_side == 1 ? 0 : 1));
    information->set(create_longtag(kInfoBlank, 0));
    information->set(create_longtag(kInfoBlankToo, 0));
    return information;
  }

  long m_ref = 1;
  IMessageQueue* m_in;   // borrowed
  IMessageQueue* m_out;  // borrowed
  long m_side = 1;
  bool m_info_sent = false;
  bool m_in_page = false;
};

}  // namespace

IMidSequence* ip_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown*) {
  if (!in || !out) return nullptr;
  return new CIPSequenceRelay(in, out);
}
