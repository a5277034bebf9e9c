/*
 * Estimates a line's character width and pitch by turning lengths, spaces and distances into
 * percentages of a reference size and counting them in one-percent bins and 20-percent bands. The
 * fullest band selects the bins to average, and the result is scaled back and stored in the line.
 * The counters are shared by all estimators: each fills them anew, and ocrPeakBand reads whatever
 * the last one left. Most pitch estimators build on char_width, so the width has to be estimated
 * first.
 */
#include "tqd/segment/seg_width_stats.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kBins = 100;
constexpr int32_t kBands = 5;
constexpr int32_t kBound[6] = {0, 20, 40, 60, 80, 100};
constexpr int32_t kNoSpace = 32767;

// Process-wide, as every estimation clears what it uses first.
int32_t g_hist[kBins];
int32_t g_band[kBands];
int32_t g_neg_sum;
int32_t g_neg_count;

void clear_stats() {
  std::fill(std::begin(g_hist), std::end(g_hist), 0);
  std::fill(std::begin(g_band), std::end(g_band), 0);
  g_neg_sum = 0;
  g_neg_count = 0;
}

// Counts a percentage into its bin and band; out of range is left out.
void count_bin(int32_t v) {
  if (v < 0 || v >= kBins) return;
  ++g_hist[v];
  ++g_band[v / 20];
}

int32_t min_length(const ocrseg_line* l) {
  const seg_blockdata* b = ocrSetBlockInfo(const_cast<ocrseg_line*>(l));
  return b ? static_cast<int32_t>(b->thresh.limit[6]) : 0;
}

bool vertical_line(ocrseg_line* l) {
  const seg_blockdata* b = ocrSetBlockInfo(l);
  return b && vertical_writing(b);
}
int32_t along_start(const ocrseg_char* c, bool v) { return v ? c->y : c->x; }
int32_t along_end(const ocrseg_char* c, bool v) { return v ? c->y + c->h : c->x + c->w; }

// Length histogram over the pieces longer than M; answers the pieces counted.
int32_t length_histogram(ocrseg_line* l, int32_t reference, int32_t base) {
  clear_stats();
  const int32_t m = min_length(l);
  int32_t counted = 0;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    if (c->length <= m) continue;
    ++counted;
    // With reference 50 and base 50 a length of 45 gives bin 40, and a length of 20 gives -10,
    // which goes to the negative sum. Values of 100 and more still count as pieces but reach no
    // bin.
    const int32_t v = 100 * c->length / reference - base;
    if (v < 0) {
      g_neg_sum += v;
      ++g_neg_count;
    } else {
      count_bin(v);
    }
  }
  return counted;
}

void count_length(int32_t length, int32_t reference, int32_t base) {
  const int32_t v = 100 * length / reference - base;
  if (v < 0) {
    g_neg_sum += v;
    ++g_neg_count;
  } else {
    count_bin(v);
  }
}

int32_t short_width(int32_t reference, int32_t base) {
  // Callers make sure g_neg_count is not 0. Lengths 20 and 22 with reference and base 50 average
  // -8, so the width is 50 * 42 / 100 = 21.
  return reference * (base + g_neg_sum / g_neg_count) / 100;
}

// Weighted mean of the bin indices first..last, or -1 without samples.
int32_t bin_mean(int32_t first, int32_t last, bool round_up = false, int32_t* samples = nullptr) {
  int64_t sum = 0, count = 0;
  for (int32_t i = std::max(first, 0); i <= std::min(last, kBins - 1); ++i) {
    sum += static_cast<int64_t>(i) * g_hist[i];
    count += g_hist[i];
  }
  // The sample count is handed out even when it is 0, so a caller can tell the -1 below from a
  // real mean.
  if (samples) *samples = static_cast<int32_t>(count);
  if (count == 0) return -1;
  return static_cast<int32_t>(round_up ? (sum + count - 1) / count : sum / count);
}

int32_t quantile_bin(int32_t peak, int32_t peak_count) {
  int32_t total = peak_count;
  // The scan starts in the middle of band 2, or just below the first empty band above the peak, so
  // that stray long pieces behind a gap are ignored.
  int32_t s = 50;
  for (int32_t j = peak + 1; j <= 2; ++j) {
    if (g_band[j] == 0) {
      s = kBound[j] - 1;
      break;
    }
    total += g_band[j];
  }
  // Finds the bin about one fifth of the samples down from the top: 12 samples give q = 2, the
  // second sample met. With too few samples for a fifth, the highest filled bin is taken.
  int32_t q = (total + 2) / 5;
  if (q > 0) {
    while (s > 0) {
      q -= g_hist[s];
      if (q <= 0) break;
      --s;
    }
  } else {
    while (s > 0 && g_hist[s] == 0) --s;
  }
  return s;
}

