/*
 * Converts whole images between 1, 8 and 24 bits per pixel, fills the area around a rectangle, and
 * joins pieces of one image. A conversion builds its result with create_like, fills it row by row
 * at each image's own sync, and attaches it to the caller's image last, so a refused input or
 * failed creation leaves that image alone. Gray is the middle form: binary to colour and colour to
 * binary both pass through it. The piece list keeps a running record of the common geometry and
 * the summed height and size, which the final splice uses to size the joined image.
 */
#include "tessel/img_edit.h"

#include <algorithm>
#include <cstring>

namespace Zel {
namespace Tessel {
namespace {

// A new pixel-order image with the old one's width, height and resolutions.
bool create_like(CImg& out, const CImg& in, long bps, long spp) {
  // Only size and resolution come from the old image; depth and channel count are the caller's,
  // and the order is pixel order even when the source was in line order.
  return out.createImg(in.getWidth(), in.getHeight(), bps, spp, ORDER_PIXEL, in.getXResolution(),
                       in.getYResolution());
}

}  // namespace

// The clamped rectangle is written back to the caller, also for a null image. On an image 100
// wide, left -5 and right 120 become 0 and 100.
bool CImgEdit::FillColor(CImg& image, tagRGBQUAD colour, tagRECT& r) {
  if (image.getOrder() == ORDER_LINE) return false;
  const long width = image.getWidth(), height = image.getHeight();
  r.left = std::clamp<int64_t>(r.left, 0, width);
  r.right = std::clamp<int64_t>(r.right, 0, width);
  r.top = std::clamp<int64_t>(r.top, 0, height);
  r.bottom = std::clamp<int64_t>(r.bottom, 0, height);
  if (image.isNull()) return true;
  const bool colour_pixel = image.getSpp() == 3;
  const size_t bytes = colour_pixel ? 3 : 1;
  // Three-channel pixels are stored red, green, blue, the reverse of the field order in
  // tagRGBQUAD. Otherwise just the first byte is used, and it holds rgbReserved.
  const unsigned char value[3] = {colour_pixel ? colour.rgbRed : colour.rgbReserved, colour.rgbGreen, colour.rgbBlue};
  // A rectangle with no area after clamping protects nothing, so the whole image is filled.
  const bool empty = r.top >= r.bottom || r.right <= r.left;
  for (long y = 0; y < height; ++y) {
    unsigned char* row = image.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(image.getSync());
    // Rows above or below the rectangle, or all rows when it is empty, skip the column test and
    // are filled from edge to edge.
    const bool whole = empty || y < r.top || y >= r.bottom;
    for (long x = 0; x < width; ++x) {
      if (!whole && x >= r.left && x < r.right) continue;
      std::memcpy(row + static_cast<size_t>(x) * bytes, value, bytes);
    }
  }
  return true;
}

bool CImgEdit::ColorToGray(CImg& image) {
  if (image.getBpp() != 24 || image.isNull()) return false;
  CImg gray;
  if (!create_like(gray, image, 8, 1)) return false;
  const bool line_order = image.getOrder() == ORDER_LINE;
  const size_t sync = static_cast<size_t>(image.getSync());
  for (long y = 0; y < image.getHeight(); ++y) {
    // In line order a row is three planes of sync bytes each, red first, so the next row starts
    // three syncs further on.
    const unsigned char* row = image.getPtr() + static_cast<size_t>(y) * sync * (line_order ? 3 : 1);
    unsigned char* out = gray.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(gray.getSync());
    for (long x = 0; x < image.getWidth(); ++x) {
      const size_t k = static_cast<size_t>(x);
      const unsigned r = line_order ? row[k] : row[3 * k];
      const unsigned g = line_order ? row[sync + k] : row[3 * k + 1];
      const unsigned b = line_order ? row[2 * sync + k] : row[3 * k + 2];
      // The weights add up to 128, so the shift by 7 divides by their sum and white stays 255.
      // Pure red gives 38 * 255 = 9690, and 9690 >> 7 = 75.
      out[k] = static_cast<unsigned char>((38 * r + 76 * g + 14 * b) >> 7);
    }
  }
  image.attachImg(gray);
  return true;
}

bool CImgEdit::GrayToColor(CImg& image) {
  if (image.getBpp() != 8 || image.isNull()) return false;
  CImg colour;
  if (!create_like(colour, image, 8, 3)) return false;
  for (long y = 0; y < image.getHeight(); ++y) {
    const unsigned char* row = image.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(image.getSync());
    unsigned char* out = colour.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(colour.getSync());
    // Equal red, green and blue keep the pixel neutral; x counts pixels, so its output offset is 3
    // * x.
    for (long x = 0; x < image.getWidth(); ++x) std::memset(out + 3 * x, row[x], 3);
  }
  image.attachImg(colour);
  return true;
}

// Pixels of 128 and above become set bits, the leftmost pixel in the highest bit of its byte.
// Pixel 10 goes to byte 1 with mask 0x80 >> 2 = 0x20. Dark pixels are not written, so they rely on
// the new image starting zeroed.
bool CImgEdit::GrayToBinary(CImg& image) {
  if (image.getBpp() != 8 || image.isNull()) return false;
  CImg binary;
  if (!create_like(binary, image, 1, 1)) return false;
  for (long y = 0; y < image.getHeight(); ++y) {
    const unsigned char* row = image.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(image.getSync());
    unsigned char* out = binary.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(binary.getSync());
    for (long x = 0; x < image.getWidth(); ++x)
      if (row[x] & 0x80) out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
  image.attachImg(binary);
  return true;
}

// Reads the bit layout GrayToBinary writes: a set bit becomes 255, while a clear bit is not
// written and relies on the new image starting zeroed.
bool CImgEdit::BinaryToGray(CImg& image) {
  if (image.getBpp() != 1 || image.isNull()) return false;
  CImg gray;
  if (!create_like(gray, image, 8, 1)) return false;
  for (long y = 0; y < image.getHeight(); ++y) {
    const unsigned char* row = image.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(image.getSync());
    unsigned char* out = gray.getPtr() + static_cast<size_t>(y) * static_cast<size_t>(gray.getSync());
    for (long x = 0; x < image.getWidth(); ++x)
      if (row[x / 8] & (0x80 >> (x % 8))) out[x] = 255;
  }
  image.attachImg(gray);
  return true;
}

bool CImgEdit::ToGray(CImg& image) {
  switch (image.getBpp()) {
    case 1: return BinaryToGray(image);
    case 8: return true;
    case 24: return ColorToGray(image);
    default: return false;
  }
}

bool CImgEdit::ToColor(CImg& image) {
  switch (image.getBpp()) {
    case 24: return true;
    case 8: return GrayToColor(image);
    // GrayToColor takes 8-bit input alone, so a binary image has to become gray first.
    case 1: return BinaryToGray(image) && GrayToColor(image);
    default: return false;
  }
}

bool CImgEdit::ToBinary(CImg& image) {
  switch (image.getBpp()) {
    case 8: return GrayToBinary(image);
    case 24: return ColorToGray(image) && GrayToBinary(image);
    case 1: return true;
    default: return false;
  }
}

void CImgEdit::MemOr(unsigned char* d, const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] |= s[i];
}

void CImgEdit::MemAnd(unsigned char* d, const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] &= s[i];
}

CImgList::CImgList() : m_info{} { reset_running(); }

CImgList::~CImgList() { PopAll(); }

// Height and image size must restart at zero because PushBack adds to them; cbSize is set again
// because the assignment clears it.
void CImgList::reset_running() {
  m_info = tagIMAGEINFO{};
  m_info.cbSize = sizeof(tagIMAGEINFO);
}

// A null piece counts as success and adds nothing. The first real piece sets the geometry that
// later ones must match. Height is left out of the comparison, since pieces stack vertically:
// heights 100 and 60 give a running height of 160. The channel order matters for three-channel
// pieces only.
bool CImgList::PushBack(CImg& piece) {
  if (piece.isNull()) return true;
  const tagIMAGEINFO& p = piece.info();
  if (m_listImg.empty()) {
    m_info.lXpos = p.lXpos;
    m_info.lYpos = p.lYpos;
    m_info.lWidth = p.lWidth;
    m_info.lSync = p.lSync;
    m_info.lBps = p.lBps;
    m_info.lSpp = p.lSpp;
    m_info.ulRGBOrder = p.ulRGBOrder;
    m_info.lXResolution = p.lXResolution;
    m_info.lYResolution = p.lYResolution;
  } else if (p.lBps != m_info.lBps || p.lSpp != m_info.lSpp || p.lWidth != m_info.lWidth ||
             p.lSync != m_info.lSync || p.lXResolution != m_info.lXResolution ||
             p.lYResolution != m_info.lYResolution || (p.lSpp == 3 && p.ulRGBOrder != m_info.ulRGBOrder)) {
    return false;
  }
  m_info.lHeight += p.lHeight;
  m_info.tImageSize += p.tImageSize;
  // The list owns this object through a raw pointer; SpliceAndPopAll and PopAll delete it.
  auto* owned = new (std::nothrow) CImg();
  if (!owned) return false;
  owned->attachImg(piece);
  m_listImg.push_back(owned);
  return true;
}

void CImgList::SpliceAndPopAll(CImg& out) {
  if (m_listImg.empty()) {
    ZelLogger::writeLog("CImgList::SpliceAndPopAll unexpected case. m_listImg.empty()");
    return;
  }
  // A single piece hands its pixels over without a new buffer or a copy.
  if (m_listImg.size() == 1) {
    out.attachImg(*m_listImg.front());
    delete m_listImg.front();
    m_listImg.clear();
    return;
  }
  // Orders above 2 take the JPEG path, where the buffer is sized by the summed bytes of the
  // pieces, because compressed data has no size that follows from sync and height.
  if (m_info.ulRGBOrder > 2) {
    out.createJpg(static_cast<long>(m_info.lWidth), static_cast<long>(m_info.lBps), static_cast<long>(m_info.lSpp),
                  static_cast<long>(m_info.lXResolution), static_cast<long>(m_info.lYResolution),
                  static_cast<long>(m_info.tImageSize));
  } else {
    // For raw pixels the size is computed afresh from the sync and the total height, and the
    // descriptor carries no pixel pointer into createImg.
    m_info.tImageSize = static_cast<uint64_t>(CImg::calcSize(static_cast<long>(m_info.lSync),
                                                             static_cast<long>(m_info.lHeight),
                                                             static_cast<long>(m_info.lSpp), m_info.ulRGBOrder));
    tagIMAGEINFO d = m_info;
    d.lpImage = nullptr;
    out.createImg(d);
  }
  // Thrown before any piece is deleted, so the list still holds them all.
  if (out.isNull()) throw std::bad_alloc();
  size_t at = 0;
  for (CImg* piece : m_listImg) {
    // The copy is cut to the room left in out, so at never passes the buffer's size and the
    // subtraction cannot wrap.
    const size_t n = std::min(piece->getImageSize(), out.getImageSize() - at);
    std::memcpy(out.getPtr() + at, piece->getPtr(), n);
    at += n;
  }
  while (!m_listImg.empty()) {
    delete m_listImg.back();
    m_listImg.pop_back();
  }
}

// Resetting the running record along with the pieces lets the next PushBack start a new image with
// any geometry.
void CImgList::PopAll() {
  while (!m_listImg.empty()) {
    delete m_listImg.back();
    m_listImg.pop_back();
  }
  reset_running();
}

bool IsNEONFeatureAvailable() { return false; }

}  // namespace Tessel
}  // namespace Zel
