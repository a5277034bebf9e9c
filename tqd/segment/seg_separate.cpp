/*
 * Replaces the idea of one box by the separate runs of ink inside it, seen along the line.
 * OCRSeg_SeparatePiece checks the piece, lays out the projection work and restores it after
 * separate has run. There the piece is projected onto the line direction, each run is tightened to
 * its ink, and the accepted runs are inserted behind the piece in order. The piece itself remains,
 * so the caller has to delete it when the count is above zero. If a part cannot be boxed or added,
 * the line is put back as it was and the count is 0.
 */
#include "tqd/segment/seg_separate.h"

#include <cstring>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kMaxRuns = 16;
constexpr int16_t kNoPreviousSpace = 32767;

int32_t round4(int32_t v) { return (v + 3) & ~3; }

int32_t separate(seg_blockdata* blk, ocrseg_char* c, int32_t* count, bool vertical) {
  const OCR_ImageInfo* img = &blk->image;
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  unsigned char* buffer = blk->line_proj;
  const int32_t first = vertical ? y : x;
  const int32_t last = vertical ? y + h - 1 : x + w - 1;
  if (vertical) {
    std::memset(buffer, 0, round4((h + 7) / 8));
    ocrYAreaProject(img->im_buf, img->im_w, y, last, x, w, buffer, blk->proj_work);
  } else {
    std::memset(buffer, 0, round4(last / 8 - x / 8 + 1));
    ocrXAreaProject(img->im_buf, img->im_w, x, last, y, h, buffer);
  }

  PieceBackup backup(c);
  const ocrseg_char* before = OCRSetPrevChar(c);
  // The first part is measured against the piece before c, not against c, because c is expected to
  // go; current only marks where to insert.
  ocrseg_char* previous_part = nullptr;
  ocrseg_char* current = c;
  chopped_blk_run runs[kMaxRuns];
  chopped_blk list{0, runs};
  int32_t pos = first;
  // Position of the buffer's first bit: the piece's top, or the multiple of 8 at or below its left
  // edge.
  const int32_t base = vertical ? first : first & ~7;
  const int32_t limit4 = static_cast<int32_t>(blk->thresh.limit[4]);
  auto undo = [&](int32_t code) {
    backup.restore();
    *count = 0;
    return code;
  };
  while (ocrGetPosList(buffer, &pos, &last, base, &list, kMaxRuns) > 0) {
    for (int32_t i = 0; i < list.count; ++i) {
      const int32_t a = list.runs[i].first, b = list.runs[i].last;
      int32_t px, py, pw, ph;
      if (vertical) {
        const int32_t left = ocr_findleft(img, a, b, x, x + w - 1);
        const int32_t right = left < 0 ? -1 : ocr_findright(img, a, b, x + w - 1, left);
        // A run without ink in the box cancels the separation but is not reported as an error.
        if (right < 0) return undo(0);
        px = left, py = a, pw = right - left + 1, ph = b - a + 1;
      } else {
        const int32_t top = ocr_findtop(img, a, b, y, y + h - 1);
        const int32_t bottom = top < 0 ? -1 : ocr_findbottom(img, a, b, y + h - 1, top);
        if (bottom < 0) return undo(0);
        px = a, py = top, pw = b - a + 1, ph = bottom - top + 1;
      }
      const short along = static_cast<short>(vertical ? ph : pw);
      // Dropped only when both tests return 0.
      if (ocrValidBlock(&blk->thresh, static_cast<short>(pw), static_cast<short>(ph), along) == 0 &&
          ocrNotSeparator(img->im_buf, img->im_w, px, py, pw, ph, limit4) == 0)
        continue;
      ocrseg_char* part = ocrAddChar(current);
      if (!part) return undo(kSeparateNoRecord);
      if (vertical)
        ocrvSetCharData(part, static_cast<short>(px), static_cast<short>(py),
                        static_cast<short>(pw), static_cast<short>(ph));
      else
        ocrhSetCharData(part, static_cast<short>(px), static_cast<short>(py),
                        static_cast<short>(pw), static_cast<short>(ph));
      const ocrseg_char* ref = previous_part ? previous_part : before;
      if (ref) {
        const int32_t ref_start = vertical ? ref->y : ref->x;
        const int32_t ref_len = vertical ? ref->h : ref->w;
        // With a previous part at 10 of length 20 and a run from 34 to 45, the space is 4 and the
        // centre distance 39 - 10 - 10 = 19.
        part->space = static_cast<int16_t>(a - (ref_start + ref_len));
        part->centre_distance = static_cast<int16_t>((a + b) / 2 - ref_start - ref_len / 2);
      } else {
        part->space = kNoPreviousSpace;
        part->centre_distance = 0;
      }
      previous_part = current = part;
      ++*count;
    }
  }
  return 0;
}

}  // namespace

int32_t OCRSeg_SeparatePiece(ocrseg_char* c, int32_t* count, uint8_t direction) {
  // A null count, a wrong record kind or an empty box gives 0 with no parts made.
  if (!count) return 0;
  *count = 0;
  if (kind_of(c) != kKindChar) return 0;
  seg_blockdata* blk = ocrSetBlockInfo(c);
  if (!blk || c->w < 1 || c->h < 1) return 0;
  const bool vertical = direction != 0;
  OCRSeg_WORKINFO snapshot;
  const int32_t laid = vertical ? ocrvInitReuseProjWork(blk, &snapshot, c->h)
                                : ocrhInitReuseProjWork(blk, &snapshot, c->x, c->w);
  if (laid != 0) return kSeparateNoWork;
  const int32_t result = separate(blk, c, count, vertical);
  restore_proj_work(blk, snapshot);
  return result;
}
