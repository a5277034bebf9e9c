/*
 * Works out at construction which source lines stay visible and points into the source's own
 * pixels instead of copying them.
 */
#include "vs/src/sequences/cut_off_set_image.h"

CCutOffSetImage::CCutOffSetImage(IZelImage* source, long offset) : m_source(source) {
  const long line = source->width() * source->spp();
  // Lines the source's data really holds (its stated height at most).
  long lines = source->height();
  if (line > 0 && source->size() / line < lines) lines = source->size() / line;
  if (lines < 0 || line <= 0 || !source->img()) lines = 0;
  const long cut = offset < 0 ? -offset : offset;
  const long kept = cut < lines ? lines - cut : 0;
  m_data = source->img();
  if (offset > 0 && kept > 0) m_data += offset * line;
  m_height = kept;
  m_size = kept * line;
}

CCutOffSetImage::~CCutOffSetImage() { m_source->Release(); }

long CCutOffSetImage::QueryInterface(long, void**) { return -1; }
