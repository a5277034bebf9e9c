/*
 * Measures ruled frame lines in a bitmap of eight pixels per byte. One entry point chains the
 * solid runs of neighbouring byte columns into strokes and fits a slope to the chosen stroke; the
 * resulting slant is the number of columns per row of drift, its sign giving the direction.
 * Another adds up column counts sheared by a slant and sets output bits for the columns marked as
 * kept. The third sums rows along a slant, cuts the peaks into bands and enters them in a block as
 * lines. The three share no state, and the slant is handed in as an argument.
 */
#include "tqd/segment/seg_frame_hline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tqd/segment/seg_frame_lines.h"
#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

constexpr double kNoSlant = 2147483647.0;

int bit_count(unsigned v) { return __builtin_popcount(v & 0xFFu); }
uint32_t row_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
bool rows_overlap(const ocrseg_solid_run* a, const ocrseg_solid_run* b) {
  return b->first <= a->last && a->first <= b->last;
}

// A label and length of 0 mean that no stroke was found; real labels start at 1.
struct Stroke {
  int32_t label = 0;
  int32_t length = 0;
  uint32_t first = 0, last = 0;  // rows of its starting run
};

// Chains of solid runs across byte columns, grown from the middle third.
class Chainer {
 public:
  // The columns stay the caller's. Runs created here are linked into their lists and are not freed
  // by this class.
  Chainer(ocrseg_solid_column* cols, int32_t n) : cols_(cols), n_(n) {}
  bool failed() const { return failed_; }

  // One pass over the starting columns; answers the stroke chosen.
  Stroke pass(bool link, bool full_search, int32_t h) {
    link_ = link;
    full_search_ = full_search;
    next_label_ = 1;
    Stroke kept;
    const int32_t m = h / 2;
    // Starts lie in the middle third: for 12 columns, 4 to 7. A run labelled by an earlier chain
    // is skipped, so a chain is measured once.
    for (int32_t c = n_ / 3; c <= (2 * n_ + 2) / 3 - 1; ++c) {
      for (ocrseg_solid_run* r = cols_[c].runs; r; r = r->next) {
        if (r->label || r->shut_out) continue;
        r->label = next_label_++;
        uint32_t bf = 0, bl = 0;
        const int32_t length = 1 + extend(c, r, -1, &bf, &bl) + extend(c, r, +1, &bf, &bl);
        // An empty stroke can also mean that nothing was found, so the caller has to ask failed().
        if (failed_) return {};
        const bool longer = length > kept.length;
        const bool tie_nearer = length == kept.length && distance(bf, bl, m) < distance(kept.first, kept.last, m);
        if (longer || tie_nearer) kept = {r->label, length, r->first, r->last};
      }
    }
    return kept;
  }

  // Joins chains of 3 runs or more to chains that end near them.
  void bridge() {
    for (int32_t c = 0; c < n_ && !failed_; ++c) {
      for (ocrseg_solid_run* s = cols_[c].runs; s && !failed_; s = s->next) {
        // Needs the left and right links, so the pass before has to run with link set. A run
        // without a left neighbour is the left end of its chain.
        if (!s->label || s->left) continue;
        int32_t k = 1, ce = c;
        ocrseg_solid_run* e = s;
        while (e->right) {
          e = e->right;
          ++k;
          ++ce;
        }
        // A chain of k runs may leap to a column at most k - 1 away, so 3 runs can bridge one
        // missing column and 5 runs up to three.
        if (k < 3) continue;
        bridge_side(s, c, k, -1);
        bridge_side(e, ce, k, +1);
      }
    }
  }

  // Labelled runs lose their labels; the others take no part any more.
  void reset_labels() {
    for (int32_t c = 0; c < n_; ++c)
      for (ocrseg_solid_run* r = cols_[c].runs; r; r = r->next) {
        if (r->label)
          r->label = 0;
        else
          r->shut_out = 1;
      }
  }

