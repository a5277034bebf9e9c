/*
 * Wraps image records and their pixel buffers for building, copying, pixel access, cropping and
 * comparing, and adds an owning holder and a plain byte buffer. A CImageInfo may own its record,
 * its pixels, both or neither, and two separate flags decide what the destructor frees. With
 * dwRGBOrder 1 a row consists of lSpp lines of lSync bytes, one per sample; otherwise it is a
 * single line with the samples side by side. Allocation failures do not throw: they leave a null
 * record or a null pixel pointer, which the factory methods check for.
 */
#include "zelip/src/core/image_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bytes of all lines: lSync 100, 3 samples in order 1 and 50 rows give 15000. A negative product
// becomes 0, so that it cannot turn into a huge unsigned size.
uint64_t SizeOf(const tagZELIMAGEINFO& r) {
  const LONG planes = r.dwRGBOrder == 1 ? r.lSpp : 1;
  const LONG size = r.lSync * planes * r.lHeight;
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

// CImageInfo -------------------------------------------------------------------

CImageInfo::CImageInfo() = default;

// Works on the caller's record, which must outlive this object, and writes the computed size into
// it.
CImageInfo::CImageInfo(tagZELIMAGEINFO* borrowed) : m_pInfo(borrowed) {
  if (m_pInfo != nullptr) m_pInfo->tImageSize = SizeOf(*m_pInfo);
}

// Duplicates the record, not the pixels: both objects point at one buffer and the copy does not
// claim it, so that buffer must stay alive. CreateCopy makes an independent image.
CImageInfo::CImageInfo(const CImageInfo& other) {
  if (other.m_pInfo == nullptr || CreateZelImageInfoStruct() == nullptr) return;
  *m_pInfo = *other.m_pInfo;
  m_bBlackIsOne = other.m_bBlackIsOne;
}

CImageInfo::CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order,
                       BYTE* data, unsigned long size)
    : CImageInfo(width, sync, height, bps, spp, order, data, size, 0, 0) {}

// With owns_buffer set, the destructor frees data by delete[], so it must come from new BYTE[]. A
// sync of 0 means that the line length is worked out from width and depth.
CImageInfo::CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order,
                       BYTE* data, unsigned long size, int owns_buffer, int alloc_type) {
  if (CreateZelImageInfoStruct() == nullptr) return;
  Describe(width, sync == 0 ? AlignedSync(width, bps) : sync, height, bps, spp, order);
  m_pInfo->lpImage = data;
  m_pInfo->tImageSize = size;
  m_bOwnBuffer = owns_buffer;
  m_bAllocTypeVirtualYes = alloc_type;
}

CImageInfo::CImageInfo(LONG width, LONG height, LONG bps, LONG spp, unsigned order)
    : CImageInfo(width, AlignedSync(width, bps), height, bps, spp, order) {}

CImageInfo::CImageInfo(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order) {
  if (CreateZelImageInfoStruct() == nullptr) return;
  Describe(width, sync, height, bps, spp, order);
  m_pInfo->tImageSize = SizeOf(*m_pInfo);
  m_pInfo->lpImage = AllocateBuffer(static_cast<unsigned long>(m_pInfo->tImageSize));
}

CImageInfo::CImageInfo(tagZELIMAGEINFO deep_copy)
    : CImageInfo(deep_copy.lWidth, deep_copy.lSync, deep_copy.lHeight, deep_copy.lBps,
                 deep_copy.lSpp, deep_copy.dwRGBOrder) {
  if (m_pInfo != nullptr && m_pInfo->lpImage != nullptr && deep_copy.lpImage != nullptr) {
    std::memcpy(m_pInfo->lpImage, deep_copy.lpImage,
                std::min(m_pInfo->tImageSize, deep_copy.tImageSize));
  }
}

CImageInfo::~CImageInfo() {
  // Pixels first, because their pointer is read from the record.
  ReleaseImageBuffer();
  if (m_bOwnInfo) delete m_pInfo;
}

tagZELIMAGEINFO* CImageInfo::CreateZelImageInfoStruct() {
  if (m_pInfo != nullptr) return m_pInfo;
  m_pInfo = new (std::nothrow) tagZELIMAGEINFO();
  if (m_pInfo == nullptr) return nullptr;
  m_pInfo->cbSize = sizeof(tagZELIMAGEINFO);
  m_bOwnInfo = 1;
  return m_pInfo;
}

