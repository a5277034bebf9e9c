// Stand-in for the device end sequence while page building is elsewhere:
// each front page becomes an image holding the sheet's joined JPEG data,
// the empty back-side pair gives no image (16, read on), and the first
// MID_ERROR is answered as its virtual-scanner code from then on.
#include <cstring>
#include <vector>

#include "src/command_catalogue.h"
#include "src/command_stream.h"
#include "src/pipeline_interfaces.h"
#include "src/sdk_image.h"
#include "src/sense2vs_error.h"

namespace {

// Answer of get_image that sets no image and leaves the caller's pointer untouched.
constexpr long kNoImageReadOn = 16;

// The handlers gather one page at a time: on_page_start empties the buffer, on_image appends to it
// and on_page_end marks it ready, after which get_image hands it out once.
class StandinEndSequence : public IEndSequence {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    // Kept in a local because m_ref is gone after the delete; the creator's own reference is the 1
    // that m_ref starts with.
    const long n = --m_ref;
    if (n == 0) delete this;
    return n;
  }
  long on_batch_start(IZelMessage*) override { return 0; }
  long on_page_start(IZelMessage* m) override {
    m_side = side_of(m);
    m_data.clear();
    m_page_done = false;
    return 0;
  }
  long on_image_start(IZelMessage*) override { return 0; }
  long on_image(IZelMessage* m) override {
    void* payload = nullptr;
    m->get(&payload, false);
    auto* chunk = static_cast<CStreamCmd*>(payload);
    // Takes transfer_length bytes rather than the whole buffer, so a short last chunk adds no
    // padding to the JPEG data.
    if (chunk && chunk->data()) m_data.insert(m_data.end(), chunk->data(), chunk->data() + chunk->transfer_length());
    return 0;
  }
  long on_image_end(IZelMessage*) override { return 0; }
  long on_info_start(IZelMessage*) override { return 0; }
  long on_info(IZelMessage*) override { return 0; }
  long on_info_end(IZelMessage*) override { return 0; }
  long on_page_end(IZelMessage*) override {
    m_page_done = true;
    return 0;
  }
  long on_error(IZelMessage* m) override {
    void* payload = nullptr;
    m->get(&payload, false);
    if (payload && m_error == 0) m_error = sense2vs3_error(*static_cast<CSenseCmd*>(payload));
    return 0;
  }
  long on_batch_end(IZelMessage*) override { return 0; }
  long get_image(IZelImage** out) override {
    // Checked before the page, so an error also holds back a page that is complete but not yet
    // taken; no handler resets it.
    if (m_error) return m_error;
    if (!m_page_done || m_side != 0) return kNoImageReadOn;
    CVSKVDSDKImage* image = create_vskvdsdk_image();
    image->size(static_cast<long>(m_data.size()));
    if (!m_data.empty()) std::memcpy(image->img(), m_data.data(), m_data.size());
    image->comptype(1);
    *out = image;
    // Without a new page end the next call answers 16 instead of the same sheet again.
    m_page_done = false;
    return 0;
  }
  long get_information(long, void*) override { return 0; }

 protected:
  ~StandinEndSequence() override = default;

 private:
  static long side_of(IZelMessage* m) {
    void* payload = nullptr;
    m->get(&payload, false);
    // The payload pointer is itself the side number, 0 for the front, and must not be
    // dereferenced.
    return static_cast<long>(reinterpret_cast<intptr_t>(payload));
  }
  long m_ref = 1;
  long m_side = 0;
  long m_error = 0;
  bool m_page_done = false;
  std::vector<char> m_data;
};

}  // namespace

IEndSequence* end_sequence(IMessageQueue*, IUnknown*) { return new StandinEndSequence(); }
