/*
 * Turns two edge profiles into one slant vector and two sets of four corners. Both profiles are
 * smoothed, then index landmarks are taken from the smoothed values. Each side's hull is cut into
 * straight pieces, whose directions are brought to a common form so that both sides can meet in
 * one vote over at most two groups per side. The winning slant may still be set back to level
 * before the corners are worked out. That last step turns the right profile into positions in
 * place, so whatever reads it as distances has to run earlier.
 */
#include "zelip/src/detect/frame_slant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "zelip/src/detect/slant_functions.h"

namespace slant_fnc_fromFrame {
namespace {

// Degrees in this module use 3.1415.
double pi() { return 3.1415; }

double degrees_of(const Zel::tagPOINT& v) {
  return std::atan(static_cast<double>(v.y) / static_cast<double>(v.x)) * 180.0 / pi();
}

// The angle of a vector, atan(y / x); a zero x gives +-90 (0 for the zero
// vector, which only disabled pieces carry).
double degree_of(const Zel::tagPOINT& v) {
  if (v.x != 0) return degrees_of(v);
  if (v.y == 0) return 0.0;
  return std::atan(std::copysign(HUGE_VAL, static_cast<double>(v.y))) * 180.0 / pi();
}

// Fixed-capacity array: an index at or past the capacity reaches the last
// slot, an append to a full array is dropped. Slots are allocated as they
// are reached (a hull list's capacity is half the profile, its use at most
// 65 entries).
template <typename T>
class CZelArray {
 public:
  explicit CZelArray(size_t capacity) : m_capacity(std::max<size_t>(capacity, 1)) {}

  // Even a read counts as use: an index past the count raises it and may reallocate, which ends
  // earlier references. The loops here stay below count(), so a reference held over several
  // lookups, as in get_candidate, remains good.
  T& operator[](size_t i) {
    if (i >= m_capacity) return slot(m_capacity - 1);
    if (i >= m_count) m_count = i + 1;
    return slot(i);
  }
  void append(const T& value) {
    if (m_count < m_capacity) slot(m_count++) = value;
  }
  size_t count() const { return m_count; }

 private:
  T& slot(size_t i) {
    if (i >= m_items.size()) m_items.resize(i + 1);
    return m_items[i];
  }