void CImageInfo::Describe(LONG width, LONG sync, LONG height, LONG bps, LONG spp, unsigned order) {
  m_pInfo->lWidth = width;
  m_pInfo->lSync = sync;
  m_pInfo->lHeight = height;
  m_pInfo->lBps = bps;
  m_pInfo->lSpp = spp;
  m_pInfo->dwRGBOrder = order;
}

BYTE* CImageInfo::AllocateBuffer(unsigned long size) {
  m_bOwnBuffer = 1;
  // At least one byte is requested, so a null pointer means out of memory and not an empty image.
  BYTE* buffer = new (std::nothrow) BYTE[size == 0 ? 1 : size];
  if (buffer != nullptr) std::memset(buffer, 0, size);
  return buffer;
}

void CImageInfo::ReleaseImageBuffer() {
  if (m_bOwnBuffer && m_pInfo != nullptr && m_pInfo->lpImage != nullptr) delete[] m_pInfo->lpImage;
}

// Hands the pixels to the caller, who must delete[] them. lpImage keeps its value, so the image
// stays readable only as long as the caller keeps the buffer.
BYTE* CImageInfo::DetachImageBuffer() {
  if (!m_bOwnBuffer || m_pInfo == nullptr) return nullptr;
  m_bOwnBuffer = 0;
  m_bAllocTypeVirtualYes = 0;
  return m_pInfo->lpImage;
}

// Refused for an owned buffer, whose address would otherwise be lost and never freed.
BYTE* CImageInfo::SetPtr(BYTE* p) {
  if (m_bOwnBuffer || m_pInfo == nullptr) return nullptr;
  m_pInfo->lpImage = p;
  return p;
}

void CImageInfo::SetWidth(LONG w) { m_pInfo->lWidth = w; }

// Adjusts the record and its size only. The buffer is not reallocated, so the new height must not
// describe more than it holds; the same goes for SetSync.
void CImageInfo::SetHeight(LONG h) {
  m_pInfo->lHeight = h;
  SetSize(static_cast<unsigned long>(SizeOf(*m_pInfo)));
}

void CImageInfo::SetSync(LONG s) {
  m_pInfo->lSync = s;
  SetSize(static_cast<unsigned long>(SizeOf(*m_pInfo)));
}

LONG CImageInfo::SetBps(LONG b) {
  // The line length follows the depth: 104 bytes at 8 bits become 13 at 1 bit and 208 at 16. A
  // present depth of 0 is left alone, since it would be the divisor.
  if (b != m_pInfo->lBps && m_pInfo->lBps != 0) {
    const LONG old_bps = m_pInfo->lBps;
    const LONG old_sync = m_pInfo->lSync;
    m_pInfo->lBps = b;
    SetSync(old_sync * b / old_bps);
  }
  return m_pInfo->lBps;
}

void CImageInfo::SetSize(unsigned long n) { m_pInfo->tImageSize = n; }

void CImageInfo::SetRGBOrder(unsigned o) { m_pInfo->dwRGBOrder = o; }

void CImageInfo::SetResolution(LONG x, LONG y) {
  m_pInfo->lXResolution = x;
  if (y > 0) m_pInfo->lYResolution = y;
}

LONG CImageInfo::RowStride() const {
  return m_pInfo->lSync * (m_pInfo->dwRGBOrder == 1 ? m_pInfo->lSpp : 1);
}

bool CImageInfo::Inside(LONG x, LONG y) const {
  return m_pInfo != nullptr && m_pInfo->lpImage != nullptr && x >= 0 && y >= 0 &&
         x < m_pInfo->lWidth && y < m_pInfo->lHeight;
}

void CImageInfo::Reverse() {
  if (m_pInfo == nullptr || m_pInfo->lpImage == nullptr) return;
  for (uint64_t i = 0; i < m_pInfo->tImageSize; ++i) m_pInfo->lpImage[i] = static_cast<BYTE>(~m_pInfo->lpImage[i]);
}

