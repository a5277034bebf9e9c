// Pixel accessors: one pixel of a 1-, 8- or 24-bit page read and written in
// a common three-byte form (R, G, B; gray v as v, v, v; 1-bit black as 0,
// 0, 0 and white as 255, 255, 255). Coordinates are the caller's to keep
// inside the page; only the gray and colour readers clamp, at the far
// edges.
//
// Threads: an accessor belongs to one thread.
#pragma once

#include <functional>

#include "border/iunknown.h"

class IZelImage;

class IZelImgAccessor : public IUnknown {
 public:
  // Points into the accessor's cache; valid until the next get.
  virtual unsigned char* get(long x, long y) = 0;
  virtual void set(long x, long y, const unsigned char* pixel) = 0;

 protected:
  ~IZelImgAccessor() override = default;
};

// Forwards get and set to an inner accessor it borrows; counts nothing
// (AddRef and Release answer 1) and answers no interface. Defined for the
// crop family's pixel routines; nothing makes one.
class CAccessor : public IZelImgAccessor {
 public:
  explicit CAccessor(IZelImgAccessor* inner) : m_inner(inner) {}
  ~CAccessor() override = default;
  CAccessor(const CAccessor&) = delete;
  CAccessor& operator=(const CAccessor&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  unsigned char* get(long x, long y) override { return m_inner->get(x, y); }
  void set(long x, long y, const unsigned char* pixel) override { m_inner->set(x, y, pixel); }

 private:
  IZelImgAccessor* m_inner;
};

// By samples x bits of the page: 1 a binary accessor (set clears a pixel
// whose pixel[0] exceeds threshold, sets it otherwise), 8 gray, 24 colour;
// null for any other depth. The page is borrowed. Count 1.
IZelImgAccessor* create_image_accessor(IZelImage* page, long threshold);

// Writes every pixel of `from` (its width x height) into `to` through
// accessors made at the threshold; false, nothing written, when either page
// has no accessor. Both pages are borrowed.
bool copy_through_accessors(IZelImage* from, IZelImage* to, long threshold);

// Where a pixel of the source rectangle goes: its column and row inside the
// rectangle in, the destination's x and y out.
using PixelPlace = std::function<void(long column, long row, long* x, long* y)>;
// Reads the rectangle (x, y, width, height) of `from` through accessors
// made at the threshold and writes each pixel where `place` says in `to`;
// false, nothing written, when either page has no accessor. The caller
// keeps both inside their pages.
bool map_through_accessors(IZelImage* from, IZelImage* to, long threshold, long x, long y, long width, long height,
                           const PixelPlace& place);
