/*
 * Recognises the character pieces of a text block line by line until the block quota is reached,
 * and stocks pieces for later. rdEM_do_block derives thresholds from a line's skew-corrected
 * thickness, marks its pieces by length, then works outward from the middle piece. Long pieces,
 * and ordinary ones beyond the line quota, go to a stock filled from both ends. rdEM_02recloop and
 * rdEM_03recloop take up that stock with the line size saved in each entry. The mark in the space
 * field keeps a piece from being tried twice.
 */
#include "tqd/recognise/english/english_lines.h"

#include <algorithm>
#include <cstring>

#include "tqd/recognise/english/english_split.h"
#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"

namespace {

constexpr int kCoverageLow = 60;
constexpr int kCoverageHigh = 90;

ocrseg_char* next_piece(const ocrseg_char* p) {
  return tqd_seg::kind_of(p->next) == tqd_seg::kKindChar ? p->next : nullptr;
}
ocrseg_char* prev_piece(const ocrseg_char* p) {
  return tqd_seg::kind_of(p->prev) == tqd_seg::kKindChar ? static_cast<ocrseg_char*>(p->prev)
                                                          : nullptr;
}

// The box and mark of a piece, in a segmenter record or a stock entry.
struct PieceView {
  int16_t& x;
  int16_t& y;
  int16_t& w;
  int16_t& h;
  int16_t& mark;
};

// The line size is saved because thresholds differ from line to line, and the direction because
// rdEM_cstock_recog works through entries gathered from several blocks.
CHR_STOCK_ENTRY stock_entry(const _rdem_obj& obj, const ocrseg_char& piece) {
  CHR_STOCK_ENTRY e{};
  std::memcpy(e.head, &piece, sizeof e.head);
  e.x = piece.x;
  e.y = piece.y;
  e.w = piece.w;
  e.h = piece.h;
  e.length = piece.length;
  e.space = piece.space;
  e.line_size = static_cast<int16_t>(obj.line_size);
  e.vertical = static_cast<int16_t>(obj.vertical);
  return e;
}

// Long pieces go to the back while it stays above the front.
void store_back(_rdem_obj& obj, const ocrseg_char& piece) {
  CHR_STOCK& s = *obj.stock;
  if (s.back < s.front) return;
  s.entry[s.back--] = stock_entry(obj, piece);
}

// Ordinary pieces go to the front; false when it is full.
bool store_front(_rdem_obj& obj, const ocrseg_char& piece) {
  CHR_STOCK& s = *obj.stock;
  // Only the back limit stops the front, so ordinary pieces may overwrite long ones already
  // stocked; readers of the back must skip the entries lost this way.
  if (s.front > s.back_limit) return false;
  s.entry[s.front++] = stock_entry(obj, piece);
  return true;
}

// false once the front is full.
bool stock_piece(_rdem_obj& obj, const ocrseg_char& piece) {
  if (piece.space == kMarkIgnore) return true;
  if (piece.space == kMarkLong) {
    store_back(obj, piece);
    return true;
  }
  return store_front(obj, piece);
}

// Trims the box to its ink across the line, then classifies it, builds the feature and matches it.
// The piece is marked used whatever the outcome, so blanks and rejected shapes are not retried,
// but only one that reaches rdEM_recognition adds to the counts. Returns 1 when the block has its
// quota.
int32_t recognise_whole(_rdem_obj& obj, PieceView piece, alldata* context) {
  const OCR_ImageInfo* page = &obj.block.image;
  if (obj.vertical) {
    const int left = ocr_findleft(page, piece.y, piece.y + piece.h - 1, piece.x,
                                  piece.x + piece.w - 1);
    const int right = left < 0 ? -1
                               : ocr_findright(page, piece.y, piece.y + piece.h - 1,
                                               piece.x + piece.w - 1, left);
    if (right < 0) {
      piece.mark = kMarkUsed;
      return 0;
    }
    piece.x = static_cast<int16_t>(left);
    piece.w = static_cast<int16_t>(right - left + 1);
  } else {
    const int top = ocr_findtop(page, piece.x, piece.x + piece.w - 1, piece.y,
                                piece.y + piece.h - 1);
    const int bottom = top < 0 ? -1
                               : ocr_findbottom(page, piece.x, piece.x + piece.w - 1,
                                                piece.y + piece.h - 1, top);
    if (bottom < 0) {
      piece.mark = kMarkUsed;
      return 0;
    }
    piece.y = static_cast<int16_t>(top);
    piece.h = static_cast<int16_t>(bottom - top + 1);
  }
  const OCR_RectInfo box{piece.x, piece.y, piece.w, piece.h};
  const int32_t cls = rdEM_getclass(&obj, &box);
  piece.mark = kMarkUsed;
  if (cls > 2) return 0;
  rdEM_clear_result(&obj);
  if (Mocr_get_feat_bw(page, piece.x, piece.y, piece.w, piece.h, obj.feat, context) != 0)
    return 0;
  rdEM_recognition(&obj, context);
  ++obj.line_count;
  ++obj.block_count;
  return obj.block_count >= obj.block_quota ? 1 : 0;
}

}  // namespace

