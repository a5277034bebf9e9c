/*
 * Manages one owned pixel buffer and the record that describes it: copying, moving, creating and
 * stacking. The createImg overloads all end in the one that takes a record, which checks the
 * geometry before it drops the old buffer, stores the record with a null pointer and lets
 * allocImgData supply the memory. Row length and total size come from calcMinSync and calcSize,
 * where order 0 keeps a pixel's samples in one row and order 1 gives each sample a row of its own.
 * A failed allocation leaves an empty image, which isNull reports.
 */
#include "zelip/src/files/img.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zelip/src/core/validate.h"

namespace Zel {
namespace Tessel {

CImg::CImg() : m_info() {}

CImg::CImg(const CImg& other) : m_info() { *this = other; }

// An allocation failure is not reported: the target just ends up empty, so callers test isNull. A
// source without pixels still hands over its descriptive fields.
CImg& CImg::operator=(const CImg& other) {
  if (this == &other) return *this;
  deleteImg();
  if (other.isNull()) {
    m_info = other.m_info;
    m_info.lpImage = nullptr;
    return *this;
  }
  m_info = other.m_info;
  // The copied pointer still belongs to other; allocImgData would delete it if it were not cleared
  // first.
  m_info.lpImage = nullptr;
  if (!allocImgData()) {
    deleteImg();
    return *this;
  }
  std::memcpy(m_info.lpImage, other.m_info.lpImage, m_info.tImageSize);
  return *this;
}

CImg::~CImg() { deleteImg(); }

int CImg::deleteImg() {
  delete[] m_info.lpImage;
  // Resetting the whole record makes a second call, or the destructor after it, free nothing.
  m_info = tagIMAGEINFO();
  return 0;
}

int CImg::attachImg(CImg& src) {
  if (&src == this) return 0;
  deleteImg();
  m_info = src.m_info;
  // Ownership has moved, so the source must forget the pointer or both objects would delete it.
  src.m_info = tagIMAGEINFO();
  return 0;
}

bool CImg::allocImgData() {
  delete[] m_info.lpImage;
  m_info.lpImage = nullptr;
  if (m_info.tImageSize == 0) return false;
  m_info.lpImage = new (std::nothrow) unsigned char[m_info.tImageSize];
  if (m_info.lpImage == nullptr) return false;
  std::memset(m_info.lpImage, 0xFF, m_info.tImageSize);
  return true;
}

// Smallest row in bytes, rounded up: 10 pixels of 1 bit and 3 samples need 30 bits, so 4 bytes in
// order 0, but 2 bytes per sample row in order 1. Returns -1 for another order or a failed
// multiplication.
long CImg::calcMinSync(long width, long bps, long spp, unsigned long order) {
  int64_t bits = 0;
  if (order == 0) {
    if (!MulChecked(width, bps, &bits) || !MulChecked(bits, spp, &bits)) return -1;
  } else if (order == 1) {
    if (!MulChecked(width, bps, &bits)) return -1;
  } else {
    return -1;
  }
  return static_cast<long>((bits + 7) >> 3);
}

// In order 1 sync covers one sample row, hence the extra factor: sync 2, height 5 and 3 samples
// give 30 bytes. 0 means failure, which checkInfo refuses.
long CImg::calcSize(long sync, long height, long spp, unsigned long order) {
  int64_t size = 0;
  if (order == 0) {
    if (!MulChecked(sync, height, &size)) return 0;
  } else if (order == 1) {
    if (!MulChecked(sync, height, &size) || !MulChecked(size, spp, &size)) return 0;
  } else {
    return 0;
  }
  return static_cast<long>(size);
}

bool CImg::checkInfo(const tagIMAGEINFO& info) {
  if (info.lWidth < 1 || info.lHeight < 1) return false;
  const bool samples_ok = info.lSpp == 1 || info.lSpp == 3;
  const bool bits_ok = info.lBps == 1 || info.lBps == 4 || info.lBps == 8 || info.lBps == 16;
  if (!samples_ok && !bits_ok) return false;
  const long min_sync = calcMinSync(info.lWidth, info.lBps, info.lSpp, info.ulRGBOrder);
  if (info.lSync < 0 || min_sync < 0 || info.lSync < min_sync) return false;
  const long size = calcSize(info.lSync, info.lHeight, info.lSpp, info.ulRGBOrder);
  // Rows may be longer than the minimum, but the stated size must match them exactly.
  return size > 0 && info.tImageSize == static_cast<uint64_t>(size);
}

bool CImg::createImg(const tagIMAGEINFO& info) {
  if (!checkInfo(info)) return false;
  deleteImg();
  m_info = info;
  m_info.lpImage = nullptr;
  if (!allocImgData()) {
    deleteImg();
    return false;
  }
  return true;
}

bool CImg::createImg(long xpos, long ypos, long width, long height, long sync, long bps, long spp,
                     unsigned long order, long xres, long yres) {
  tagIMAGEINFO info = {};
  info.cbSize = sizeof(tagIMAGEINFO);
  info.lXpos = xpos;
  info.lYpos = ypos;
  info.lWidth = width;
  info.lHeight = height;
  info.lSync = sync;
  info.tImageSize = static_cast<uint64_t>(calcSize(sync, height, spp, order));
  info.lBps = bps;
  info.lSpp = spp;
  info.ulRGBOrder = order;
  info.lXResolution = xres;
  info.lYResolution = yres;
  return createImg(info);
}

bool CImg::createImg(long width, long height, long sync, long bps, long spp, unsigned long order,
                     long xres, long yres) {
  return createImg(0, 0, width, height, sync, bps, spp, order, xres, yres);
}

bool CImg::createImg(long width, long height, long sync, long bps, long spp, unsigned long order) {
  return createImg(0, 0, width, height, sync, bps, spp, order, 0, 0);
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order) {
  // A -1 from calcMinSync needs no test here, because checkInfo refuses a negative lSync.
  return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, 0, 0);
}

bool CImg::createImg(long width, long height, long bps, long spp, unsigned long order, long xres,
                     long yres) {
  return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, xres,
                   yres);
}

