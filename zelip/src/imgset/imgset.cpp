/*
 * Keeps page pixels as 1-bit, gray, pixel-order or line-order colour images behind one base class,
 * whose put and get let shared code such as rivise_resolution work without knowing the layout.
 * Create makes an image with its own pixels, Set one that borrows the caller's, and m_owner tells
 * the destructor which to free. Operations that produce an image hand the caller a new object to
 * delete, or null. Added lines go below the earlier additions, tracked by m_cursor and m_appended.
 * The functions at the end turn an image record into a view and test whether its first line has
 * one colour.
 */
#include "zelip/src/imgset/imgset.h"

#include <cstring>
#include <new>

#include "border/zelip/records/image_record.h"

const uint8_t g_BitAccess[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint8_t g_BitAccessr[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

namespace {

// Bytes of a line without padding: 10 pixels take 2, 10 or 30 bytes at 1, 8 or 24 bits.
int64_t MinimalLineLength(int64_t width, int64_t bpp) {
  switch (bpp) {
    case 1: return (width + 7) / 8;
    case 8: return width;
    case 24: return 3 * width;
    default: return 0;
  }
}

// The first sample goes into the low byte: 1, 2, 3 gives 0x030201. The colour versions of put take
// values in the same layout.
uint32_t Pack(uint32_t s0, uint32_t s1, uint32_t s2) { return s0 | (s1 << 8) | (s2 << 16); }

// The colour conversions use the middle sample as the brightness, without weighing the three.
uint32_t SecondSample(uint32_t value) { return (value >> 8) & 0xFF; }

}  // namespace

CImg::~CImg() {
  if (m_owner) delete[] m_img;
}

CImg* CImg::NewOfDepth(const tagIMGSET& view) {
  switch (view.bpp) {
    case 8: return new (std::nothrow) CGrayImg();
    case 24:
      if (view.pixelorder == 1) {
        CColorImg2* image = new (std::nothrow) CColorImg2();
        // clone and rivise_resolution read this flag to ask Create for the same layout, since
        // imgset reports pixel order.
        if (image != nullptr) image->m_lineorder = true;
        return image;
      }
      return new (std::nothrow) CColorImg();
    case 1: return new (std::nothrow) CBinaryImg();
    default: return nullptr;
  }
}

// view.img, if given, must hold height * sync bytes, where a sync of 0 means packed lines. With a
// null view.img the new pixels are uninitialized and the caller must fill them.
CImg* CImg::Create(const tagIMGSET& view) {
  if (view.width < 0 || view.height < 0 || view.sync < 0) return nullptr;
  CImg* image = NewOfDepth(view);
  if (image == nullptr) return nullptr;
  image->m_width = view.width;
  image->m_height = view.height;
  image->m_xdpi = view.xdpi;
  image->m_ydpi = view.ydpi;
  image->m_bpp = view.bpp;
  image->m_sync = view.sync != 0 ? view.sync : MinimalLineLength(view.width, view.bpp);
  image->m_owner = true;
  int64_t bytes = 0;
  if (__builtin_mul_overflow(image->m_height, image->m_sync, &bytes)) {
    delete image;
    return nullptr;
  }
  image->m_img = new (std::nothrow) unsigned char[static_cast<size_t>(bytes > 0 ? bytes : 1)];
  if (image->m_img == nullptr) {
    delete image;
    return nullptr;
  }
  if (view.img != nullptr && bytes > 0) std::memcpy(image->m_img, view.img, static_cast<size_t>(bytes));
  // Appending starts at the first line, so the first addition overwrites pixels copied from the
  // view.
  image->m_cursor = image->m_img;
  image->m_appended = 0;
  return image;
}

// The pixels are not copied and must outlive the image. Unlike in Create, a sync of 0 is refused.
CImg* CImg::Set(const tagIMGSET& view) {
  if (view.img == nullptr || view.sync == 0) return nullptr;
  CImg* image = NewOfDepth(view);
  if (image == nullptr) return nullptr;
  image->m_img = view.img;
  image->m_width = view.width;
  image->m_height = view.height;
  image->m_sync = view.sync;
  image->m_xdpi = view.xdpi;
  image->m_ydpi = view.ydpi;
  image->m_bpp = view.bpp;
  image->m_owner = false;
  image->m_cursor = view.img;
  image->m_appended = 0;
  return image;
}

void CImg::imgset(tagIMGSET& view) const {
  view.img = m_img;
  view.width = m_width;
  view.height = m_height;
  view.sync = m_sync;
  view.xdpi = m_xdpi;
  view.ydpi = m_ydpi;
  view.bpp = m_bpp;
  view.pixelorder = 0;
}

// With no pixels and a sync of 0, Create works out the line length for a changed width or depth.
CImg::tagIMGSET CImg::empty_view() const {
  tagIMGSET view{};
  imgset(view);
  view.img = nullptr;
  view.sync = 0;
  return view;
}

// An owning image ignores the call, as it would lose the buffer its destructor frees.
void CImg::change_pImg(unsigned char* pixels) {
  if (!m_owner) m_img = pixels;
}

CImg* CImg::clone() const {
  tagIMGSET view{};
  imgset(view);
  view.pixelorder = m_lineorder ? 1 : 0;
  return Create(view);
}

int CImg::past(int64_t, int64_t, CImg*) { return static_cast<int>(ZELIP_E_UNSUPPORTED); }

// Lowers the finer resolution to the coarser by picking pixels: at 400 x 200 dpi a width of 1000
// becomes 500 and column 3 is read from column 6. Equal resolutions give a plain copy.
CImg* CImg::rivise_resolution() {
  if (m_xdpi == m_ydpi) return clone();
  const bool reduce_x = m_xdpi > m_ydpi;
  const int64_t low = reduce_x ? m_ydpi : m_xdpi;
  const int64_t high = reduce_x ? m_xdpi : m_ydpi;
  if (low <= 0) return nullptr;
  tagIMGSET view{};
  imgset(view);
  view.pixelorder = m_lineorder ? 1 : 0;
  view.xdpi = view.ydpi = low;
  if (reduce_x) {
    view.width = m_width * low / high;
  } else {
    view.height = m_height * low / high;
  }
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t y = 0; y < result->m_height; ++y) {
    for (int64_t x = 0; x < result->m_width; ++x) {
      const int64_t sx = reduce_x ? x * high / low : x;
      const int64_t sy = reduce_x ? y : y * high / low;
      result->put(x, y, get(sx, sy));
    }
  }
  return result;
}

// top receives the greatest y with a black pixel and bottom the smallest. points must hold four
// entries, for left, top, right and bottom in that order. Black pixels at (3, 5) and (8, 2) give
// left 3, top 5, right 8 and bottom 2. Without black the start values stay: left is the width,
// bottom the height, the others -1.
int CImg::rect(Zel::tagRECT& r, Zel::tagPOINT* points) {
  constexpr uint8_t kThreshold = 128;
  r.top = -1;
  for (int64_t y = m_height - 1; y >= 0 && r.top < 0; --y) {
    for (int64_t x = 0; x < m_width; ++x) {
      if (black(x, y, kThreshold)) {
        r.top = y;
        points[1] = {x, y};
        break;
      }
    }
  }
  r.left = m_width;
  for (int64_t x = 0; x < m_width && r.left == m_width; ++x) {
    for (int64_t y = 0; y < m_height; ++y) {
      if (black(x, y, kThreshold)) {
        r.left = x;
        points[0] = {x, y};
        break;
      }
    }
  }
  r.right = -1;
  for (int64_t x = m_width - 1; x >= 0 && r.right < 0; --x) {
    for (int64_t y = 0; y < m_height; ++y) {
      if (black(x, y, kThreshold)) {
        r.right = x;
        points[2] = {x, y};
        break;
      }
    }
  }
  r.bottom = m_height;
  for (int64_t y = 0; y < m_height && r.bottom == m_height; ++y) {
    for (int64_t x = 0; x < m_width; ++x) {
      if (black(x, y, kThreshold)) {
        r.bottom = y;
        points[3] = {x, y};
        break;
      }
    }
  }
  return 0;
}

CImg* CImg::cutout(int64_t, int64_t, int64_t w, int64_t h) {
  tagIMGSET view{};
  imgset(view);
  view.img = nullptr;
  view.width = w;
  view.height = h;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  if (h > 0) std::memcpy(result->m_img, m_img, static_cast<size_t>(h * m_sync));
  return result;
}

void CImg::revers() {
  for (int64_t i = 0; i < m_height * m_sync; ++i) m_img[i] = static_cast<unsigned char>(~m_img[i]);
}

// Takes over source and deletes it, so callers pass a fresh copy. Null, from a conversion that
// failed or gives no image, adds nothing.
void CImg::append_lines(CImg* source) {
  if (source == nullptr) return;
  const int64_t room = m_height - m_appended;
  const int64_t lines = room < source->m_height ? room : source->m_height;
  const int64_t bytes = m_sync < source->m_sync ? m_sync : source->m_sync;
  for (int64_t i = 0; i < lines; ++i) {
    std::memcpy(m_cursor, source->line(i), static_cast<size_t>(bytes));
    m_cursor += m_sync;
  }
  // The full height is counted even when fewer lines fitted: two sources of 60 lines on a height
  // of 100 copy 60 and 40 and leave 120, and the negative room then stops further copies.
  m_appended += source->m_height;
  delete source;
}

// 1 bit per pixel, most significant bit first; a set bit is black.

void CBinaryImg::put(int64_t x, int64_t y, uint32_t value) {
  if (!inside(x, y)) return;
  unsigned char& byte = line(y)[x / 8];
  byte = value != 0 ? (byte | g_BitAccess[x % 8]) : (byte & g_BitAccessr[x % 8]);
}

uint32_t CBinaryImg::get(int64_t x, int64_t y) {
  if (!inside(x, y)) return 0;
  return (line(y)[x / 8] & g_BitAccess[x % 8]) != 0 ? 1 : 0;
}

CImg* CBinaryImg::binary(uint8_t) { return clone(); }
CImg* CBinaryImg::gray() { return nullptr; }
CImg* CBinaryImg::color() { return nullptr; }
bool CBinaryImg::black(int64_t x, int64_t y, uint8_t) { return inside(x, y) && get(x, y) != 0; }
void CBinaryImg::revers() {}
void CBinaryImg::add(CImg*) {}

// 8 bits per pixel.

void CGrayImg::put(int64_t x, int64_t y, uint32_t value) {
  if (inside(x, y)) line(y)[x] = static_cast<unsigned char>(value);
}

uint32_t CGrayImg::get(int64_t x, int64_t y) { return inside(x, y) ? line(y)[x] : 0; }

CImg* CGrayImg::binary(uint8_t) { return nullptr; }
CImg* CGrayImg::gray() { return clone(); }

CImg* CGrayImg::color() {
  tagIMGSET view = empty_view();
  view.bpp = 24;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t y = 0; y < m_height; ++y) {
    for (int64_t x = 0; x < m_width; ++x) {
      const uint32_t v = line(y)[x];
      result->put(x, y, Pack(v, v, v));
    }
  }
  return result;
}

