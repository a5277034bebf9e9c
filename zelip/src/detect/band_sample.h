// Band layout helpers shared by the paper-edge engines.
#pragma once

#include "zelip/src/imgset/imgset.h"

// True when two bands share every field but the pixels.
inline bool SameBand(const CImg::tagIMGSET& a, const CImg::tagIMGSET& b) {
  return a.width == b.width && a.sync == b.sync && a.bpp == b.bpp && a.xdpi == b.xdpi && a.ydpi == b.ydpi &&
         a.pixelorder == b.pixelorder && a.height == b.height;
}

// The first byte of the sample the filters read: the second one of colour,
// the second plane in line order.
inline const unsigned char* FirstSample(const CImg::tagIMGSET& v) {
  if (v.bpp == 24) return v.img + (v.pixelorder == 1 ? v.sync / 3 : 1);
  return v.img;
}
