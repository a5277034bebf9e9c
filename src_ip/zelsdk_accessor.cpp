/*
 * Moves pixels between pages of different depths by passing each one through a common three-byte
 * form. The page's depth selects the accessor class; map_through_accessors makes one accessor per
 * page, reads a source pixel, asks the callback for its target position and writes it there. The
 * bytes that get answers live in the accessor and are overwritten by its next get, so each pixel
 * is written before the next is read. Accessors borrow their pages, which must outlive them.
 */
#include "src_ip/zelsdk_accessor.h"

#include <new>

#include "src/pipeline/interface/sdk_image_interface.h"

namespace {

class CAcsBase : public IZelImgAccessor {
 public:
  explicit CAcsBase(IZelImage* page) : m_page(page) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override {
    // The count starts at 1 for the creator, and reaching 0 deletes the object, so an accessor has
    // to be made with new.
    const long left = --m_ref;
    if (left == 0) delete this;
    return left;
  }

 protected:
  unsigned char* at(long x, long y, long bytes_per_pixel) {
    return m_page->img() + y * m_page->sync() + x * bytes_per_pixel;
  }
  // On a page 100 wide, x = 100 reads column 99; smaller values pass through unchanged.
  long clamp_x(long x) { return x >= m_page->width() ? m_page->width() - 1 : x; }
  long clamp_y(long y) { return y >= m_page->height() ? m_page->height() - 1 : y; }

  IZelImage* m_page;
  unsigned char m_pixel[3] = {};

 private:
  long m_ref = 1;
};

class CAcsBinary : public CAcsBase {
 public:
  CAcsBinary(IZelImage* page, long threshold) : CAcsBase(page), m_threshold(threshold) {}
  unsigned char* get(long x, long y) override {
    // The leftmost pixel is the top bit: x = 10 is in byte 1 under mask 0x20.
    const bool black = (m_page->img()[y * m_page->sync() + x / 8] & (0x80 >> (x % 8))) != 0;
    m_pixel[0] = m_pixel[1] = m_pixel[2] = black ? 0 : 255;
    return m_pixel;
  }
  void set(long x, long y, const unsigned char* pixel) override {
    unsigned char& byte = m_page->img()[y * m_page->sync() + x / 8];
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
    // A value equal to the threshold turns black: at threshold 128, 128 sets the bit and 129
    // clears it.
    if (pixel[0] > m_threshold)
      byte = static_cast<unsigned char>(byte & ~bit);
    else
      byte = static_cast<unsigned char>(byte | bit);
  }

 private:
  long m_threshold;
};

class CAcsGray : public CAcsBase {
 public:
  using CAcsBase::CAcsBase;
  unsigned char* get(long x, long y) override {
    m_pixel[0] = m_pixel[1] = m_pixel[2] = *at(clamp_x(x), clamp_y(y), 1);
    return m_pixel;
  }
  // Only the first byte is stored, so a colour pixel written to a gray page is not averaged.
  void set(long x, long y, const unsigned char* pixel) override { *at(x, y, 1) = pixel[0]; }
};

class CAcsColor : public CAcsBase {
 public:
  using CAcsBase::CAcsBase;
  unsigned char* get(long x, long y) override {
    const unsigned char* p = at(clamp_x(x), clamp_y(y), 3);
    m_pixel[0] = p[0];
    m_pixel[1] = p[1];
    m_pixel[2] = p[2];
    return m_pixel;
  }
  void set(long x, long y, const unsigned char* pixel) override {
    unsigned char* p = at(x, y, 3);
    p[0] = pixel[0];
    p[1] = pixel[1];
    p[2] = pixel[2];
  }
};

}  // namespace

IZelImgAccessor* create_image_accessor(IZelImage* page, long threshold) {
  if (!page) return nullptr;
  switch (page->spp() * page->bps()) {
    case 1:
      return new (std::nothrow) CAcsBinary(page, threshold);
    case 8:
      return new (std::nothrow) CAcsGray(page);
    case 24:
      return new (std::nothrow) CAcsColor(page);
    default:
      return nullptr;
  }
}

bool map_through_accessors(IZelImage* from_page, IZelImage* to_page, long threshold, long x0, long y0, long width,
                           long height, const PixelPlace& place) {
  IZelImgAccessor* from = create_image_accessor(from_page, threshold);
  IZelImgAccessor* to = create_image_accessor(to_page, threshold);
  const bool done = from && to;
  if (done) {
    for (long row = 0; row < height; ++row) {
      for (long column = 0; column < width; ++column) {
        // The target starts as the position inside the rectangle, so a callback that changes
        // nothing gives a straight copy to the page's origin.
        long x = column, y = row;
        place(column, row, &x, &y);
        to->set(x, y, from->get(x0 + column, y0 + row));
      }
    }
  }
  // One accessor may exist without the other, so each is released on its own.
  if (from) from->Release();
  if (to) to->Release();
  return done;
}

bool copy_through_accessors(IZelImage* from_page, IZelImage* to_page, long threshold) {
  // The width and height are read below, before create_image_accessor could catch a null page.
  if (!from_page) return false;
  return map_through_accessors(from_page, to_page, threshold, 0, 0, from_page->width(), from_page->height(),
                               [](long, long, long*, long*) {});
}
