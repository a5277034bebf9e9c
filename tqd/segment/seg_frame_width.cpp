/*
 * Settles the character width and pitch of a line in which frame strokes may be attached to the
 * pieces. The width step starts from an estimate, checks it against piece lengths and the column
 * marks of the frame analysis, and then looks for ink crossing the gaps between neighbouring
 * pieces. The pitch step takes a histogram of centre distances and falls back on the previous line
 * or on the width. Both write into the line record, and the pitch is held at or above char_width,
 * so the width has to be settled first.
 */
#include "tqd/segment/seg_frame_width.h"

#include <algorithm>
#include <iterator>

#include "tqd/segment/seg_average.h"
#include "tqd/segment/seg_frame_lines.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_width_stats.h"

using namespace tqd_seg;

namespace {

ocrseg_line* as_line(void* record) {
  return kind_of(record) == kKindLine ? static_cast<ocrseg_line*>(record) : nullptr;
}

// Without a block the minimum is 0, so any piece of positive length passes the filters.
int32_t min_length(ocrseg_line* l) {
  const seg_blockdata* b = ocrSetBlockInfo(l);
  return b ? static_cast<int32_t>(b->thresh.limit[6]) : 0;
}

// marks[0] belongs to column first. Only the left side is clamped, so the marks must reach the
// right end of the pieces tested. Kept, background and flank positions do not count.
bool covers_frame(const ocrseg_char* c, const unsigned char* marks, int32_t first) {
  for (int32_t i = std::max(c->x - first, 0); i < c->x - first + c->w; ++i)
    if (marks[i] & kFrameStructure) return true;
  return false;
}

// Ink of row y over columns x0..x1 (x0 <= x1): the whole stretch when it
// lies in one byte, else its first two bytes.
bool gap_row_has_ink(const OCR_ImageInfo& im, int32_t y, int32_t x0, int32_t x1) {
  const unsigned char* row = im.im_buf + static_cast<ptrdiff_t>(y) * im.im_w;
  // Keeps the bits from..to of one byte, leftmost pixel in the high bit. For columns 10 to 13 the
  // masks 0x3F and 0xFC leave 0x3C of byte 1.
  auto masked = [&](int32_t byte, int32_t from, int32_t to) {
    if (byte < 0 || byte >= im.im_w) return 0u;
    const unsigned lo = 0xFFu >> (from - 8 * byte);
    const unsigned hi = 0xFFu << (7 - (to - 8 * byte)) & 0xFFu;
    return row[byte] & lo & hi;
  };
  const int32_t b0 = x0 / 8;
  if (b0 == x1 / 8) return masked(b0, x0, x1) != 0;
  return masked(b0, x0, 8 * b0 + 7) != 0 || masked(b0 + 1, 8 * b0 + 8, std::min(x1, 8 * b0 + 15)) != 0;
}

// Runs of rows in which the gap between a and b holds ink.
int32_t gap_runs(const OCR_ImageInfo& im, const ocrseg_char* a, const ocrseg_char* b) {
  // Pieces that touch or overlap have no gap and give 0. Only rows common to both pieces are
  // scanned.
  const int32_t x0 = a->x + a->w, x1 = b->x - 1;
  if (x0 > x1 || x0 < 0) return 0;
  const int32_t y0 = std::max<int32_t>({a->y, b->y, 0});
  const int32_t y1 = std::min<int32_t>({a->y + a->h, b->y + b->h, im.im_h});
  int32_t runs = 0;
  bool inside = false;
  for (int32_t y = y0; y < y1; ++y) {
    const bool ink = gap_row_has_ink(im, y, x0, x1);
    if (ink && !inside) ++runs;
    inside = ink;
  }
  return runs;
}

// Runs in the last gap examined inside groups of pieces that fit in limit.
int32_t last_gap_runs(ocrseg_line* l, int32_t limit) {
  const seg_blockdata* b = ocrSetBlockInfo(l);
  if (!b || !b->image.im_buf) return 0;
  int32_t count = 0;
  // With limit 44 and pieces at 0..9, 15..24 and 50..69, the first two form a group and their gap
  // is examined. The third stands alone and leaves the count as it was.
  ocrseg_char* a = l->first_char;
  while (a) {
    ocrseg_char* e = a;
    while (e->next && e->next->x + e->next->w - a->x <= limit) e = e->next;
    for (ocrseg_char* c = a; c != e; c = c->next) count = gap_runs(b->image, c, c->next);
    a = e->next;
  }
  return count;
}

int32_t frame_width(ocrseg_line* l, const unsigned char* marks, int32_t first) {
  const int32_t s = l->char_size;
  const int32_t m = min_length(l);
  const int32_t e = ocrhEstimateWidth(l, 30);
  if (e == 0) {
    bool any_long = false;
    for (ocrseg_char* c = l->first_char; c; c = c->next) any_long |= c->length > m;
    // Assumes the size is nine tenths of the width: size 36 gives width 40.
    if (any_long || ocrEstimatePairWidth(l) == 0) l->char_width = static_cast<int16_t>(s * 100 / 90);
    return 0;
  }
  // An estimate above half the character size leaves char_width as it stands.
  if ((s + 1) / 2 < e) return 0;

  const int32_t t = 12 * e / 10;
  bool longer = false, marked = false;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    if (c->length > t)
      longer = true;
    else if (!marked && covers_frame(c, marks, first))
      marked = true;
  }
  if (!longer) {
    if (!marked && ocrEstimatePairWidth(l) == 0) l->char_width = static_cast<int16_t>(e);
  } else if (!marked) {
    // Averages the pieces of plausible length, 25 to 44 for size 40. If there are none, the width
    // stays.
    int32_t sum = 0, n = 0;
    for (ocrseg_char* c = l->first_char; c; c = c->next)
      if (c->length > 6 * s / 10 && c->length <= 11 * s / 10) {
        sum += c->length;
        ++n;
      }
    if (n > 0) l->char_width = static_cast<int16_t>(sum / n);
  }
  const int32_t w = l->char_width;
  if (w <= e) return 0;
  // The limit is 1.1 times the width, rounded up. Two or more separate ink runs in the gap bring
  // the width back to the smaller estimate.
  if (last_gap_runs(l, (11 * w + 9) / 10) >= 2) l->char_width = static_cast<int16_t>(e);
  return 0;
}

