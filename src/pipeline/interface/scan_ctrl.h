// IScanCtrl, the scan control of one batch: the core's controls and the
// virtual scanner's device-side control. Apart from the other pipeline
// interfaces (pipeline_interfaces.h, which includes this) so that its
// users need none of the pipeline's concrete classes.
#pragma once

#include "border/iunknown.h"
#include "src/pipeline/interface/sdk_image_interface.h"

// The scan control of one batch (or prescan): the core's and the virtual
// scanner's device-side control.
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
  // The application still holds the page handed out last as the batch ends
  // (the flush releases it): that side was not delivered. Only the core's
  // own controls count it.
  virtual void page_not_delivered() {}

 protected:
  ~IScanCtrl() override = default;
};
