// CCompSequence, the core's compression stage: JPEG-encodes every raw page
// image of more than 1 bit per sample at the quality of parameter 109 and
// forwards everything else unchanged.
//
// Threads: proc runs on the "CMP" thread (or the caller's, synchronously).
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/base/ref_counted.h"

class IKvdTags;
class IZelJpeg;

class CCompSequence : public CRefCounted<IMidSequence> {
 public:
  // tags is borrowed and may be null (quality 90 then).
  CCompSequence(IMessageQueue* in, IMessageQueue* out, IKvdTags* tags);
  CCompSequence(const CCompSequence&) = delete;
  CCompSequence& operator=(const CCompSequence&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long proc() override;

  long quality() const { return m_quality; }

 protected:
  ~CCompSequence() override;

 private:
  IZelImage* compress(IZelImage* image);

  IMessageQueue* m_in;   // borrowed
  IMessageQueue* m_out;  // borrowed
  IKvdTags* m_tags;      // borrowed
  long m_quality = 90;
  IZelJpeg* m_codec;     // owned, may be null
};