  std::vector<T> m_items;
  size_t m_capacity;
  size_t m_count = 0;
};

using HullList = CZelArray<int64_t>;
using PieceList = CZelArray<tagVECTOR_INFO>;

void clean_result_arg(Zel::tagPOINT* slant, Zel::tagPOINT P[4], Zel::tagPOINT Q[4]) {
  *slant = {1, 0};
  for (int k = 0; k < 4; ++k) P[k] = Q[k] = {0, 0};
}

void clean_vinfo(tagVECTOR_INFO candidates[4]) {
  for (int k = 0; k < 4; ++k) {
    // The reset leaves confidence at 0, which counts as valid, so -1 has to be set afterwards.
    candidates[k] = tagVECTOR_INFO{};
    candidates[k].confidence = -1;
  }
}

bool valid(const tagVECTOR_INFO& v) { return v.confidence >= 0; }

// The point furthest outward below the chord from start to end (the
// smallest height above it; the largest for `which`).
int64_t GetContactPoint(const short* p, int64_t start, int64_t end, int which) {
  if (start == end) return start;
  const double rise = static_cast<double>(p[end] - p[start]) / static_cast<double>(end - start);
  // The chord's constant offset is left out, as it shifts every height equally. With p[0] = 10 and
  // p[4] = 2 the rise is -2 and both ends have height 10; p[2] = 3 has height 7 and lies below the
  // chord.
  auto height = [&](int64_t j) { return p[j] - static_cast<double>(j) * rise; };
  int64_t smallest = start, largest = start;
  double low = height(start), high = low;
  for (int64_t j = start; j <= end; ++j) {
    if (p[j] < 0) continue;
    const double h = height(j);
    if (h < low) {
      low = h;
      smallest = j;
    } else if (h > high) {
      high = h;
      largest = j;
    }
  }
  return which != 0 ? largest : smallest;
}

int64_t EnumContactPoint(const short* p, int64_t a, int64_t b, int which, HullList& hull, int64_t& top,
                         bool report, int64_t depth) {
  // Depths 0 to 5 are searched, so at most 1 + 2 + 4 + 8 + 16 + 32 = 63 points are found between
  // the two ends.
  if (depth + 1 > 6 || a == b) return 0;
  const int64_t c = GetContactPoint(p, a, b, which);
  if (c == a || c == b) return 0;
  // The part before c is finished before c is appended, and the part after it follows. The hull
  // thus comes out in rising index order, which get_vector_data needs for positive index steps.
  const int64_t before = EnumContactPoint(p, a, c, which, hull, top, false, depth + 1);
  if (report) top = c;
  hull.append(c);
  const int64_t after = EnumContactPoint(p, c, b, which, hull, top, false, depth + 1);
  return before + after + 1;
}

void get_outline(const short* p, int64_t first, int64_t last, HullList& hull, int64_t& top) {
  // When first and last are the same line, the hull holds that index twice, and get_vector_data
  // disables the resulting piece of length 0.
  hull.append(first);
  EnumContactPoint(p, first, last, 0, hull, top, true, 0);
  hull.append(last);
}

int64_t get_left_index(const short* p, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) {
    if (p[i] >= 0) return static_cast<int64_t>(i);
  }
  return 0;
}

int64_t get_right_index(const short* p, unsigned long n) {
  for (unsigned long i = n; i-- > 0;) {
    if (p[i] >= 0) return static_cast<int64_t>(i);
  }
  return static_cast<int64_t>(n) - 1;
}

// Hull points of a profile whose gaps are filled with M.
void get_outline_data(const short* p, unsigned long n, short M, HullList& hull) {
  // The gaps are filled in a copy, because get_vector_data still measures on the unfilled profile.
  // If no entry exceeds M, a filled gap cannot lie below a chord between valid ends and does not
  // become a hull point.
  std::vector<short> filled(p, p + n);
  for (short& v : filled) {
    if (v < 0) v = M;  // revise_outline_data
  }
  int64_t top = 0;  // the apex is not used
  get_outline(filled.data(), get_left_index(p, n), get_right_index(p, n), hull, top);
}

// Sum of the profile's parts further inward than the chord by more than
// the tolerance.
double get_area(int64_t end, int64_t start, const short* p, int64_t tolerance) {
  if (end <= start) return 0.0;
  const double g = static_cast<double>(p[end] - p[start]) / static_cast<double>(end - start);
  const double c = p[end] - static_cast<double>(end) * g;
  double area = 0.0;
  for (int64_t j = start; j <= end; ++j) {
    // A gap is negative here and adds nothing, as the chord between valid ends is not. With a
    // tolerance of 5, an entry 9 above the chord adds 4.
    area += std::max(0.0, p[j] - (static_cast<double>(j) * g + c) - static_cast<double>(tolerance));
  }
  return area;
}

void get_vector_data(const short* p, HullList& hull, PieceList& pieces, short resolution) {
  if (hull.count() < 2) {
    tagVECTOR_INFO only{};
    only.vector = {1, 0};
    only.length = 1;
    pieces.append(only);
    return;
  }
  const int64_t tolerance = area_tolerance(resolution);
  for (size_t k = 1; k < hull.count(); ++k) {
    const int64_t a = hull[k - 1], b = hull[k];
    tagVECTOR_INFO piece{};
    piece.vector = {b - a, static_cast<int64_t>(p[b]) - p[a]};
    piece.length = std::sqrt(static_cast<double>(piece.vector.x * piece.vector.x + piece.vector.y * piece.vector.y));
    piece.area = get_area(b, a, p, tolerance);
    piece.confidence = piece.length == 0 ? -1.0 : piece.area / piece.length;
    pieces.append(piece);
  }
}

void revise_vector_left(PieceList& pieces) {
  for (size_t k = 0; k < pieces.count(); ++k) {
    Zel::tagPOINT& v = pieces[k].vector;
    // The index step is not negative, so a negative product means a falling value: the page side
    // at right angles to the rising one. Exchanging the components gives both the same direction:
    // (3, -40) becomes (40, 3), equal to the piece (40, 3) of the adjacent side.
    if (v.x * v.y < 0) {
      v = {std::llabs(v.y), std::llabs(v.x)};
    } else if (v.x == 0) {
      v = {v.y, 0};
    }
    pieces[k].degree = degree_of(v);
  }
}

void revise_vector_right(PieceList& pieces) {
  for (size_t k = 0; k < pieces.count(); ++k) {
    Zel::tagPOINT& v = pieces[k].vector;
    // The right profile counts from the other side, so its cases are mirrored: a falling piece
    // (40, -3) just loses its sign, and a rising one (3, 40) is exchanged. Both become (40, 3),
    // the form the left side produces for the same slant.
    if (v.x * v.y < 0) {
      v = {std::llabs(v.x), std::llabs(v.y)};
    } else if (v.x * v.y > 0) {
      v = {v.y, v.x};
    }
    pieces[k].degree = degree_of(v);
  }
}

void remove_lower_confidence(PieceList& pieces, double largest_confidence, double smallest_length) {
  for (size_t k = 0; k < pieces.count(); ++k) {
    // Pieces are marked rather than taken out, and the vote skips them. With a limit of 0.6, an
    // area of 30 over a length of 40 gives 0.75 and is disabled.
    if (pieces[k].length < smallest_length || pieces[k].confidence > largest_confidence) {
      pieces[k].confidence = -1;
    }
  }
}

// Score of a piece: the summed length of the valid pieces near it.
double get_party(PieceList& pieces, const tagVECTOR_INFO& v) {
  double sum = 0.0;
  for (size_t k = 0; k < pieces.count(); ++k) {
    if (valid(pieces[k]) && IsNear(pieces[k], v, 0.5)) sum += pieces[k].length;
  }
  return sum;
}

// Sums the group near the seed into the slot.
void get_party(PieceList& pieces, const tagVECTOR_INFO& seed, tagVECTOR_INFO& slot) {
  // The cleaned slot holds -1; starting from 0 makes it valid and keeps the sum right.
  slot.confidence = 0;
  for (size_t k = 0; k < pieces.count(); ++k) {
    const tagVECTOR_INFO& w = pieces[k];
    if (!IsNear(w, seed, 0.5) || !valid(w)) continue;
    slot.length += w.length;
    add_same_dir_vec(slot.vector, w.vector);
    slot.confidence += w.confidence;
  }
  slot.degree = degree_of(slot.vector);
}

// Valid pieces first, by falling score; disabled ones last.
class CJudge {
 public:
  explicit CJudge(const std::vector<double>& scores, PieceList& pieces) : m_scores(scores), m_pieces(pieces) {}
  bool operator()(size_t u, size_t v) const {
    // Two disabled pieces compare as equal in both directions, which keeps this a strict ordering
    // as the sort demands.
    return valid(m_pieces[u]) && (!valid(m_pieces[v]) || m_scores[u] > m_scores[v]);
  }

