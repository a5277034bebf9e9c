/*
 * Finds a scanned sheet by the dark line along its top and bottom, and reports its bounds, tilt
 * and four corners for either side of the scan. Initialize gives each side one edge filter: side b
 * is searched for its top edge, side a for its bottom edge. piece sends both sides line by line
 * through queues to the filters, which keep one row per column and -1 for none. The first result
 * call ends the feed, cleans the two edges and mirrors each onto the opposite side, so that both
 * sides have a top and a bottom. Edges that are missing or implausible give the fed area less the
 * margins.
 */
#include "zelip/src/detect/detect_duplex2.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "zelip/src/detect/band_sample.h"
#include "zelip/src/detect/slant_functions.h"
#include "zelip/src/detect/slant_log.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int64_t kFilterDpi = 150;

// The largest row found, or -1 when no column has one, since -1 is both the start value and the
// mark for no edge.
int64_t MaxValid(const std::vector<int64_t>& e) {
  int64_t m = -1;
  for (int64_t v : e) m = std::max(m, v);
  return m;
}

}  // namespace

void CDetectSizeWithDuplex2::CEdge::init(const CImg::tagIMGSET& view) {
  edge.assign(static_cast<size_t>(std::max<int64_t>(view.width, 0)), -1);
  counter.assign(edge.size(), 0);
}

// Rescales the columns from resolution a to b, so that a step along the edge measures the same as
// a row. The counters belong to the old columns and start again at 0.
void CDetectSizeWithDuplex2::CEdge::normalize(int64_t a, int64_t b) {
  if (a == b || a <= 0) return;
  ResampleEdge(edge, a, b);
  counter.assign(edge.size(), 0);
}

// With no edge at all this gives the last column while getRightEdge gives 0, for width 100 that is
// 99 and 0. Callers therefore take a left that is not below the right as nothing to measure.
int64_t CDetectSizeWithDuplex2::CEdge::getLeftEdge() const {
  for (size_t k = 0; k < edge.size(); ++k) {
    if (edge[k] != -1) return static_cast<int64_t>(k);
  }
  return static_cast<int64_t>(edge.size()) - 1;
}

int64_t CDetectSizeWithDuplex2::CEdge::getRightEdge() const {
  for (size_t k = edge.size(); k-- > 0;) {
    if (edge[k] != -1) return static_cast<int64_t>(k);
  }
  return 0;
}

void CDetectSizeWithDuplex2::CImgLineBuffer::init(const CImg::tagIMGSET& view) {
  m_step = view.bpp == 24 && view.pixelorder == 0 ? 3 : 1;
  // The last sample read lies at 3 * (width - 1), so one byte less than the full row still covers
  // it: width 4 gives 11 bytes, with the last sample at offset 9.
  m_line_length = view.width * m_step - (m_step == 3 ? 1 : 0);
  m_lines.clear();
  m_owned.clear();
  m_removed = 0;
}

// m_owned holds the copies for the front part of m_lines, entry for entry, so both must lose their
// front together. m_removed counts the lines gone, which keeps line numbers running on through the
// page.
void CDetectSizeWithDuplex2::CImgLineBuffer::pop_front() {
  if (m_lines.empty()) return;
  m_lines.pop_front();
  if (!m_owned.empty()) m_owned.pop_front();
  ++m_removed;
}

// A queued line is at first only a pointer into the caller's band. piece calls this after a
// forward band, so that the filters can still look back across the border to the next one. Lines
// before m_owned.size() are copies already.
void CDetectSizeWithDuplex2::CImgLineBuffer::stackRemainImg() {
  for (size_t i = m_owned.size(); i < m_lines.size(); ++i) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(std::max<int64_t>(m_line_length, 1))]);
    if (m_line_length > 0) std::memcpy(copy.get(), m_lines[i], static_cast<size_t>(m_line_length));
    m_lines[i] = copy.get();
    m_owned.push_back(std::move(copy));
  }
}

void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::init(const CImg::tagIMGSET& view, int64_t trim_mm) {
  CEdge::init(view);
  // Rounded up: 1 line up to 150 dpi, 2 at 200 or 300 dpi, 4 at 600 dpi.
  const int64_t ystep = (view.ydpi + kFilterDpi - 1) / kFilterDpi;
  const int64_t above[] = {5, 1, 0, 0}, below[] = {0, 0, 5, 1};
  m_above = above[static_cast<int>(m_kind)] * ystep;
  m_below = below[static_cast<int>(m_kind)] * ystep;
  // Millimetres to pixels: 5 mm at 300 dpi give 59.
  m_trim = trim_mm * view.ydpi * 10 / 254;
  m_open_end = -1;
}

void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::normalize(int64_t a, int64_t b) {
  CEdge::normalize(a, b);
  // The columns are renumbered, so the list of open blocks no longer fits and is marked for
  // rebuilding.
  m_open_end = -1;
}

