/*
 * Joins, inverts and repacks page buffers directly. A folio join checks both sides, may turn the
 * back, takes a new page already filled with the background, copies the sides' lines over it, and
 * only then swaps the caller's pointers and releases the sides, so the sources stay readable
 * during the copy. On 1-bit pages the bits after a side's last pixel are reset to the background,
 * since source padding can hold anything. Repacking shifts the lines within the buffer before a
 * new page object is put over it.
 */
#include "src_ip/zelsdk_folio.h"

#include <algorithm>
#include <cstring>

#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelsdk_family_ops.h"

namespace {

// Bits of a side's last byte beyond its width (width modulo 8 = 0..7).
constexpr unsigned char kTailMask[8] = {0x00, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

long line_length(long width, long spp, long bps) { return bps < 2 ? (width + 7) / 8 : width * spp; }

struct Fill {
  unsigned char byte;   // every byte of the joined page
  bool tail_bits_set;   // 1-bit tails: set (black) or cleared (white)
};

// The page's white on a white background, its black otherwise: 1-bit
// pages have 1 = black, gray and colour 0 = black.
Fill fill_for(IZelImage* page) {
  const bool white = zelsdk_is_scanner_background_white();
  if (page->bps() == 1) return {static_cast<unsigned char>(white ? 0x00 : 0xFF), !white};
  return {static_cast<unsigned char>(white ? 0xFF : 0x00), false};
}

void apply_tail(unsigned char& last, long width, const Fill& fill) {
  // Width 13 leaves 13 % 8 = 5 pixels in the last byte, so mask 0x07 rewrites the lower three
  // bits; a multiple of 8 has mask 0 and changes nothing.
  const unsigned char mask = kTailMask[width % 8];
  last = fill.tail_bits_set ? static_cast<unsigned char>(last | mask) : static_cast<unsigned char>(last & ~mask);
}

CVSKVDSDKImage* joined_page(IZelImage* front, long width, long height, const Fill& fill) {
  const long sync = line_length(width, front->spp(), front->bps());
  const long size = sync * height;
  if (size <= 0) return nullptr;
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->width(width);
  page->height(height);
  page->spp(front->spp());
  page->bps(front->bps());
  page->sync(sync);
  page->xdpi(front->xdpi());
  page->ydpi(front->ydpi());
  page->size(size);
  // Without a buffer the half-made page is released here, so the joins have only a null to check
  // for.
  if (!page->img()) {
    page->Release();
    return nullptr;
  }
  // The fill stays visible below the shorter side and to the right of the narrower one, where the
  // joins copy no pixels.
  std::memset(page->img(), fill.byte, static_cast<std::size_t>(size));
  return page;
}

// The reference to the joined page passes to *front. This has to come after the copying, since the
// sides' pixels may be gone once they are released.
void hand_over(IZelImage** front, IZelImage** back, IZelImage* joined) {
  (*front)->Release();
  (*back)->Release();
  *front = joined;
  *back = nullptr;
}

long folio_side_by_side(IZelImage** front_io, IZelImage** back_io) {
  IZelImage* front = *front_io;
  IZelImage* back = *back_io;
  const Fill fill = fill_for(front);
  CVSKVDSDKImage* page =
      joined_page(front, front->width() + back->width(), std::max(front->height(), back->height()), fill);
  if (!page) return -1;
  const long sync = page->sync();
  unsigned char* out = page->img();
  if (front->bps() == 1) {
    const long front_bytes = std::min((front->width() + 7) / 8, front->sync());
    for (long y = 0; y < front->height(); ++y) {
      std::memcpy(out + y * sync, front->img() + y * front->sync(), static_cast<std::size_t>(front_bytes));
      // Has to come before the back is copied: with a front 13 pixels wide, the back's first
      // pixels go into this same byte, at bits 13 to 15. On lines below a shorter back these bits
      // keep the background.
      if (front_bytes > 0) apply_tail(out[y * sync + front_bytes - 1], front->width(), fill);
    }
    for (long y = 0; y < back->height(); ++y)
      MemBitCpy0(out + y * sync, front->width(), back->img() + y * back->sync(), back->width());
  } else {
    const long front_bytes = std::min(front->width() * front->spp(), front->sync());
    // Limited to the back's own line and to what is left of the joined line; with nothing left the
    // copy loop does not run.
    const long back_bytes = std::min(back->width() * back->spp(), std::min(back->sync(), sync - front_bytes));
    for (long y = 0; y < front->height(); ++y)
      std::memcpy(out + y * sync, front->img() + y * front->sync(), static_cast<std::size_t>(front_bytes));
    for (long y = 0; y < back->height() && back_bytes > 0; ++y)
      std::memcpy(out + y * sync + front->width() * front->spp(), back->img() + y * back->sync(),
                  static_cast<std::size_t>(back_bytes));
  }
  hand_over(front_io, back_io, page);
  if (page->bps() == 1) zelsdk_change_sync(front_io, 1);
  return 0;
}

long folio_one_above_the_other(IZelImage** front_io, IZelImage** back_io) {
  IZelImage* front = *front_io;
  IZelImage* back = *back_io;
  const Fill fill = fill_for(front);
  CVSKVDSDKImage* page =
      joined_page(front, std::max(front->width(), back->width()), front->height() + back->height(), fill);
  if (!page) return -1;
  const long sync = page->sync();
  unsigned char* out = page->img();
  long row = 0;
  for (IZelImage* side : {front, back}) {
    const long bytes = std::min(side->sync(), sync);
    for (long y = 0; y < side->height(); ++y, ++row) {
      std::memcpy(out + row * sync, side->img() + y * side->sync(), static_cast<std::size_t>(bytes));
      if (side->bps() == 1 && bytes > 0) {
        // The last byte that holds this side's pixels.
        const long last = std::min(bytes, (side->width() + 7) / 8) - 1;
        if (last >= 0) apply_tail(out[row * sync + last], side->width(), fill);
      }
    }
  }
  hand_over(front_io, back_io, page);
  return 0;
}

bool has_pixels(IZelImage* page) { return page && page->comptype() == 0 && page->img(); }

}  // namespace

void MemBitCpy0(unsigned char* destination, long position, const unsigned char* source, long count) {
  // Works bit by bit, so position need not be on a byte boundary and the neighbouring destination
  // bits survive: position 13 writes byte 1 with mask 0x04.
  for (long i = 0; i < count; ++i) {
    const bool bit = (source[i / 8] & (0x80 >> (i % 8))) != 0;
    const long at = position + i;
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (at % 8));
    destination[at / 8] = bit ? static_cast<unsigned char>(destination[at / 8] | mask)
                              : static_cast<unsigned char>(destination[at / 8] & ~mask);
  }
}