 private:
  static uint32_t distance(uint32_t first, uint32_t last, int32_t m) {
    // The result is 0 when m lies among the rows: with m = 20, rows 25..27 give 5, rows 10..14
    // give 6 and rows 18..22 give 0.
    const int64_t d = static_cast<int64_t>(first) >= m ? static_cast<int64_t>(first) - m
                                                       : static_cast<int64_t>(m) - last;
    return static_cast<uint32_t>(std::max<int64_t>(d, 0));
  }

  ocrseg_solid_run* find(int32_t c, const ocrseg_solid_run* cur) const {
    for (ocrseg_solid_run* r = cols_[c].runs; r; r = r->next) {
      // The early stop relies on runs ordered by their first row. bridge() puts its runs at the
      // head of a column, which can break that order, so the pass after it searches the whole
      // list.
      if (!full_search_ && r->first > cur->last) return nullptr;
      if (r->label || r->shut_out) continue;
      if (rows_overlap(r, cur)) return r;
    }
    return nullptr;
  }

  // Grows the chain of start towards dir; answers the runs added and
  // leaves the band in *bf..*bl.
  int32_t extend(int32_t col, ocrseg_solid_run* start, int dir, uint32_t* bf, uint32_t* bl) {
    *bf = start->first;
    *bl = start->last;
    ocrseg_solid_run* cur = start;
    int32_t added = 0;
    for (int32_t c = col + dir; c >= 0 && c < n_; c += dir) {
      ocrseg_solid_run* r = find(c, cur);
      if (!r) break;
      // An edge of the band follows the run while it moves by 2 rows at most, which lets the chain
      // drift with a slanted line.
      const bool agree_first = row_diff(*bf, r->first) <= 2;
      const bool agree_last = row_diff(*bl, r->last) <= 2;
      if (agree_first) *bf = r->first;
      if (agree_last) *bl = r->last;
      const bool inside = r->first >= *bf && r->last <= *bl;
      ocrseg_solid_run* joined = r;
      // A run that leaves the band, as where another stroke crosses, must not widen it. For band
      // 10..12 and run 10..30 a new run 10..12 is inserted and joined instead, and the thick run
      // stays unlabelled. A thinner run inside the band is joined as it is.
      if (!(agree_first && agree_last) && !inside) {
        joined = static_cast<ocrseg_solid_run*>(std::calloc(1, sizeof(ocrseg_solid_run)));
        if (!joined) {
          failed_ = true;
          break;
        }
        joined->first = *bf;
        joined->last = *bl;
        joined->next = r->next;
        r->next = joined;
      }
      joined->label = start->label;
      if (link_) connect(dir < 0 ? joined : cur, dir < 0 ? cur : joined);
      cur = joined;
      ++added;
    }
    return added;
  }

  static void connect(ocrseg_solid_run* left, ocrseg_solid_run* right) {
    left->right = right;
    right->left = left;
  }

  // Bridges from the chain end a (in column ca) towards dir while chains
  // lie within k - 1 columns of the current end.
  void bridge_side(ocrseg_solid_run* a, int32_t ca, int32_t k, int dir) {
    for (;;) {
      ocrseg_solid_run* b = nullptr;
      int32_t d = 2;
      for (; d <= k - 1 && !b; ++d) {
        const int32_t cb = ca + dir * d;
        if (cb < 0 || cb >= n_) break;
        for (ocrseg_solid_run* r = cols_[cb].runs; r; r = r->next) {
          // The end facing a must be free, since an inner run of a chain already has its neighbour
          // there.
          if (!r->label || (dir < 0 ? r->right : r->left)) continue;
          if (r->first > a->last) break;
          if (rows_overlap(r, a)) {
            b = r;
            break;
          }
        }
      }
      if (!b) return;
      // The loop header has counted d once more after b was found.
      --d;
      // The filling runs take the rows common to both ends: 10..13 and 12..15 give 12..13. As the
      // ends overlap, this span is not empty.
      const uint32_t first = std::max(a->first, b->first), last = std::min(a->last, b->last);
      ocrseg_solid_run* prev = a;
      for (int32_t i = 1; i < d; ++i) {
        auto* r = static_cast<ocrseg_solid_run*>(std::calloc(1, sizeof(ocrseg_solid_run)));
        if (!r) {
          failed_ = true;
          return;
        }
        ocrseg_solid_column& col = cols_[ca + dir * i];
        r->first = first;
        r->last = last;
        r->label = a->label;
        r->next = col.runs;
        col.runs = r;
        if (dir < 0)
          connect(r, prev);
        else
          connect(prev, r);
        prev = r;
      }
      if (dir < 0)
        connect(b, prev);
      else
        connect(prev, b);
      // Go on from the far end of b's chain.
      a = b;
      // Linked runs sit in adjacent columns, so ca can follow the links one by one. k stays the
      // length of the chain that bridge() started from.
      ca += dir * d;
      while (dir < 0 ? a->left : a->right) {
        a = dir < 0 ? a->left : a->right;
        ca += dir;
      }
    }
  }