namespace {

using Kind = CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::Kind;

// What one filterLine call compares: `own` is line a, `next` the line next
// to it (a - 1 above, a + 1 below; unused by the thin kinds), `far` the line
// m_above before or m_below after it.
struct ShadowLines {
  const unsigned char* own;
  const unsigned char* next;
  const unsigned char* far;
  int64_t step, width, a, limit, threshold;
};

template <Kind K, int64_t Step>
void ShadowScalar(const ShadowLines& l, int64_t* __restrict edge, int64_t* __restrict counter) {
  constexpr bool kTopKind = K == Kind::kTop || K == Kind::kTopThin;
  constexpr bool kThin = K == Kind::kTopThin || K == Kind::kBottomThin;
  for (int64_t x = 0; x < l.width; ++x) {
    const int64_t e = edge[x], c = counter[x];
    const int64_t own = l.own[x * Step];
    // Averaging two lines weakens a dark line beside a bright one: 60 next to 200 gives 130, which
    // misses a limit of 100. For the thin kinds next may be null and is not read.
    const int64_t v = kThin ? own : (own + l.next[x * Step]) / 2;
    const bool hit = static_cast<int64_t>(l.far[x * Step]) - v > l.threshold && v < l.limit;
    // A settled top edge, or a thin top run that has ended, stays.
    const bool kept = K == Kind::kTop ? e != -1 && c == 0 : K == Kind::kTopThin && c < 0;
    if (kTopKind) {
      edge[x] = !kept && hit ? l.a + 1 : e;
      // For kTopThin -1 marks a run that has ended, while 0 means none has begun. kTop needs no
      // such mark, as a found edge with counter 0 says the same.
      const int64_t missed = K == Kind::kTopThin && c != 0 ? -1 : 0;
      counter[x] = kept ? c : (hit ? c + 1 : missed);
    } else {
      edge[x] = hit ? l.a - c - 1 : e;
      counter[x] = hit ? c + 1 : 0;
    }
  }
}

// The same loops four pixels a step in 64-bit lanes (AVX2).
template <int64_t Step>
__attribute__((target("avx2"))) inline __m256i Samples4(const unsigned char* p, int64_t x) {
  // Exactly four bytes are read, so with one sample a pixel a block may end on the very last
  // column.
  if (Step == 1) {
    int32_t four = 0;
    std::memcpy(&four, p + x, sizeof four);
    return _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
  }
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x));
  return _mm256_cvtepu8_epi64(_mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 3, 6, 9, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                    -1, -1, -1, -1)));
}

// Lanes whose column is settled: a top edge found and its run over (top),
// a thin top run over (thin top); none for the bottom kinds.
template <Kind K>
__attribute__((target("avx2"), always_inline)) inline __m256i Settled(__m256i e, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  // andnot inverts its first operand, so this reads: edge is not -1, and counter is 0.
  if (K == Kind::kTop)
    return _mm256_andnot_si256(_mm256_cmpeq_epi64(e, _mm256_set1_epi64x(-1)), _mm256_cmpeq_epi64(c, zero));
  if (K == Kind::kTopThin) return _mm256_cmpgt_epi64(zero, c);
  return zero;
}

// Columns x .. x + 3 of one line; answers whether all four are settled
// afterwards, which they stay for the rest of the page. Settled columns
// keep their state: four such columns need no pixel.
template <Kind K, int64_t Step>
__attribute__((target("avx2"), always_inline)) inline bool ShadowFour(const ShadowLines& l, int64_t* edge,
                                                                       int64_t* counter, int64_t x) {
  constexpr bool kTopKind = K == Kind::kTop || K == Kind::kTopThin;
  constexpr bool kThin = K == Kind::kTopThin || K == Kind::kBottomThin;
  const __m256i one = _mm256_set1_epi64x(1), minus_one = _mm256_set1_epi64x(-1), zero = _mm256_setzero_si256();
  const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + x)),
                c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counter + x));
  const __m256i kept = Settled<K>(e, c);
  // movemask gives -1 when all 32 bytes are set, that is, when all four lanes are settled.
  if (kTopKind && _mm256_movemask_epi8(kept) == -1) return true;
  const __m256i own = Samples4<Step>(l.own, x), far = Samples4<Step>(l.far, x);
  // The samples are never negative, so the shift gives the same result as the scalar division by
  // 2.
  const __m256i v = kThin ? own : _mm256_srli_epi64(_mm256_add_epi64(own, Samples4<Step>(l.next, x)), 1);
  const __m256i hit = _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_sub_epi64(far, v), _mm256_set1_epi64x(l.threshold)),
                                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(l.limit), v));
  const __m256i grown = _mm256_add_epi64(c, one);
  __m256i new_e, new_c;
  if (K == Kind::kTop) {
    new_e = _mm256_blendv_epi8(e, _mm256_set1_epi64x(l.a + 1), _mm256_andnot_si256(kept, hit));
    new_c = _mm256_blendv_epi8(_mm256_blendv_epi8(zero, grown, hit), c, kept);
  } else if (K == Kind::kTopThin) {
    new_e = _mm256_blendv_epi8(e, _mm256_set1_epi64x(l.a + 1), _mm256_andnot_si256(kept, hit));
    // A lane whose counter is 0 stays at 0; one whose run has just broken off goes to -1.
    const __m256i missed = _mm256_blendv_epi8(minus_one, c, _mm256_cmpeq_epi64(c, zero));
    new_c = _mm256_blendv_epi8(_mm256_blendv_epi8(missed, grown, hit), c, kept);
  } else {
    // c is the run length before this line, so a - 1 - c stays the same row throughout a run.
    new_e = _mm256_blendv_epi8(e, _mm256_sub_epi64(_mm256_set1_epi64x(l.a - 1), c), hit);
    new_c = _mm256_blendv_epi8(zero, grown, hit);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(edge + x), new_e);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(counter + x), new_c);
  return kTopKind && _mm256_movemask_epi8(Settled<K>(new_e, new_c)) == -1;
}

// 16 bytes are read from sample 3x: the vector steps stop 6 pixels short
// of the end.
template <int64_t Step>
int64_t VectorEnd(int64_t width) {
  // For width 100 and three samples a pixel, x is at most 94 and the load ends at byte 297, within
  // the 299 bytes of a queued copy.
  return Step == 1 ? width - 3 : width - 5;
}

