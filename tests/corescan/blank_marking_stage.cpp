// A processing stage for the blank-page tests: every page side relays as
// the pass-through stage does, and the sides whose image width is odd are
// marked blank (508 = 1).
#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/sdk_information.h"

namespace {

class CBlankMarkingStage : public IMidSequence {
 public:
  CBlankMarkingStage(IMessageQueue* in, IMessageQueue* out) : m_in(in), m_out(out) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    const long count = --m_ref;
    if (count == 0) delete this;
    return count;
  }
  long proc() override {
    for (;;) {
      IZelMessage* message = nullptr;
      m_in->pop(&message);
      if (!message) continue;
      const long type = message->type();
      if (type == IZelMessage::MID_IMAGE) {
        void* payload = nullptr;
        message->get(&payload, false);
        IZelImage* image = static_cast<IZelImage*>(static_cast<IUnknown*>(payload));
        m_blank = image && (image->width() % 2) == 1;
      }
      if (type == IZelMessage::MID_INFO) {
        message->Release();
        CZelImageInformationTag* information = create_vskvdsdk_information_tag();
        information->set(create_longtag(353, 0));
        information->set(create_longtag(508, m_blank ? 1 : 0));
        message = create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(information));
      }
      m_out->push(message);
      if (type == IZelMessage::MID_BATCH_END) return 0;
    }
  }

 protected:
  ~CBlankMarkingStage() override = default;

 private:
  long m_ref = 1;
  IMessageQueue* m_in;
  IMessageQueue* m_out;
  bool m_blank = false;
};

}  // namespace

IMidSequence* ip_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown*) {
  return new CBlankMarkingStage(in, out);
}
