// The pipeline's faces that the core object uses: the page image handed to
// the application and the scan control of a batch, with the two factories
// the scan container calls. The pipeline (its queues, stage runners and
// scan controls) is not built yet: until it is, both factories make no
// control, so scans answer KVD3_COUNTONLY and page requests KVD3_NOMEM.
// When the pipeline lands, its headers take these declarations over and
// its sources define the factories (replacing kvd_pipeline_seam.cpp).
#pragma once

#include "src/iunknown.h"

class IKvdTags;
class IVirtualScanner;

// A reference-counted page image.
class IZelImage : public IUnknown {
 public:
  virtual unsigned char* img() = 0;
  virtual long width() = 0;
  virtual long height() = 0;
  virtual long xdpi() = 0;
  virtual long ydpi() = 0;
  virtual long spp() = 0;
  virtual long bps() = 0;
  virtual long sync() = 0;
  virtual long size() = 0;
  virtual long comptype() = 0;  // 0 raw pixels, 1 JPEG stream
  virtual long compinfo() = 0;  // JPEG quality when compressed

 protected:
  ~IZelImage() override = default;
};

// The scan control of one batch (or prescan).
class IScanCtrl : public IUnknown {
 public:
  virtual long scan_start() = 0;
  // On success *image holds a reference for the caller.
  virtual long get_image(IZelImage** image) = 0;
  virtual long get_information(long id, void* value) = 0;
  virtual long scan_end() = 0;
  virtual long scanning() = 0;
  virtual long abort() = 0;
  virtual long stop() = 0;

 protected:
  ~IScanCtrl() override = default;
};

// New scan control (count 1) or null. It takes over previous (a prescan
// control that still holds its pages), which may be null.
IScanCtrl* scan_control_kvd(IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
                            IScanCtrl* previous);
// New prescan control (count 1) or null.
IScanCtrl* prescan_control(IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings);
