/*
 * Cuts, copies, extends and paints pages by direct work on their lines. Routines that change the
 * page size build a new page and swap it into *inout as the last step, so a failure leaves the
 * caller's page in place; the cleanup routines paint the existing buffer. Margins in micrometres
 * are turned into pixels first, and extension and cleanup then share paint, which picks the bit,
 * byte or three-byte fill by depth.
 */
#include "src_ip/zelsdk_crop_pixels.h"

#include <cstdint>
#include <cstring>

#include "src/pipeline/sdk_image.h"
#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_page.h"
#include "border/bit_copy.h"

namespace {

constexpr long kNoImageObject = 12;
constexpr long kAccessorThreshold = 128;
constexpr long kMicrometresPerInch = 25400;

bool known_depth(IZelImage* page) {
  const long bits = page->spp() * page->bps();
  return bits == 1 || bits == 8 || bits == 24;
}

// Multiplies before dividing so that the fraction is lost only once: 5000 micrometres at 300 dpi
// are 1500000 / 25400, cut to 59 pixels.
long pixels_of(long micrometres, long dpi) { return micrometres * dpi / kMicrometresPerInch; }

long at_most(long value, long limit) { return value < limit ? value : limit; }

// A new page of the source's kind with packed lines, zero-filled; null
// when it cannot be made.
CVSKVDSDKImage* page_like(IZelImage* source, long width, long height) {
  return zelsdk_new_page(width, height, source->spp(), source->bps(), source->xdpi(), source->ydpi());
}

// Rows [top, bottom) and columns [left, right) of the page painted.
void paint(IZelImage* page, long left, long top, long right, long bottom, unsigned long fill) {
  // An empty or crossed range paints nothing; paint_border relies on this when its margins meet.
  if (left >= right || top >= bottom) return;
  const long bits = page->spp() * page->bps();
  for (long y = top; y < bottom; ++y) {
    unsigned char* line = page->img() + y * page->sync();
    switch (bits) {
      // A set bit is black, so fill 0 sets the bits and any other fill clears them.
      case 1: membitsset(line, left, right - left, fill == 0 ? 1 : 0); break;
      case 8: std::memset(line + left, static_cast<int>(fill & 0xFF), static_cast<std::size_t>(right - left)); break;
      case 24: fill_color_line(line + 3 * left, right - left, fill); break;
      default: break;
    }
  }
}

// Top and bottom rows over the whole width, then the side columns between.
void paint_border(IZelImage* page, long left, long right, long top, long bottom, unsigned long fill) {
  // Capping keeps every rectangle inside the page. With height 100, top 80 and bottom 60, rows
  // 0..79 and 40..99 are painted, overlapping harmlessly, and the side columns would run from 80
  // to 40, so they are skipped.
  const long w = page->width(), h = page->height();
  left = at_most(left, w);
  right = at_most(right, w);
  top = at_most(top, h);
  bottom = at_most(bottom, h);
  paint(page, 0, 0, w, top, fill);
  paint(page, 0, h - bottom, w, h, fill);
  paint(page, 0, top, left, h - bottom, fill);
  paint(page, w - right, top, w, h - bottom, fill);
}

long cleanup_of_depth(IZelImage* image, long bits, long left, long right, long top, long bottom,
                      unsigned long fill) {
  if (!image || !image->img() || image->spp() * image->bps() != bits) return -1;
  // Negative margins must be refused here, since paint_border caps only the upper end and would
  // otherwise paint outside the buffer.
  if (left < 0 || right < 0 || top < 0 || bottom < 0) return -1;
  paint_border(image, left, right, top, bottom, fill);
  return 0;
}

}  // namespace

void fill_color_line(unsigned char* data, long count, unsigned long colour) {
  const unsigned char bytes[3] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                  static_cast<unsigned char>(colour >> 16)};
  // Four pixels are twelve bytes: three 32-bit words of the repeating colour.
  unsigned char block[12];
  for (int i = 0; i < 12; ++i) block[i] = bytes[i % 3];
  uint32_t words[3];
  std::memcpy(words, block, sizeof words);
  long i = 0;
  // Whole blocks of four pixels first, then the rest singly: a count of 10 takes two blocks and
  // two single pixels. Copying through memcpy puts no alignment demand on data.
  for (; i + 4 <= count; i += 4) std::memcpy(data + 3 * i, words, sizeof words);
  for (; i < count; ++i) std::memcpy(data + 3 * i, bytes, 3);
}

void membitsset(unsigned char* data, long offset, long count, int value) {
  for (long i = 0; i < count; ++i) {
    const long bit = offset + i;
    // Bit 0 of a line is the top bit of its first byte: bit 10 lies in byte 1 under mask 0x20.
    // Neighbouring bits in the same byte are kept.
    const auto mask = static_cast<unsigned char>(0x80u >> (bit & 7));
    if (value)
      data[bit >> 3] = static_cast<unsigned char>(data[bit >> 3] | mask);
    else
      data[bit >> 3] = static_cast<unsigned char>(data[bit >> 3] & ~mask);
  }
}

