// Abstract base of the library's line and rectangle processors.
#pragma once

#include "border/zelip/records/image_record.h"

class CZelIP {
 public:
  virtual ~CZelIP() = default;
  virtual bool Start(tagZELIMAGEINFO* /*dst*/, tagZELIMAGEINFO* /*src*/, void* /*info*/) {
    return true;
  }
  virtual void Line() {}
  virtual void Rect() {}
  virtual void Finish() {}
};
