// Component classifier: 29 shape features of a component in 16.16 fixed
// point and a linear one-against-one vote between text, picture,
// structured picture and ruled line, with a model per resolution range.
#include "tqd/layout/lbs_classifier.h"
#include "tqd/layout/lbs_records.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// 1.0 in 16.16. It also serves, negated, as the value of a feature whose subject is absent, which
// the counted features cannot produce since they are positive.
constexpr int32_t kOne = 65536;
constexpr int32_t kThree = 196608;

// One pairwise decision function: per-feature multiplier and shift, and the
// thresholds with and without the inner features (true: >=, false: >).
struct LBS_SvmPair {
  // The multiplier is applied to the feature modulo 2^32 and the shift to that product, so the two
  // only have meaning together.
  int32_t mult[LBS_SVM_FEATURES];
  uint8_t shift[LBS_SVM_FEATURES];
  // Both thresholds are on the scale of the shifted sum that score returns. A component with
  // nothing inside is compared with the plain pair.
  int32_t threshold_inner;
  bool inclusive_inner;
  int32_t threshold_plain;
  bool inclusive_plain;
};

// Pairs in evaluation order: (0,1), (0,2), (0,3), (2,3), (1,3), (1,2).
constexpr uint8_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {1, 3}, {1, 2}};

// Entry p decides pair kPairs[p], and a passed threshold is a vote for the second class of that
// pair. Reordering one table without the other silently swaps classes.
const LBS_SvmPair kModel75[6] = {
    {{19490, -31071, 32301, 18006, 24101, 32570, -29001, 31508, -28612, 20895, -23913, -16571, 17757, -20606, -18270, -20434, 21043, 18136, 21709, 21889, 29717, -20347, -27626, 28394, 21112, -18237, 17759, 22054, 18500},
     {4, 6, 5, 3, 7, 4, 10, 5, 6, 4, 6, 4, 5, 7, 4, 3, 5, 4, 6, 6, 8, 5, 5, 5, 6, 7, 5, 4, 4},
     -63710425, true, -26209162, true},
    {{29778, 17210, 32358, 17222, 19973, -19813, 18284, 24839, 17457, -18132, -17835, -29435, 22323, 24190, -18223, 17284, 21153, 31080, 24789, -22957, -27650, -22202, 27547, -16433, 25689, -19504, 31950, 22852, 21050},
     {5, 6, 4, 8, 4, 5, 7, 4, 3, 4, 2, 5, 9, 5, 4, 5, 7, 6, 5, 8, 7, 7, 10, 4, 6, 5, 5, 3, 3},
     -122817769, false, -131211783, false},
    {{-24950, 27395, 22725, -26392, 30219, -23123, 28357, -22502, -18867, 17195, 20212, -18681, 19851, -30924, -26579, -24515, 22038, -18082, 26801, 25313, -30662, 23766, -18081, 18108, 16636, -18439, 30450, -27919, -22281},
     {3, 4, 3, 8, 5, 6, 5, 5, 5, 8, 6, 3, 5, 7, 6, 7, 6, 8, 5, 6, 8, 4, 4, 8, 5, 3, 4, 7, 6},
     179577129, false, 161884182, false},
    {{-20478, -24456, 27379, -26960, 32709, -27499, 18196, -24198, 19934, 21744, 20842, -24158, 29548, -27874, 18931, 21785, -23172, -24670, -20379, 21105, -26860, -22735, -28920, -19678, -20174, -17568, -26984, -18994, -19609},
     {5, 6, 6, 6, 5, 6, 4, 8, 3, 4, 3, 4, 7, 9, 8, 6, 7, 8, 6, 5, 5, 10, 5, 8, 10, 8, 8, 4, 4},
     183743723, false, 156706716, false},
    {{-22561, -16891, 18968, 18450, 22515, 19841, 23015, -21070, 19584, -16923, -19174, -20522, 27918, -16911, -18391, 28913, -24363, -17267, 21114, 30181, -28508, 32185, -19098, -19958, -22653, -30939, -21491, -18109, -20163},
     {5, 4, 5, 8, 3, 8, 3, 9, 3, 6, 7, 4, 6, 8, 10, 7, 9, 7, 6, 6, 5, 9, 5, 7, 6, 5, 9, 8, 8},
     97995235, false, 71691665, false},
    {{-23580, -23262, -16582, 19157, 17110, 27279, 22298, 21685, -18184, -16737, -22295, 22181, -16864, 32533, 17245, -19881, 28238, -18589, 27039, -32149, -29047, -26916, 19491, -20660, -18835, -24871, -31707, 29242, 31820},
     {6, 4, 8, 5, 4, 6, 5, 8, 6, 3, 2, 5, 4, 4, 4, 6, 8, 4, 6, 6, 5, 7, 4, 5, 6, 4, 8, 3, 4},
     -113492882, false, -189385956, false},
};
const LBS_SvmPair kModel300[6] = {
    {{17931, -18767, 27247, 26235, 20185, 28771, 27636, 17271, 28811, 24728, -23656, 32104, -17530, 31597, 24829, 17195, -31325, 27384, 25878, 17173, 19895, -19826, -16472, 20267, 16724, -25403, -27667, 17249, 27961},
     {5, 6, 3, 4, 5, 4, 5, 5, 6, 5, 6, 5, 4, 9, 5, 6, 7, 8, 5, 6, 7, 4, 4, 4, 6, 7, 6, 4, 6},
     -90061882, true, 36167208, false},
    {{-17361, -30900, 27600, 25557, 30220, 18707, 29008, 26872, 31178, -20918, -21157, -18821, -18584, -24805, -19404, 25506, 23261, -24453, 30959, 17034, -27750, -23426, -25660, 21106, 22300, -24489, -19257, 32492, 21647},
     {4, 7, 3, 9, 5, 5, 5, 7, 7, 5, 3, 9, 6, 5, 9, 5, 7, 7, 9, 6, 8, 5, 6, 5, 9, 7, 6, 4, 4},
     -76280612, false, -39403751, false},
    {{-29664, 22637, 26937, 23562, 24738, 22714, 24854, 16510, 27195, -19406, 26935, -21027, -32419, 24257, 31159, -24222, 16774, -20202, 27350, 30139, 19744, -16795, -17032, 17356, 22469, -19663, 24609, -22184, -30307},
     {2, 4, 2, 5, 5, 5, 5, 6, 4, 6, 6, 3, 5, 10, 8, 8, 7, 8, 8, 9, 9, 6, 6, 6, 14, 6, 8, 5, 5},
     239273309, false, 246450152, false},
    {{-21909, -22777, 16557, -32047, 24635, -16719, 22616, -24925, 26636, 19660, 23320, -21440, -29482, -21655, -22871, 26154, 19823, 19510, -24318, 28789, -19246, 19008, -20034, -18735, 31745, 18061, 24266, -27092, -27329},
     {4, 4, 3, 6, 5, 5, 5, 10, 4, 4, 3, 4, 14, 6, 6, 6, 9, 12, 6, 7, 5, 6, 5, 11, 6, 8, 6, 4, 4},
     199261931, false, 157341705, false},
    {{-19843, -30149, 23586, -23653, 16632, -23022, 30817, -18974, 28588, -31412, -23173, -19645, 21079, -22158, -18559, 18923, -16583, -19206, -17357, -31455, -27878, 22630, -20215, -20051, 17348, -23653, 31003, -18566, 28077},
     {3, 3, 5, 6, 3, 6, 4, 10, 4, 5, 5, 3, 5, 6, 6, 7, 8, 6, 5, 6, 3, 7, 5, 5, 7, 4, 4, 7, 10},
     176943052, false, -237309634, false},
    {{-32287, -20955, 19355, 23946, 21445, -18890, 26205, 22153, -16927, -17397, -28075, -24651, 32210, 30219, 31093, 19527, -26326, -17401, -18369, -24779, -29379, -22560, 30726, -26967, -26952, -19592, 18758, 24006, 23691},
     {7, 4, 5, 7, 5, 10, 5, 9, 7, 3, 3, 4, 6, 4, 8, 8, 6, 5, 7, 5, 5, 7, 4, 5, 6, 6, 4, 4, 3},
     -57065524, false, -281823048, false},
};