// The columns from x on, one at a time.
template <Kind K, int64_t Step>
void ShadowTail(const ShadowLines& l, int64_t* edge, int64_t* counter, int64_t x) {
  if (x >= l.width) return;
  // Pixels, edges and counters all move on by x columns, so the scalar loop can count from 0. The
  // line number a stays as it is, because the recorded rows derive from it.
  ShadowLines rest = l;
  rest.own += x * Step;
  rest.far += x * Step;
  if (rest.next) rest.next += x * Step;
  rest.width -= x;
  ShadowScalar<K, Step>(rest, edge + x, counter + x);
}

// The same loops four pixels a step in 64-bit lanes (AVX2).
template <Kind K, int64_t Step>
__attribute__((target("avx2"))) void ShadowAvx2(const ShadowLines& l, int64_t* edge, int64_t* counter) {
  const int64_t vector_end = VectorEnd<Step>(l.width);
  int64_t x = 0;
  for (; x < vector_end; x += 4) ShadowFour<K, Step>(l, edge, counter, x);
  ShadowTail<K, Step>(l, edge, counter, x);
}

// A top kind's line over only the four-column blocks still open; blocks
// settled by this line leave the list. The few left open (often the
// columns beside the sheet) are read far apart line after line: each asks
// for its pixels kLinesAhead lines on, `line_step` bytes a line (0: not
// known).
template <Kind K, int64_t Step>
__attribute__((target("avx2"))) void ShadowOpenAvx2(const ShadowLines& l, int64_t* edge, int64_t* counter,
                                                    std::vector<int32_t>& open, intptr_t line_step) {
  constexpr intptr_t kLinesAhead = 4;
  // Kept as an integer because the address may lie outside the band; a prefetch is only a hint and
  // does not fault.
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(l.own) + static_cast<uintptr_t>(kLinesAhead * line_step);
  size_t kept = 0;
  for (const int32_t x : open) {
    if (line_step != 0)
      _mm_prefetch(reinterpret_cast<const char*>(ahead + static_cast<uintptr_t>(x * Step)), _MM_HINT_T0);
    // The list is compacted in place: the write position never passes the read position, and the
    // blocks keep their order from left to right.
    if (!ShadowFour<K, Step>(l, edge, counter, x)) open[kept++] = x;
  }
  open.resize(kept);
  const int64_t vector_end = VectorEnd<Step>(l.width);
  // The first column after the last block: a vector end of 97 has blocks up to 96, and the tail
  // starts at 100. The tail is visited on every line, and the scalar loop leaves its settled
  // columns unchanged.
  ShadowTail<K, Step>(l, edge, counter, vector_end > 0 ? (vector_end + 3) / 4 * 4 : 0);
}

bool Avx2Available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

}  // namespace

// Picks the loop for line a by kind, samples a pixel and processor. The fast loops take whole
// lines as plain pointers, so each line they compare must be in the queue; if one is not,
// filterLinePlain takes over.
void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::filterLine(const CImgLineBuffer& queue, int64_t width,
                                                            int64_t a, int64_t limit, int64_t threshold) {
  const bool top = top_kind(), thin = m_kind == Kind::kTopThin || m_kind == Kind::kBottomThin;
  const int64_t next = top ? a - 1 : a + 1, far = top ? a - m_above : a + m_below;
  width = std::min<int64_t>(width, static_cast<int64_t>(edge.size()));
  if (width <= 0 || !queue.holds(a) || !queue.holds(far) || (!thin && !queue.holds(next))) {
    filterLinePlain(queue, width, a, limit, threshold);
    return;
  }
  const ShadowLines lines{queue.line(a), thin ? nullptr : queue.line(next), queue.line(far), queue.step(), width,
                          a, limit, threshold};
  using Loop = void (*)(const ShadowLines&, int64_t*, int64_t*);
  // By kind, for one and for three samples a pixel.
  static constexpr Loop kLoops[4][2] = {{ShadowScalar<Kind::kTop, 1>, ShadowScalar<Kind::kTop, 3>},
                                        {ShadowScalar<Kind::kTopThin, 1>, ShadowScalar<Kind::kTopThin, 3>},
                                        {ShadowScalar<Kind::kBottom, 1>, ShadowScalar<Kind::kBottom, 3>},
                                        {ShadowScalar<Kind::kBottomThin, 1>, ShadowScalar<Kind::kBottomThin, 3>}};
  static constexpr Loop kWideLoops[4][2] = {
      {ShadowAvx2<Kind::kTop, 1>, ShadowAvx2<Kind::kTop, 3>},
      {ShadowAvx2<Kind::kTopThin, 1>, ShadowAvx2<Kind::kTopThin, 3>},
      {ShadowAvx2<Kind::kBottom, 1>, ShadowAvx2<Kind::kBottom, 3>},
      {ShadowAvx2<Kind::kBottomThin, 1>, ShadowAvx2<Kind::kBottomThin, 3>}};
  const bool wide = vector_lines && Avx2Available();
  if (wide && top) {
    const int64_t vector_end = lines.step == 3 ? VectorEnd<3>(width) : VectorEnd<1>(width);
    // The list is rebuilt when the vector end changes, as on the first line. Blocks that are
    // already settled may enter it again: ShadowFour answers true for them at once and they drop
    // out.
    if (m_open_end != vector_end) {
      m_open.clear();
      for (int64_t x = 0; x < vector_end; x += 4) m_open.push_back(static_cast<int32_t>(x));
      m_open_end = vector_end;
    }
    // Lines follow each other at one distance within a band.
    const intptr_t line_step = queue.holds(a - 1) ? reinterpret_cast<intptr_t>(queue.line(a)) -
                                                        reinterpret_cast<intptr_t>(queue.line(a - 1))
                                                  : 0;
    using OpenLoop = void (*)(const ShadowLines&, int64_t*, int64_t*, std::vector<int32_t>&, intptr_t);
    static constexpr OpenLoop kOpenLoops[2][2] = {{ShadowOpenAvx2<Kind::kTop, 1>, ShadowOpenAvx2<Kind::kTop, 3>},
                                                  {ShadowOpenAvx2<Kind::kTopThin, 1>,
                                                   ShadowOpenAvx2<Kind::kTopThin, 3>}};
    kOpenLoops[thin ? 1 : 0][lines.step == 3 ? 1 : 0](lines, edge.data(), counter.data(), m_open,
                                                       line_step);
    return;
  }
  (wide ? kWideLoops : kLoops)[static_cast<int>(m_kind)][lines.step == 3 ? 1 : 0](lines, edge.data(),
                                                                                   counter.data());
}

