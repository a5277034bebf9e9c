/*
 * Keeps pixel memory behind a tagIMAGEINFO record and checks a requested geometry before
 * allocating for it. The createImg overloads narrow down to the one taking a record: calcMinSync
 * supplies or checks the bytes per line, calcSize the total, and only then is the old image
 * dropped. createJpg goes round those checks, since compressed data has no line length. A CImg
 * owns its lpImage, so copying duplicates the pixels and attachImg moves them. saveZel writes
 * record and pixels out, while CZelRaster is a separate raw buffer.
 */
#include "tessel/zel_img.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zel {

bool IsSSE2FeatureAvailable() {
  static const bool available = false;  // the plain per-line routines are the core's only ones
  return available;
}

namespace Tessel {
namespace {
// Only compared with null, never dereferenced here; atomic, so setting it may overlap a check on
// another thread.
std::atomic<void*> g_logger{nullptr};
}  // namespace

void set_logger(void* pointer) { g_logger.store(pointer); }
bool logger_set() { return g_logger.load() != nullptr; }

}  // namespace Tessel

void ZelLogger::writeLog(const char* format, ...) {
  if (!Tessel::logger_set()) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The text goes through %s so that percent signs left in the expanded message are not read as
  // conversions.
  std::fprintf(stderr, "%s\r\n", text);
}

namespace Tessel {

CImg::CImg() : m_info{} {}

CImg::~CImg() { delete[] m_info.lpImage; }

CImg::CImg(const CImg& other) : m_info{} { copy_from(other); }

// The self test must come first: deleteImg would free the very pixels that copy_from is about to
// read.
CImg& CImg::operator=(const CImg& other) {
  if (this == &other) return *this;
  deleteImg();
  copy_from(other);
  return *this;
}

// Overwrites lpImage without freeing it, so callers must hold no pixels on entry. A source without
// pixels still passes on its description. If allocation fails the object ends up empty, and isNull
// is the only sign of it.
void CImg::copy_from(const CImg& other) {
  if (other.isNull()) {
    m_info = other.m_info;
    m_info.lpImage = nullptr;
    return;
  }
  auto* pixels = new (std::nothrow) unsigned char[other.m_info.tImageSize];
  if (!pixels) {
    m_info = tagIMAGEINFO{};
    return;
  }
  std::memcpy(pixels, other.m_info.lpImage, other.m_info.tImageSize);
  m_info = other.m_info;
  m_info.lpImage = pixels;
}

void CImg::deleteImg() {
  delete[] m_info.lpImage;
  m_info = tagIMAGEINFO{};
}

void CImg::attachImg(CImg& other) {
  if (this == &other) return;
  delete[] m_info.lpImage;
  m_info = other.m_info;
  // Emptying the source leaves one owner; otherwise both destructors would free the same pixels.
  other.m_info = tagIMAGEINFO{};
}

// Bytes per line, rounded up. Ten pixels of 8 bits and 3 samples take 240 bits, so 30 bytes, in
// ORDER_PIXEL, but 10 in ORDER_LINE, where a line holds one sample. Ten 1-bit pixels take (10 + 7)
// / 8 = 2. Overflow and other orders give -1.
long CImg::calcMinSync(long width, long bps, long spp, unsigned long order) {
  long bits = 0;
  if (order == ORDER_PIXEL) {
    if (__builtin_mul_overflow(width, bps, &bits) || __builtin_mul_overflow(bits, spp, &bits)) return -1;
  } else if (order == ORDER_LINE) {
    if (__builtin_mul_overflow(width, bps, &bits)) return -1;
  } else {
    return -1;
  }
  if (bits > __LONG_MAX__ - 7) return -1;
  return (bits + 7) / 8;
}

// ORDER_LINE stores one line per sample, hence the extra factor: sync 10, height 4 and 3 samples
// make 120 bytes.
long CImg::calcSize(long sync, long height, long spp, unsigned long order) {
  long size = 0;
  if (order == ORDER_PIXEL) {
    if (__builtin_mul_overflow(sync, height, &size)) return 0;
  } else if (order == ORDER_LINE) {
    if (__builtin_mul_overflow(sync, height, &size) || __builtin_mul_overflow(size, spp, &size)) return 0;
  } else {
    return 0;
  }
  return size;
}

// The description must carry no pixels, and its tImageSize must equal calcSize exactly. Width 10,
// height 4, 8 bits, 3 samples in ORDER_PIXEL with sync 32 passes the minimum of 30 and needs
// tImageSize 128.
bool CImg::createImg(tagIMAGEINFO& d) {
  if (d.lpImage != nullptr || d.lWidth <= 0 || d.lHeight <= 0) return false;
  const bool plain_order = d.ulRGBOrder != ORDER_LINE && d.ulRGBOrder != ORDER_COMPRESSED;
  if (plain_order && d.lBps != 1 && d.lBps != 4 && d.lBps != 8 && d.lBps != 16) return false;
  const long min_sync = calcMinSync(static_cast<long>(d.lWidth), static_cast<long>(d.lBps),
                                    static_cast<long>(d.lSpp), d.ulRGBOrder);
  if (d.lSync < min_sync) return false;
  const long size = calcSize(static_cast<long>(d.lSync), static_cast<long>(d.lHeight), static_cast<long>(d.lSpp),
                             d.ulRGBOrder);
  if (size < 0 || d.tImageSize != static_cast<uint64_t>(size)) return false;
  // A refused description leaves the present image untouched, but from here on a failed allocation
  // leaves the object empty.
  deleteImg();
  auto* pixels = new (std::nothrow) unsigned char[d.tImageSize]();
  if (!pixels) return false;
  m_info = d;
  m_info.lpImage = pixels;
  return true;
}

// Takes over the geometry only; the new pixels are zero. The pointer is nulled in a local copy
// because the check refuses a description that has one.
bool CImg::createImg(CImg& other) {
  tagIMAGEINFO d = other.m_info;
  d.lpImage = nullptr;
  return createImg(d);
}

bool CImg::createImg(long x, long y, long width, long height, long sync, long bps, long spp, unsigned long order,
                     long xres, long yres) {
  tagIMAGEINFO d{};
  d.cbSize = sizeof(tagIMAGEINFO);
  d.lXpos = x;
  d.lYpos = y;
  d.lWidth = width;
  d.lHeight = height;
  d.lSync = sync;
  d.lBps = bps;
  d.lSpp = spp;
  d.ulRGBOrder = order;
  d.lXResolution = xres;
  d.lYResolution = yres;
  d.tImageSize = static_cast<uint64_t>(calcSize(sync, height, spp, order));
  return createImg(d);
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order) {
  return createImg(width, height, bps, spp, order, 0, 0);
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order, long xres, long yres) {
  return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, xres, yres);
}

