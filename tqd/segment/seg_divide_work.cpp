// Projection work borrowed from the block, cut lists and the fitting of
// cut parts to their ink.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_next_char.h"

using namespace tqd_seg;

namespace {

constexpr size_t kWorkBytes = offsetof(seg_blockdata, area_size) -
                              offsetof(seg_blockdata, storage_base);
static_assert(kWorkBytes == offsetof(OCRSeg_WORKINFO, pad) + 2, "snapshot mirrors the block");
constexpr int32_t kMaxCuts = 16;
constexpr int32_t kNoPosition = 32767;

uint64_t round4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

// Free bytes behind the block's storage in use, or null when it has none.
unsigned char* free_start(seg_blockdata* b, uint64_t* free_bytes) {
  if (!b || !b->storage_base) return nullptr;
  // The used size is rounded up first; once it reaches the storage size the free count becomes 0,
  // since the unsigned subtraction would otherwise wrap to a huge number.
  const uint64_t used = round4(b->storage_used);
  *free_bytes = used < b->storage_size ? b->storage_size - used : 0;
  return b->storage_base + used;
}

void take_snapshot(seg_blockdata* b, OCRSeg_WORKINFO* snapshot) {
  // The reset comes before the copy, so the snapshot holds the block as OCRSeg_ResetBlockWork
  // leaves it. The snapshot is cleared because the copy fills just kWorkBytes of it.
  OCRSeg_ResetBlockWork(b);
  std::memset(snapshot, 0, sizeof *snapshot);
  std::memcpy(snapshot, &b->storage_base, kWorkBytes);
}

}  // namespace

// Must be built before parts are added behind the piece: next_ remembers the original follower,
// and restore() deletes up to that point.
PieceBackup::PieceBackup(ocrseg_char* piece) : piece_(piece), next_(piece->next) {
  std::memcpy(bytes_, piece, kCharFixedSize);
}

void PieceBackup::restore() {
  while (piece_->next && piece_->next != next_) OCRSeg_DeleteData(piece_->next);
  std::memcpy(piece_, bytes_, kCharFixedSize);
}

void tqd_seg::restore_proj_work(seg_blockdata* b, const OCRSeg_WORKINFO& snapshot) {
  std::memcpy(&b->storage_base, &snapshot, kWorkBytes);
}

int32_t ocrhInitReuseProjWork(seg_blockdata* b, OCRSeg_WORKINFO* snapshot, int32_t x, int32_t w) {
  uint64_t free_bytes = 0;
  unsigned char* start = free_start(b, &free_bytes);
  if (!start || !snapshot || w < 1) return -1;
  // Counts the bytes touched by columns x..x+w-1, rounded up to a multiple of four. With x = 6 and
  // w = 30 the columns run from byte 0 to byte 4, and (35 / 8 - 0 + 4) & ~3 gives 8.
  const uint64_t p = static_cast<uint64_t>((x + w - 1) / 8 - x / 8 + 4) & ~uint64_t{3};
  if (p + kProjWorkSize > free_bytes) return -1;
  take_snapshot(b, snapshot);
  b->area_proj = nullptr;
  b->line_proj = start;
  b->proj_work = reinterpret_cast<OCRSeg_V_STAT*>(start + p);
  std::memset(b->proj_work, 0, kProjWorkSize);
  b->extraction_started = 1;
  b->vertical_proj = 0;
  return 0;
}

int32_t ocrvInitReuseProjWork(seg_blockdata* b, OCRSeg_WORKINFO* snapshot, int32_t h) {
  uint64_t free_bytes = 0;
  unsigned char* start = free_start(b, &free_bytes);
  if (!start || !snapshot || h < 1) return -1;
  const uint64_t v = round4(static_cast<uint64_t>((h + 7) / 8));
  // Three areas are needed: v bytes for line_proj, the work record, and 8 * v bytes behind it for
  // strip. For h = 20, v is 4 and the request is 36 bytes plus kProjWorkSize. A refusal comes
  // before the snapshot, so the block keeps its fields.
  if (9 * v + kProjWorkSize > free_bytes) return -1;
  take_snapshot(b, snapshot);
  b->area_proj = nullptr;
  b->line_proj = start;
  b->proj_work = reinterpret_cast<OCRSeg_V_STAT*>(start + v);
  std::memset(b->proj_work, 0, kProjWorkSize);
  b->proj_work->strip = start + v + kProjWorkSize;
  b->proj_work->capacity = static_cast<int32_t>(v);
  b->extraction_started = 1;
  b->vertical_proj = 1;
  return 0;
}