// At 300 dpi the scale is 100 and at 200 dpi it is 150, so scaled sizes compare across
// resolutions.
extern "C" int32_t rdEM_scale(int dpi) { return dpi >= 75 && dpi <= 1200 ? 30000 / dpi : 100; }

extern "C" void rdEM_initobj(_rdem_obj* obj, const seg_blockdata* block, int vertical,
                             int line_quota, int block_quota, CHR_STOCK* stock,
                             rdEM_dirval_callback callback) {
  std::memset(obj, 0, sizeof *obj);
  obj->block = *block;
  obj->vertical = vertical;
  obj->x_scale = obj->y_scale = rdEM_scale(block->image.im_dpi);
  obj->line_quota = line_quota;
  obj->block_quota = block_quota;
  obj->stock = stock;
  obj->callback = callback;
}

extern "C" void rdEM_clear_result(_rdem_obj* obj) {
  std::memset(obj->feat, 0, sizeof obj->feat);
  obj->code[0] = obj->code[1] = 0;
  obj->dist[0] = obj->dist[1] = 0;
  obj->dir_index = 0;
  obj->score = 0;
}

// All size limits follow from the scaled line size s. A line of 40 pixels at 300 dpi has s = 4000,
// which gives long_len 3333, short_len 400, low 1200, small 2285 and s90 3600. The call also
// zeroes the line's extent and coverage, so it has to come before rdEM_00parse.
extern "C" void rdEM_set_lparam(_rdem_obj* obj, int line_size) {
  obj->line_size = line_size;
  const int32_t s = line_size * obj->y_scale;
  rdEM_lparam& t = obj->th;
  t.size = s;
  t.long_len = 100 * s / 120;
  t.short_len = s <= 1603 ? s / 4 : 400;
  t.comp_limit = s <= 3602 ? s / 3 : 1200;
  t.low = t.comp_limit;
  t.narrow = s <= 2405 ? s / 6 : 400;
  t.tall_ratio = 400;
  t.thin = s / 4;
  t.small = 100 * s / 175;
  t.s120 = 120 * s / 100;
  t.s90 = 90 * s / 100;
  t.wide = 100 * s / 120;
  t.wide2 = 100 * s / 140;
  t.wide_ratio = 120;
  obj->line_start = obj->line_end = obj->coverage = 0;
}

// On a 40-pixel line at 300 dpi, a length of 3 pixels is ignored, 4 to 33 are ordinary and 34 or
// more are long.
extern "C" int32_t rdEM_getflag(const _rdem_obj* obj, const ocrseg_char* piece) {
  const int32_t along = (obj->vertical ? piece->h : piece->w) * obj->x_scale;
  if (along > obj->th.long_len) return kMarkLong;
  if (along < obj->th.short_len) return kMarkIgnore;
  return kMarkOrdinary;
}