int CImageInfo::SetBlackIs(int flag) {
  // The pixels are inverted only when the flag changes, so repeated calls with one value do
  // nothing further.
  if (m_bBlackIsOne == (flag != 0)) return m_bBlackIsOne;
  Reverse();
  m_bBlackIsOne = !m_bBlackIsOne;
  return m_bBlackIsOne;
}

int CImageInfo::SetWhiteIs(int flag) { return !SetBlackIs(!flag); }

DWORD CImageInfo::RectSum(const Zel::tagRECT& rect, DWORD* count) const {
  // right and bottom hold a width and a height here, as in Trim. Only the far sides are clipped,
  // so left and top must not be negative.
  const LONG lines = std::min(rect.bottom, m_pInfo->lHeight - rect.top);
  const LONG bytes = std::min(rect.right, m_pInfo->lWidth - rect.left);
  const bool colour = m_pInfo->lSpp == 3 && m_pInfo->dwRGBOrder == 0;
  const LONG start = rect.left * (colour ? 3 : 1) * m_pInfo->lBps / 8;
  DWORD sum = 0, n = 0;
  for (LONG y = 0; y < lines; ++y) {
    const BYTE* line = m_pInfo->lpImage + (rect.top + y) * m_pInfo->lSync + start;
    for (LONG x = 0; x < bytes; ++x, ++n) sum += line[x];
  }
  if (count != nullptr) *count = n;
  return sum;
}

BYTE CImageInfo::RectAve(const Zel::tagRECT& rect) const {
  DWORD count = 0;
  const DWORD sum = RectSum(rect, &count);
  // A rectangle without a byte after clipping has no mean: answer 0.
  return count == 0 ? 0 : static_cast<BYTE>(RoundDiv(sum, count));
}

int CImageInfo::PGET2(LONG x, LONG y) const {
  if (!Inside(x, y)) return 0;
  // Returns the bit in its place, not 1: for x = 10 a set pixel gives 0x20.
  return m_pInfo->lpImage[y * m_pInfo->lSync + (x >> 3)] & (0x80 >> (x & 7));
}

void CImageInfo::PSET2(LONG x, LONG y, bool on) {
  if (!Inside(x, y)) return;
  BYTE& b = m_pInfo->lpImage[y * m_pInfo->lSync + (x >> 3)];
  const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
  b = on ? (b | mask) : (b & static_cast<BYTE>(~mask));
}

BYTE CImageInfo::PGET8(LONG x, LONG y) const {
  return Inside(x, y) ? m_pInfo->lpImage[y * m_pInfo->lSync + x] : 0;
}

void CImageInfo::PSET8(LONG x, LONG y, BYTE v) {
  if (Inside(x, y)) m_pInfo->lpImage[y * m_pInfo->lSync + x] = v;
}

uint16_t CImageInfo::PGET16(LONG x, LONG y) const {
  if (!Inside(x, y)) return 0;
  const BYTE* p = m_pInfo->lpImage + y * m_pInfo->lSync + 2 * x;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void CImageInfo::PSET16(LONG x, LONG y, uint16_t v) {
  if (!Inside(x, y)) return;
  BYTE* p = m_pInfo->lpImage + y * m_pInfo->lSync + 2 * x;
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

void CImageInfo::PSET24(LONG x, LONG y, uint32_t value) {
  if (m_pInfo == nullptr || m_pInfo->lSpp != 3 || !Inside(x, y)) return;
  const BYTE s[3] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16)};
  BYTE* row = m_pInfo->lpImage + y * RowStride();
  for (int k = 0; k < 3; ++k) {
    if (m_pInfo->dwRGBOrder == 1) {
      row[k * m_pInfo->lSync + x] = s[k];
    } else {
      row[3 * x + k] = s[k];
    }
  }
}

void CImageInfo::VertLine(LONG x, LONG y, LONG count, uint32_t value) {
  if (m_pInfo == nullptr || m_pInfo->lBps != 8) return;
  // Clipped to the image: a line beyond it would write outside the buffer.
  for (LONG k = 0; k < count; ++k) {
    if (!Inside(x, y + k)) continue;
    BYTE* row = m_pInfo->lpImage + (y + k) * RowStride();
    if (m_pInfo->lSpp == 1) {
      row[x] = static_cast<BYTE>(value);
    } else if (m_pInfo->dwRGBOrder == 1) {
      for (int p = 0; p < 3; ++p) row[p * m_pInfo->lSync + x] = static_cast<BYTE>(value >> (8 * p));
    }
  }
}