// Keeps the same hit test and run states as ShadowScalar and ShadowFour. A change to one must be
// made in all three, since filterLine can switch between them within a page and they share edge
// and counter.
void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::filterLinePlain(const CImgLineBuffer& queue, int64_t width,
                                                                 int64_t a, int64_t limit, int64_t threshold) {
  const int64_t step = queue.step();
  const unsigned char* line = queue.line(a);
  for (int64_t x = 0; x < width; ++x) {
    int64_t& c = counter[static_cast<size_t>(x)];
    int64_t& e = edge[static_cast<size_t>(x)];
    auto p = [&](int64_t number) { return static_cast<int64_t>(queue.line(number)[x * step]); };
    const int64_t own = line[x * step];
    switch (m_kind) {
      case Kind::kTop: {
        // Found, and its run is over: the first dark run decides, so later dark content in the
        // column cannot move the edge.
        if (e != -1 && c == 0) break;
        const int64_t v = (own + p(a - 1)) / 2;
        if (p(a - m_above) - v > threshold && v < limit) {
          e = a + 1;
          ++c;
        } else {
          c = 0;
        }
        break;
      }
      case Kind::kTopThin:
        if (c < 0) break;
        if (own < limit && p(a - m_above) - own > threshold) {
          e = a + 1;
          // A positive counter means the run is still going on, so the next dark line moves the
          // edge down by one more row.
          ++c;
        } else if (c != 0) {
          c = -1;
        }
        break;
      case Kind::kBottom: {
        const int64_t v = (own + p(a + 1)) / 2;
        if (p(a + m_below) - v > threshold && v < limit) {
          e = a - c - 1;
          ++c;
        } else {
          c = 0;
        }
        break;
      }
      case Kind::kBottomThin:
        if (own < limit && p(a + m_below) - own > threshold) {
          e = a - c - 1;
          ++c;
        } else {
          c = 0;
        }
        break;
    }
  }
}

// The length handed over is 5 mm in columns, 59 at 300 dpi.
void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::noizegate(int64_t xres, int64_t) {
  filtering_edge_data(edge.data(), static_cast<int64_t>(edge.size()), static_cast<uint64_t>(xres * 50 / 254));
}

// Clears the columns at both ends where the edge sticks out past the sheet. Going inward, a top
// edge that keeps moving down, or a bottom edge that keeps moving up, loses its outer columns. Top
// rows 10, 12, 12, 15, 14 from the left lose the first three, and the step from 15 to 14 ends the
// walk. A gap also ends it, as does the limit of m_trim columns.
void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::trim(bool top, bool flat_continues) {
  const int64_t n = static_cast<int64_t>(edge.size());
  auto at = [&](int64_t i) -> int64_t& { return edge[static_cast<size_t>(i)]; };
  // Walks inward from one end; `dir` +1 from the left, -1 from the right.
  auto walk = [&](int64_t start, int64_t dir) {
    int64_t flat_from = -1;
    for (int64_t i = start + dir, walked = 0; i >= 0 && i < n && walked < m_trim; i += dir, ++walked) {
      const int64_t prev = i - dir;
      if (at(i) == -1 || at(prev) == -1) break;
      const int32_t stepv = static_cast<int32_t>(at(i)) - static_cast<int32_t>(at(prev));
      if (top ? stepv < 0 : (flat_continues ? stepv > 0 : stepv >= 0)) break;
      // A flat stretch decides nothing by itself. It is cleared only if the edge then steps on in
      // the same direction; otherwise it stays.
      if (stepv == 0) {
        if (flat_from < 0) flat_from = prev;
        continue;
      }
      const int64_t from = flat_from >= 0 ? flat_from : prev;
      for (int64_t j = from; j != prev + dir; j += dir) at(j) = -1;
      flat_from = -1;
    }
  };
  const int64_t left = getLeftEdge();
  // getLeftEdge also answers with the last column when there is no edge, so the entry itself has
  // to be checked.
  if (left >= n || at(left) == -1) return;
  walk(left, 1);
  const int64_t right = getRightEdge();
  if (at(right) != -1) walk(right, -1);
}

// Turns rows counted from one end into rows counted from the other: with n = 99, row 20 becomes
// 79. Columns without an edge keep their -1.
void CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge::inverse(int64_t n) {
  for (auto& e : edge) {
    if (e != -1) e = n - e;
  }
}