// The first test that holds decides, so their order matters. With s at 4000 and scale 100, a box
// 28 along and 36 across passes them all and gets class 2; one 30 along and 20 across gets 6, as
// 3000 exceeds wide2 (2857) and 30 is over 1.2 times 20.
extern "C" int32_t rdEM_getclass(const _rdem_obj* obj, const OCR_RectInfo* box) {
  const rdEM_lparam& t = obj->th;
  const int64_t across = int64_t{obj->vertical ? box->w : box->h} * obj->y_scale;
  const int64_t along = int64_t{obj->vertical ? box->h : box->w} * obj->x_scale;
  if (across < t.low) return 5;
  if (along < t.narrow && 100 * across > t.tall_ratio * along) return 4;
  if (along < t.thin) return 3;
  if (along < t.small) return 1;
  if (along < t.s120 && across > t.s90) return 1;
  if (along > t.wide2 && 100 * along > t.wide_ratio * across) return 6;
  return along > t.wide ? 6 : 2;
}

// Estimates the line's drift from the shifts of both edges between the first and last pieces. The
// mean shift over the steps between their bands is stretched to one band more: shifts of 6 and 10
// over 4 steps give 16 * 5 / 8 = 10. The result is 0 when the edges do not move the same way or
// both pieces lie in one band.
extern "C" int32_t rdEM_eval_skewdlt(const seg_blockdata* block, const ocrseg_char* first,
                                     const ocrseg_char* last, int vertical) {
  const int n = block->divisions;
  if (n <= 1) return 0;
  const OCR_RectInfo& r = block->rect;
  int band, da, db, steps;
  if (vertical) {
    band = r.h / n;
    if (band <= 0) return 0;
    da = last->x - first->x;
    db = (last->x + last->w) - (first->x + first->w);
    steps = (last->y - r.y) / band - (first->y - r.y) / band;
  } else {
    band = r.w / n;
    if (band <= 0) return 0;
    da = last->y - first->y;
    db = (last->y + last->h) - (first->y + first->h);
    steps = (last->x - r.x) / band - (first->x - r.x) / band;
  }
  if (int64_t{da} * db <= 0 || steps <= 0) return 0;
  return (da + db) * (steps + 1) / (2 * steps);
}

extern "C" int32_t rdEM_update_obj(_rdem_obj* obj, seg_blockdata* block, ocrseg_line* line) {
  obj->line = line;
  obj->line_count = 0;
  const ocrseg_char* first = OCRSetTopChar(line);
  const ocrseg_char* last = OCRSetLastChar(line);
  obj->skew = first && last ? rdEM_eval_skewdlt(block, first, last, obj->vertical) : 0;
  // A tilted line measures thicker than its characters, so the drift comes off before thresholds
  // are derived.
  const int size = line->thickness - obj->skew;
  if (size < 1) return 0;
  rdEM_set_lparam(obj, size);
  return 1;
}

// Marks the pieces by length and returns how many are usable. The middle is the usable piece whose
// index is half of piece_count: with 10 pieces it is the sixth usable one, and with five or fewer
// usable it stays null, so rdEM_01recloop does nothing.
extern "C" int32_t rdEM_00parse(_rdem_obj* obj, ocrseg_line* line) {
  const int half = line->piece_count / 2;
  int usable = 0;
  int64_t long_sum = 0;
  obj->middle = nullptr;
  for (ocrseg_char* p = OCRSetTopChar(line); p; p = next_piece(p)) {
    p->space = static_cast<int16_t>(rdEM_getflag(obj, p));
    if (p->space == kMarkIgnore) continue;
    const int start = obj->vertical ? p->y : p->x;
    const int length = obj->vertical ? p->h : p->w;
    if (obj->line_start == 0) obj->line_start = start;
    obj->line_end = start + length - 1;
    if (p->space == kMarkLong) long_sum += length;
    if (usable == half) obj->middle = p;
    ++usable;
  }
  const int extent = obj->line_end - obj->line_start + 1;
  obj->coverage = extent > 0 ? static_cast<int32_t>(100 * long_sum / extent) : 0;
  return usable;
}

extern "C" int32_t rdEM_01cond(_rdem_obj* obj, ocrseg_char* piece, alldata* context) {
  if (piece->space == kMarkIgnore) return 0;
  if (piece->space == kMarkLong) {
    store_back(*obj, *piece);
    return 0;
  }
  // The comparison includes the quota itself, so with a quota of 6 a seventh piece is still
  // recognised before the rest are stocked.
  if (obj->line_count <= obj->line_quota) return rdEM_rec_norm(obj, piece, context);
  store_front(*obj, *piece);
  return 0;
}