 private:
  const std::vector<double>& m_scores;
  PieceList& m_pieces;
};

void get_candidate(PieceList& pieces, tagVECTOR_INFO slots[2]) {
  const size_t count = pieces.count();
  if (count == 0) return;
  std::vector<double> scores(count);
  std::vector<size_t> order(count);
  for (size_t k = 0; k < count; ++k) {
    scores[k] = get_party(pieces, pieces[k]);
    order[k] = k;
  }
  std::stable_sort(order.begin(), order.end(), CJudge(scores, pieces));
  const tagVECTOR_INFO& first = pieces[order[0]];
  if (!valid(first)) return;
  get_party(pieces, first, slots[0]);
  for (size_t k = 1; k < count && valid(pieces[order[k]]); ++k) {
    // With a first seed at 4.3 degrees, a piece at 5.0 is outside the first group (0.7 is not
    // below 0.5) yet too close to start the second, while one at 7.0 can.
    if (!IsNear(first, pieces[order[k]], 2)) {
      get_party(pieces, pieces[order[k]], slots[1]);
      break;
    }
  }
}

bool operator==(const tagVECTOR_INFO& a, const tagVECTOR_INFO& b) {
  return a.vector.x == b.vector.x && a.vector.y == b.vector.y && a.length == b.length && a.degree == b.degree &&
         a.confidence == b.confidence;
}

void disable(tagVECTOR_INFO& first, tagVECTOR_INFO& second) {
  if (second == first) {
    second.length = 0;
    second.confidence = -1;
  }
}

// Each valid slot adds its own length once per valid slot of the other side
// near it within 1 degree; all from the lengths before the vote.
void majority(tagVECTOR_INFO c[4]) {
  double lengths[4];
  for (int k = 0; k < 4; ++k) lengths[k] = c[k].length;
  for (int k = 0; k < 4; ++k) {
    if (!valid(c[k])) continue;
    const int other = k < 2 ? 2 : 0;
    for (int j = other; j < other + 2; ++j) {
      // Reads c[k].length, which stays unchanged until the last loop. A left group of 100 that
      // agrees with one right group ends at 200, with both at 300, with none at 100.
      if (valid(c[j]) && IsNear(c[k], c[j], 1)) lengths[k] += c[k].length;
    }
  }
  for (int k = 0; k < 4; ++k) c[k].length = lengths[k];
}

const tagVECTOR_INFO& max_vec_info(const tagVECTOR_INFO& first, const tagVECTOR_INFO& second) {
  return valid(second) && first.length <= second.length ? second : first;
}

void classify_get_vector(PieceList& left, PieceList& right, Zel::tagPOINT* slant) {
  tagVECTOR_INFO candidates[4];
  clean_vinfo(candidates);
  get_candidate(left, candidates);
  get_candidate(right, candidates + 2);
  get_slant_from_candidates(candidates, slant);
}

void calc_slant(short* left, short* right, HullList& hull_left, HullList& hull_right, short x_resolution,
                short y_resolution, Zel::tagPOINT* slant) {
  PieceList pieces_left(hull_left.count());
  PieceList pieces_right(hull_right.count());
  get_vector_data(left, hull_left, pieces_left, y_resolution);
  get_vector_data(right, hull_right, pieces_right, y_resolution);
  revise_vector_left(pieces_left);
  revise_vector_right(pieces_right);
  const double smallest = static_cast<double>(smallest_piece_length(x_resolution, y_resolution));
  remove_lower_confidence(pieces_left, 0.6, smallest);
  remove_lower_confidence(pieces_right, 0.6, smallest);
  classify_get_vector(pieces_left, pieces_right, slant);
}

void get_slant_core(short* left, short* right, unsigned long n, short M, short x_resolution, short y_resolution,
                    Zel::tagPOINT* slant) {
  HullList hull_left(n / 2 + 1);
  HullList hull_right(n / 2 + 1);
  get_outline_data(left, n, M, hull_left);
  get_outline_data(right, n, M, hull_right);
  calc_slant(left, right, hull_left, hull_right, x_resolution, y_resolution, slant);
}

// (index, value) of the first / last entry other than -1, (0, 0) for none.
Zel::tagPOINT get_rside(const short* p, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) {
    if (p[i] != -1) return {static_cast<int64_t>(i), p[i]};
  }
  return {0, 0};
}