// Rejects bad input before it changes any state. Both sides need the same depth and width, because
// piece feeds them in step and fixEdge mirrors column onto column. Success clears m_fixed, so the
// object can take another page.
int CDetectSizeWithDuplex2::Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back,
                                       const tagOPTION& option, bool swap) {
  if (option.size != sizeof(tagOPTION)) return kInvalid;
  if (front.xdpi < 1 || front.ydpi < 1 || back.xdpi < 1 || back.ydpi < 1) return kInvalid;
  if ((front.bpp != 8 && front.bpp != 24) || front.bpp != back.bpp || front.width <= 0 ||
      front.width != back.width) {
    return kInvalid;
  }
  m_initialized = m_fixed = false;
  m_swap = swap;
  m_option = option;
  // Only negative options get a default; a 0 stays 0. The default corner margin is 1 mm, 11
  // columns at 300 dpi.
  if (m_option.corner_margin < 0) m_option.corner_margin = front.xdpi * 10 / 254;
  if (m_option.trim_length < 0) m_option.trim_length = 5;
  if (m_option.bottom_edge_th < 0) m_option.bottom_edge_th = 40;
  if (m_option.top_edge_th < 0) m_option.top_edge_th = 40;
  if (m_option.bottom_bright_th < 0) m_option.bottom_bright_th = 100;
  if (m_option.top_bright_th < 0) m_option.top_bright_th = 100;
  // 5 mm, 59 rows at 300 dpi. It is later applied to columns as well, once fixEdge has brought
  // them to the scale of the rows.
  m_end_margin = front.ydpi * 50 / 254;
  m_corner_margin = m_option.corner_margin;

  // From here on a and b are roles rather than sides: with swap the back side plays a.
  m_view_a = swap ? back : front;
  m_view_b = swap ? front : back;
  // The views keep only the geometry; the pixels come with each piece.
  m_view_a.img = m_view_b.img = nullptr;
  // A row of a is the row of b less m_offset, so the sign turns when the roles are swapped.
  m_offset = swap ? -m_option.line_offset : m_option.line_offset;
  m_queue_a.init(m_view_a);
  m_queue_b.init(m_view_b);
  using Kind = CEdgeFlt_ShadowEdge::Kind;
  const bool thin = (m_option.flags & 1) != 0;
  m_filter_b.reset(new CEdgeFlt_ShadowEdge(thin ? Kind::kTopThin : Kind::kTop));
  // In reverse mode the lines of a arrive bottom first, so its bottom edge is the first one met
  // and a top kind finds it.
  if (m_option.reverse) {
    m_filter_a.reset(new CEdgeFlt_ShadowEdge(thin ? Kind::kTopThin : Kind::kTop));
  } else {
    m_filter_a.reset(new CEdgeFlt_ShadowEdge(thin ? Kind::kBottomThin : Kind::kBottom));
  }
  m_filter_a->init(m_view_a, m_option.trim_length);
  m_bottom_b.init(m_view_b);
  m_top_a.init(m_view_a);
  m_filter_b->init(m_view_b, m_option.trim_length);
  if (m_option.median_length > 0) m_filter_a->median_length = m_filter_b->median_length = m_option.median_length;
  // Needs both filters' init before it, which sets their reach. At 200 dpi kTop and kBottom give
  // 10 + 10 + 1 = 21 lines to be queued before either filter runs.
  m_delay = std::max(m_filter_a->above(), m_filter_b->above()) + std::max(m_filter_a->below(), m_filter_b->below()) + 1;
  m_initialized = true;
  return 0;
}

int CDetectSizeWithDuplex2::get_current_option(tagOPTION& option) const {
  option = m_option;
  return 0;
}

// The closing call brings a last band for both sides or nothing for both; anything else is an
// error. Nothing means a null image together with a height of 0 or less.
int CDetectSizeWithDuplex2::last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
  const bool front_data = front.img != nullptr && front.height > 0;
  const bool back_data = back.img != nullptr && back.height > 0;
  if (front_data && back_data) return piece(front, back);
  const bool front_empty = front.img == nullptr && front.height <= 0;
  const bool back_empty = back.img == nullptr && back.height <= 0;
  return front_empty && back_empty ? 0 : kInvalid;
}

int CDetectSizeWithDuplex2::piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
  // Once result has fixed the edges, no further band is taken until Initialize runs again.
  if (!m_initialized || m_fixed) return kInvalid;
  // Both sides' bands must match each other and the page.
  if (!SameBand(front, back) || front.width != m_view_a.width || front.bpp != m_view_a.bpp ||
      front.pixelorder != m_view_a.pixelorder) {
    return kInvalid;
  }
  if (front.height <= 0) return 0;
  if (front.img == nullptr || back.img == nullptr) return kInvalid;
  const CImg::tagIMGSET& band_a = m_swap ? back : front;
  const CImg::tagIMGSET& band_b = m_swap ? front : back;
  const unsigned char* a = FirstSample(band_a);
  const unsigned char* b = FirstSample(band_b);
  const int64_t sync = band_a.sync;
  if (m_option.reverse) {
    for (int64_t y = 0; y < band_a.height; ++y) runLine(a + (band_a.height - 1 - y) * sync, b + y * sync);
    return 0;
  }
  for (int64_t y = 0; y < band_a.height; ++y) runLine(a + y * sync, b + y * sync);
  m_queue_a.stackRemainImg();
  m_queue_b.stackRemainImg();
  return 0;
}

void CDetectSizeWithDuplex2::runLine(const unsigned char* a_line, const unsigned char* b_line) {
  m_queue_a.push_back(a_line);
  m_queue_b.push_back(b_line);
  if (m_queue_a.count() < m_delay || m_queue_b.count() < m_delay) return;
  const int64_t a_b = m_queue_b.count() + m_queue_b.removed() - m_filter_b->below() - 1;
  m_filter_b->filterLine(m_queue_b, m_view_b.width, a_b, m_option.top_bright_th, m_option.top_edge_th);
  const int64_t a_a = m_queue_a.removed() + m_queue_a.count() - m_filter_a->below() - 1;
  m_filter_a->filterLine(m_queue_a, m_view_a.width, a_a, m_option.bottom_bright_th, m_option.bottom_edge_th);
  // Popped only after both filters have read their lines. Once filled, each queue keeps m_delay -
  // 1 lines between calls.
  m_queue_a.pop_front();
  m_queue_b.pop_front();
}