// Stocks what the outward walk had not reached, nearest to the middle first on each side; a full
// front ends both sides at once.
extern "C" void rdEM_01stock(_rdem_obj* obj, ocrseg_char* backward, ocrseg_char* forward) {
  for (ocrseg_char* p = prev_piece(backward); p; p = prev_piece(p))
    if (!stock_piece(*obj, *p)) return;
  for (ocrseg_char* p = next_piece(forward); p; p = next_piece(p))
    if (!stock_piece(*obj, *p)) return;
}

// Takes one piece forward, then one backward, until the block quota is met or both ends are
// reached. 1 means the quota stopped it, and the untouched pieces then go to the stock.
extern "C" int32_t rdEM_01recloop(_rdem_obj* obj, alldata* context) {
  if (!obj->middle) return 0;
  ocrseg_char* backward = obj->middle;
  ocrseg_char* forward = obj->middle;
  bool done = rdEM_01cond(obj, obj->middle, context) == 1;
  while (!done) {
    ocrseg_char* next = next_piece(forward);
    ocrseg_char* prev = prev_piece(backward);
    if (!next && !prev) return 0;
    if (next) {
      forward = next;
      done = rdEM_01cond(obj, forward, context) == 1;
    }
    if (!done && prev) {
      backward = prev;
      done = rdEM_01cond(obj, backward, context) == 1;
    }
  }
  rdEM_01stock(obj, backward, forward);
  return 1;
}

extern "C" int32_t rdEM_02recloop(_rdem_obj* obj, alldata* context) {
  if (obj->block_count >= obj->block_quota) return 1;
  CHR_STOCK& s = *obj->stock;
  for (int i = 0; i < s.front; ++i) {
    if (s.entry[i].space == kMarkUsed) continue;
    rdEM_set_lparam(obj, s.entry[i].line_size);
    if (rdEM_rec_norm_stocked(obj, &s.entry[i], context)) return 1;
  }
  return 0;
}

extern "C" int32_t rdEM_03recloop(_rdem_obj* obj, alldata* context) {
  if (obj->block_count >= obj->block_quota) return 1;
  CHR_STOCK& s = *obj->stock;
  // Entries the front has grown over now hold ordinary pieces. With front 20 and back 15, back
  // becomes 19 and only entries 31 down to 20 are read as long.
  s.back = std::max(s.back, s.front - 1);
  for (int i = s.back_limit; i > s.back; --i) {
    if (s.entry[i].space == kMarkUsed) continue;
    rdEM_set_lparam(obj, s.entry[i].line_size);
    if (rdEM_rec_bulk(obj, &s.entry[i], context)) return 1;
  }
  return 0;
}

extern "C" int32_t rdEM_rec_norm(_rdem_obj* obj, ocrseg_char* piece, alldata* context) {
  return recognise_whole(*obj, PieceView{piece->x, piece->y, piece->w, piece->h, piece->space},
                         context);
}

extern "C" int32_t rdEM_rec_norm_stocked(_rdem_obj* obj, CHR_STOCK_ENTRY* piece,
                                         alldata* context) {
  return recognise_whole(*obj, PieceView{piece->x, piece->y, piece->w, piece->h, piece->space},
                         context);
}

extern "C" int32_t rdEM_do_block(_rdem_obj* obj, seg_blockdata* block, alldata* context) {
  for (ocrseg_line* line = OCRGetLine(block); line; line = OCRGetLine(block)) {
    const bool scanned = OCRGetAllCharPiece(line, 1) != nullptr &&
                         rdEM_update_obj(obj, block, line) == 1 && rdEM_00parse(obj, line) >= 1;
    if (scanned && rdEM_01recloop(obj, context) == 1) break;
    // Coverage of a line that was not scanned is unknown.
    if (!scanned) obj->coverage = 0;
    // When long pieces cover 60 to 90 percent of a line, the long stock is tried at once rather
    // than after the last line.
    if (obj->coverage >= kCoverageLow && obj->coverage <= kCoverageHigh &&
        rdEM_03recloop(obj, context) == 1)
      break;
  }
  // Both return at once if the quota is already met, which leaves the stock for the caller to
  // keep.
  rdEM_02recloop(obj, context);
  rdEM_03recloop(obj, context);
  return 1;
}