long zelsdk_cut_up_or_down(IZelImage** inout, long n) {
  if (!inout || !*inout) return -1;
  if (n == 0) return 0;
  IZelImage* source = *inout;
  // The sign only chooses the end to cut. For 100 lines, n = 30 keeps 70 starting 30 lines into
  // the buffer, and n = -30 keeps 70 from its start. Depth is not checked because whole lines are
  // dropped.
  const long dropped = n > 0 ? n : -n;
  const long height = source->height() - dropped;
  if (height <= 0 || !source->img()) return -1;
  CVSKVDSDKImage* cut = create_vskvdsdk_image();
  if (!cut) return kNoImageObject;
  cut->width(source->width());
  cut->xdpi(source->xdpi());
  cut->ydpi(source->ydpi());
  cut->spp(source->spp());
  cut->bps(source->bps());
  // The lines stay where they are in the old buffer, so the new page must keep the old line
  // stride.
  cut->sync(source->sync());
  // Takes over the caller's reference of the source with its buffer.
  cut->attach(source, n > 0 ? n * source->sync() : 0, height * source->sync());
  cut->height(height);
  *inout = cut;
  return 0;
}

long cutout_internal(IZelImage** inout, long x, long y, long width, long height) {
  if (!inout || !*inout) return -1;
  IZelImage* source = *inout;
  if (!known_depth(source) || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > source->width() ||
      y + height > source->height()) {
    return -1;
  }
  CVSKVDSDKImage* result = page_like(source, width, height);
  if (!result) return kNoImageObject;
  // The callback changes neither coordinate, so the rectangle is copied without any remapping.
  if (!map_through_accessors(source, result, kAccessorThreshold, x, y, width, height,
                             [](long, long, long*, long*) {})) {
    // The new page is not yet in *inout, so it has to be released here.
    result->Release();
    return kNoImageObject;
  }
  zelsdk_replace_page(inout, result);
  return 0;
}

long zelsdk_image_extend(IZelImage** inout, long left, long top, long right, long bottom, unsigned long fill) {
  if (!inout || !*inout) return -1;
  IZelImage* source = *inout;
  if (!known_depth(source) || !source->img()) return -1;
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return -1;
  const long l = pixels_of(left, source->xdpi()), r = pixels_of(right, source->xdpi());
  const long t = pixels_of(top, source->ydpi()), b = pixels_of(bottom, source->ydpi());
  const long w = source->width(), h = source->height();
  CVSKVDSDKImage* result = page_like(source, w + l + r, h + t + b);
  if (!result) return kNoImageObject;
  // The whole new page is filled first and the old lines are then laid over it, so the margins
  // need no separate painting.
  paint(result, 0, 0, w + l + r, h + t + b, fill);
  const long bits = source->spp() * source->bps();
  for (long y = 0; y < h; ++y) {
    const unsigned char* from = source->img() + y * source->sync();
    unsigned char* to = result->img() + (y + t) * result->sync();
    if (bits == 1) {
      // A left margin need not end on a byte boundary: 59 pixels put the first bit at bit 3 of
      // byte 7, which a byte copy could not do.
      membitscopy0(to, static_cast<uint64_t>(l), from, 0, static_cast<uint64_t>(w));
    } else {
      const long bytes_per_pixel = bits / 8;
      std::memcpy(to + l * bytes_per_pixel, from, static_cast<std::size_t>(w * bytes_per_pixel));
    }
  }
  zelsdk_replace_page(inout, result);
  return 0;
}

long zelsdk_image_cleanup(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill) {
  if (!image) return -1;
  const long l = pixels_of(left, image->xdpi()), r = pixels_of(right, image->xdpi());
  const long t = pixels_of(top, image->ydpi()), b = pixels_of(bottom, image->ydpi());
  // Conversion is finished here; the form for each depth takes pixels and checks the depth again,
  // as it can also be called directly.
  switch (image->spp() * image->bps()) {
    case 1: return zelsdk_image_cleanup_bin(image, l, r, t, b, fill);
    case 8: return zelsdk_image_cleanup_gray(image, l, r, t, b, fill);
    case 24: return zelsdk_image_cleanup_color(image, l, r, t, b, fill);
    default: return -1;
  }
}

long zelsdk_image_cleanup_bin(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill) {
  return cleanup_of_depth(image, 1, left, right, top, bottom, fill);
}

long zelsdk_image_cleanup_gray(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill) {
  return cleanup_of_depth(image, 8, left, right, top, bottom, fill);
}

long zelsdk_image_cleanup_color(IZelImage* image, long left, long right, long top, long bottom, unsigned long fill) {
  return cleanup_of_depth(image, 24, left, right, top, bottom, fill);
}
