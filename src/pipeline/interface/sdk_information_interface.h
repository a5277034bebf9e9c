// IZelImageInformation: the per-page facts beside a page image, asked by
// id (the concrete objects are in sdk_information.h).
#pragma once

#include "border/iunknown.h"

class IZelImageInformation : public IUnknown {
 public:
  // Writes the fact id asks for into value; always answers 0.
  virtual long information(long id, void* value) = 0;

 protected:
  ~IZelImageInformation() override = default;
};