// Quotient x/d in 16.16, rounded toward zero: q(3, 4) is 196608 / 4 = 49152, or 0.75. The caller
// keeps x/d below 32768, or the narrowing cast loses the top bits.
int32_t q(int64_t x, int64_t d) {
  // A divisor scaled down to nothing gives no contribution.
  return d == 0 ? 0 : static_cast<int32_t>(x * kOne / d);
}

// Quotients of `x` over each divisor, all scaled down together by 16 until
// x fits in 15 bits.
void qs(int64_t x, std::initializer_list<int64_t> divisors, int32_t* out) {
  // With x at most 32767, x * 65536 stays below 2^31, so even a divisor of 1 gives a quotient that
  // fits. For 100000 over 400000 one step of 4 bits leaves 6250 over 25000, which gives 16384, or
  // 0.25. A small divisor can reach zero here, which q turns into 0.
  int32_t shifts = 0;
  while ((x >> shifts) > 32767) shifts += 4;
  for (int64_t d : divisors) *out++ = q(x >> shifts, d >> shifts);
}

int32_t qs1(int64_t x, int64_t d) {
  int32_t out;
  qs(x, {d}, &out);
  return out;
}

// 3 / (2 * count + 2), a value that falls toward zero as the count grows: 1 gives 49152 (0.75) and
// 2 gives 32768 (0.5). Callers use it for positive counts only.
int32_t three_over(int64_t count) { return static_cast<int32_t>(kThree / (2 * count + 2)); }

