/*
 * Holds the newest page image and information object until the runner asks for them, along with
 * the first error reported. Payloads are taken out of their messages, so they live on after the
 * runner releases the message. An image can be fetched once, while the information stays readable
 * until another replaces it. An error is final for the object, so a new run needs a new one.
 */
#include "src/pipeline/kvd_end_sequence.h"

#include <cstdint>

#include "border/kvdsdk.h"
#include "src/base/zellogwrite.h"

CKvdSDKEndSequence::~CKvdSDKEndSequence() {
  if (m_information) m_information->Release();
  if (m_image) m_image->Release();
}

long CKvdSDKEndSequence::on_image(IZelMessage* message) {
  void* payload = nullptr;
  message->get(&payload, true);
  if (!payload) return 0;
  if (m_image) m_image->Release();
  m_image = static_cast<IZelImage*>(static_cast<IUnknown*>(payload));
  return 0;
}

long CKvdSDKEndSequence::on_info(IZelMessage* message) {
  void* payload = nullptr;
  message->get(&payload, true);
  if (!payload) return 0;
  if (m_information) m_information->Release();
  m_information = static_cast<IZelImageInformation*>(static_cast<IUnknown*>(payload));
  return 0;
}

long CKvdSDKEndSequence::on_error(IZelMessage* message) {
  void* payload = nullptr;
  message->get(&payload, false);
  // The payload is the code itself stored in a pointer, not an object to release. With codes 0, 5
  // and 7 in turn, m_error ends as 5.
  const long code = static_cast<long>(reinterpret_cast<intptr_t>(payload));
  if (m_error == 0 && code != 0) m_error = code;
  return 0;
}

long CKvdSDKEndSequence::get_image(IZelImage** out) {
  if (m_error != 0) return m_error;
  if (!out) return KVD3_COUNTMISS;
  if (!m_image) {
    WriteLog("m_document.get() is NULL");
    return KVD3_NOPAGE;
  }
  WriteLog("image ptr:0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_image)));
  WriteLog("width:%ld", m_image->width());
  WriteLog("height:%ld", m_image->height());
  WriteLog("xdpi:%ld", m_image->xdpi());
  WriteLog("ydpi:%ld", m_image->ydpi());
  WriteLog("spp:%ld", m_image->spp());
  WriteLog("bps:%ld", m_image->bps());
  WriteLog("sync:%ld", m_image->sync());
  WriteLog("size:%ld", m_image->size());
  WriteLog("comptype:%ld", m_image->comptype());
  WriteLog("compinfo:%ld", m_image->compinfo());
  *out = m_image;
  // The held reference moves to the caller without AddRef or Release, and the next call answers
  // KVD3_NOPAGE until a new image comes.
  m_image = nullptr;
  return 0;
}

long CKvdSDKEndSequence::get_information(long id, void* out) {
  return m_information ? m_information->information(id, out) : -1;
}

CKvdSDKEndSequence* end_sequence_kvd(IMessageQueue* in) { return new CKvdSDKEndSequence(in); }
