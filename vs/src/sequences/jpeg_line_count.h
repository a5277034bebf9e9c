// Line-count probe: how many lines a JPEG page really holds when its frame
// header states only an upper bound. Decodes line by line until libjpeg
// reports its first problem (normally the premature end of the data).
//
// Threads: runs on the page-building thread; each probe has its own
// keep-going flag, so probes on different threads never meet.
#pragma once

#include "border/iunknown.h"
#include "src/base/ref_counted.h"
#include "src_ip/sdk_jpeg.h"

class IZelImage;

class CJpegCheck : public CRefCounted<IUnknown> {
 public:
  // binding is borrowed and may be null (then the probe's own is used).
  explicit CJpegCheck(CZelLibJpegDll* binding);
  CJpegCheck(const CJpegCheck&) = delete;
  CJpegCheck& operator=(const CJpegCheck&) = delete;

  long QueryInterface(long iid, void** object) override;
  // The line count of *image; 0 for a 1-bit or an uncompressed image.
  long run(IZelImage** image);

 protected:
  ~CJpegCheck() override = default;

 private:
  CZelLibJpegDll* m_outside;
  CZelLibJpegDll m_own;
};

// Binds libjpeg for the call and probes the image; 0 for a 1-bit or an
// uncompressed image. The frame height in the image's data is written to
// 65500 first.
long get_jpeg_length(IZelImage* image);
// The probe on a record (null binding: a temporary one). Answers the lines
// decoded before the first libjpeg message (that line included); 0 when
// nothing could be decoded.
long get_jpeg_length(tagZELKVDSDKJPEGIMAGEINFO* record, CZelLibJpegDll* binding);