// Steps 2 and 3 of the proportional width: the peak band decides.
int32_t width_from_bands(int32_t reference, int32_t base) {
  int32_t count = 0, band = 0;
  ocrPeakBand(&count, &band);
  if (count == 0) return 0;
  // A low peak may consist of fragments, so it uses the upper quantile instead of the mean, which
  // they would pull down.
  if (band >= 2) return reference * (base + bin_mean(kBound[band], kBound[band + 1] - 1)) / 100;
  return reference * (base + quantile_bin(band, count)) / 100;
}

int32_t store_width(ocrseg_line* l, int32_t width) {
  l->char_width = static_cast<int16_t>(width);
  return width;
}
int32_t store_pitch(ocrseg_line* l, int32_t pitch) {
  l->char_pitch = static_cast<int16_t>(pitch);
  return pitch;
}

// One pass of the vertical width: 0 for the short rule's or the bands'
// width, with *single when the peak held only one piece.
int32_t vertical_pass(ocrseg_line* l, int32_t reference, int32_t base, bool* single) {
  const int32_t counted = length_histogram(l, reference, base);
  *single = false;
  // Takes the short rule when at least two pieces, and about nine tenths of those counted, lie
  // below base.
  if (g_neg_count > 1 && counted * 9 / 10 <= g_neg_count) return short_width(reference, base);
  int32_t count = 0, band = 0;
  ocrPeakBand(&count, &band);
  *single = count == 1;
  return width_from_bands(reference, base);
}

bool regular_length(const ocrseg_char* c, int32_t width) {
  if (width <= 0) return false;
  const int32_t pct = 100 * c->length / width;
  return pct >= 85 && pct <= 119;
}
// Sets a piece's unchanged box again after its neighbour was deleted, before its space and
// centre_distance are read.
void reset_box(ocrseg_char* c, bool vertical) {
  if (!c) return;
  if (vertical)
    ocrvSetCharData(c, c->x, c->y, c->w, c->h);
  else
    ocrhSetCharData(c, c->x, c->y, c->w, c->h);
}

}  // namespace

// Starts from band 2 and replaces it only by a strictly fuller one, so ties go to 2, then 1, 0, 3
// and 4. An empty histogram answers band 2 with count 0.
void ocrPeakBand(int32_t* count, int32_t* band) {
  int32_t peak = 2;
  for (int32_t j : {1, 0, 3, 4})
    if (g_band[j] > g_band[peak]) peak = j;
  *count = g_band[peak];
  *band = peak;
}

int32_t ocrhEstimateWidth(ocrseg_line* l, int32_t base) {
  if (!l || l->char_size <= 0) return l ? store_width(l, 0) : 0;
  const int32_t s = l->char_size;
  length_histogram(l, s, base);
  if (g_neg_count >= 1 && l->piece_count * 8 / 10 <= g_neg_count)
    return store_width(l, short_width(s, base));
  return store_width(l, width_from_bands(s, base));
}

int32_t ocrvEstimateWidth(ocrseg_line* l, int32_t base) {
  if (!l || l->char_size <= 0) return l ? store_width(l, 0) : 0;
  const int32_t s = l->char_size;
  bool single = false;
  const int32_t first = vertical_pass(l, s, base, &single);
  if (!single) return store_width(l, first);

  int32_t c[kBands] = {};
  const int32_t m_len = min_length(l);
  for (ocrseg_char* p = l->first_char; p; p = p->next) {
    if (p->length <= m_len) continue;
    // Sorts the pieces into overlapping windows 40 percent wide, so a cluster astride a band
    // border is not split. A value of 45 gives u = 6 and counts in windows 1 and 2.
    const int32_t u = ((100 * p->length / s - base) * 5 + 100) / 50;
    for (int32_t j = 0; j < kBands; ++j)
      if (2 * j < u && u <= 2 * j + 4) ++c[j];
  }
  // A second pass is made only if window 3 or 4 beats the lower three. Its reference is the centre
  // of that window, so with s = 50, base = 50 and window 3 it is 60.
  const int32_t m = std::max({c[0], c[1], c[2]});
  int32_t reference = 0;
  if (c[3] > m)
    reference = s * (base + (c[3] >= c[4] ? 70 : 90)) / 100;
  else if (c[4] > m)
    reference = s * (base + 90) / 100;
  if (reference <= 0) return store_width(l, first);
  return store_width(l, vertical_pass(l, reference, base, &single));
}