// The test for inside comes first because get gives 0 outside, which would pass as black.
bool CGrayImg::black(int64_t x, int64_t y, uint8_t threshold) {
  return inside(x, y) && get(x, y) < threshold;
}

// The rectangle must lie inside the image, since the lines are copied directly without the bounds
// check of get.
CImg* CGrayImg::cutout(int64_t x, int64_t y, int64_t w, int64_t h) {
  tagIMGSET view = empty_view();
  view.width = w;
  view.height = h;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t i = 0; i < h; ++i) std::memcpy(result->img() + i * result->sync(), line(y + i) + x, static_cast<size_t>(w));
  return result;
}

// gray makes a new image for append_lines to delete, so other remains the caller's.
void CGrayImg::add(CImg* other) {
  if (other != nullptr) append_lines(other->gray());
}

// 24 bits in pixel order.

void CColorImg::put(int64_t x, int64_t y, uint32_t value) {
  if (!inside(x, y)) return;
  unsigned char* p = line(y) + 3 * x;
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
}

uint32_t CColorImg::get(int64_t x, int64_t y) {
  if (!inside(x, y)) return 0;
  const unsigned char* p = line(y) + 3 * x;
  return Pack(p[0], p[1], p[2]);
}

CImg* CColorImg::binary(uint8_t threshold) {
  tagIMGSET view = empty_view();
  view.bpp = 1;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t y = 0; y < m_height; ++y) {
    // The comparison is strict: with a threshold of 128, 127 becomes black and 128 white.
    for (int64_t x = 0; x < m_width; ++x) result->put(x, y, SecondSample(get(x, y)) < threshold ? 1 : 0);
  }
  return result;
}

