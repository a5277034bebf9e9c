/*
 * Lends the page's pixels to the image library by pointer, so the page must outlive the record; a
 * null page gives a record holding only its size.
 */
#include "src_ip/zelsdk_library_call.h"

#include <cstring>

void describe_page_for_library(IZelImage* image, tagZELIMAGEINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  if (!image) return;
  info->lpImage = image->img();
  info->lWidth = image->width();
  info->lHeight = image->height();
  info->lSync = image->sync();
  info->tImageSize = static_cast<uint64_t>(image->size());
  info->lBps = image->bps();
  info->lSpp = image->spp();
  info->lXResolution = image->xdpi();
  info->lYResolution = image->ydpi();
}
