// Character piece extraction. Candidates come either from the line's
// projection, when the block still holds it (cached), or from the image,
// division by division; the validating strategies tighten each candidate
// across the line and drop pieces that are too small or ruled-line
// fragments, the raw ones keep every candidate as found.
#include "tqd/segment/seg_char_extract.h"

#include <algorithm>

#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_piece_box.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kRunsPerBatch = 16;

// The common frame of the eight strategies.
class PieceCutter {
 public:
  // Picks up where the line stands. With pieces present, the scan starts just behind the last one
  // and extent and size carry on from the line's own values. With none, lo_ and hi_ start crossed
  // (end and start), so the first piece taken sets both. The block must have at least one
  // division, as c_[0] is read.
  PieceCutter(ocrseg_line* line, seg_blockdata* b, bool vertical, bool raw)
      : line_(line), b_(b), c_(conditions(b)), n_(b->divisions), vertical_(vertical), raw_(raw) {
    if (ocrseg_char* last = OCRSetLastChar(line)) {
      scan_ = vertical ? last->y + last->h : last->x + last->w;
      lo_ = line->start;
      hi_ = line->end;
      size_ = line->char_size;
    } else {
      scan_ = c_[0].start;
      lo_ = line->end;
      hi_ = line->start;
      size_ = 0;
    }
  }

  int32_t run_cached() {
    // Bit 0 of the projection stands for this position. Horizontal projections start on a byte
    // boundary, so a start of 21 gives base 16; vertical ones start at the division itself.
    const int32_t base = vertical_ ? c_[0].start : c_[0].start / 8 * 8;
    const unsigned char* vector = b_->line_proj + c_[0].proj_offset;
    const int32_t last = c_[n_ - 1].end - 1;
    chopped_blk_run runs[kRunsPerBatch];
    chopped_blk list{0, runs};
    int32_t scan = scan_;
    int32_t code = 0;
    // The runs arrive in batches of up to 16; scan is passed by address and carries the position
    // from one batch to the next.
    while (code == 0 && ocrGetPosList(vector, &scan, &last, base, &list, kRunsPerBatch) > 0) {
      int32_t d = 0;
      for (int32_t i = 0; i < list.count && code == 0; ++i) {
        const int32_t s = runs[i].first, e = runs[i].last;
        while (d < n_ && c_[d].end <= s) ++d;
        if (d >= n_) continue;
        // Division ends are exclusive. With divisions ending at 100 and 200, a run from 90 to 120
        // has the first as its starting division and the second as its last. d is not reset
        // between runs, which relies on them coming in ascending order.
        const OCRSeg_CONDITION& first = c_[d];
        while (d < n_ && c_[d].end <= e) ++d;
        if (d >= n_) continue;
        const OCRSeg_CONDITION& lastdiv = c_[d];
        OCR_RectInfo box;
        if (vertical_) {
          // Across a vertical line run_start is the right edge, inclusive, and run_end lies one
          // before the left edge. Values of 60 and 40 in one division, 63 and 38 in the other,
          // give x from 39 to 63, width 25.
          const int32_t x0 = std::min(first.run_end, lastdiv.run_end) + 1;
          const int32_t x1 = std::max(first.run_start, lastdiv.run_start);
          box = {x0, s, x1 - x0 + 1, e - s + 1};
        } else {
          // Here run_start is the inclusive top and run_end the exclusive bottom, so 10 to 30 and
          // 12 to 28 join to rows 10 to 29, height 20.
          const int32_t y0 = std::min(first.run_start, lastdiv.run_start);
          const int32_t y1 = std::max(first.run_end, lastdiv.run_end) - 1;
          box = {s, y0, e - s + 1, y1 - y0 + 1};
        }
        code = take(box);
      }
    }
    return finish(code);
  }

  int32_t run_uncached() {
    const unsigned char* pixels = b_->image.im_buf;
    const int32_t stride = b_->image.im_w;
    int32_t scan = scan_;
    int32_t code = 0;
    OCR_RectInfo box;
    while (code == 0) {
      const int32_t found =
          vertical_ ? ocrvGetOneCharBlock(pixels, stride, c_, n_ - 1, scan, &box)
                    : ocrhGetOneCharBlock(pixels, stride, c_, n_ - 1, scan, &box, b_->proj_work);
      if (found != 0) break;
      // Taken from the box as found, since take tightens a copy. A box at x 10, 5 wide, ends at 14
      // and the next search starts at 16.
      scan = vertical_ ? box.y + box.h + 1 : box.x + box.w + 1;
      code = take(box);
    }
    return finish(code);
  }