Zel::tagPOINT get_lside(const short* p, unsigned long n) {
  for (unsigned long i = n; i-- > 0;) {
    if (p[i] != -1) return {static_cast<int64_t>(i), p[i]};
  }
  return {0, 0};
}

// Level, long top and bottom boundaries mean the page is not slanted.
void final_slant_check_for_quoll(const short* left, const short* right, unsigned long n, short M,
                                 short x_resolution, Zel::tagPOINT* slant) {
  if (slant->x == 0 || slant->y == 0) return;
  const Zel::tagPOINT left_ends[2] = {get_rside(left, n), get_lside(left, n)};
  Zel::tagPOINT right_ends[2] = {get_rside(right, n), get_lside(right, n)};
  double lengths[2];
  for (int k = 0; k < 2; ++k) {
    // The profile still holds distances from the right at this point; just the copied end is
    // turned into a position.
    right_ends[k].y = M - right_ends[k].y;
    const int64_t dx = right_ends[k].y - left_ends[k].y;
    const int64_t dy = right_ends[k].x - left_ends[k].x;
    if (dx != 0) {
      const double angle = std::atan(static_cast<double>(dy) / static_cast<double>(std::llabs(dx))) * 180.0 / pi();
      if (angle > 2.0) return;
    }
    lengths[k] = std::trunc(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  }
  // Both end pairs are tested for their angle before either length counts. At 300 dpi the limit is
  // 708: ends 2400 apart with a line difference of 20 give about 0.5 degrees and a length of 2400,
  // which resets the slant to level.
  const double limit = static_cast<double>(level_check_limit(x_resolution));
  if (lengths[0] > limit || lengths[1] > limit) *slant = {1, 0};
}

void get_rect(const short* left, const int64_t iL[4], const short* right, const int64_t iR[4], Zel::tagPOINT Q[4]) {
  // Both indexes mark the smallest entry as measured from that side's own border. The right
  // profile has been mirrored since, so its smallest distance is now its largest position, hence
  // max.
  const int64_t xmin = std::min(left[iL[1]], left[iL[2]]);
  const int64_t xmax = std::max(right[iR[1]], right[iR[2]]);
  const int64_t ymax = std::max(iL[3], iR[3]);
  const int64_t ymin = std::min(iL[0], iR[0]);
  Q[0] = {xmin, ymax};
  Q[1] = {xmax, ymax};
  Q[2] = {xmax, ymin};
  Q[3] = {xmin, ymin};
}

// Corners from the profile points projected onto the slanted axes.
void get_points_core(const short* left, const int64_t iL[4], const short* right, const int64_t iR[4],
                     unsigned long n, short x_resolution, short y_resolution, const Zel::tagPOINT& slant,
                     Zel::tagPOINT P[4]) {
  // Both components must be nonzero, as each is a divisor here. For a point (g, h), a is where the
  // line through it along the slant meets y = 0, and b is where the line at right angles does.
  // With slant (3, 40), g = 100 and h = 400, a is 2800 / 40 = 70 and b is 16300 / 3 = 5433.
  const int64_t sx = slant.x, sy = slant.y;
  int64_t a_min = 2147483647, b_min = 2147483647;
  int64_t a_max = -2147483648LL, b_max = -2147483648LL;
  const int64_t last = static_cast<int64_t>(n) - 1;
  auto visit = [&](const short* p, int64_t from, int64_t to, bool trailing) {
    for (int64_t i = std::max<int64_t>(from, 0); i <= std::min(to, last); ++i) {
      if (p[i] == -1) continue;
      const int64_t g = p[i];
      const int64_t h = x_resolution * i / y_resolution;
      const int64_t a = (sy * g - sx * h) / sy;
      const int64_t b = (sx * g + sy * h) / sx;
      if (trailing) {
        a_min = std::min(a_min, a);
        b_max = std::max(b_max, b);
      } else {
        a_max = std::max(a_max, a);
        b_min = std::min(b_min, b);
      }
    }
  };
  visit(left, iL[2], iL[3], true);
  visit(right, iR[2], iR[3], true);
  visit(right, iR[0], iR[1], false);
  visit(left, iL[0], iL[1], false);
  const double m = static_cast<double>(sx) / static_cast<double>(sy);
  // Solves x - m * y = a together with x + y / m = b. The values a = 70 and b = 5433 from above
  // give about y = 399.98 and x = 99.998, cut to (99, 399), so truncation can move a corner by
  // one.
  auto point = [m](int64_t a, int64_t b) -> Zel::tagPOINT {
    const double y = static_cast<double>(b - a) / (m + 1.0 / m);
    const double x = m * y + static_cast<double>(a);
    return {static_cast<int64_t>(x), static_cast<int64_t>(y)};
  };
  P[0] = point(a_min, b_min);
  P[1] = point(a_min, b_max);
  P[2] = point(a_max, b_max);
  P[3] = point(a_max, b_min);
}

void get_points(const short* left, const int64_t iL[4], short* right, const int64_t iR[4], unsigned long n, short M,
                short x_resolution, short y_resolution, const Zel::tagPOINT& slant, Zel::tagPOINT P[4],
                Zel::tagPOINT Q[4]) {
  // Runs whether slanted or not, because get_rect also expects positions. With M = 2480 a distance
  // of 100 becomes 2380. A second run would turn it back into a distance.
  for (unsigned long i = 0; i < n; ++i) {
    if (right[i] != -1) right[i] = static_cast<short>(M - right[i]);
  }
  if (slant.x != 0 && slant.y != 0) {
    get_points_core(left, iL, right, iR, n, x_resolution, y_resolution, slant, P);
  } else {
    get_rect(left, iL, right, iR, P);
  }
  get_rect(left, iL, right, iR, Q);
}

}  // namespace