// Must run just once per page, since a second run would smooth and rescale again. The order
// matters: the rows of a are turned first, the edges are cleaned before they are copied to the
// other side, and the columns are rescaled last, because the mirroring needs the original width.
void CDetectSizeWithDuplex2::fixEdge() {
  const int64_t fed = m_queue_a.removed() + m_queue_a.count();
  if (m_option.reverse) m_filter_a->inverse(fed - 1);
  for (auto* f : {m_filter_a.get(), m_filter_b.get()}) {
    const CImg::tagIMGSET& view = f == m_filter_a.get() ? m_view_a : m_view_b;
    f->noizegate(view.xdpi, view.ydpi);
    f->trim(f->top_kind());
    const int64_t left = f->getLeftEdge(), right = f->getRightEdge();
    if (left < right) {
      revise_median_ex(f->edge.data() + left, right - left, get_median_range_ex(f->median_length, view.xdpi));
    }
  }
  const int64_t n = m_view_a.width;
  for (int64_t k = 0; k < n; ++k) {
    const size_t from = static_cast<size_t>(k), to = static_cast<size_t>(n - 1 - k);
    // The two sides see the sheet mirrored, so column k of one is n - 1 - k of the other. With n =
    // 100 and m_offset = 4, row 50 in column 10 of b becomes row 46 in column 89 of a. Empty
    // columns are skipped, or the offset would turn their -1 into a row.
    if (m_filter_b->edge[from] != -1) m_top_a.edge[to] = m_filter_b->edge[from] - m_offset;
    if (m_filter_a->edge[from] != -1) m_bottom_b.edge[to] = m_filter_a->edge[from] + m_offset;
  }
  m_filter_b->normalize(m_view_a.xdpi, m_view_a.ydpi);
  m_top_a.normalize(m_view_a.xdpi, m_view_a.ydpi);
  m_filter_a->normalize(m_view_b.xdpi, m_view_b.ydpi);
  m_bottom_b.normalize(m_view_b.xdpi, m_view_b.ydpi);
  m_fixed = true;
}

// Measures the tilt of one edge between first and last, both included. The outline is split at its
// apex into two flanks and the wider one gives the direction, as {dy, dx} from the left and {dx,
// dy} from the right, so the order of the pair tells which way the sheet leans. On false, slant is
// left as it was.
bool CDetectSizeWithDuplex2::calc_slant_core(const std::vector<int64_t>& e, bool top, int64_t first,
                                             int64_t last, Zel::tagPOINT& slant) const {
  if (first < 0 || first >= last || last >= static_cast<int64_t>(e.size())) return false;
  IndexList outline, left, right;
  int64_t apex = 0;
  get_outline_ex(e.data(), first, last, outline, &apex, top);
  get_sep_xvec_ex(e.data(), outline, left, right, top);
  if (left.empty() || right.empty()) return false;
  // left runs rightward and right runs leftward, so the back entries are the inner ends, next to
  // the apex.
  const int64_t wl = left.back() - left.front();
  const int64_t wr = right.front() - right.back();
  // Level when both inner ends share a row and the gap between them is at least as wide as the
  // wider flank. Ends at 40 and 160 with flanks of 40 and 30 leave a gap of 120, which gives {1,
  // 0}.
  const bool flat = e[static_cast<size_t>(left.back())] == e[static_cast<size_t>(right.back())] &&
                    right.back() - left.back() >= std::max(wl, wr);
  if (flat) {
    slant = {1, 0};
    return true;
  }
  const bool use_left = wl > wr;
  StepList steps;
  get_pvec(e.data(), use_left ? left : right, steps);
  steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec(m_end_margin)), steps.end());
  if (steps.empty()) return false;
  // The longest step serves as the reference, and the others are filtered with bounds 0.1 to
  // either side of its slope. Squared lengths suffice for the comparison. A reference without any
  // x has no slope, so the filter is skipped.
  if (steps.size() >= 2) {
    size_t ref = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
      const int64_t len = steps[i].x * steps[i].x + steps[i].y * steps[i].y;
      if (len > steps[ref].x * steps[ref].x + steps[ref].y * steps[ref].y) ref = i;
    }
    if (steps[ref].x != 0) {
      const double s = static_cast<double>(steps[ref].y) / static_cast<double>(steps[ref].x);
      steps.erase(std::remove_if(steps.begin(), steps.end(), CRemovePVec2(s + 0.1, s - 0.1)), steps.end());
    }
  }
  int64_t sum_dx = 0, sum_dy = 0;
  for (const auto& step : steps) {
    sum_dx += step.x;
    sum_dy += step.y;
  }
  if (sum_dx == 0 && sum_dy == 0) return false;
  slant = use_left ? Zel::tagPOINT{sum_dy, sum_dx} : Zel::tagPOINT{sum_dx, sum_dy};
  return true;
}

// The answer when the edges cannot be used: the fed area less the margins, without tilt. It
// depends only on the options, the view and the line count, so calling it more than once gives the
// same result.
void CDetectSizeWithDuplex2::roll_back(tagDETECTSIZEINFO& info, const CImg::tagIMGSET& view,
                                       bool offset_applies) const {
  const int64_t fed = m_queue_a.removed() + m_queue_a.count();
  info.slant = {1, 0};
  info.left = m_option.left_margin;
  info.top = m_option.top_margin;
  info.right = view.width - m_option.right_margin;
  info.bottom = fed - (offset_applies ? std::llabs(m_option.line_offset) : 0);
  if (info.left < 0) info.left = 0;
  if (info.top < 0) info.top = 0;
  if (info.right < 0) info.right = view.width - info.left;
  // Rows grow downward, so the order is bottom left, bottom right, top right, top left.
  info.points[0] = {info.left, info.bottom};
  info.points[1] = {info.right, info.bottom};
  info.points[2] = {info.right, info.top};
  info.points[3] = {info.left, info.top};
}