long zelsdk_folio(IZelImage** front, IZelImage** back, long type) {
  WriteLog("zelsdk_folio() start");
  WriteLog("temporary_folio() start");
  long answer = 0;
  if (type >= 0 && type <= 3) {
    // The joined page takes its format from the front, so both sides must have the same total
    // depth. A refused pair is left as it came.
    if (!front || !back || !has_pixels(*front) || !has_pixels(*back) ||
        (*front)->spp() * (*front)->bps() != (*back)->spp() * (*back)->bps()) {
      answer = -1;
    } else {
      if (type >= 2) zelsdk_rotate(back, 180);
      answer = (type % 2 == 0) ? folio_side_by_side(front, back) : folio_one_above_the_other(front, back);
    }
  }
  WriteLog("temporary_folio() end");
  WriteLog("zelsdk_folio() end");
  return answer;
}

long zelsdk_invert_bw(IZelImage* page) {
  if (!page || page->bps() != 1 || page->spp() != 1 || !page->img()) return 0;
  unsigned char* pixels = page->img();
  // The smaller of the two keeps the loop inside the buffer when line length times height and size
  // disagree.
  const long bytes = std::min(page->sync() * page->height(), page->size());
  for (long i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>(~pixels[i]);
  return 0;
}

long zelsdk_invert(IZelImage* page) {
  WriteLog("zelsdk_invert() start");
  if (page && page->img()) {
    const long depth = page->bps() * page->spp();
    if (depth == 1 || depth == 8 || depth == 24) {
      unsigned char* pixels = page->img();
      const long bytes = std::min(page->sync() * page->height(), page->size());
      for (long i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>(~pixels[i]);
    }
  }
  WriteLog("zelsdk_invert() end");
  return 0;
}

long zelsdk_change_sync(IZelImage** inout, long align) {
  WriteLog("zelsdk_change_sync() start");
  IZelImage* page = *inout;
  const long depth = page->bps() * page->spp();
  long packed = page->sync();
  if (depth == 8) packed = page->width();
  else if (depth == 24) packed = 3 * page->width();
  else if (depth == 1) packed = (page->width() + 7) / 8;
  // A 1-bit line of 100 pixels packs to 13 bytes, and align 4 makes that (13 + 3) / 4 * 4 = 16.
  // Depths other than 1, 8 and 24 start from the current length and so are never shortened.
  const long new_sync = align > 1 ? (packed + align - 1) / align * align : packed;
  if (new_sync >= page->sync() || !page->img()) return 0;
  unsigned char* pixels = page->img();
  for (long y = 1; y < page->height(); ++y)
    std::memmove(pixels + y * new_sync, pixels + y * page->sync(), static_cast<std::size_t>(new_sync));
  CVSKVDSDKImage* packed_page = create_vskvdsdk_image();
  packed_page->width(page->width());
  packed_page->spp(page->spp());
  packed_page->bps(page->bps());
  packed_page->xdpi(page->xdpi());
  packed_page->ydpi(page->ydpi());
  packed_page->sync(new_sync);
  packed_page->attach(page, new_sync * page->height());
  packed_page->height(page->height());
  *inout = packed_page;
  WriteLog("zelsdk_change_sync() end");
  return 0;
}