int64_t area_tolerance(short y_resolution) {
  // Held in 32 bits: a 16-bit product would wrap above 655 dpi.
  return static_cast<int32_t>(y_resolution) * 50 / 2540;
}

int64_t smallest_piece_length(short x_resolution, short y_resolution) {
  // At 300 by 300 dpi both parts are 59 and the result is 83.
  const int64_t a = x_resolution * 50 / 254;
  const int64_t b = y_resolution * 50 / 254;
  return static_cast<int64_t>(std::sqrt(static_cast<double>(a * a + b * b)));
}

int64_t level_check_limit(short x_resolution) { return x_resolution * 600 / 254; }

// For {-1, 5, 3, 3, 7, -1} the indexes are 1, 2, 3, 4. Without a valid entry they are 0, n - 1, 0,
// n - 1.
void get_4index(const short* p, unsigned long n, int64_t idx[4]) {
  const int64_t count = static_cast<int64_t>(n);
  idx[0] = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (p[i] != -1) {
      idx[0] = i;
      break;
    }
  }
  // The smallest entry as unsigned 16 bits below 32767: gaps never qualify.
  uint16_t smallest = 32767;
  idx[1] = count - 1;
  for (int64_t i = 0; i < count; ++i) {
    if (static_cast<uint16_t>(p[i]) < smallest) {
      smallest = static_cast<uint16_t>(p[i]);
      idx[1] = i;
    }
  }
  smallest = 32767;
  idx[2] = 0;
  for (int64_t i = count; i-- > 0;) {
    if (static_cast<uint16_t>(p[i]) < smallest) {
      smallest = static_cast<uint16_t>(p[i]);
      idx[2] = i;
    }
  }
  idx[3] = count - 1;
  for (int64_t i = count; i-- > 0;) {
    if (p[i] != -1) {
      idx[3] = i;
      break;
    }
  }
}