int32_t ocrShortWidthRule(ocrseg_line* l, int32_t base) {
  if (!l || l->char_size <= 0) return 0;
  length_histogram(l, l->char_size, base);
  // Returning 0 leaves the histogram filled, and ocrhEstimateWidthFixedPitch goes on to read it.
  if (g_neg_count == 0 || g_neg_count < l->piece_count * 8 / 10) return 0;
  return short_width(l->char_size, base);
}

int32_t ocrhEstimateWidthFixedPitch(ocrseg_line* l, int32_t base) {
  if (!l || l->char_size <= 0) return l ? store_width(l, 0) : 0;
  if (base <= 0) base = 50;
  const int32_t s = l->char_size;
  int32_t w = ocrShortWidthRule(l, base);
  if (w != 0) return store_width(l, w);
  int32_t count = 0, band = 0;
  ocrPeakBand(&count, &band);
  if (count == 0) return store_width(l, 0);
  if (band == 0) {
    // This call fills the histogram again with base 0, so base must become 0 too before the bands
    // are turned back into a width.
    w = ocrShortWidthRule(l, 0);
    if (w != 0) return store_width(l, w);
    base = 0;
  }
  return store_width(l, width_from_bands(s, base));
}

int32_t ocrhEstimateWidthMerged(ocrseg_line* l, int32_t base) {
  if (!l || l->char_size <= 0) return l ? store_width(l, 0) : 0;
  const int32_t s = l->char_size;
  const int32_t tiny = (s + 9) / 10;
  const int32_t reach = 11 * s / 10;
  for (ocrseg_char* c = l->first_char; c;) {
    ocrseg_char* next = c->next;
    if (c->w <= tiny && c->h <= tiny) {
      OCRSeg_DeleteData(c);
      reset_box(next, false);
    }
    c = next;
  }

  clear_stats();
  const int32_t m = min_length(l);
  int32_t units = 0;
  // Every unit counts toward the quota below, but only one longer than m enters the histogram.
  auto unit = [&](int32_t length) {
    ++units;
    if (length > m) count_length(length, s, base);
  };
  ocrseg_char* x = l->first_char;
  while (x) {
    ocrseg_char* n = x->next;
    if (!n) {
      unit(x->length);
      break;
    }
    if (n->centre_distance >= reach) {
      unit(x->length);
      x = n;
      continue;
    }
    if (n->length < x->length && n->length <= tiny) {
      ocrseg_char* after = n->next;
      OCRSeg_DeleteData(n);
      reset_box(after, false);
      continue;
    }
    if (n->length >= x->length && x->length <= tiny) {
      OCRSeg_DeleteData(x);
      reset_box(n, false);
      x = n;
      continue;
    }
    int32_t length = x->length + n->space + n->length;
    // half is the distance from the centre of the merged unit to the centre of its last piece, so
    // adding y's centre_distance gives the distance to y. With lengths 10 and 12 and a space of 4
    // it is 7. In the loop it must be renewed before length grows.
    int32_t half = (n->space + x->length) / 2;
    ocrseg_char* y = n->next;
    while (y && half + y->centre_distance < reach) {
      half = (y->space + length) / 2;
      length += y->space + y->length;
      y = y->next;
    }
    unit(length);
    x = y;
  }

  // The share of short units needed falls from about 80 to 60 percent as the line gets longer: 4
  // of 5, 8 of 12, 10 of 18.
  int32_t needed;
  if (units >= 18)
    needed = 6 * units / 10;
  else if (units >= 12)
    needed = (4 * units + 36) / 10;
  else if (units >= 6)
    needed = (6 * units + 12) / 10;
  else
    needed = 8 * units / 10;
  if (g_neg_count != 0 && g_neg_count >= needed) return store_width(l, short_width(s, base));
  return store_width(l, width_from_bands(s, base));
}

