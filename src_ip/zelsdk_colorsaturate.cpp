/*
 * Sends calls with corners to zelsdk_colorsaturate_core and calls without them to the
 * zelsdk_colorsaturate forms, which start from zero corners; given corners that prove unusable
 * still lead to detection in the core.
 */
#include "src_ip/zelsdk_colorsaturate.h"

#include "src_ip/zelsdk_colorgap.h"

long zelsdk_colorsaturate_wz_fourpoint(IZelImage* image, unsigned sensitivity, tagZELSDK_POINT* corners) {
  if (!corners) return zelsdk_colorsaturate(image, sensitivity);
  return zelsdk_colorsaturate_core(image, 0, true, sensitivity, corners);
}

long zelsdk_colorsaturate_wz_fourpoint(IZelImage* image, unsigned background, unsigned sensitivity,
                                       tagZELSDK_POINT* corners) {
  if (!corners) return zelsdk_colorsaturate(image, background, sensitivity);
  return zelsdk_colorsaturate_core(image, background, false, sensitivity, corners);
}