void revise_median(short* p, long length, long window) {
  if (length <= 0) return;
  // The smoothing is given 64-bit entries, so the profile is copied out and back. The :: on the
  // call is needed, since this function hides the global one.
  std::vector<int64_t> wide(p, p + length);
  ::revise_median(wide.data(), length, window);
  std::copy(wide.begin(), wide.end(), p);
}

bool IsNear(const tagVECTOR_INFO& u, const tagVECTOR_INFO& v, double limit) {
  // Folding at 45 degrees treats a direction and its exchanged form as one: 88 becomes 2 and is
  // 0.3 from 2.3. This assumes degrees from 0 to 90, which the revise steps provide.
  auto folded = [](double degree) { return degree > 45.0 ? 90.0 - degree : degree; };
  return std::fabs(folded(u.degree) - folded(v.degree)) < limit;
}

void add_same_dir_vec(Zel::tagPOINT& sum, const Zel::tagPOINT& v) {
  const int64_t a = sum.x, b = sum.y, c = v.x, d = v.y;
  // Near pieces may be exchanged forms of each other, so adding them directly would spoil the
  // direction: sum (40, 3) and v (2, 30) give (70, 5), not (42, 33). An empty sum takes v as it
  // is.
  if ((a > b && c < d) || (a < b && c > d)) {
    sum = {a + d, b + c};
  } else {
    sum = {a + c, b + d};
  }
}

