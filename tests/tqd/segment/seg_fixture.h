// Small hand-made 1-bit pages and work areas for the segmenter's tests.
#pragma once

#include <cstdint>
#include <vector>

#include <ostream>

#include "tqd/segment/seg_area.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_records.h"

namespace seg_test {

// A white 1-bit page; ink is drawn as filled boxes.
class Page {
 public:
  // A stride of 0 takes the fewest bytes that hold a row, 38 for 300 columns. im_w receives the
  // stride in bytes and rim_w the width in pixels. stride_ is declared before bits_ because the
  // buffer size needs it.
  Page(int32_t width, int32_t height, int32_t dpi = 300, int32_t stride = 0)
      : stride_(stride ? stride : (width + 7) / 8), bits_(static_cast<size_t>(stride_) * height) {
    info_.im_buf = bits_.data();
    info_.im_w = stride_;
    info_.rim_w = width;
    info_.im_h = height;
    info_.im_dpi = dpi;
  }
  void set(int32_t x, int32_t y) {
    // The leftmost pixel is the top bit: x = 10 falls in byte 1 with mask 0x20. Coordinates are
    // not checked and must lie on the page.
    bits_[static_cast<size_t>(y) * stride_ + x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
  }
  void clear(int32_t x, int32_t y) {
    bits_[static_cast<size_t>(y) * stride_ + x / 8] &=
        static_cast<unsigned char>(~(0x80u >> (x % 8)));
  }
  // Inclusive box.
  void box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) set(x, y);
  }
  // The record always points at this page's own bits, also after a copy.
  const OCR_ImageInfo* info() const {
    // info_ is mutable so that this const call can renew the pointer.
    info_.im_buf = const_cast<unsigned char*>(bits_.data());
    return &info_;
  }
  OCR_ImageInfo* info() {
    info_.im_buf = bits_.data();
    return &info_;
  }
  const unsigned char* bits() const { return bits_.data(); }
  int32_t stride() const { return stride_; }

 private:
  int32_t stride_;
  std::vector<unsigned char> bits_;
  mutable OCR_ImageInfo info_{};
};

// Caller memory, 8-aligned, with a descriptor over it.
class Memory {
 public:
  // Rounds up and adds a spare word: 796 bytes take 101 words. A nonzero used makes the area start
  // partly filled.
  explicit Memory(uint64_t size, uint64_t used = 0) : words_((size + 7) / 8 + 1) {
    area_.base = reinterpret_cast<unsigned char*>(words_.data());
    area_.used = used;
    area_.size = size;
  }
  OCR_AreaInfo* area() { return &area_; }
  unsigned char* base() { return area_.base; }

 private:
  std::vector<uint64_t> words_;
  OCR_AreaInfo area_{};
};

// Fields not named here start at zero, so a test sets further switches on the result.
inline OCRSeg_PARAM param(uint8_t writing_mode, uint8_t divisions, uint8_t slots = 0) {
  OCRSeg_PARAM p{};
  p.writing_mode = writing_mode;
  p.slant_divisions = divisions;
  p.piece_slots = slots;
  return p;
}

// A work area built in caller memory and initialised for one block.
struct Block {
  Memory memory;
  seg_blockdata* area = nullptr;
  OCRSeg_THRESH thresh{};
  // area points into memory, so the two belong together. Passing a small size such as 796 lets a
  // test exhaust the pool.
  explicit Block(uint64_t size = OCRSeg_PrepareSize(-1, -1, -1, 0)) : memory(size) {
    area = OCRSeg_BuildArea(memory.area());
  }
  // Passes the address of thresh, so limits must be set before this call.
  int32_t init(const OCR_ImageInfo* image, OCR_RectInfo rect, OCRSeg_PARAM p) {
    return OCRSeg_InitArea(area, image, &rect, &p, &thresh);
  }
};

struct PieceBox {
  int32_t x, y, w, h;
  bool operator==(const PieceBox& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
inline std::ostream& operator<<(std::ostream& os, const PieceBox& b) {
  return os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

// An open block over the whole page with one line holding one piece.
struct OpenPiece {
  Block blk;
  std::vector<uint64_t> words;
  OCR_AreaInfo storage{};
  ocrseg_line* line = nullptr;
  ocrseg_char* piece = nullptr;

  // piece stays null if any step fails, so tests check it first. The box is taken as given and may
  // cover just a part of the ink.
  OpenPiece(const Page& page, uint8_t writing_mode, PieceBox box, uint8_t switch2 = 1) {
    OCRSeg_PARAM p = param(writing_mode, 255);
    p.switches[0] = switch2;
    const uint64_t size = OCRSeg_OpenWorkSize(page.info());
    words.assign(size / 8 + 2, 0);
    storage = {reinterpret_cast<unsigned char*>(words.data()), 0, size};
    const OCR_ImageInfo* im = page.info();
    if (blk.init(im, {0, 0, im->rim_w, im->im_h}, p) != 0) return;
    if (OCRSeg_OpenBlock(blk.area, &storage, 0) != 0) return;
    // The line is added by hand instead of extracted, which leaves the piece's box entirely to the
    // test.
    line = ocrAddLastLine(blk.area);
    if (!line) return;
    line->char_width = 20;
    piece = OCRSeg_AddChar(line, box.x, box.y, box.w, box.h);
  }
  // Needs a line, so call it only after piece was found to be set.
  std::vector<PieceBox> boxes() const {
    std::vector<PieceBox> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) out.push_back({c->x, c->y, c->w, c->h});
    return out;
  }
};

}  // namespace seg_test