int32_t score(const LBS_SvmPair& pair, const int32_t* f, bool inner) {
  uint32_t sum = 0;
  // Features from 16 on are zero for a component with nothing inside, so stopping early gives the
  // same sum. What differs for such a component is the threshold.
  const int count = inner ? LBS_SVM_FEATURES : 16;
  for (int i = 0; i < count; ++i) {
    // The multiplication is unsigned so that overflow wraps instead of being undefined. The result
    // is made signed again so that the shift keeps the sign. Each product is shifted before it is
    // added: 65536 * 19490 >> 4 adds 79831040.
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(f[i]) *
                                              static_cast<uint32_t>(pair.mult[i]));
    sum += static_cast<uint32_t>(product >> pair.shift[i]);
  }
  return static_cast<int32_t>(sum);
}

bool passes(const LBS_SvmPair& pair, int32_t value, bool inner) {
  const int32_t threshold = inner ? pair.threshold_inner : pair.threshold_plain;
  const bool inclusive = inner ? pair.inclusive_inner : pair.inclusive_plain;
  return inclusive ? value >= threshold : value > threshold;
}

// Each pair gives one vote to one of its two classes and the class with the most votes wins. The
// features are computed once and shared by the six decisions.
uint32_t classify(LBS_Context* ctx, const LBS_Component* cc, const LBS_SvmPair* model) {
  int32_t f[LBS_SVM_FEATURES];
  lbs_svm_calc_features(ctx, cc, f);
  // The same condition under which lbs_svm_calc_features fills the features from 16 on. The two
  // must agree, or a sum is held against the wrong threshold.
  const bool inner = cc->inner_count + cc->speck_count > 0;
  uint32_t votes[4] = {};
  for (int p = 0; p < 6; ++p) {
    // The first three pairs all contain class 0. If it won them all, the others have each lost
    // once and can reach two votes at most, so the remaining pairs cannot change the result.
    if (p == 3 && votes[0] == 3) return 0;
    const bool second = passes(model[p], score(model[p], f, inner), inner);
    ++votes[kPairs[p][second ? 1 : 0]];
  }
  // Only a strictly larger count replaces the best, so a tie goes to the lower class number: votes
  // 1, 2, 2, 1 give class 1.
  uint32_t best = 0;
  for (uint32_t c = 1; c < 4; ++c)
    if (votes[c] > votes[best]) best = c;
  return best;
}

}  // namespace

