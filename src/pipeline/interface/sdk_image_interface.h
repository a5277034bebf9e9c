// IZelImage: a page image as every stage and the application see it, the
// pixels or the JPEG stream of one page side with its geometry. Kept apart
// from the concrete image so that code which only reads pages does not
// see (and cannot be devirtualised towards) CVSKVDSDKImage.
#pragma once

#include "border/iunknown.h"

class IZelImage : public IUnknown {
 public:
  virtual unsigned char* img() = 0;
  virtual long width() = 0;   // pixels
  virtual long height() = 0;  // lines
  virtual long xdpi() = 0;
  virtual long ydpi() = 0;
  virtual long spp() = 0;     // samples per pixel, 1 or 3
  virtual long bps() = 0;     // bits per sample, 1 or 8
  virtual long sync() = 0;    // bytes per line (per plane line in line order)
  virtual long size() = 0;    // bytes of data
  virtual long comptype() = 0;  // 0 raw pixels, 1 JPEG stream
  virtual long compinfo() = 0;  // JPEG quality when compressed

 protected:
  ~IZelImage() override = default;
};
