// Planted in the image library's analysis folder: a call of the rotation.
#include "border/zelip/zelip_exports.h"

long planted_analysis_call(tagZELIMAGEINFO* page, tagROTATEINFO* record) {
  return RotateImage(page, nullptr, record);
}