bool CImg::createImg(const CImg& other) {
  tagIMAGEINFO info = other.m_info;
  info.lpImage = nullptr;
  return createImg(info);
}

bool CImg::createJpg(long width, long bps, long spp, long xres, long yres, unsigned long size) {
  // Height and sync of -1 and order 3 would fail checkInfo, so this bypasses createImg and takes
  // the byte count from the caller.
  deleteImg();
  m_info.cbSize = sizeof(tagIMAGEINFO);
  m_info.lWidth = width;
  m_info.lHeight = -1;
  m_info.lSync = -1;
  m_info.tImageSize = size;
  m_info.lBps = bps;
  m_info.lSpp = spp;
  m_info.ulRGBOrder = 3;
  m_info.lXResolution = xres;
  m_info.lYResolution = yres;
  if (!allocImgData()) {
    deleteImg();
    return false;
  }
  return true;
}

bool CImg::convertToJpg(int) { return false; }

bool CImg::appendImg(const CImg& other) {
  if (other.isNull()) return true;
  if (isNull()) {
    *this = other;
    return !isNull();
  }
  const tagIMAGEINFO& a = m_info;
  const tagIMAGEINFO& b = other.m_info;
  if (a.lBps != b.lBps || a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder ||
      a.lXResolution != b.lXResolution || a.lYResolution != b.lYResolution || b.lXpos != 0 ||
      b.lYpos != 0) {
    return false;
  }
  CImg joined;
  if (!joined.createImg(a.lXpos, a.lYpos, std::max(a.lWidth, b.lWidth), a.lHeight + b.lHeight,
                        std::max(a.lSync, b.lSync), a.lBps, a.lSpp, a.ulRGBOrder, a.lXResolution,
                        a.lYResolution)) {
    return false;
  }
  // Order 1 with three samples stores three rows per image line, so a part of 2 lines copies 6
  // rows.
  const int64_t planes = a.ulRGBOrder == 1 && a.lSpp == 3 ? 3 : 1;
  unsigned char* out = joined.m_info.lpImage;
  const int64_t out_sync = joined.m_info.lSync;
  int64_t line = 0;
  for (const tagIMAGEINFO* part : {&a, &b}) {
    for (int64_t k = 0; k < part->lHeight * planes; ++k, ++line) {
      // When the parts differ in lSync, the end of the shorter rows keeps the 0xFF fill from
      // allocImgData.
      std::memcpy(out + line * out_sync, part->lpImage + k * part->lSync,
                  static_cast<size_t>(part->lSync));
    }
  }
  // The swap comes last: a and b refer to the old buffers until here, and a failure above leaves
  // this image unchanged.
  attachImg(joined);
  return true;
}

}  // namespace Tessel
}  // namespace Zel