int32_t ocrEstimatePairWidth(ocrseg_line* l) {
  if (!l || !l->first_char || !l->first_char->next) return 0;
  const int32_t s = l->char_size;
  const int32_t lo = (4 * s + 9) / 10;
  const int32_t hi = 11 * s / 10;
  const int32_t target = (707 * s + 500) / 1000;
  auto end_of = [](const ocrseg_char* c) { return c->x + c->w; };

  int32_t best_span = 0, best_score = 0, best_off = 0;
  bool found = false;
  // The second piece is tried as well, in case the first does not belong to the row; that start
  // already carries one missed cell.
  ocrseg_char* anchors[2] = {l->first_char, l->first_char->next};
  for (int32_t k = 0; k < 2; ++k) {
    const ocrseg_char* a = anchors[k];
    for (const ocrseg_char* e = a->next; e; e = e->next) {
      const int32_t span = end_of(e) - a->x;
      if (span > hi) break;
      if (span < lo) continue;
      const ocrseg_char* after = e->next;
      if (!after) break;
      // Score the span as a cell repeated at the step to the next piece.
      const int32_t step = after->x - a->x;
      // About a twentieth of the span. A span of 40 with a step of 50 gives 2, so a cell ending at
      // 40 expects the next end between 88 and 92.
      const int32_t tol = (span + 19) / 20;
      int32_t cells = 1 + k, misses = k;
      int32_t expected = end_of(e) + step - tol;
      bool open = false;
      for (const ocrseg_char* p = after; p; p = p->next) {
        const int32_t pe = end_of(p);
        if (pe < expected) {
          open = true;
          continue;
        }
        ++cells;
        open = false;
        // A hit moves the expectation to the real end, while a miss advances it by the plain step.
        if (pe - expected <= 2 * tol) {
          expected = pe + step - tol;
        } else {
          ++misses;
          expected += step;
        }
      }
      if (open) {
        ++cells;
        ++misses;
      }
      const int32_t score = 10 * misses / cells;
      const int32_t off = std::abs(span - target);
      if (!found || score < best_score || (score == best_score && off < best_off)) {
        found = true;
        best_span = span;
        best_score = score;
        best_off = off;
      }
    }
  }
  return found ? store_width(l, best_span) : 0;
}

int32_t ocrEstimatePitchByCentre(ocrseg_line* l, int32_t fixed_pitch) {
  if (!l) return 0;
  const int32_t w = l->char_width;
  if (w <= 0) return store_pitch(l, 0);
  int32_t bound = w / 2;
  if (fixed_pitch) {
    clear_stats();
    for (ocrseg_char* c = l->first_char; c; c = c->next) {
      const ocrseg_char* p = previous_piece(c);
      if (!p || !regular_length(c, w) || !regular_length(p, w)) continue;
      // Band 0 holds centre distances below 1.25 widths, and each further band is half a width.
      // For w = 40 a distance of 44 falls into band 0, and if that wins, spaces below 70 are
      // accepted.
      ++g_band[std::clamp((20 * c->centre_distance / w - 15) / 10, 0, 4)];
    }
    int32_t count = 0, band = 0;
    ocrPeakBand(&count, &band);
    bound = (10 * band + 35) * w / 20;
  }
  int64_t sum = 0;
  int32_t n = 0;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    const ocrseg_char* p = previous_piece(c);
    if (!p || !regular_length(c, w) || !regular_length(p, w) || c->space >= bound) continue;
    sum += c->centre_distance;
    ++n;
  }
  return store_pitch(l, n ? static_cast<int32_t>(sum / n) : 0);
}

int32_t ocrEstimatePitchBySpace(ocrseg_line* l) {
  if (!l) return 0;
  const int32_t w = l->char_width;
  if (w <= 0) return store_pitch(l, 0);
  int64_t narrow_sum = 0, wide_sum = 0;
  int32_t narrow = 0, wide = 0;
  auto wide_sample = [&](const ocrseg_char* c) {
    return c->space >= w / 2 && c->next && std::abs(c->space - c->next->space) <= w / 2;
  };
  auto sampled = [&](const ocrseg_char* c) {
    const ocrseg_char* p = previous_piece(c);
    return p && regular_length(c, w) && p->length > w / 4;
  };
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    if (!sampled(c)) continue;
    if (c->space >= w / 2) {
      if (wide_sample(c)) {
        wide_sum += c->space;
        ++wide;
      }
      continue;
    }
    const ocrseg_char* p = previous_piece(c);
    int32_t sample = c->space;
    if (p->length <= w) {
      int32_t extent = p->length;
      // A narrow previous piece leaves extra room at its side, so half of what it lacks to a full
      // width is taken off the space. With w = 40, an extent of 30 and a space of 12 the sample is
      // 7. Earlier pieces are joined to it while all fit one width.
      for (const ocrseg_char* q = p; const ocrseg_char* qp = previous_piece(q); q = qp) {
        if (extent + q->space + qp->length > w) break;
        extent += q->space + qp->length;
      }
      sample -= (w - extent) / 2;
    }
    narrow_sum += sample;
    ++narrow;
  }
  const int32_t m1 = narrow ? static_cast<int32_t>(narrow_sum / narrow) : 0;
  const int32_t m2 = wide ? static_cast<int32_t>(wide_sum / wide) : 0;
  int32_t pitch = 0;
  if (narrow >= 2) {
    pitch = wide > 2 * narrow && m2 < 15 * w / 10 ? w + m2 : w + m1;
  } else if (wide >= 2) {
    if (m2 < 15 * w / 10) {
      pitch = w + m2;
    } else {
      // Very wide spaces are believed only if at least half of the samples have a centre distance
      // within half a width of w + m2.
      int32_t fitting = 0;
      for (ocrseg_char* c = l->first_char; c; c = c->next)
        if (sampled(c) && wide_sample(c) && c->centre_distance >= w / 2 + m2 &&
            c->centre_distance <= 3 * w / 2 + m2)
          ++fitting;
      if (2 * fitting >= wide) pitch = w + m2;
    }
  }
  return store_pitch(l, pitch);
}

