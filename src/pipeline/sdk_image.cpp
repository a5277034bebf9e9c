// CVSKVDSDKImage: a page side's data with its geometry, owning its buffer
// as it was obtained (malloc, array new, or a shared source image).
#include "src/pipeline/sdk_image.h"

#include <cstdlib>
#include <cstring>

#include "src/pipeline/page_buffer_pool.h"

namespace {
// Each thread has its own binding, so no lock is needed and a pool bound on one thread is unseen
// by the others.
thread_local IPageBufferPool* t_working_pool = nullptr;
}  // namespace

IPageBufferPool* thread_working_pool() { return t_working_pool; }

// Scopes nest: with pool A bound, a scope for B saves A and its end brings A back. They must
// therefore end in reverse order and on the thread that made them.
CWorkingPoolScope::CWorkingPoolScope(IPageBufferPool* pool) : m_previous(t_working_pool) { t_working_pool = pool; }

CWorkingPoolScope::~CWorkingPoolScope() { t_working_pool = m_previous; }

long CVSKVDSDKImage::QueryInterface(long, void**) { return -1; }

CVSKVDSDKImage::~CVSKVDSDKImage() { drop_data(); }

unsigned char* CVSKVDSDKImage::img() { return m_data; }

// The data have one owner at a time, and a source or pool is checked first because m_data then
// points into a buffer this image must not free. m_size is left alone, so callers set it
// afterwards.
void CVSKVDSDKImage::drop_data() {
  if (m_source) {
    m_source->Release();
    m_source = nullptr;
  } else if (m_pool) {
    // Uses m_pool_bytes because height() or size() may have shrunk m_size since the buffer was
    // taken. The buffer goes back before Release, while this image's reference still holds the
    // pool.
    m_pool->give_back(m_data, m_pool_bytes);
    m_pool->Release();
    m_pool = nullptr;
    m_pool_bytes = 0;
  } else if (m_data) {
    if (m_from_malloc)
      std::free(m_data);
    else
      delete[] m_data;
  }
  m_data = nullptr;
  m_from_malloc = false;
}

void CVSKVDSDKImage::height(long h) {
  if (!m_data || m_comptype != 0) {
    m_height = h;
    return;
  }
  // With sync 100, spp 3 and h 10, line order needs 3000 bytes and interleaved data 1000. Set
  // sync, spp and rgb_order before the height. As m_size shrinks to the result, a later, larger
  // height is refused.
  const long planes = m_rgb_order != 0 ? m_spp : 1;
  long needed = 0;
  if (h < 0 || __builtin_mul_overflow(h, m_sync, &needed) || __builtin_mul_overflow(needed, planes, &needed) ||
      needed < 0 || needed > m_size)
    return;
  m_size = needed;
  m_height = h;
}

void CVSKVDSDKImage::size(long n) {
  if (n < 1) {
    if (-n < m_size) m_size = -n;  // size(0) records an empty image
    return;
  }
  drop_data();
  m_data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
  m_from_malloc = true;
  m_size = m_data ? n : 0;
}

void CVSKVDSDKImage::attach(char* data, long size, bool from_malloc) {
  // Passing the pointer already held skips the drop, which would otherwise free the very buffer
  // being attached.
  if (reinterpret_cast<unsigned char*>(data) != m_data || m_source) drop_data();
  m_data = reinterpret_cast<unsigned char*>(data);
  m_from_malloc = from_malloc;
  m_size = size;
}

void CVSKVDSDKImage::attach(IPageBufferPool* pool, unsigned char* data, long bytes) {
  drop_data();
  // Cleared before the check, so a failed take() leaves an empty image, which callers detect by a
  // null img().
  m_size = 0;
  if (!pool || !data) return;
  pool->AddRef();
  m_pool = pool;
  m_pool_bytes = bytes;
  m_data = data;
  m_size = bytes;
}

void CVSKVDSDKImage::attach(IZelImage* source, long size) {
  if (source == m_source) {
    // The caller's reference is the one this image already holds.
    if (source) source->Release();
  } else {
    drop_data();
    m_source = source;
  }
  // Read afresh even for the same source, so an offset from an earlier attach does not add up.
  m_data = m_source ? m_source->img() : nullptr;
  m_size = size;
}

// size counts from the offset on: for a 300-byte source and offset 100 the caller passes at most
// 200.
void CVSKVDSDKImage::attach(IZelImage* source, long offset, long size) {
  attach(source, size);
  if (m_data) m_data += offset;
}

CVSKVDSDKImage* create_vskvdsdk_image() { return new CVSKVDSDKImage(); }

CVSKVDSDKImage* clone_vskvdsdk_image(IZelImage* source) {
  if (!source) return nullptr;
  const long bytes = source->size();
  const unsigned char* data = source->img();
  if (bytes < 1 || !data) return nullptr;
  CVSKVDSDKImage* copy = new CVSKVDSDKImage();
  copy->width(source->width());
  // Stored as it stands because the copy has no buffer yet; later it would be checked against the
  // size and could shrink it.
  copy->height(source->height());
  copy->spp(source->spp());
  copy->bps(source->bps());
  copy->xdpi(source->xdpi());
  copy->ydpi(source->ydpi());
  copy->sync(source->sync());
  copy->comptype(source->comptype());
  copy->compinfo(source->compinfo());
  // A working copy of a page step takes a buffer of its thread's pool.
  if (IPageBufferPool* pool = thread_working_pool()) {
    copy->attach(pool, pool->take(bytes), bytes);
  } else {
    copy->size(bytes);
  }
  if (!copy->img()) {
    copy->Release();
    return nullptr;
  }
  std::memcpy(copy->img(), data, static_cast<std::size_t>(bytes));
  return copy;
}

CVSKVDSDKImage* new_working_page(long width, long height, long spp, long bps, long xdpi, long ydpi, long sync) {
  IPageBufferPool* pool = thread_working_pool();
  long bytes = 0;
  if (!pool || width <= 0 || height <= 0 || sync <= 0 || __builtin_mul_overflow(sync, height, &bytes)) return nullptr;
  CVSKVDSDKImage* page = new CVSKVDSDKImage();
  page->width(width);
  page->spp(spp);
  page->bps(bps);
  page->sync(sync);
  page->xdpi(xdpi);
  page->ydpi(ydpi);
  page->attach(pool, pool->take(bytes), bytes);
  if (!page->img()) {
    page->Release();
    return nullptr;
  }
  // Comes after the buffer, yet always fits: rgb_order is 0, so sync 300 and height 200 need
  // exactly the 60000 bytes taken.
  page->height(height);
  return page;
}

CVSKVDSDKImage* zelsdk_create_vskvdsdk_image() { return create_vskvdsdk_image(); }

CVSKVDSDKImage* zelsdk_clone_vskvdsdk_image(IZelImage* source) { return clone_vskvdsdk_image(source); }
