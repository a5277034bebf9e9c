// CVSKVDSDKImage, the concrete page image the sequences fill through its
// non-virtual setters (IZelImage, the face every stage and the application
// see, is in sdk_image_interface.h).
//
// Threads: an image is used by one thread at a time and handed on through
// the queues; the count is plain.
#pragma once

#include "src/pipeline/interface/sdk_image_interface.h"
#include "src/base/ref_counted.h"

class IPageBufferPool;

class CVSKVDSDKImage : public CRefCounted<IZelImage> {
 public:
  CVSKVDSDKImage() = default;
  CVSKVDSDKImage(const CVSKVDSDKImage&) = delete;
  CVSKVDSDKImage& operator=(const CVSKVDSDKImage&) = delete;

  long QueryInterface(long iid, void** object) override;

  unsigned char* img() override;
  long width() override { return m_width; }
  long height() override { return m_height; }
  long xdpi() override { return m_xdpi; }
  long ydpi() override { return m_ydpi; }
  long spp() override { return m_spp; }
  long bps() override { return m_bps; }
  long sync() override { return m_sync; }
  long size() override { return m_size; }
  long comptype() override { return m_comptype; }
  long compinfo() override { return m_compinfo; }

  void width(long v) { m_width = v; }
  void xdpi(long v) { m_xdpi = v; }
  void ydpi(long v) { m_ydpi = v; }
  void spp(long v) { m_spp = v; }
  void bps(long v) { m_bps = v; }
  void sync(long v) { m_sync = v; }
  void comptype(long v) { m_comptype = v; }
  void compinfo(long v) { m_compinfo = v; }
  void rgb_order(long v) { m_rgb_order = v; }
  // 0 pixel-interleaved; non-zero: spp planes of sync bytes per line.
  long rgb_order() const { return m_rgb_order; }

  // Raw image with a buffer: sets the height and shrinks the size to the
  // bytes h lines need (h * sync, times spp in line order); changes nothing
  // when the buffer is smaller than that or h is negative. Without a buffer
  // or for a compressed image the height is simply stored.
  void height(long h);
  // n >= 1: drops the current data (own buffer, adopted buffer or shared
  // source) and allocates n bytes (size 0 and no data when that fails).
  // n < 1: only shrinks the recorded size to -n when -n is smaller.
  void size(long n);
  // Adopts a foreign buffer of size bytes, freed at destruction with free
  // (from_malloc) or with the array delete. Drops the previous data first.
  void attach(char* data, long size, bool from_malloc);
  // Adopts a buffer of bytes bytes that pool gave (take), handed back to
  // it when the data are dropped; holds a reference of the pool meanwhile.
  // Drops the previous data first.
  void attach(IPageBufferPool* pool, unsigned char* data, long bytes);
  // Shares the source's data (its img()) and records size; takes over the
  // caller's reference of source and releases any previous source. The
  // shared buffer is never freed by this image.
  void attach(IZelImage* source, long size);
  // The same from offset bytes into the source's data on.
  void attach(IZelImage* source, long offset, long size);

 protected:
  ~CVSKVDSDKImage() override;

 private:
  void drop_data();

  unsigned char* m_data = nullptr;
  long m_width = 0;
  long m_height = 0;
  long m_xdpi = 0;
  long m_ydpi = 0;
  long m_spp = 0;
  long m_bps = 0;
  long m_sync = 0;
  long m_comptype = 0;
  long m_size = 0;
  long m_rgb_order = 0;
  long m_compinfo = 0;
  bool m_from_malloc = false;
  IZelImage* m_source = nullptr;  // owned reference; its buffer is m_data
  IPageBufferPool* m_pool = nullptr;  // owned reference; m_data is its buffer
  long m_pool_bytes = 0;              // the pooled buffer's whole size
};

// An empty image (count 1).
CVSKVDSDKImage* create_vskvdsdk_image();
// A new image (count 1) with the source's geometry, comptype, compinfo and
// a copy of its size() bytes of data; rgb_order 0. Null when the source is
// null or reports no data (size below 1, or no img()). The copy's buffer
// comes from the calling thread's working pool when one is bound
// (thread_working_pool below), else from malloc.
CVSKVDSDKImage* clone_vskvdsdk_image(IZelImage* source);

// A new raw page (count 1) of this geometry for a step that writes every
// byte of it: its buffer comes uncleared from the calling thread's working
// pool. Null when no pool is bound, the size is not positive or overflows,
// or the pool has no buffer.
CVSKVDSDKImage* new_working_page(long width, long height, long spp, long bps, long xdpi, long ydpi, long sync);

// The pool the calling thread's page operations take the buffers of their
// working copies from (clone_vskvdsdk_image); null when none is bound.
IPageBufferPool* thread_working_pool();

// Binds a pool as the calling thread's working pool while it lives (the
// binding before comes back after). The stage that binds it keeps the
// pool alive meanwhile.
class CWorkingPoolScope {
 public:
  explicit CWorkingPoolScope(IPageBufferPool* pool);
  ~CWorkingPoolScope();
  CWorkingPoolScope(const CWorkingPoolScope&) = delete;
  CWorkingPoolScope& operator=(const CWorkingPoolScope&) = delete;

 private:
  IPageBufferPool* m_previous;
};
// The same two under the names the image-processing layer calls.
CVSKVDSDKImage* zelsdk_create_vskvdsdk_image();
CVSKVDSDKImage* zelsdk_clone_vskvdsdk_image(IZelImage* source);