int32_t ocrEstimatePitchBySpaceHist(ocrseg_line* l) {
  if (!l) return 0;
  const int32_t s = l->char_size;
  if (s <= 0) return ocrEstimatePitchByStep(l);
  clear_stats();
  const int32_t m = min_length(l);
  for (ocrseg_char* c = l->first_char; c; c = c->next)
    if (c->length > m && c->space >= 1 && c->space < kNoSpace) count_bin(100 * c->space / s);
  // Ties go to the lower band here, unlike in ocrPeakBand.
  int32_t band = g_band[0] >= g_band[1] ? 0 : 1;
  if (g_band[2] > g_band[band]) band = 2;
  if (g_band[3] > g_band[band]) {
    band = g_band[4] > g_band[3] ? 4 : 3;
  } else if (g_band[4] > g_band[band]) {
    band = 4;
  }
  int32_t first, last;
  if (band == 3) {
    first = 50;
    last = 89;
  } else if (band == 4) {
    first = 70;
    last = 99;
  } else {
    // The range reaches half a band to each side of the peak: band 1 averages bins 10 to 49.
    first = band == 0 ? 0 : (kBound[band] + kBound[band - 1]) / 2;
    last = (kBound[band + 2] + kBound[band + 1]) / 2 - 1;
  }
  int32_t samples = 0;
  const int32_t mean = bin_mean(first, last, true, &samples);
  if (g_band[band] == 0 || samples <= 1) {
    // The pitch is cleared first because ocrEstimatePitchByStep can return 0 without storing
    // anything.
    store_pitch(l, 0);
    return ocrEstimatePitchByStep(l);
  }
  return store_pitch(l, l->char_width + s * mean / 100 + 1);
}

int32_t ocrEstimatePitchByStep(ocrseg_line* l) {
  if (!l) return 0;
  const int32_t s = l->char_size;
  const bool v = vertical_line(l);
  const int32_t below = 11 * s / 10;
  int32_t m = -1;
  for (ocrseg_char* c = l->first_char; c; c = c->next)
    if (c->length < below) m = std::max<int32_t>(m, c->length);
  if (m < 0 || s <= 0) return 0;
  const int32_t reach = m > s ? 11 * m / 10 : below;

  clear_stats();
  auto sample = [&](int32_t value) { count_bin(100 * value / s); };
  for (ocrseg_char* a = l->first_char; a;) {
    // Pieces that fit into one reach together with a are taken as parts of the same character; the
    // first that does not gives the step. The second walk does the same from the end, comparing
    // end edges.
    ocrseg_char* n = a->next;
    while (n && along_end(n, v) - along_start(a, v) <= reach) n = n->next;
    if (!n) break;
    sample(along_start(n, v) - along_start(a, v) - m);
    a = n;
  }
  for (ocrseg_char* e = OCRSetLastChar(l); e;) {
    ocrseg_char* q = const_cast<ocrseg_char*>(previous_piece(e));
    while (q && along_end(e, v) - along_start(q, v) <= reach)
      q = const_cast<ocrseg_char*>(previous_piece(q));
    if (!q) break;
    sample(along_end(e, v) - along_end(q, v) - m);
    e = q;
  }

  int32_t band = 0;
  for (int32_t j = 1; j < kBands; ++j)
    if (g_band[j] > g_band[band]) band = j;
  if (g_band[band] == 0) return store_pitch(l, 0);
  const int32_t first = band == 0 ? 0 : band == 4 ? 70 : (kBound[band] + kBound[band - 1]) / 2;
  const int32_t last = band == 4 ? 99 : (kBound[band + 2] + kBound[band + 1]) / 2 - 1;
  int32_t samples = 0;
  const int32_t mean = bin_mean(first, last, true, &samples);
  if (samples == 0) return store_pitch(l, 0);
  // The width is replaced as well, so that it matches the m the pitch is built on. The failing
  // exits above leave the old width.
  store_width(l, m);
  return store_pitch(l, m + s * mean / 100);
}
