#include "src_ip/zelsdk_page.h"

#include <cstring>

#include "src/pipeline/sdk_image.h"

long zelsdk_packed_sync(long width, long spp, long bps) {
  if (bps == 1 && spp == 1) return (width + 7) / 8;
  return width * spp * bps / 8;
}

CVSKVDSDKImage* zelsdk_new_page(long width, long height, long spp, long bps, long xdpi, long ydpi, long sync) {
  if (sync == 0) sync = zelsdk_packed_sync(width, spp, bps);
  if (width <= 0 || height <= 0 || sync <= 0) return nullptr;
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  if (!page) return nullptr;
  page->width(width);
  page->height(height);
  page->spp(spp);
  page->bps(bps);
  page->sync(sync);
  page->xdpi(xdpi);
  page->ydpi(ydpi);
  page->size(sync * height);
  if (!page->img()) {
    page->Release();
    return nullptr;
  }
  // Steps that write only the pixels (not the row padding or the bits past
  // the width) leave the page deterministic.
  std::memset(page->img(), 0, static_cast<std::size_t>(sync * height));
  return page;
}

void zelsdk_replace_page(IZelImage** page, IZelImage* replacement) {
  if (*page) (*page)->Release();
  *page = replacement;
}