// f must have room for LBS_SVM_FEATURES values. Width and height must be above zero, because f[7]
// and f[8] divide by them directly and not through q.
void lbs_svm_calc_features(LBS_Context* ctx, const LBS_Component* cc, int32_t* f) {
  std::memset(f, 0, sizeof(int32_t) * LBS_SVM_FEATURES);
  const int64_t w = cc->width, h = cc->height;
  const int64_t p = cc->pixel_count, a = cc->area_total, r = cc->run_count;
  const int64_t n = cc->inner_count, k = cc->speck_count;
  const int64_t m = ctx->max_char_size;
  const int64_t mn = std::min(w, h), mx = std::max(w, h), wh = w * h;

  // Signed distance from the reference size m, between -1 and 1 and zero when equal: with m = 40,
  // a shorter side of 20 gives -0.5 and one of 80 gives 0.5. The larger value is always the
  // divisor, so m = 0 does not divide by zero.
  f[0] = m < mn ? kOne - q(m, mn) : q(mn, m) - kOne;
  f[1] = q(mn, mx);
  f[2] = m < mx ? kOne - q(m, mx) : q(mx, m) - kOne;
  f[3] = q(mn, p);
  f[4] = q(mx, p);
  f[5] = q(mn, a);
  f[6] = q(mx, a);
  f[7] = static_cast<int32_t>(kOne / mx);
  f[8] = static_cast<int32_t>(kOne / mn);
  f[9] = qs1(a, wh);
  // Areas can pass 15 bits, so these go through qs. The calls that take a list write consecutive
  // slots: here 10 and 11, below 13 to 15.
  qs(p, {wh, a}, &f[10]);
  f[12] = q(h, r);
  qs(r, {p, a, wh}, &f[13]);
  if (n + k == 0) return;

  int64_t sum_inner = 0, sum_specks = 0, sum_w = 0, sum_h = 0, sum_area = 0;
  for (const LBS_Region* at = cc->inner_first; at; at = at->link) {
    // The list can hold regions that are not components, and only KIND_CC may be cast. The sums
    // skip the others, whereas n is the stored inner count.
    if (at->kind != KIND_CC) continue;
    const auto* inner = static_cast<const LBS_Component*>(at);
    sum_inner += inner->inner_count;
    sum_specks += inner->speck_count;
    sum_w += inner->width;
    sum_h += inner->height;
    sum_area += inner->area_total;
  }
  f[16] = qs1(6 * n, a);
  f[17] = qs1(2 * k, a);
  f[18] = sum_inner > 0 ? three_over(sum_inner) : -kOne;
  f[19] = sum_specks > 0 ? three_over(sum_specks) : -kOne;
  if (n > 0) {
    f[20] = three_over(n);
    // Mean inner width as a share of the component's width: widths 10, 20 and 30 inside a width of
    // 100 give 60 / 300, or 13107.
    const int32_t along_w = qs1(sum_w, w * n);
    const int32_t along_h = qs1(sum_h, h * n);
    // f[21] is the share along the longer side and f[22] along the shorter one, so turning a
    // component by 90 degrees keeps their meaning.
    f[21] = w <= h ? along_h : along_w;
    f[22] = w <= h ? along_w : along_h;
    f[23] = qs1(n, a - p - k);
  } else {
    f[20] = -kOne;
  }
  if (k > 0) {
    f[24] = three_over(k);
    // The filled area without the own pixels and three units for each inner component. In a small
    // or crowded component this can be zero or negative, and then f[25] keeps its 0.
    const int64_t d = a - p - 3 * n;
    if (d > 0) f[25] = qs1(k, d);
  } else {
    f[25] = -kOne;
  }
  f[26] = qs1(n + k, a - p);
  qs(sum_area, {wh, a}, &f[27]);
}

uint32_t lbs_svm_classify_cc_75dpi(LBS_Context* ctx, const LBS_Component* cc) {
  return classify(ctx, cc, kModel75);
}

uint32_t lbs_svm_classify_cc_300dpi(LBS_Context* ctx, const LBS_Component* cc) {
  return classify(ctx, cc, kModel300);
}