// Moves the whole buffer as one block. Each row's tail then holds the start of the next line, but
// the smaller width hides it: with lSync and width 8 and n = 2, bytes 6 and 7 come from the next
// line and the new width is 6. lSync stays, so the lines keep their places.
void CImageInfo::ShiftLeft(LONG n) {
  if (m_pInfo == nullptr || n <= 0 || n > m_pInfo->lWidth) return;
  const bool ok = (m_pInfo->lBps == 8 && (m_pInfo->lSpp == 1 || m_pInfo->dwRGBOrder == 1)) ||
                  m_pInfo->lBps == 16;
  if (!ok) return;
  const LONG shift = n * m_pInfo->lBps / 8;
  if (static_cast<uint64_t>(shift) < m_pInfo->tImageSize) {
    std::memmove(m_pInfo->lpImage, m_pInfo->lpImage + shift, m_pInfo->tImageSize - shift);
  }
  m_pInfo->lWidth -= n;
}

void CImageInfo::Shift(LONG n) {
  if (n < 0) ShiftLeft(-n);
}

// Overwrites what lies between the width and the line length, such as the pixels that ShiftLeft
// leaves there.
void CImageInfo::CrearUnusedArea(BYTE fill) {
  if (m_pInfo == nullptr || m_pInfo->lBps != 8) return;
  if (!(m_pInfo->dwRGBOrder == 1 || m_pInfo->lSpp == 1)) return;
  const LONG planes = m_pInfo->dwRGBOrder == 1 ? m_pInfo->lSpp : 1;
  for (LONG line = 0; line < m_pInfo->lHeight * planes; ++line) {
    BYTE* p = m_pInfo->lpImage + line * m_pInfo->lSync;
    if (m_pInfo->lSync > m_pInfo->lWidth) {
      std::memset(p + m_pInfo->lWidth, fill, static_cast<size_t>(m_pInfo->lSync - m_pInfo->lWidth));
    }
  }
}

void CImageInfo::SetPackN(LONG n, LONG x) {
  if (m_pInfo == nullptr || m_pInfo->lpImage == nullptr || n <= 0) return;
  const LONG planes = m_pInfo->dwRGBOrder == 1 ? m_pInfo->lSpp : 1;
  const LONG bits = m_pInfo->lBps * (planes == 1 ? m_pInfo->lSpp : 1);
  const LONG minimal = (m_pInfo->lWidth * bits + 7) / 8;
  const LONG sync = (minimal + n - 1) / n * n;
  const LONG start = x * m_pInfo->lBps / 8;
  if (sync > m_pInfo->lSync) return;  // widening in place would overrun the buffer
  const LONG lines = m_pInfo->lHeight * planes;
  // Top to bottom is the order that works in place: the new line length is not larger than the
  // old, so a written line does not reach the start of one still to be moved.
  for (LONG line = 0; line < lines; ++line) {
    BYTE* out = m_pInfo->lpImage + line * sync;
    std::memmove(out, m_pInfo->lpImage + line * m_pInfo->lSync + start, static_cast<size_t>(minimal));
    std::memset(out + minimal, 0, static_cast<size_t>(sync - minimal));
  }
  // Comes last, because the loop still steps through the source by the old lSync.
  SetSync(sync);
}