  ocrseg_solid_column* cols_;
  int32_t n_;
  bool link_ = false;
  bool full_search_ = false;
  bool failed_ = false;
  int32_t next_label_ = 1;
};

// Slope of the stroke's runs in the fullest pair of thickness bins.
bool fit_stroke(ocrseg_solid_column* cols, int32_t n, int32_t label, bool halves, double* slope) {
  std::vector<const ocrseg_solid_run*> kept(static_cast<size_t>(n), nullptr);
  uint32_t longest = 0;
  for (int32_t c = 0; c < n; ++c)
    for (const ocrseg_solid_run* r = cols[c].runs; r; r = r->next)
      if (r->label == label) {
        kept[c] = r;
        longest = std::max(longest, r->last - r->first + 1);
        break;
      }
  // The lower bound of 10, with last - first below range, keeps bin numbers within 0..9. With a
  // longest run of 4 rows, that run falls into bin 3.
  const uint32_t range = std::max<uint32_t>(10, longest);
  int32_t bins[10] = {};
  auto bin = [&](const ocrseg_solid_run* r) { return static_cast<int32_t>(10 * (r->last - r->first) / range); };
  for (const ocrseg_solid_run* r : kept)
    if (r) ++bins[bin(r)];
  int32_t best = 8;
  // Walks down with >=, so of equally full pairs the thinner one is taken.
  for (int32_t i = 8; i >= 0; --i)
    if (bins[i] + bins[i + 1] >= bins[best] + bins[best + 1]) best = i;
  double sx = 0, sy = 0, sxy = 0, sxx = 0, k = 0;
  for (int32_t c = 0; c < n; ++c) {
    const ocrseg_solid_run* r = kept[c];
    if (!r || (bin(r) != best && bin(r) != best + 1)) continue;
    const double x = 8.0 * c;
    const double y = halves ? (static_cast<double>(r->first) + r->last) / 2.0
                            : static_cast<double>((r->first + r->last) / 2);
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
    k += 1;
  }
  // Numerator and denominator both carry the reversed sign, which cancels. With a single column
  // the denominator is 0 and there is no slope.
  const double den = sx * sx - k * sxx;
  if (den == 0) return false;
  *slope = (sx * sy - k * sxy) / den;
  return true;
}

}  // namespace