int CDetectSizeWithDuplex2::result(tagDETECTSIZEINFO& info, const tagOPTION& option) {
  if (!m_initialized) return kInvalid;
  // Takes bytes 40 to 87 of the caller's options; apart from front_side, the rest keeps the values
  // from Initialize. The offsets are tied to the layout of tagOPTION, so a field added or moved
  // there must be matched here.
  std::memcpy(reinterpret_cast<unsigned char*>(&m_option) + 40, reinterpret_cast<const unsigned char*>(&option) + 40,
              48);
  m_option.front_side = option.front_side;
  if (!m_fixed) fixEdge();
  // The front side is a without swap and b with it.
  const bool side_a = (m_option.front_side != 0) != m_swap;
  side_result(side_a, info);
  return 0;
}

void CDetectSizeWithDuplex2::side_result(bool side_a, tagDETECTSIZEINFO& info) {
  const CImg::tagIMGSET& view = side_a ? m_view_a : m_view_b;
  // Each side has one edge it measured itself and one mirrored from the other: a measured its
  // bottom, b its top.
  const std::vector<int64_t>& top_edge = side_a ? m_top_a.edge : m_filter_b->edge;
  const std::vector<int64_t>& bottom_edge = side_a ? m_filter_a->edge : m_bottom_b.edge;
  const CEdge& top_of = side_a ? m_top_a : static_cast<const CEdge&>(*m_filter_b);
  const CEdge& bottom_of = side_a ? static_cast<const CEdge&>(*m_filter_a) : m_bottom_b;
  const bool from_bottom =
      (m_option.front_side ? m_option.slant_from_bottom_front : m_option.slant_from_bottom_back) != 0;
  const int64_t off = std::llabs(m_option.line_offset);
  // Only one side is shifted: the back for a positive line_offset, the front for a negative one.
  const bool offset_applies =
      (m_option.line_offset > 0 && !m_option.front_side) || (m_option.line_offset < 0 && m_option.front_side);
  const int64_t fed = m_queue_a.removed() + m_queue_a.count();
  // The size field belongs to the caller and has to survive the clearing.
  const uint32_t size = info.size;
  info = tagDETECTSIZEINFO{};
  info.size = size;

  const int64_t tl = top_of.getLeftEdge(), tr = top_of.getRightEdge();
  const int64_t bl = bottom_of.getLeftEdge(), br = bottom_of.getRightEdge();
  if (tl >= tr || bl >= br) {
    roll_back(info, view, offset_applies);
    return;
  }
  // Slant of each edge over its range less the end margins.
  auto narrowed = [&](int64_t& l, int64_t& r) {
    // Takes the margin off both ends only if something remains between them, so a very narrow edge
    // is measured whole.
    if (l + m_end_margin < r - m_end_margin) l += m_end_margin, r -= m_end_margin;
  };
  int64_t l0 = tl, r0 = tr, l1 = bl, r1 = br;
  narrowed(l0, r0);
  narrowed(l1, r1);
  Zel::tagPOINT top_slant{0, 0}, bottom_slant{0, 0};
  const bool top_found = calc_slant_core(top_edge, true, l0, r0, top_slant);
  const bool bottom_found = calc_slant_core(bottom_edge, false, l1, r1, bottom_slant);
  // With the same lean, the long flank lies right of the apex on the top edge but left of it on
  // the bottom edge, so the two pairs come in opposite order. The swap makes them comparable; a
  // level {1, 0} needs none.
  if (bottom_slant.y != 0) std::swap(bottom_slant.x, bottom_slant.y);
  OutputSlantData_ForDebugDuplex(top_slant);
  Zel::tagPOINT slant{1, 0};
  // Cross over dot product is the tangent of the angle between the edges. The tilt counts only if
  // both agree within 108/1024, about 6 degrees; otherwise the sheet is taken as upright.
  const int64_t cross_z = std::llabs(top_slant.x * bottom_slant.y - bottom_slant.x * top_slant.y);
  const int64_t dot = std::llabs(top_slant.x * bottom_slant.x + top_slant.y * bottom_slant.y);
  // 900 mm, 7086 rows at 200 dpi. From this page length on no tilt is used.
  const bool too_long = m_option.page_length != 0 && m_option.page_length >= view.ydpi * 9000 / 254;
  if (!too_long && top_found && bottom_found && cross_z * 1024 < dot * 108) {
    slant = from_bottom ? bottom_slant : top_slant;
  }
  int64_t left = std::min(tl, bl), right = std::max(tr, br);
  int64_t top = MinValid(top_edge), bottom = MaxValid(bottom_edge);

  // Corners from the extreme intercepts of both edges along the slant.
  int64_t m = m_corner_margin;
  if (view.xdpi > view.ydpi) m = m * view.ydpi / view.xdpi;
  Zel::tagPOINT* P = info.points;
  auto unslanted = [&] {
    P[0] = {left + m / 2, bottom - m};
    P[1] = {right - m / 2, bottom - m};
    P[2] = {right - m / 2, top + m};
    P[3] = {left + m / 2, top + m};
  };
  // A component of 0 means no tilt, and p, a divisor below, would be 0.
  if (slant.x == 0 || slant.y == 0) {
    unslanted();
  } else {
    const int64_t p = slant.x > slant.y ? slant.y : slant.x;
    const int64_t q = slant.x > slant.y ? -slant.x : slant.y;
    int64_t c_max = INT64_MIN, c_min = INT64_MAX, d_max = INT64_MIN, d_min = INT64_MAX;
    int64_t nl = left, nr = right;
    if (left + m_end_margin < right - m_end_margin) nl = left + m_end_margin, nr = right - m_end_margin;
    for (const auto* e : {&top_edge, &bottom_edge}) {
      for (int64_t k = left; k <= right && k < static_cast<int64_t>(e->size()); ++k) {
        const int64_t v = (*e)[static_cast<size_t>(k)];
        if (v == -1) continue;
        // c is where a line through this point along the sheet's sides meets column 0; d is the
        // same for a line along its top and bottom. With slant {100, 5}, p is 5 and q is -100, and
        // column 200, row 30 gives c = 4030 and d = 20.
        const int64_t c = (p * v - q * k) / p;
        c_max = std::max(c_max, c);
        c_min = std::min(c_min, c);
        // The outermost columns are needed to place the sides, but d leaves out the end margins,
        // so that ragged ends do not shift the top and bottom.
        if (k >= nl && k <= nr) {
          const int64_t d = (q * v + p * k) / q;
          d_max = std::max(d_max, d);
          d_min = std::min(d_min, d);
        }
      }
    }
    if (d_max == INT64_MIN) d_max = d_min = 0;
    // The corner order depends on the lean. With q > 0 it runs top left, bottom left, bottom
    // right, top right; otherwise it starts at the bottom left, as in roll_back. CornersCrossOver
    // relies on this.
    if (q > 0) {
      P[0] = cross(p, q, c_max, d_min);
      P[1] = cross(p, q, c_max, d_max);
      P[2] = cross(p, q, c_min, d_max);
      P[3] = cross(p, q, c_min, d_min);
    } else {
      P[0] = cross(p, q, c_min, d_max);
      P[1] = cross(p, q, c_max, d_max);
      P[2] = cross(p, q, c_max, d_min);
      P[3] = cross(p, q, c_min, d_min);
    }
    if (m != 0) {
      const int64_t s = static_cast<int64_t>(std::sqrt(static_cast<float>(p * p + q * q)));
      if (s == 0) {
        unslanted();
      } else {
        const int64_t A = m * q / s, B = m * p / s;
        if (p > q) {
          P[0].x += A + B, P[0].y += A - B;
          P[1].x += A - B, P[1].y += -A - B;
          P[2].x += -A - B, P[2].y += B - A;
          P[3].x += B - A, P[3].y += A + B;
        } else {
          // With p = 5, q = 100 and m = 11, s is 100, A is 11 and B is 0: the top left corner
          // moves 11 right and 11 down, and the other three move toward the middle likewise.
          P[0].x += A + B, P[0].y += A + B;
          P[1].x += A - B, P[1].y += B - A;
          P[2].x += -A - B, P[2].y += B - A;
          P[3].x += B - A, P[3].y += A + B;
        }
      }
    }
  }
  if (offset_applies) {
    for (int i = 0; i < 4; ++i) P[i].y -= off;
  }
  // Back to the view's own columns.
  if (view.xdpi != view.ydpi) {
    for (int i = 0; i < 4; ++i) P[i].x = P[i].x * view.xdpi / view.ydpi;
    slant.x = slant.x * view.xdpi / view.ydpi;
    left = left * view.xdpi / view.ydpi;
    right = right * view.xdpi / view.ydpi;
  }
  info.slant = slant;
  info.left = std::max<int64_t>(0, left);
  info.top = std::max<int64_t>(0, top);
  info.right = std::min(right, view.width);
  info.bottom = std::min(bottom, fed);
  int64_t fed_checked = fed;
  if (offset_applies) {
    info.bottom = std::max<int64_t>(0, info.bottom - off);
    info.top = std::max<int64_t>(0, info.top - off);
    fed_checked = fed - off;
  }
  // Flag 2 skips the three plausibility tests that follow, but not the corner test after them.
  if ((m_option.flags & 2) == 0) {
    // Fewer lines were fed than the given page length needs.
    if (m_option.page_length != 0 && fed_checked - m_option.top_margin < m_option.page_length) {
      roll_back(info, view, offset_applies);
    }
    // The sheet found must nearly fill what was fed, with 10 mm to spare. At 200 dpi with 2400
    // lines and no offset, tolerance or top margin, a height below 2322 is rejected.
    if (info.bottom - info.top <
        (fed - off) - m_option.length_tolerance - view.ydpi * 10000 / 25400 - m_option.top_margin) {
      roll_back(info, view, offset_applies);
    }
    // A tilt taken from the bottom edge is accepted only with a length tolerance of at least 5 mm,
    // 39 rows at 200 dpi.
    if (from_bottom && m_option.length_tolerance < view.ydpi * 5000 / 25400) roll_back(info, view, offset_applies);
  }
  if (CornersCrossOver(info)) roll_back(info, view, offset_applies);
}

// Tells whether two neighbouring corners have changed places. Each branch fits one of the corner
// orders made by side_result: the first expects P[0] at the bottom left, the second at the top
// left. Equal coordinates do not count as crossed.
bool CornersCrossOver(const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info) {
  const Zel::tagPOINT* P = info.points;
  if (info.slant.x >= info.slant.y) {
    return P[0].y < P[3].y || P[1].y < P[2].y || P[1].x < P[0].x || P[2].x < P[3].x;
  }
  return P[1].y < P[0].y || P[2].y < P[3].y || P[2].x < P[1].x || P[3].x < P[0].x;
}