bool CImageInfo::PutImage(LONG x, LONG y, const CImageInfo& src) {
  const tagZELIMAGEINFO* s = src.m_pInfo;
  tagZELIMAGEINFO* d = m_pInfo;
  if (s == nullptr || d == nullptr || s->lSpp != d->lSpp || s->lBps != d->lBps) return false;
  if (x < -d->lWidth || x > d->lWidth || y < -d->lHeight || y > d->lHeight) return false;
  const LONG bits = s->lBps * (s->dwRGBOrder == 1 ? 1 : s->lSpp);
  // 1-bit lines are copied by whole bytes, without shifting, so they fit only at column 0.
  if (bits == 1 && x != 0) return false;
  if (s->lSpp == 3 && d->dwRGBOrder != 1) return false;
  const LONG planes = d->dwRGBOrder == 1 ? d->lSpp : 1;
  // A negative offset skips the first source rows or columns: x = -3 starts at source column 3,
  // which lands at column 0. With x = 6 and a target 10 wide, source columns 0 to 3 remain.
  for (LONG row = std::max<LONG>(0, -y); row < s->lHeight && y + row < d->lHeight; ++row) {
    const LONG first = std::max<LONG>(0, -x);
    const LONG last = std::min(s->lWidth, d->lWidth - x);
    if (last <= first) break;
    for (LONG p = 0; p < planes; ++p) {
      const BYTE* in = s->lpImage + row * src.RowStride() + p * s->lSync;
      BYTE* out = d->lpImage + (y + row) * RowStride() + p * d->lSync;
      if (bits == 1) {
        std::memcpy(out, in, static_cast<size_t>((last + 7) / 8));
      } else {
        const LONG bpp = bits / 8;
        std::memcpy(out + (x + first) * bpp, in + first * bpp, static_cast<size_t>((last - first) * bpp));
      }
    }
  }
  return true;
}

void CImageInfo::GetHLineData(BYTE* dst, LONG y) const {
  if (dst == nullptr || !Inside(0, y)) return;
  const LONG planes = m_pInfo->dwRGBOrder == 1 ? m_pInfo->lSpp : 1;
  const LONG bytes = m_pInfo->lWidth * m_pInfo->lBps / 8;
  for (LONG p = 0; p < planes; ++p) {
    // The lines are written without padding, one plane after another, so dst needs planes * bytes.
    std::memcpy(dst + p * bytes, m_pInfo->lpImage + y * RowStride() + p * m_pInfo->lSync,
                static_cast<size_t>(bytes));
  }
}

void CImageInfo::GetVLineData(BYTE* dst, LONG x) const {
  if (dst == nullptr || !Inside(x, 0)) return;
  const LONG bytes = m_pInfo->lBps * m_pInfo->lSpp / 8;
  if (bytes != 1 && bytes != 2) return;
  for (LONG y = 0; y < m_pInfo->lHeight; ++y) {
    std::memcpy(dst + y * bytes, m_pInfo->lpImage + y * m_pInfo->lSync + x * bytes, static_cast<size_t>(bytes));
  }
}

// x counts pixels but len counts bytes. Rows in dst lie lSync apart, not len, and a row outside
// the image is skipped, with its place in dst left as it was.
void CImageInfo::GetRectData(BYTE* dst, LONG x, LONG y, LONG len, LONG n) const {
  if (dst == nullptr || m_pInfo == nullptr) return;
  const LONG bytes = m_pInfo->lBps * m_pInfo->lSpp / 8;
  if (bytes != 1 && bytes != 2) return;
  for (LONG k = 0; k < n; ++k) {
    if (!Inside(x, y + k) || x * bytes + len > m_pInfo->lSync) continue;
    std::memcpy(dst + k * m_pInfo->lSync, m_pInfo->lpImage + (y + k) * m_pInfo->lSync + x * bytes,
                static_cast<size_t>(len));
  }
}

void CImageInfo::GetRectData(BYTE* dst, const Zel::tagRECT& rect) const {
  const LONG bytes = m_pInfo ? m_pInfo->lBps * m_pInfo->lSpp / 8 : 0;
  GetRectData(dst, rect.left, rect.top, rect.right * bytes, rect.bottom);
}

void CImageInfo::CutOffH(LONG y, LONG n) {
  if (m_pInfo == nullptr || m_pInfo->lpImage == nullptr || y < 0 || y >= m_pInfo->lHeight || n <= 0) return;
  n = std::min(n, m_pInfo->lHeight - y);
  const LONG stride = RowStride();
  // With 10 rows, y = 2 and n = 3, rows 5 to 9 move up to row 2 and the height becomes 7. The
  // height is set after the move, which needs the old one.
  std::memmove(m_pInfo->lpImage + y * stride, m_pInfo->lpImage + (y + n) * stride,
               static_cast<size_t>((m_pInfo->lHeight - y - n) * stride));
  SetHeight(m_pInfo->lHeight - n);
}

void CImageInfo::CutOffV(LONG x, LONG n) {
  ShiftLeft(x);
  if (m_pInfo != nullptr && n > 0) m_pInfo->lWidth = std::max<LONG>(0, m_pInfo->lWidth - n);
}

