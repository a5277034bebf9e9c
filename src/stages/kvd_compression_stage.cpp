/*
 * Takes messages off one queue, encodes the page images that qualify and puts everything on the
 * next queue in the order it arrived. The quality is read once, while the stage is built, so a
 * later change of the parameter does not reach it. proc moves the messages and compress deals with
 * one image. The batch end is passed on before the loop stops, so the next stage can end as well.
 */
#include "src/stages/kvd_compression_stage.h"

#include "border/kvd_parameter_ids.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/stage_loop.h"
#include "src/tags/sdk_tag.h"
#include "src_ip/sdk_jpeg.h"

namespace {

constexpr long kDefaultQuality = 90;

}  // namespace

CCompSequence::CCompSequence(IMessageQueue* in, IMessageQueue* out, IKvdTags* tags)
    : m_in(in), m_out(out), m_tags(tags) {
  // Preset because the read is skipped without a tag collection; 90 then stands.
  long long quality = kDefaultQuality;
  if (m_tags) m_tags->get(KVDP_ID_JPEGQUALITY, &quality);
  m_quality = static_cast<long>(quality);
  m_codec = jpeg_comp(m_quality);
}

CCompSequence::~CCompSequence() {
  if (m_codec) m_codec->Release();
}

IZelImage* CCompSequence::compress(IZelImage* image) {
  // Images already encoded, images of one bit per sample and, without a codec, all images come
  // back as they were, and the caller still owns them.
  if (!image || image->comptype() != 0 || image->bps() <= 1 || !m_codec) return image;
  WriteLog("compressing...");
  // On failure the codec leaves the image as it was: it goes on raw.
  m_codec->run(&image);
  WriteLog("done:quality %ld", image->compinfo());
  return image;
}

long CCompSequence::proc() {
  WriteLog("CCompSequence::proc() start");
  for_each_message_of_batch(m_in, [this](IZelMessage* message) {
    const long type = message->type();
    if (type == IZelMessage::MID_IMAGE) {
      WriteLog("[COMP]IZelMessage::MID_IMAGE");
      void* payload = nullptr;
      // Detaching comes before Release: a message that still held the image would drop its
      // reference. The reference moves on to the new message below.
      message->detach(&payload);
      message->Release();
      // The payload went in as an IUnknown pointer, so it has to come out as one before the
      // downcast.
      IZelImage* image = compress(static_cast<IZelImage*>(static_cast<IUnknown*>(payload)));
      m_out->push(create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(image)));
      return;
    }
    if (type == IZelMessage::MID_BATCH_END) {
      WriteLog("[COMP]IZelMessage::MID_BATCH_END");
      m_out->push(message);
      return;
    }
    const char* name = type > IZelMessage::MID_BATCH_END ? nullptr : message_type_name(type);
    WriteLog("[COMP]IZelMessage::%s", name ? name : "MID_ERROR");
    m_out->push(message);
  });
  WriteLog("CCompSequence::proc() end");
  return 0;
}

IMidSequence* comp_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown* tags) {
  // A stage needs both queues; tags may be null but must otherwise be an IKvdTags, as the cast
  // does not check.
  if (!in || !out) return nullptr;
  return new CCompSequence(in, out, static_cast<IKvdTags*>(tags));
}
