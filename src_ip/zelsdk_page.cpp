#include "src_ip/zelsdk_page.h"

#include <cstdlib>

#include "src/pipeline/sdk_image.h"

namespace {

// The largest page buffer made: far beyond any sheet the scanner feeds, well
// inside what a size computation can hold.
constexpr long kMaxPageBytes = 1L << 34;

}  // namespace

long zelsdk_packed_sync(long width, long spp, long bps) {
  if (width < 0 || spp < 0 || bps < 0) return 0;
  if (bps == 1 && spp == 1) return width / 8 + (width % 8 != 0 ? 1 : 0);
  long bits = 0;
  if (__builtin_mul_overflow(width, spp, &bits) || __builtin_mul_overflow(bits, bps, &bits)) return 0;
  return bits / 8;
}

CVSKVDSDKImage* zelsdk_new_page(long width, long height, long spp, long bps, long xdpi, long ydpi, long sync) {
  if (sync == 0) sync = zelsdk_packed_sync(width, spp, bps);
  if (width <= 0 || height <= 0 || sync <= 0) return nullptr;
  long bytes = 0;
  // A size that overflows, or beyond any page, is refused rather than made.
  if (__builtin_mul_overflow(sync, height, &bytes) || bytes > kMaxPageBytes) return nullptr;
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  if (!page) return nullptr;
  page->width(width);
  page->height(height);
  page->spp(spp);
  page->bps(bps);
  page->sync(sync);
  page->xdpi(xdpi);
  page->ydpi(ydpi);
  // Zeroed, so steps that write only the pixels (not the row padding or the
  // bits past the width) leave the page deterministic; a page-sized block
  // comes from fresh mappings already zero, which calloc does not clear again.
  page->attach(static_cast<char*>(std::calloc(static_cast<std::size_t>(bytes), 1)), bytes, true);
  if (!page->img()) {
    page->Release();
    return nullptr;
  }
  return page;
}

void zelsdk_replace_page(IZelImage** page, IZelImage* replacement) {
  if (*page) (*page)->Release();
  *page = replacement;
}