// Makes the image a view of the rectangle by moving its pixel pointer; lSync stays, so rows are
// still found. An owned buffer is refused, since delete[] needs the address that was allocated. At
// 1 bit, left has to be a multiple of 8: 10 gives byte 1, which starts at pixel 8.
void CImageInfo::Trim(const Zel::tagRECT& rect) {
  if (m_pInfo == nullptr) return;
  const LONG bits = m_pInfo->lBps * (m_pInfo->dwRGBOrder == 1 ? 1 : m_pInfo->lSpp);
  BYTE* corner = m_pInfo->lpImage + rect.top * RowStride() + rect.left * bits / 8;
  if (SetPtr(corner) == nullptr && m_bOwnBuffer) return;
  m_pInfo->lWidth = rect.right;
  m_pInfo->lHeight = rect.bottom;
}

int CImageInfo::Trim(double ratio) {
  // Written this way, the test also refuses a NaN. Ratio 0.5 of a width of 1000 gives mx = 250 and
  // selects the 500 pixels in the middle.
  if (!(ratio >= 0 && ratio < 1) || m_pInfo == nullptr) return 0;
  const LONG mx = static_cast<LONG>(m_pInfo->lWidth * (1 - ratio) / 2);
  const LONG my = static_cast<LONG>(m_pInfo->lHeight * (1 - ratio) / 2);
  Trim(Zel::tagRECT{mx, my, m_pInfo->lWidth - 2 * mx, m_pInfo->lHeight - 2 * my});
  return 1;
}

// The caller owns the result, whose pixels are zero and whose resolutions are not taken over. An
// object without pixels is deleted, so a non-null answer can be written to.
CImageInfo* CImageInfo::CreateSameSize() const {
  if (m_pInfo == nullptr) return nullptr;
  auto* image = new (std::nothrow) CImageInfo(m_pInfo->lWidth, m_pInfo->lSync, m_pInfo->lHeight,
                                              m_pInfo->lBps, m_pInfo->lSpp, m_pInfo->dwRGBOrder);
  if (image != nullptr && image->GetPtr() == nullptr) {
    delete image;
    return nullptr;
  }
  return image;
}

CImageInfo* CImageInfo::CreateCopy() const {
  CImageInfo* image = CreateSameSize();
  if (image != nullptr && m_pInfo->lpImage != nullptr) {
    std::memcpy(image->GetPtr(), m_pInfo->lpImage, std::min(m_pInfo->tImageSize, image->m_pInfo->tImageSize));
  }
  return image;
}

// Compares pixels only, stepping through each image by its own lSync, so padding, line length and
// resolution may differ.
bool CImageInfo::operator==(const CImageInfo& other) const {
  const tagZELIMAGEINFO* a = m_pInfo;
  const tagZELIMAGEINFO* b = other.m_pInfo;
  if (a == nullptr || b == nullptr) return a == b;
  if (a->lWidth != b->lWidth || a->lHeight != b->lHeight || a->lBps != b->lBps ||
      a->lSpp != b->lSpp || a->dwRGBOrder != b->dwRGBOrder) {
    return false;
  }
  const LONG planes = a->dwRGBOrder == 1 ? a->lSpp : 1;
  const LONG bits = a->lWidth * a->lBps * (planes == 1 ? a->lSpp : 1);
  for (LONG line = 0; line < a->lHeight * planes; ++line) {
    const BYTE* p = a->lpImage + line * a->lSync;
    const BYTE* q = b->lpImage + line * b->lSync;
    if (std::memcmp(p, q, static_cast<size_t>(bits / 8)) != 0) return false;
    if (bits % 8 != 0) {
      // Keeps the used high bits of the last byte: 10 bits leave 2, and the low byte of 0xFF00 >>
      // 2 is 0xC0.
      const BYTE mask = static_cast<BYTE>(0xFF00u >> (bits % 8));
      if ((p[bits / 8] & mask) != (q[bits / 8] & mask)) return false;
    }
  }
  return true;
}

// CImageInfoPtr ------------------------------------------------------------------

