// CKvdSDKEndSequence, the core side's end sequence: keeps the last image,
// information object and the first error of the batch; get_image hands
// the held image to the caller.
//
// Threads: called by its end-sequence runner only (under the scan
// control's mutex).
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/base/ref_counted.h"

class CKvdSDKEndSequence : public CRefCounted<IEndSequence> {
 public:
  explicit CKvdSDKEndSequence(IMessageQueue* in) : m_in(in) {}
  CKvdSDKEndSequence(const CKvdSDKEndSequence&) = delete;
  CKvdSDKEndSequence& operator=(const CKvdSDKEndSequence&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long on_batch_start(IZelMessage*) override { return 0; }
  long on_page_start(IZelMessage*) override { return 0; }
  long on_image_start(IZelMessage*) override { return 0; }
  // Takes the message's image over, replacing the held one.
  long on_image(IZelMessage* message) override;
  long on_image_end(IZelMessage*) override { return 0; }
  long on_info_start(IZelMessage*) override { return 0; }
  // Takes the message's information object over, replacing the held one.
  long on_info(IZelMessage* message) override;
  long on_info_end(IZelMessage*) override { return 0; }
  long on_page_end(IZelMessage*) override { return 0; }
  // The first non-zero code becomes the answer of every later get_image.
  long on_error(IZelMessage* message) override;
  long on_batch_end(IZelMessage*) override { return 0; }
  // The error, else 1 (KVD3_NOPAGE) with no image held, else 0 and the
  // held image's reference in *out.
  long get_image(IZelImage** out) override;
  // Forwards to the held information object; -1 (nothing written) without.
  long get_information(long id, void* out) override;

 protected:
  ~CKvdSDKEndSequence() override;

 private:
  IMessageQueue* m_in;  // borrowed
  IZelImage* m_image = nullptr;                   // owned reference
  IZelImageInformation* m_information = nullptr;  // owned reference
  long m_error = 0;
};

// New core end sequence (count 1) on the input queue.
CKvdSDKEndSequence* end_sequence_kvd(IMessageQueue* in);