CImg* CColorImg::gray() {
  tagIMGSET view = empty_view();
  view.bpp = 8;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t y = 0; y < m_height; ++y) {
    for (int64_t x = 0; x < m_width; ++x) result->put(x, y, SecondSample(get(x, y)));
  }
  return result;
}

CImg* CColorImg::color() { return clone(); }

bool CColorImg::black(int64_t x, int64_t y, uint8_t threshold) {
  return inside(x, y) && SecondSample(get(x, y)) < threshold;
}

CImg* CColorImg::cutout(int64_t x, int64_t y, int64_t w, int64_t h) {
  tagIMGSET view = empty_view();
  view.width = w;
  view.height = h;
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t i = 0; i < h; ++i) {
    std::memcpy(result->img() + i * result->sync(), line(y + i) + 3 * x, static_cast<size_t>(3 * w));
  }
  return result;
}

void CColorImg::add(CImg* other) {
  if (other != nullptr) append_lines(other->color());
}

// 24 bits in line order.

void CColorImg2::put(int64_t x, int64_t y, uint32_t value) {
  if (!inside(x, y)) return;
  // A line holds three runs of sync / 3 bytes: with a sync of 300, pixel 5 lies at bytes 5, 105
  // and 205.
  const int64_t plane = m_sync / 3;
  unsigned char* p = line(y) + x;
  p[0] = static_cast<unsigned char>(value);
  p[plane] = static_cast<unsigned char>(value >> 8);
  p[2 * plane] = static_cast<unsigned char>(value >> 16);
}