tagZELIMAGEINFO* CImageInfoPtr::Held() const {
  // An empty holder ends the process here, so callers may use the result without a null test.
  if (m_pImg == nullptr || m_pImg->Info() == nullptr) {
    std::fputs("m_pImg\n", stderr);
    std::abort();
  }
  return m_pImg->Info();
}

void CImageInfoPtr::ReleaseImage() {
  delete m_pImg;
  m_pImg = nullptr;
}

void CImageInfoPtr::Attach(CImageInfo* image) {
  // Without this test, attaching the held image again would delete it and keep the dead pointer.
  if (image == m_pImg) return;
  ReleaseImage();
  m_pImg = image;
}

CImageInfo* CImageInfoPtr::Detach() {
  CImageInfo* image = m_pImg;
  m_pImg = nullptr;
  return image;
}

bool CImageInfoPtr::CreateImage(LONG width, LONG sync, LONG height, LONG bps, LONG spp, LONG xres,
                                LONG yres) {
  // Three samples are stored side by side. With one sample, order 1 means one line per row, the
  // same layout as order 0.
  auto* image = new (std::nothrow) CImageInfo(width, sync, height, bps, spp, spp == 3 ? 0u : 1u);
  if (image == nullptr || image->GetPtr() == nullptr) {
    delete image;
    return false;
  }
  image->SetResolution(xres, yres);
  // Reached only on success, so a failed call leaves the old image in place.
  Attach(image);
  return true;
}

bool CImageInfoPtr::ReverseColor() {
  BYTE* p = GetPtr();
  const DWORD n = GetSize();
  for (DWORD i = 0; i < n; ++i) p[i] = static_cast<BYTE>(~p[i]);
  return true;
}

bool CopyCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src) {
  // The copy is made before dst lets go of its image, so dst and src may be the same holder, and a
  // failure changes nothing.
  CImageInfo* copy = src.m_pImg ? src.m_pImg->CreateCopy() : nullptr;
  if (copy == nullptr) return false;
  dst.Attach(copy);
  return true;
}

bool SameSizeCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src) {
  CImageInfo* copy = src.m_pImg ? src.m_pImg->CreateSameSize() : nullptr;
  if (copy == nullptr) return false;
  dst.Attach(copy);
  return true;
}

// Gives 1 for a difference in geometry, layout or resolution, otherwise the sign of the first
// differing byte, or 0. Both holders must have an image.
int CompareImages(CImageInfoPtr& a, CImageInfoPtr& b) {
  const tagZELIMAGEINFO* p = a.m_pImg->Info();
  const tagZELIMAGEINFO* q = b.m_pImg->Info();
  if (p->lBps != q->lBps || p->lSpp != q->lSpp || p->lWidth != q->lWidth || p->lHeight != q->lHeight ||
      p->lXResolution != q->lXResolution || p->lYResolution != q->lYResolution ||
      p->dwRGBOrder != q->dwRGBOrder) {
    return 1;
  }
  const bool line_order = p->dwRGBOrder == 1 && p->lSpp == 3;
  const LONG lines = p->lHeight * (line_order ? 3 : 1);
  const LONG bits = p->lWidth * p->lBps * (p->lSpp == 3 && !line_order ? 3 : 1);
  for (LONG line = 0; line < lines; ++line) {
    const BYTE* x = p->lpImage + line * p->lSync;
    const BYTE* y = q->lpImage + line * q->lSync;
    const int c = std::memcmp(x, y, static_cast<size_t>(bits / 8));
    if (c != 0) return c < 0 ? -1 : 1;
    if (bits % 8 != 0) {
      const BYTE mask = static_cast<BYTE>(0xFF00u >> (bits % 8));
      const BYTE u = x[bits / 8] & mask, v = y[bits / 8] & mask;
      if (u != v) return u > v ? 1 : -1;
    }
  }
  return 0;
}

// CZelRaster ---------------------------------------------------------------------

bool CZelRaster::SetSize(uint64_t n) {
  // Tested before Clear, so a size of 0 leaves the present buffer alone; a failed allocation, by
  // contrast, leaves none. The new bytes are not initialised.
  if (n == 0) return false;
  Clear();
  m_pBuffer = new (std::nothrow) BYTE[n];
  if (m_pBuffer == nullptr) return false;
  m_size = n;
  return true;
}

void CZelRaster::Clear() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_size = 0;
}