void get_slant_from_candidates(tagVECTOR_INFO c[4], Zel::tagPOINT* slant) {
  tagVECTOR_INFO& L1 = c[0];
  tagVECTOR_INFO& L2 = c[1];
  tagVECTOR_INFO& R1 = c[2];
  tagVECTOR_INFO& R2 = c[3];
  Zel::tagPOINT v{0, 0};
  // With one side empty, the straighter of the other side's groups wins; without a valid group on
  // either side v stays (0, 0) and ends as (1, 0).
  if (!valid(L1)) {
    if (valid(R1)) v = valid(R2) && R2.confidence < R1.confidence ? R2.vector : R1.vector;
  } else if (!valid(R1)) {
    v = valid(L2) && L2.confidence < L1.confidence ? L2.vector : L1.vector;
  } else {
    disable(L1, L2);
    disable(R1, R2);
    majority(c);
    const tagVECTOR_INFO& left = max_vec_info(L1, L2);
    const tagVECTOR_INFO& right = max_vec_info(R1, R2);
    // The left side must lead by more than a tenth: against a right length of 1000, a left length
    // of 1100 loses and 1101 wins.
    const double right_length = right.length * 110 / 100;
    v = left.length > right_length ? left.vector : right.vector;
  }
  reduction(v.x, v.y);
  // The shortening can bring a small component to 0: (1234567, 15) becomes (12345, 0), which then
  // counts as level. Otherwise the exchange that follows turns (index step, value change) into (x,
  // y).
  revise_vec_value(v.x, v.y);
  *slant = v.x != 0 && v.y != 0 ? Zel::tagPOINT{v.y, v.x} : Zel::tagPOINT{1, 0};
}

void reduction(int64_t& x, int64_t& y) {
  if (x == 0 || y == 0) return;
  const int64_t divisor = std::gcd(x, y);
  x = std::llabs(x / divisor);
  y = std::llabs(y / divisor);
}

int CountSingleFigures(int64_t value) {
  int digits = 0;
  // Negating as unsigned is defined even for the smallest 64-bit value. Zero has no digits here.
  for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); rest != 0;
       rest /= 10) {
    ++digits;
  }
  return digits;
}

void revise_vec_value(int64_t& x, int64_t& y) {
  const int digits = std::max(CountSingleFigures(x), CountSingleFigures(y));
  for (int k = 5; k < digits; ++k) {
    x /= 10;
    y /= 10;
  }
}

void dump_data(const short* values, unsigned long n, const char* path) {
  if (values == nullptr || path == nullptr) return;
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  for (unsigned long i = 0; i < n; ++i) std::fprintf(file, "%lu, %d\n", i, values[i]);
  std::fclose(file);
}

}  // namespace slant_fnc_fromFrame

long get_slant_fromFrame(short* left, short* right, unsigned long n, short M, short x_resolution,
                         short y_resolution, Zel::tagPOINT* slant, Zel::tagPOINT P[4], Zel::tagPOINT Q[4]) {
  using namespace slant_fnc_fromFrame;
  if (left == nullptr || right == nullptr || slant == nullptr || P == nullptr || Q == nullptr) return 0;
  clean_result_arg(slant, P, Q);
  if (n == 0) return 0;
  const long window = static_cast<long>(get_median_range(x_resolution));
  slant_fnc_fromFrame::revise_median(left, static_cast<long>(n), window);
  slant_fnc_fromFrame::revise_median(right, static_cast<long>(n), window);
  int64_t iL[4], iR[4];
  get_4index(left, n, iL);  // get_4indexes
  // Taken while the right profile still holds distances: its smallest entry is then the outermost
  // point. After mirroring, the same search would find the innermost.
  get_4index(right, n, iR);
  get_slant_core(left, right, n, M, x_resolution, y_resolution, slant);
  final_slant_check_for_quoll(left, right, n, M, x_resolution, slant);
  get_points(left, iL, right, iR, n, M, x_resolution, y_resolution, *slant, P, Q);
  return 0;
}