int32_t frame_pitch(ocrseg_line* l) {
  constexpr int32_t kBins = 100, kBands = 5;
  // Each band of 20 bins is widened by 10 on both sides, so distances of 98 and 102 percent, which
  // fall into different bands, are still averaged together.
  constexpr int32_t kWindow[kBands][2] = {{0, 29}, {10, 49}, {30, 69}, {50, 89}, {70, 99}};
  int32_t hist[kBins] = {};
  int32_t band[kBands] = {};
  const int32_t s = l->char_size;
  const int32_t w = l->char_width;
  const int32_t m = min_length(l);
  int32_t total = 0;
  if (s > 0) {
    for (ocrseg_char* c = l->first_char; c; c = c->next) {
      if (c->length <= m || c->centre_distance <= 0) continue;
      const int32_t q = 100 * c->centre_distance / s;
      if (q < 60 || q >= 160) continue;
      ++hist[q - 60];
      ++band[(q - 60) / 20];
      ++total;
    }
  }
  int32_t p = 0;
  if (total > 0) {
    const int32_t k = static_cast<int32_t>(std::max_element(std::begin(band), std::end(band)) - band);
    int32_t n = 0, sum = 0;
    for (int32_t i = kWindow[k][0]; i <= kWindow[k][1]; ++i) {
      n += hist[i];
      sum += i * hist[i];
    }
    if (n > 1) {
      // The mean is rounded up and one pixel added. Size 40 with distances 44, 44 and 46 gives
      // bins 50, 50 and 55, mean 52, then 112 percent of 40 = 44, so the pitch is 45.
      p = ((n + sum - 1) / n + 60) * s / 100 + 1;
      l->char_pitch = static_cast<int16_t>(std::max(p, w));
      return 0;
    }
  }
  ocrseg_line* before = kind_of(l->prev) == kKindLine ? static_cast<ocrseg_line*>(l->prev) : nullptr;
  // With fewer than two usable distances, the pitch of the previous line is taken if that line has
  // at least 8 pieces and its size and width are within about a fifth. Otherwise the pitch is 1.2
  // times the width.
  if (before && before->piece_count >= 8 && before->char_pitch != 0 &&
      s >= before->char_size * 8 / 10 && s <= before->char_size * 12 / 10 &&
      w >= before->char_width * 8 / 10 && w <= before->char_width * 12 / 10)
    p = before->char_pitch;
  else
    p = w * 120 / 100;
  l->char_pitch = static_cast<int16_t>(std::max(p, w));
  return 0;
}

}  // namespace

int32_t OCRSeg_FindCharWidthFrame(void* record, void*, const unsigned char* marks, int32_t first) {
  ocrseg_line* l = as_line(record);
  if (!l || !marks) return kWidthBadLine;
  return frame_width(l, marks, first);
}

int32_t OCRSeg_FindCharPitchIndividualFrame(void* record) {
  ocrseg_line* l = as_line(record);
  return l ? frame_pitch(l) : kPitchBadLine;
}