// Answers through *slant how many columns pass per row of drift. kNoSlant stays there when the
// input is refused, memory runs out or no slope can be fitted; 2.0 * w stands for a level line,
// since its drift over w columns stays below one row.
void ocrhGetFrameSlant(const unsigned char* pixels, int32_t stride, int32_t x, int32_t y, int32_t w,
                       int32_t h, double* slant, int32_t mode) {
  if (!slant) return;
  *slant = kNoSlant;
  if (!pixels || h < 9 || x < 0 || y < 0) return;
  // Takes whole bytes alone: x = 5 and w = 40 give b0 = 1 and n = 45 / 8 - 1 = 4.
  const int32_t b0 = (x + 7) / 8;
  const int32_t n = (x + w) / 8 - b0;
  if (n <= 0) return;
  if (n <= 2) {
    *slant = 2.0 * w;
    return;
  }
  ocrseg_solid_column* cols =
      ocrGetSolidRuns(pixels + static_cast<ptrdiff_t>(y) * stride + b0, stride, n, h);
  if (!cols) return;
  Chainer chains(cols, n);
  Stroke stroke;
  if (mode == 1) {
    // The first pass runs for its labels and links, and its stroke is dropped. Bridging closes
    // gaps, reset_labels() shuts out the runs that no chain reached, and the second pass then
    // measures the joined chains.
    chains.pass(true, false, h);
    if (!chains.failed()) chains.bridge();
    if (!chains.failed()) {
      chains.reset_labels();
      stroke = chains.pass(false, true, h);
    }
  } else {
    stroke = chains.pass(false, false, h);
  }
  if (chains.failed()) {
    ocrFreeSolidRuns(cols);
    return;
  }
  if (stroke.length == 0) {
    ocrFreeSolidRuns(cols);
    *slant = 2.0 * w;
    return;
  }
  double slope = 0;
  const bool fitted = fit_stroke(cols, n, stroke.label, mode == 1, &slope);
  ocrFreeSolidRuns(cols);
  if (!fitted) return;
  if (slope == 0) {
    *slant = 2.0 * w;
    return;
  }
  double s = 1.0 / slope;
  // A slope of 1 / 32 gives slant 32, while 1 / 4 is raised from 4 to 8. ocrhGetFrameLineWidth
  // moves at most one row per byte of eight columns, so it could not follow a steeper line.
  if (s > 0 && s < 8) s = 8;
  if (s < 0 && s > -8) s = -8;
  *slant = s;
}

