// A raw page image that shows a source image without some of its lines:
// offset > 0 drops the first offset lines, offset < 0 the last |offset|
// lines, 0 shows it whole. Used to align the two sides of a duplex sheet.
//
// Threads: like every page image, used by one thread at a time.
#pragma once

#include "src/pipeline/sdk_image.h"
#include "src/base/ref_counted.h"

class CCutOffSetImage : public CRefCounted<IZelImage> {
 public:
  // Takes over the caller's reference of source. The view never reaches
  // beyond the source's data: the lines shown are cut to what it holds.
  CCutOffSetImage(IZelImage* source, long offset);
  CCutOffSetImage(const CCutOffSetImage&) = delete;
  CCutOffSetImage& operator=(const CCutOffSetImage&) = delete;

  long QueryInterface(long iid, void** object) override;

  unsigned char* img() override { return m_data; }
  long width() override { return m_source->width(); }
  long height() override { return m_height; }
  long xdpi() override { return m_source->xdpi(); }
  long ydpi() override { return m_source->ydpi(); }
  long spp() override { return m_source->spp(); }
  long bps() override { return m_source->bps(); }
  long sync() override { return m_source->sync(); }
  long size() override { return m_size; }
  long comptype() override { return 0; }
  long compinfo() override { return 0; }

 protected:
  ~CCutOffSetImage() override;

 private:
  IZelImage* m_source;
  unsigned char* m_data = nullptr;
  long m_height = 0;
  long m_size = 0;
};