int32_t ocrMergeCutPos(const chopped_blk* l1, const chopped_blk* l2, const chopped_blk* l3,
                       OCRSeg_CUTLIST* cuts) {
  struct Band {
    chopped_blk_run* runs;
    int32_t count;
    int32_t index;
    bool live() const { return index < count; }
  };
  // Working copies: passing a cut trims the runs around it.
  chopped_blk_run copies[3][kMaxCuts];
  Band bands[3];
  const chopped_blk* lists[3] = {l1, l2, l3};
  for (int i = 0; i < 3; ++i) {
    const int32_t n = lists[i] ? std::clamp(lists[i]->count, 0, kMaxCuts) : 0;
    for (int32_t j = 0; j < n; ++j) copies[i][j] = lists[i]->runs[j];
    bands[i] = {copies[i], n, 0};
  }
  int32_t written = 0;
  // Sweeps the three bands together. With runs 0..10 and 14..20 in one and 2..12 and 15..22 in
  // another, e = 10 gives no cut because the run from 2 is still open, and e = 12 gives a cut
  // since the next run starts at 14. Each round passes at least one run, so the loop ends.
  while (written < kMaxCuts) {
    int32_t e = kNoPosition;
    for (const Band& band : bands)
      if (band.live()) e = std::min(e, band.runs[band.index].last);
    bool passed[3] = {};
    for (int i = 0; i < 3; ++i)
      if (bands[i].live() && bands[i].runs[bands[i].index].last == e) {
        ++bands[i].index;
        passed[i] = true;
      }
    // No cut is written behind the last run, as it would have no part after it.
    if (!bands[0].live() && !bands[1].live() && !bands[2].live()) break;
    int32_t s = kNoPosition;
    for (const Band& band : bands)
      if (band.live()) s = std::min(s, band.runs[band.index].first);
    if (e - 1 <= s) {
      cuts->pos[written++] = e;
      for (int i = 0; i < 3; ++i) {
        if (passed[i]) bands[i].runs[bands[i].index - 1].last = e - 1;
        if (bands[i].live() && bands[i].runs[bands[i].index].first == s)
          bands[i].runs[bands[i].index].first = e + 1;
      }
    }
  }
  cuts->count = written;
  return written;
}

// Walks from the last cut back, so of two cuts closer than d the later one stays. With char_width
// 120, d is 12; between 0 and 100 the cuts 30, 50, 58 and 95 become 30 and 58, as 95 is too near
// the end and 50 too near 58.
void ocrThinCutPos(int32_t char_width, OCRSeg_CUTLIST* cuts, int32_t first, int32_t last) {
  const int32_t d = std::max(char_width / 10, 8);
  const int32_t n = std::clamp(cuts->count, 0, kMaxCuts);
  bool keep[kMaxCuts] = {};
  int32_t limit = last;
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t c = cuts->pos[i];
    if (c <= first || c >= limit || limit - c < d) continue;
    keep[i] = true;
    limit = c;
  }
  if (n > 0 && keep[0] && cuts->pos[0] - first < d) keep[0] = false;
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i)
    if (keep[i]) cuts->pos[kept++] = cuts->pos[i];
  cuts->count = kept;
}

// Keeps columns x0..x1 as given and tightens just the rows to the ink. When no ink is found, -1 is
// returned before c is written.
int32_t ocrhSetCutChar(ocrseg_char* c, const OCR_ImageInfo* image, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1) {
  const int32_t top = ocr_findtop(image, x0, x1, y0, y1);
  if (top < 0) return -1;
  const int32_t bottom = ocr_findbottom(image, x0, x1, y1, top);
  if (bottom < 0) return -1;
  ocrhSetCharData(c, static_cast<short>(x0), static_cast<short>(top),
                  static_cast<short>(x1 - x0 + 1), static_cast<short>(bottom - top + 1));
  return 0;
}

int32_t ocrvSetCutChar(ocrseg_char* c, const OCR_ImageInfo* image, int32_t y0, int32_t y1,
                       int32_t x0, int32_t x1) {
  const int32_t left = ocr_findleft(image, y0, y1, x0, x1);
  if (left < 0) return -1;
  const int32_t right = ocr_findright(image, y0, y1, x1, left);
  if (right < 0) return -1;
  ocrvSetCharData(c, static_cast<short>(left), static_cast<short>(y0),
                  static_cast<short>(right - left + 1), static_cast<short>(y1 - y0 + 1));
  return 0;
}

// Turns k cuts into k + 1 parts, with c itself as the first; a cut position is the last one of the
// part before it. Columns 10..39 with cuts at 18 and 27 give 10..18, 19..27 and 28..39. If a part
// has no ink or cannot be added, backup puts c back and false is returned.
bool tqd_seg::cut_piece(const OCRSeg_CUTLIST& cuts, ocrseg_char* c, const OCR_ImageInfo* image,
                        bool vertical) {
  const int32_t k = std::clamp(cuts.count, 0, kMaxCuts);
  if (k == 0) return false;
  PieceBackup backup(c);
  const int32_t x = c->x, y = c->y, w = c->w, h = c->h;
  const int32_t end = vertical ? y + h - 1 : x + w - 1;
  auto fit = [&](ocrseg_char* part, int32_t first, int32_t last) {
    return vertical ? ocrvSetCutChar(part, image, first, last, x, x + w - 1) == 0
                    : ocrhSetCutChar(part, image, first, last, y, y + h - 1) == 0;
  };
  ocrseg_char* part = c;
  bool ok = fit(c, vertical ? y : x, cuts.pos[0]);
  for (int32_t i = 1; ok && i <= k; ++i) {
    part = ocrAddChar(part);
    ok = part && fit(part, cuts.pos[i - 1] + 1, i < k ? cuts.pos[i] : end);
  }
  if (!ok) {
    backup.restore();
    return false;
  }
  if (vertical)
    ocrvSetNextCharData(part);
  else
    ocrhSetNextCharData(part);
  return true;
}

// Answers 0 in either case; a cut that failed shows as an emptied cut list, so the caller has to
// look at the count.
int32_t ocrvCutChar(OCRSeg_CUTLIST* cuts, ocrseg_char* c, const OCR_ImageInfo* image) {
  if (!cut_piece(*cuts, c, image, true)) cuts->count = 0;
  return 0;
}