// Sets bits in out for the kept columns and clears none, so the caller has to prepare out. profile
// and marks need room for 8 * bytes entries: rect with up to four more columns on either side,
// rounded out to whole bytes.
void ocrhGetFrameProject(const OCR_ImageInfo* image, const OCR_RectInfo* rect, int32_t top,
                         int32_t base, int32_t slant, int32_t flag, int32_t percent,
                         unsigned char* out, int32_t* profile, unsigned char* marks,
                         int32_t spacing, int32_t mode) {
  if (!image || !image->im_buf || !rect || !out || !profile || !marks || slant == 0) return;
  const int32_t x0 = std::max(rect->x - 4, 0);
  const int32_t x1 = std::min(rect->x + rect->w + 3, image->rim_w - 1);
  const int32_t first_byte = x0 / 8;
  const int32_t bytes = x1 / 8 - first_byte + 1;
  if (bytes < 2) return;
  const int32_t step = std::abs(slant);
  const int32_t d = (rect->h - 1) / step;
  if (x1 - x0 <= d) return;
  const int32_t entries = 8 * bytes;
  std::fill(profile, profile + entries, 0);
  std::memset(marks, 0, static_cast<size_t>(entries));

  // Counts per band of |slant| rows, shifted one position per band.
  int32_t start = -(x0 % 8) - (slant > 0 ? d : 0);
  const int32_t y_end = std::min(rect->y + rect->h, image->im_h);
  for (int32_t band = std::max(rect->y, 0); band < y_end; band += step) {
    for (int32_t j = 0; j < bytes; ++j) {
      const int32_t byte = first_byte + j;
      if (byte >= image->im_w) break;
      int32_t counts[8] = {};
      for (int32_t yy = band; yy < std::min(band + step, y_end); ++yy) {
        const unsigned char* row = image->im_buf + static_cast<ptrdiff_t>(yy) * image->im_w;
        const unsigned next = byte + 1 < image->im_w ? row[byte + 1] : 0u;
        // A pixel or its right-hand neighbour.
        const unsigned pair = row[byte] | ((static_cast<unsigned>(row[byte]) << 1 | next >> 7) & 0xFFu);
        for (int32_t bit = 0; bit < 8; ++bit)
          if (pair & (0x80u >> bit)) ++counts[bit];
      }
      for (int32_t bit = 0; bit < 8; ++bit) {
        const int32_t pos = start + 8 * j + bit;
        if (pos >= 0 && pos < entries) profile[pos] += counts[bit];
      }
    }
    start += slant > 0 ? 1 : -1;
  }

  const int32_t n = x1 - x0 - d;
  for (int32_t i = 0; i < n; ++i) profile[i] -= base;
  const int32_t full = top - base;

  int64_t sum = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (profile[i] > 0) {
      sum += profile[i];
      ++count;
    }
  ocrseg_frame_segment* list = nullptr;
  bool segmented = true;
  int32_t threshold;
  if (percent > 0) {
    threshold = percent * full / 100;
  } else if (count == 0) {
    segmented = false;
    threshold = 0;
  } else {
    const int32_t s = static_cast<int32_t>(sum);
    // With percent at 0 or below, the threshold comes from the positive entries and is capped at
    // half of full.
    threshold = std::min(full / 2, ocrFrameMean(profile, n, s, count, (s / count) / 2));
  }
  if (segmented && ocrFrameLineSegments(profile, marks, n, full, threshold, &list, flag, spacing) == 0) {
    free_frame_segments(list);
    list = nullptr;
    segmented = false;
  }

  // A second threshold from what lies between the outer frame lines.
  if (segmented && percent <= 0 && list && list->next) {
    const ocrseg_frame_segment* f = list;
    const ocrseg_frame_segment* z = list;
    int32_t segments = 1, widest = 0;
    for (const ocrseg_frame_segment* s = list; s->next; s = s->next) {
      widest = std::max(widest, s->next->first - s->last);
      z = s->next;
      ++segments;
    }
    // The first result stands with fewer than five segments that are close together, or whose
    // outer two both stay below full. For full = 50, close means an average and a widest gap of at
    // most 90 columns.
    const bool stands = segments < 5 && (((z->first - f->last) / (segments - 1) <= 18 * full / 10 &&
                                          widest <= 18 * full / 10) ||
                                         (f->max < full && z->max < full));
    if (!stands) {
      // The outer lines and what lies beyond them are taken out of the sum, so that strong border
      // lines do not set the threshold for the weaker ones between.
      int64_t inner_sum = sum;
      for (int32_t i = 0; i <= f->last; ++i)
        if (profile[i] > 0) inner_sum -= profile[i];
      for (int32_t i = z->first; i < n; ++i)
        if (profile[i] > 0) inner_sum -= profile[i];
      const int32_t inner_count = count - (f->last - f->first + 1) - (z->last - z->first + 1);
      const int32_t mean = inner_count >= 1 ? static_cast<int32_t>(inner_sum / inner_count) : 0;
      if (inner_count >= 1 && mean >= full / 10 && mean >= 2) {
        const int32_t t1 = std::min(full / 2, ocrFrameMean(profile + f->last + 1, z->first - f->last - 1,
                                                           static_cast<int32_t>(inner_sum),
                                                           inner_count, mean / 2));
        if (t1 != threshold) {
          // f and z point into the list, so they must not be used from here on.
          free_frame_segments(list);
          list = nullptr;
          if (ocrFrameLineSegments(profile, marks, n, full, t1, &list, flag, spacing) == 0) {
            free_frame_segments(list);
            list = nullptr;
          }
        }
      }
    }
  }

  // Mode 1: weak segments of a frame closed by full lines are taken out.
  if (mode == 1 && list) {
    const ocrseg_frame_segment* z = list;
    while (z->next) z = z->next;
    // Both outer lines have to reach full, and with flag at 2 or more the number of full segments
    // after the first must equal flag; otherwise the weak segments keep their marks.
    if (list->max >= full && z->max >= full) {
      int32_t reaching = 0;
      for (const ocrseg_frame_segment* s = list->next; s; s = s->next) reaching += s->max >= full;
      if (flag < 2 || flag == reaching)
        for (const ocrseg_frame_segment* s = list; s; s = s->next)
          if (s->max < full)
            for (int32_t i = s->first; i <= s->last; ++i)
              if (marks[i] == kFrameKept) marks[i] = kFrameLow;
    }
  }
  free_frame_segments(list);

  const int32_t shift = d > 1 ? d / 2 - 1 : d / 2;
  const int32_t span = d > 1 ? rect->w - d + 1 : rect->w - 1;
  const int32_t out_base = rect->x / 8;
  auto set_bit = [&](int32_t column) {
    out[column / 8 - out_base] |= static_cast<unsigned char>(0x80u >> (column % 8));
  };
  bool last_set = false;
  int32_t last_column = 0;
  for (int32_t j = 0; j < span; ++j) {
    const int32_t m = rect->x - x0 + j;
    if (m >= entries) break;
    last_column = rect->x + shift + j;
    last_set = marks[m] == kFrameKept;
    if (last_set) set_bit(last_column);
  }
  // An entry counts a pixel or its right-hand neighbour, so a kept entry at the end also sets the
  // column after it.
  if (last_set) set_bit(last_column + 1);
}