 private:
  // One candidate: 0 to go on, 253 when no piece record is left.
  int32_t take(OCR_RectInfo box) {
    if (!raw_) {
      // A candidate that cannot be tightened does not count as seen, so a line with nothing else
      // ends as 255; one that fails the next test leads to 256.
      if (!tighten_piece(b_, vertical_, box)) return 0;
      seen_ = true;
      if (!piece_acceptable(b_, vertical_, box)) return 0;
    }
    ocrseg_char* piece = ocrAddLastChar(line_);
    if (!piece) return kPieceNoRoom;
    const auto x = static_cast<short>(box.x), y = static_cast<short>(box.y);
    const auto w = static_cast<short>(box.w), h = static_cast<short>(box.h);
    if (vertical_)
      ocrvSetCharData(piece, x, y, w, h);
    else
      ocrhSetCharData(piece, x, y, w, h);
    if (raw_) piece->cut = 1;
    ++kept_;
    // The extent is inclusive at both ends: a box at 10 that is 5 long covers 10 to 14.
    const int32_t a = vertical_ ? box.y : box.x;
    const int32_t along = vertical_ ? box.h : box.w;
    lo_ = std::min(lo_, a);
    hi_ = std::max(hi_, a + along - 1);
    // Raw boxes were not checked, so they leave the line's character size alone.
    if (!raw_) size_ = std::max(size_, vertical_ ? box.w : box.h);
    return 0;
  }

  // Running out of records after some pieces were kept still updates the line's extent for them,
  // and the code is passed on.
  int32_t finish(int32_t code) {
    if (code == 0 && kept_ == 0) return seen_ ? kPieceAllDropped : kPieceNone;
    // With no piece kept (no room for the first one) the line keeps its
    // extent instead of taking the trackers' crossed start values.
    if (kept_ > 0) {
      line_->start = static_cast<int16_t>(lo_);
      line_->end = static_cast<int16_t>(hi_);
      if (!raw_ && size_ != 0) line_->char_size = static_cast<int16_t>(size_);
    }
    return code;
  }

  ocrseg_line* line_;
  seg_blockdata* b_;
  OCRSeg_CONDITION* c_;
  int32_t n_;
  bool vertical_, raw_;
  int32_t scan_ = 0, lo_ = 0, hi_ = 0, size_ = 0;
  int32_t kept_ = 0;
  bool seen_ = false;
};

int32_t ocrhGetPiece(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, false, false).run_uncached();
}
int32_t ocrhGetPieceCached(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, false, false).run_cached();
}
int32_t ocrvGetPiece(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, true, false).run_uncached();
}
int32_t ocrvGetPieceCached(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, true, false).run_cached();
}
int32_t ocrhGetPieceRaw(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, false, true).run_uncached();
}
int32_t ocrhGetPieceRawCached(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, false, true).run_cached();
}
int32_t ocrvGetPieceRaw(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, true, true).run_uncached();
}
int32_t ocrvGetPieceRawCached(ocrseg_line* l, seg_blockdata* b) {
  return PieceCutter(l, b, true, true).run_cached();
}

}  // namespace

// The limits are cut to whole numbers first. With a minimum of 5 and a maximum of 80, sizes 6 and
// 2 with length 80 pass, while 5 and 5 fail, as does a length of 81.
int32_t ocrValidBlock(const OCRSeg_THRESH* t, short a, short b, short len) {
  const int32_t min_piece = static_cast<int32_t>(t->limit[kLimitMinPiece]);
  const int32_t max_size = static_cast<int32_t>(t->limit[kLimitMaxSize]);
  return (a > min_piece || b > min_piece) && len <= max_size ? 1 : 0;
}

ocrseg_char* OCRGetAllCharPiece(ocrseg_line* line, uint8_t mode) {
  if (kind_of(line) != kKindLine) return nullptr;
  int32_t code;
  seg_blockdata* b = open_block_of(line, &code);
  if (!b) return nullptr;
  ocrResetError(b);
  const bool vertical = vertical_writing(b);
  // The block holds the projection of one line at a time, so it is usable just when that line is
  // this one.
  const bool cached = b->line_proj && b->held_line == line;
  const bool raw = mode == 1;
  using Strategy = int32_t (*)(ocrseg_line*, seg_blockdata*);
  static constexpr Strategy kStrategies[2][2][2] = {
      // [vertical][cached][raw]
      {{ocrhGetPiece, ocrhGetPieceRaw}, {ocrhGetPieceCached, ocrhGetPieceRawCached}},
      {{ocrvGetPiece, ocrvGetPieceRaw}, {ocrvGetPieceCached, ocrvGetPieceRawCached}},
  };
  code = kStrategies[vertical][cached][raw](line, b);
  if (code != 0) {
    // The error was reset before the strategy ran, so a code already there was set during it and
    // is kept over the general one.
    if (b->error == 0) b->error = static_cast<uint64_t>(code);
    // Null does not mean an unchanged line: pieces appended before the records ran out stay on it.
    return nullptr;
  }
  return OCRSetTopChar(line);
}