uint32_t CColorImg2::get(int64_t x, int64_t y) {
  if (!inside(x, y)) return 0;
  const int64_t plane = m_sync / 3;
  const unsigned char* p = line(y) + x;
  return Pack(p[0], p[plane], p[2 * plane]);
}

CImg* CColorImg2::color() {
  tagIMGSET view = empty_view();
  CImg* result = Create(view);
  if (result == nullptr) return nullptr;
  for (int64_t y = 0; y < m_height; ++y) {
    for (int64_t x = 0; x < m_width; ++x) result->put(x, y, get(x, y));
  }
  return result;
}

void Convert_ZELIMAGEINFOtoIMGSET(const tagZELIMAGEINFO* image, CImg::tagIMGSET& view) {
  view = CImg::tagIMGSET{};
  if (image == nullptr) return;
  view.img = image->lpImage;
  view.width = image->lWidth;
  view.height = image->lHeight;
  view.xdpi = image->lXResolution;
  view.ydpi = image->lYResolution;
  view.bpp = image->lBps * image->lSpp;
  if (image->dwRGBOrder == 1) {
    view.pixelorder = 1;
    // The record counts one run of samples and the view all of them: 100 bytes and 3 samples give
    // 300, which put and get divide by 3 again.
    view.sync = image->lSync * image->lSpp;
  } else {
    view.pixelorder = 0;
    view.sync = image->lSync;
  }
}

// Looks at the first line only; a width of 0 or 1 counts as one colour.
bool is_artful_image_gray(const CImg::tagIMGSET& view) {
  for (int64_t x = 1; x < view.width; ++x) {
    if (view.img[x] != view.img[0]) return false;
  }
  return true;
}

bool is_artful_image_color(const CImg::tagIMGSET& view) {
  if (view.pixelorder == 1) {
    // Each run is compared with its own first byte, so the three samples may differ from one
    // another.
    const int64_t plane = view.sync / 3;
    for (int64_t k = 0; k < 3; ++k) {
      const unsigned char* p = view.img + k * plane;
      for (int64_t x = 1; x < view.width; ++x) {
        if (p[x] != p[0]) return false;
      }
    }
    return true;
  }
  for (int64_t x = 1; x < view.width; ++x) {
    if (std::memcmp(view.img + 3 * x, view.img, 3) != 0) return false;
  }
  return true;
}

bool is_artful_image(const CImg::tagIMGSET& view) {
  if (view.bpp == 8) return is_artful_image_gray(view);
  if (view.bpp == 24) return is_artful_image_color(view);
  return false;
}