// Answers -2 when a single band was entered, -3 when the profile cannot be allocated, -1 when the
// input is refused, no line is found or one cannot be added, and 0 otherwise. Lines added before a
// failure stay in the block.
int32_t ocrhGetFrameLineWidth(seg_blockdata* block, int32_t x, int32_t y, int32_t w, int32_t h,
                              double slant, int32_t mode) {
  if (!block || !block->image.im_buf || x < 0 || y < 0 || slant == 0) return -1;
  const OCR_ImageInfo& im = block->image;
  const int32_t sep = static_cast<int32_t>(block->thresh.limit[kLimitSeparator]);
  const int32_t b0 = (x + 7) / 8;
  const int32_t whole = (x + w) / 8 - b0;
  if (!(sep < h && sep < w) || whole <= 0) return -1;
  if (y + h > im.im_h || (x + w + 7) / 8 > im.im_w) return -1;
  const int32_t px = 8 * whole - (x + 7) % 8;
  int32_t drift = static_cast<int32_t>(px / slant);
  // The walk below steps when the offset exceeds a multiple of the slant, so an exact multiple has
  // not stepped yet: px = 33 and slant 11 give a drift of 2, not 3.
  if (px == static_cast<int32_t>(drift * slant)) drift += drift > 0 ? -1 : drift < 0 ? 1 : 0;
  const int32_t ad = std::abs(drift);
  if (ad >= h) return -1;
  int32_t* prof = static_cast<int32_t*>(std::calloc(static_cast<size_t>(h), sizeof(int32_t)));
  if (!prof) return -3;
  const double step = std::fabs(slant);
  const int32_t dir = slant > 0 ? 1 : -1;
  auto row_ptr = [&](int32_t row) { return im.im_buf + static_cast<ptrdiff_t>(row) * im.im_w; };

  // Slanted rows over the whole bytes, then the partial end bytes.
  int32_t best = 0, at = 0;
  std::vector<int32_t> end_row(static_cast<size_t>(h), 0);
  for (int32_t i = 0; i < h - ad; ++i) {
    // With a negative slant the walk climbs, so it starts ad rows lower to stay inside the box.
    int32_t row = (slant > 0 ? y : y + ad) + i;
    int32_t steps = 1;
    for (int32_t j = 0; j < whole; ++j) {
      const int32_t byte = b0 + j;
      if (8 * byte - x + 1 > steps * step) {
        row += dir;
        ++steps;
      }
      if (row >= 0 && row < im.im_h) prof[i] += bit_count(row_ptr(row)[byte]);
    }
    end_row[i] = row;
    if (prof[i] > best) {
      best = prof[i];
      at = i;
    }
  }
  if (best < 9) {
    std::free(prof);
    return -1;
  }
  // The partial bytes at both ends come in now, which may move the peak. With x = 13 the mask
  // keeps the low three bits of the first byte; with x + w = 43 it keeps the high three of the
  // last.
  for (int32_t i = 0; i < h - ad; ++i) {
    if (x % 8) {
      const int32_t row = (slant > 0 ? y : y + ad) + i;
      prof[i] += bit_count(row_ptr(row)[x / 8] & (0xFFu >> (x % 8)));
    }
    if ((x + w) % 8) {
      const unsigned mask = 0xFFu << (8 - (x + w) % 8) & 0xFFu;
      if (end_row[i] >= 0 && end_row[i] < im.im_h)
        prof[i] += bit_count(row_ptr(end_row[i])[(x + w) / 8] & mask);
    }
    if (prof[i] > best) {
      best = prof[i];
      at = i;
    }
  }

  int32_t run_first = 0, run_length = 0;
  // Has to be found before take_band clears entries; the longest run of rows with more than one
  // pixel decides at the end which lines stay.
  if (mode == 1)
    for (int32_t i = 0; i < h;) {
      if (prof[i] <= 1) {
        ++i;
        continue;
      }
      const int32_t first = i;
      while (i < h && prof[i] > 1) ++i;
      if (i - first > run_length) {
        run_first = first;
        run_length = i - first;
      }
    }

  // The band around entry c down to half of its count, cleared.
  auto take_band = [&](int32_t c, int32_t* first, int32_t* last) {
    // Half of the peak bounds the band, and the first lower row on either side is included. From
    // 0, 2, 30, 32, 12, 1 with the peak 32 the limit is 16 and entries 1 to 4 are taken. Clearing
    // them lets largest() find the next peak.
    const int32_t limit = prof[c] / 2;
    int32_t a = c;
    while (a > 0 && prof[a] >= limit) --a;
    int32_t b = c;
    while (b < h - 1 && prof[b] >= limit) ++b;
    if (prof[a] >= limit) a = 0;
    if (prof[b] >= limit) b = h - 1;
    std::fill(prof + a, prof + b + 1, 0);
    *first = a;
    *last = b;
  };
  auto fill = [&](ocrseg_line* l, int32_t first, int32_t last) {
    l->position = static_cast<int16_t>(y + first);
    l->thickness = static_cast<int16_t>(last - first + 1);
    l->start = static_cast<int16_t>(x);
    l->end = static_cast<int16_t>(x + w - 1);
  };
  auto largest = [&]() { return static_cast<int32_t>(std::max_element(prof, prof + h) - prof); };

  int32_t f1 = 0, l1 = 0;
  take_band(at, &f1, &l1);
  const int32_t second = largest();
  const int32_t m2 = prof[second];
  int32_t answer = 0;
  // A second peak under half of the best means a single line; this exit comes before the mode 1
  // filter.
  if (m2 < best / 2) {
    ocrseg_line* l = ocrAddLastLine(block);
    if (l) fill(l, f1, l1);
    std::free(prof);
    return l ? -2 : -1;
  }
  int32_t f2 = 0, l2 = 0;
  take_band(second, &f2, &l2);
  ocrseg_line* one = ocrAddLastLine(block);
  if (!one) {
    std::free(prof);
    return -1;
  }
  fill(one, f1, l1);
  ocrseg_line* two = ocrAddLine(f2 > f1 ? static_cast<void*>(one) : static_cast<void*>(block));
  if (!two) {
    std::free(prof);
    return -1;
  }
  fill(two, f2, l2);
  for (;;) {
    const int32_t c = largest();
    // Further bands need nine tenths of the second peak: 90 when m2 is 100.
    if (prof[c] == 0 || prof[c] < 9 * m2 / 10) break;
    int32_t f = 0, l = 0;
    take_band(c, &f, &l);
    const int32_t pos = y + f;
    ocrseg_line* place = nullptr;
    // Finds the last line that starts at or above the new one, so that the new line goes in behind
    // it and the order from top to bottom is kept.
    for (ocrseg_line* ln = block->first_line; ln; ln = ln->next)
      if (ln->position <= pos) place = ln;
    ocrseg_line* added = ocrAddLine(place ? static_cast<void*>(place) : static_cast<void*>(block));
    if (!added) {
      answer = -1;
      break;
    }
    fill(added, f, l);
  }
  std::free(prof);
  if (answer != 0 || mode != 1) return answer;

  const int32_t keep0 = y + run_first, keep1 = y + run_first + run_length - 1;
  for (ocrseg_line* ln = block->first_line; ln;) {
    ocrseg_line* next = ln->next;
    // A line that shares no row with the longest run is deleted, even one the block held before
    // the call. next is read first because ln may go.
    if (ln->position + ln->thickness - 1 < keep0 || ln->position > keep1) OCRSeg_DeleteData(ln);
    ln = next;
  }
  return block->first_line ? 0 : -1;
}