// Drops the old image before looking at size, so a refusal also leaves the object empty. The -1
// height makes a later createImg from this description fail.
bool CImg::createJpg(long width, long bps, long spp, long xres, long yres, long size) {
  deleteImg();
  if (size < 0) return false;
  auto* pixels = new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
  if (!pixels) return false;
  m_info.cbSize = sizeof(tagIMAGEINFO);
  m_info.lpImage = pixels;
  m_info.lWidth = width;
  m_info.lHeight = -1;
  m_info.lSync = -1;
  m_info.tImageSize = static_cast<uint64_t>(size);
  m_info.lBps = bps;
  m_info.lSpp = spp;
  m_info.ulRGBOrder = ORDER_COMPRESSED;
  m_info.lXResolution = xres;
  m_info.lYResolution = yres;
  return true;
}

bool CImgFile::saveZel(const char* path) const {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  // No pointer value is written; the second field is a constant 0. Fields are narrowed to 32 bits,
  // so a height of -1 is stored as FF FF FF FF.
  const int64_t fields[13] = {static_cast<int64_t>(m_info.cbSize), 0, m_info.lXpos, m_info.lYpos, m_info.lWidth,
                              m_info.lHeight, m_info.lSync, static_cast<int64_t>(m_info.tImageSize), m_info.lBps,
                              m_info.lSpp, static_cast<int64_t>(m_info.ulRGBOrder), m_info.lXResolution, m_info.lYResolution};
  unsigned char header[52];
  for (int i = 0; i < 13; ++i) {
    const uint32_t v = static_cast<uint32_t>(fields[i]);
    // Shifting out the lowest byte first keeps the file independent of the host's byte order:
    // 0x0102 becomes 02 01 00 00.
    for (int b = 0; b < 4; ++b) header[4 * i + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  if (ok && m_info.lpImage && m_info.tImageSize > 0)
    ok = std::fwrite(m_info.lpImage, 1, m_info.tImageSize, file) == m_info.tImageSize;
  // fclose stands first so that the file is closed even after a failed write, and a failed final
  // flush counts as failure.
  return std::fclose(file) == 0 && ok;
}

CZelRaster::~CZelRaster() { delete[] m_ptr; }

// Old contents are not carried over and the new bytes are uninitialised. Zero is refused with the
// present buffer kept; a failed allocation leaves null and size 0.
bool CZelRaster::SetSize(size_t n) {
  if (n == 0) return false;
  delete[] m_ptr;
  m_ptr = new (std::nothrow) unsigned char[n];
  m_size = m_ptr ? n : 0;
  return m_ptr != nullptr;
}

}  // namespace Tessel
}  // namespace Zel
