// Segment merge tests: whether a paragraph and a neighbour beside it (along
// its lines) or across its lines are fragments of one block of text, judged by
// sizes, alignment, the line structure their projections show and what the
// merged box would take in.
#include <cstdlib>

#include "tqd/layout/lbs_segment_tests.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Signed copies of the context's character sizes. The tests below subtract pixel sizes and compare
// them with multiples of these, and signed operands keep a negative difference from wrapping.
struct Params {
  int32_t m, mc, lt;
  explicit Params(const LBS_Context* ctx)
      : m(static_cast<int32_t>(ctx->min_char_size)),
        mc(static_cast<int32_t>(ctx->max_char_size)),
        lt(static_cast<int32_t>(ctx->large_text_size)) {}
};

// One projection measurement. It stays all zero until project() fills it, with the gap coming from
// the return value and the other two from out parameters.
struct Projection {
  uint16_t lines = 0, thickness = 0, gap = 0;
};

// Passing null for b measures a alone. The caller chooses orient, so a second region can be
// measured along the first one's axis even when its own orientation differs.
Projection project(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b, uint8_t orient) {
  Projection p;
  p.gap = lbs_rgn_avg_line_gap(ctx, a, b, orient, &p.lines, &p.thickness);
  return p;
}

// Direction codes for the root gap functions: 2 compares x ranges and any other value compares y
// ranges, so a horizontal paragraph is measured in x along its lines and in y across them.
uint8_t along_dir(const LBS_Region* p) { return is_horizontal(p) ? 2 : 4; }
uint8_t across_dir(const LBS_Region* p) { return is_horizontal(p) ? 4 : 2; }

bool is_para(const LBS_Region* r) { return r->kind == KIND_PARAGRAPH; }

// Neither is below two thirds of the other.
bool within_two_thirds(int32_t a, int32_t b) { return !(3 * a < 2 * b || 3 * b < 2 * a); }

// Head of the merge chain linked through scratch, taken from p first and from r otherwise. Null
// means that the merged box takes in nothing else.
const LBS_Region* chain_of(const LBS_Region* p, const LBS_Region* r) {
  return p->scratch ? p->scratch : r->scratch;
}

// The rows of a component from y0 to y1 all hold at least one run.
bool every_row_inked(const LBS_Region* r) {
  // The kind must be checked before the cast, because only a component has row runs. Without row
  // runs the answer is false, not an assumption that the rows are full.
  if (r->kind != KIND_CC) return false;
  const auto* cc = static_cast<const LBS_Component*>(r);
  if (!cc->row_runs) return false;
  // row_runs is indexed relative to y0, and a negative last marks a row without ink.
  for (int32_t y = 0; y <= cc->y1 - cc->y0; ++y)
    if (cc->row_runs[y].last < 0) return false;
  return true;
}

// Finds the outermost region next to r across its lines: above or below for horizontal text, left
// or right for vertical. Callers compare the resulting pointers to see whether two regions share a
// neighbour, which works only because both climb to the top.
const LBS_Region* neighbour_top(const LBS_Region* r, bool before, bool horizontal) {
  const LBS_Region* n = before ? (horizontal ? r->nbr_above : r->nbr_left)
                               : (horizontal ? r->nbr_below : r->nbr_right);
  if (!n) return nullptr;
  while (n->parent) n = n->parent;
  return n;
}

// The paragraph's mean line height; the measure reads the paragraph only.
uint32_t line_height(LBS_Context* ctx, const LBS_Region* p) {
  // The cast is there only to match the parameter type of the measure.
  return lbs_pa_avg_line_height(ctx, const_cast<LBS_Region*>(p));
}

}  // namespace

// Signed distance between the outermost parents of a and b, not between the regions passed in.
// Ranges 10..20 and 21..30 give 1, so touching boxes are never at 0, while 10..20 and 15..30 share
// six pixels and give -6. Callers that cast the result to uint16_t turn that -6 into 65530, so an
// overlap fails their upper limits on distance.
int16_t lbs_pms_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction) {
  while (a->parent) a = a->parent;
  while (b->parent) b = b->parent;
  const int32_t a0 = direction == 2 ? a->x0 : a->y0, a1 = direction == 2 ? a->x1 : a->y1;
  const int32_t b0 = direction == 2 ? b->x0 : b->y0, b1 = direction == 2 ? b->x1 : b->y1;
  if (a1 < b0) return static_cast<int16_t>(b0 - a1);
  if (b1 < a0) return static_cast<int16_t>(a0 - b1);
  return static_cast<int16_t>(-(std::min(a1, b1) - std::max(a0, b0) + 1));
}

int16_t lbs_pmu_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction) {
  return lbs_pms_root_gap(a, b, direction);
}

// Looks for a line of the paragraph that agrees with r across the lines in its near edge, its far
// edge or its centre, within the tolerance. It tries r itself first and then r's outermost parent,
// so a fragment may match through the block that holds it.
bool lbs_pms_is_align_ok_para_rgn(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Region* r,
                                  uint16_t tolerance) {
  const auto* p = as_para(p_region);
  const int32_t m2 = 2 * static_cast<int32_t>(ctx->min_char_size);
  const int32_t tol = tolerance;
  const bool horizontal = is_horizontal(p);
  for (const LBS_Region* q = r;;) {
    // A region that is itself a paragraph of several lines has no single line position to compare,
    // so it ends the search.
    if (is_para(q) && static_cast<const LBS_Group*>(q)->child_count >= 2) return false;
    const Frame f = frame_of(q, horizontal);
    // Tells which end of the paragraph faces the region. If the two overlap along the lines,
    // neither flag is set and all lines count.
    const bool after_end = p->along1 < f.along0;
    const bool before_start = p->along0 > f.along1;
    for (const LBS_Region* at = p->first_child; at; at = at->next) {
      const auto* L = static_cast<const LBS_TextLine*>(at);
      // Stopping here relies on the lines being ordered by across0; in an unordered list, later
      // matches would be missed.
      if (L->across0 > f.across1) break;
      if (L->across1 < f.across0) continue;
      // Only lines that reach close to the facing end may vouch for the region. With min_char_size
      // 10 and a paragraph ending at 500, a line ending at 480 counts and one ending at 479 does
      // not.
      const bool counts = after_end ? int32_t{L->along1} + m2 >= p->along1
                                    : !(before_start && int32_t{p->along0} + m2 < L->along0);
      if (!counts) continue;
      if (std::abs(int32_t{f.across0} - L->across0) <= tol ||
          std::abs(int32_t{L->across1} - f.across1) <= tol ||
          std::abs((int32_t{f.across0} + f.across1) / 2 - L->line_centre) <= tol)
        return true;
    }
    const LBS_Region* top = q;
    while (top->parent) top = top->parent;
    // The second round runs on the outermost parent, which is its own top, so the loop ends after
    // two rounds at most.
    if (top == q) return false;
    q = top;
  }
}

// Tests a region lying beside the paragraph along its lines. The central idea is that a true
// continuation leaves the line structure alone: projecting both together must give the same number
// of lines, with similar thickness and gap.
bool lbs_pms_para_rgn_ok(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Region* r,
                         bool skip_alignment, uint16_t* thickness, uint16_t* lines) {
  const auto* p = as_para(p_region);
  const Params k(ctx);
  const Projection pp = project(ctx, p, nullptr, p->orient);
  // Both outputs are written before any rejection and describe the paragraph alone; either pointer
  // may be null.
  if (thickness) *thickness = pp.thickness;
  if (lines) *lines = pp.lines;
  const int32_t c = pp.lines, t = pp.thickness, g = pp.gap;
  const Frame rf = frame_of(r, is_horizontal(p));
  // The region may stick out past the paragraph's first or last line by at most min_char_size.
  if (int32_t{p->across0} > rf.across0 + k.m || int32_t{p->across1} < rf.across1 - k.m)
    return false;
  const int32_t d = static_cast<uint16_t>(lbs_pms_root_gap(p, r, along_dir(p)));
  const int32_t e = rf.across_extent();
  const int32_t p_along = int32_t{p->along1} - p->along0 + 1;
  // The distance limits sit inside this branch, so skipping alignment also drops them. An aligned
  // region is allowed a larger distance than an unaligned one.
  if (!skip_alignment) {
    const bool aligned = lbs_pms_is_align_ok_para_rgn(ctx, p, r, static_cast<uint16_t>(k.m));
    if (d > p_along + k.m / 2 || d > 2 * t || d > 2 * e) return false;
    if (!aligned && ((t > 4 * e / 3 && d > g / 2) || e < d)) return false;
    if (aligned && t > 2 * e && e < d) return false;
  }
  // Shortcut for a group flush with a compact paragraph at both across edges. Its extent must be
  // nearly a whole number of line thicknesses: with thickness 20, extent 63 and min_char_size 10,
  // the quotient is 3 and the remainder 3 is below 5. The t > 0 test guards the division that
  // follows.
  if (d < k.m / 2 && std::abs(int32_t{p->across0} - rf.across0) < k.m / 2 &&
      std::abs(int32_t{p->across1} - rf.across1) < k.m / 2 && c >= 2 &&
      int32_t{p->across1} - p->across0 >= 3 * k.m && int32_t{p->along1} - p->along0 >= 2 * k.lt &&
      g < k.m / 2 && t > 3 * k.m / 2 && t > 0) {
    if (e / t > 1 && e % t < k.m / 2 && r->kind == KIND_GROUP &&
        static_cast<int32_t>(static_cast<const LBS_Group*>(r)->child_count) < k.m - 1)
      return true;
  }
  const Projection both = project(ctx, p, r, p->orient);
  const int32_t c2 = both.lines, t2 = both.thickness, g2 = both.gap;
  // A changed count means the region's ink bridges a gap between lines or adds a line of its own.
  if (c2 != c) return false;
  if (t2 < 3 * t / 4 || t < 3 * t2 / 4) return false;
  // For very thick lines with wide gaps, the gap may change by more than min_char_size as long as
  // it keeps over half its size. This must come before the stricter three-quarter tests below.
  if (t2 >= 4 * k.m && d < k.m && 2 * k.m < g && 2 * g2 > g && std::abs(g - g2) > k.m) return true;
  if (3 * g / 4 > g2) return false;
  return 3 * g2 / 4 <= g;
}

// Decides whether r, lying across the lines from p, can join as a further line although the usual
// thickness comparison failed. Each positive test pairs agreement in size or in line ends with
// limits on the other extents.
bool lbs_pms_is_line_joinable(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Region* r,
                              uint16_t line_height, uint16_t gap) {
  const auto* p = as_para(p_region);
  const Params k(ctx);
  const int32_t h = line_height, d = gap;
  const Frame rf = frame_of(r, is_horizontal(p));
  const int32_t e = rf.across_extent(), ra = rf.along_extent();
  const int32_t pa = int32_t{p->along1} - p->along0 + 1, pc = int32_t{p->across1} - p->across0 + 1;
  const int32_t end_gap = std::abs(int32_t{rf.along1} - p->along1);
  const int32_t start_gap = std::abs(int32_t{rf.along0} - p->along0);
  if (h > k.lt) return false;
  if (pa > k.mc && d <= k.m / 2 && e >= k.m && h >= k.m) {
    // The absolute difference helps small type: with min_char_size 10, heights 18 and 27 pass here
    // but would fail the three-quarter ratio below.
    if (std::abs(h - e) <= k.m && std::min(h, e) > 3 * k.m / 2) return true;
    if (h > 3 * e / 4 && e > 3 * h / 4) return true;
  }
  // Both are flush at the two ends and almost touching, so their thicknesses need not agree beyond
  // the limit on h above.
  if (std::min(pc, pa) > k.lt + k.mc && end_gap <= k.m / 2 && start_gap <= k.m / 2 && d <= k.m / 2)
    return true;
  if (pc > 4 * k.m && pa > 3 * k.mc && ra > 8 * e && end_gap < k.m && start_gap < k.m) return true;
  if (pc <= 3 * k.mc / 2) return false;
  if (static_cast<int32_t>(p->child_count) <= 4 * k.m || pa <= 4 * k.m) return false;
  // A region set in by at least min_char_size at both ends is not accepted as a line.
  if (int32_t{p->along1} >= rf.along1 + k.m && int32_t{rf.along0} >= p->along0 + k.m) return false;
  // The last test reads runs row by row, which says something about a line only when the text is
  // horizontal.
  if (!is_horizontal(p) || r->kind != KIND_GROUP) return false;
  const auto* g = static_cast<const LBS_Group*>(r);
  return g->child_count == 1 && g->first_child && every_row_inked(g->first_child);
}

// Replays the merge: starting from p and r, it adds the chain members one at a time and requires
// the line structure to survive each step. An empty chain passes. Because the extent and line
// count carry over from member to member, the chain's order can affect the result.
bool lbs_pms_chain_lines_ok(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Region* r) {
  const auto* p = as_para(p_region);
  const Params k(ctx);
  const LBS_Region* chain = chain_of(p, r);
  if (!chain) return true;
  const bool horizontal = is_horizontal(p);
  const int32_t h = static_cast<int32_t>(line_height(ctx, p));
  // A working box that grows from r over the chain; its width and height are not valid until
  // set_size runs.
  LBS_Region b{};
  b.x0 = r->x0, b.y0 = r->y0, b.x1 = r->x1, b.y1 = r->y1;
  for (const LBS_Region* c = chain; c; c = c->scratch) {
    if (horizontal ? c->width > 3 * p->width : c->height > 3 * p->height) return false;
    unite(&b, c);
  }
  set_size(&b);
  // If the chain hardly enlarges r and the result is still about one line high, no projection is
  // needed. With min_char_size 10 and r 20 high, the union must stay below 35.
  if (b.height < 3 * r->height / 2 + k.m / 2 && b.width < 3 * r->width / 2 + k.m / 2) {
    const int32_t bs = horizontal ? b.height : b.width;
    if (h >= 2 * bs / 3 && bs >= 2 * h / 3) return true;
  }
  uint16_t* buffer = horizontal ? ctx->proj_b : ctx->proj_a;
  auto range_of = [&](const LBS_Region* x) {
    return horizontal ? std::pair<int32_t, int32_t>{x->y0, x->y1}
                      : std::pair<int32_t, int32_t>{x->x0, x->x1};
  };
  const auto pr = range_of(p), br = range_of(&b), rr = range_of(r);
  // The cleared range covers p, r and all chain members, since b already holds r and the chain.
  // Later measurements over a widened range would otherwise read old counts. The clearing has to
  // precede the projection on the next line.
  for (int32_t i = std::min(pr.first, br.first); i <= std::max(pr.second, br.second); ++i)
    buffer[i] = 0;
  const Projection ref = project(ctx, p, r, p->orient);
  const int32_t t0 = ref.thickness, g0 = ref.gap;
  int32_t c0 = ref.lines;
  int32_t lo = std::min(pr.first, rr.first), hi = std::max(pr.second, rr.second);
  for (const LBS_Region* c = chain; c; c = c->scratch) {
    // Regions classed as too small are neither projected nor allowed to widen the range, so they
    // cannot veto the merge here.
    if (c->region_class == CLASS_TOO_SMALL) continue;
    if (horizontal)
      lbs_rgn_project_horiz(c, buffer);
    else
      lbs_rgn_project_vert(c, buffer);
    const auto cr = range_of(c);
    const int32_t nlo = std::min(lo, cr.first), nhi = std::max(hi, cr.second);
    uint16_t n = 0, tt = 0;
    // Measures the accumulated buffer over the range widened by this member.
    const int32_t g = lbs_project_buffer(buffer, static_cast<uint16_t>(nlo),
                                         static_cast<uint16_t>(nhi), &n, &tt, nullptr, nullptr);
    const bool meets = cr.first <= hi && lo <= cr.second;
    const bool within = cr.first >= lo && cr.second <= hi;
    // A member inside the range so far must not change the line count. One that sticks out may add
    // lines outside, so the old range is measured again and must keep its count. One wholly
    // outside may add lines freely.
    if (within) {
      if (n != c0) return false;
    } else if (meets) {
      uint16_t again = 0;
      lbs_project_buffer(buffer, static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), &again,
                         nullptr, nullptr, nullptr);
      if (again != c0) return false;
    }
    const int32_t t = tt;
    // Thickness and gap are compared with the values for p and r, not with the previous step, so
    // small changes cannot add up along the chain. Gaps matter only once one of them exceeds one
    // and a half times min_char_size.
    if (3 * t < 2 * t0 || 3 * t0 < 2 * t) return false;
    if ((g > 3 * k.m / 2 || g0 > 3 * k.m / 2) && (5 * g < 3 * g0 || 5 * g0 < 3 * g)) return false;
    // The next member is judged against the count and range that include this one.
    c0 = n;
    lo = nlo, hi = nhi;
  }
  return true;
}

// Tests a region lying across the lines from the paragraph, such as a further line below it.
// Position and distance come first, then one of three size cases, and the chain last. With quick
// set, the final chain check is skipped.
bool lbs_pms_para_rgn_mergeable(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Region* r,
                                bool quick) {
  const auto* p = as_para(p_region);
  const Params k(ctx);
  const Projection pp = project(ctx, p, nullptr, p->orient);
  const int32_t c = pp.lines, g = pp.gap;
  int32_t t = pp.thickness;
  const int32_t pa = int32_t{p->along1} - p->along0 + 1, pc = int32_t{p->across1} - p->across0 + 1;
  if (c == 1 && pa < 3 * k.m && pc < 2 * k.m) return false;
  const Frame rf = frame_of(r, is_horizontal(p));
  // A long paragraph gets the narrower margin. With min_char_size 10, a region may pass either end
  // by 15 pixels instead of 20.
  const int32_t margin = pa > 3 * k.mc / 2 ? 3 * k.m / 2 : 2 * k.m;
  if (!(rf.along0 + margin >= p->along0 && rf.along1 <= p->along1 + margin)) return false;
  // Overlapping boxes come out as a huge distance here and fail the limits just below.
  const int32_t d = static_cast<uint16_t>(lbs_pms_root_gap(p, r, across_dir(p)));
  // Below 250 dpi the mean line height replaces the projected thickness in all later comparisons.
  if (ctx->work_image.xdpi < 250) t = static_cast<int32_t>(line_height(ctx, p));
  // A single line has no gap of its own to compare with, so the limit comes from its thickness: 20
  // allows a distance of 33. With several lines, the distance must exceed both the gap limit and
  // the thickness limit to be refused.
  if (c == 1) {
    if (5 * t / 3 < d) return false;
  } else if (5 * g / 3 < d && t + k.m / 3 < d) {
    return false;
  }
  const int32_t a = rf.along_extent(), e = rf.across_extent();
  if (a < k.m / 2) return false;
  // Kept as a lambda so that the chain is walked only after the cheaper tests have passed.
  const auto chain_ok = [&] { return quick || lbs_pms_chain_lines_ok(ctx, p, r); };
  if (3 * e >= 2 * t) {
    // The region is over one and a half times as thick as a line. It must either join as one line
    // or, measured along the paragraph's axis, show at least two lines of matching thickness and
    // spacing.
    if (3 * t < 2 * e) {
      if (d <= k.m && lbs_pms_is_line_joinable(ctx, p, r, static_cast<uint16_t>(t),
                                               static_cast<uint16_t>(d)))
        return chain_ok();
      const Projection rp = project(ctx, r, nullptr, p->orient);
      const int32_t cr = rp.lines, tr = rp.thickness, gr = rp.gap;
      if (cr < 2 || 3 * t < 2 * tr || 3 * tr < 2 * t) return false;
      if (c > 1 && (g > 3 * k.m / 2 || gr > 3 * k.m / 2) && (5 * g < 3 * gr || 3 * g / 5 > gr))
        return false;
    }
  } else {
    // A small region close to the paragraph and within its ends skips the remaining limits, but
    // its chain is checked even when quick is set.
    if (e > k.m / 2 && a < 2 * k.m && r->region_class != CLASS_TOO_SMALL && d <= k.m / 2 &&
        rf.along0 >= p->along0 && rf.along1 <= p->along1)
      return lbs_pms_chain_lines_ok(ctx, p, r);
    if (t > 5 * k.m || t > 3 * e || d > 3 * k.m || (d > 5 * k.m / 2 && a > k.lt)) return false;
    // A small region far from the paragraph needs at least one end near the paragraph's own start
    // or end.
    if (d > 2 * k.m && std::max(a, e) < 3 * k.m / 2 &&
        std::abs(int32_t{rf.along0} - p->along0) > k.m &&
        std::abs(int32_t{rf.along1} - p->along1) > k.m)
      return false;
    if ((r->region_class == CLASS_TOO_SMALL && d > k.m / 2) || a < k.m - 1) return false;
    if (e < k.m && (a < e || a > 10 * e || (d > k.m && a < k.m))) return false;
  }
  return chain_ok();
}

// Decides whether two regions side by side along the lines belong together, always judging their
// outermost parents. There are three cases: a paragraph with a non-paragraph, two paragraphs in
// quick mode, and two paragraphs in full. At least one side must be a paragraph.
bool lbs_pms_side_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick) {
  const Params k(ctx);
  LBS_Region* A = lbs_rgn_top(a);
  LBS_Region* B = lbs_rgn_top(b);
  if (!is_para(A) && !is_para(B)) return false;
  if (is_para(A) != is_para(B)) {
    const LBS_Paragraph* P = as_para(is_para(A) ? A : B);
    const LBS_Region* O = is_para(A) ? B : A;
    if (int32_t{P->along1} - P->along0 + 1 < 3 * k.m && int32_t{P->across1} - P->across0 + 1 < 2 * k.m)
      return false;
    uint16_t t = 0, c = 0;
    // Quick mode doubles as the flag that skips alignment. The thickness and line count returned
    // here are the reference for the chain check below.
    if (!lbs_pms_para_rgn_ok(ctx, P, O, quick, &t, &c)) return false;
    if (quick) return true;
    // Each chain member is projected with the paragraph separately, not accumulated. It must be a
    // component or a group, keep the line count and keep the thickness between three quarters and
    // four thirds: a thickness of 20 admits 15 to 26.
    for (const LBS_Region* x = chain_of(P, O); x; x = x->scratch) {
      if (x->kind != KIND_CC && x->kind != KIND_GROUP) return false;
      if (x->region_class == CLASS_TOO_SMALL) continue;
      const Projection both = project(ctx, P, x, P->orient);
      if (both.lines != c || 4 * both.thickness < 3 * t || 3 * both.thickness > 4 * t) return false;
    }
    return true;
  }
  const LBS_Paragraph* PA = as_para(A);
  const LBS_Paragraph* PB = as_para(B);
  // Both frames use A's orientation so that their along and across edges can be compared directly.
  const Frame af = frame_of(A, is_horizontal(A));
  const Frame bf = frame_of(B, is_horizontal(A));
  if (quick) {
    if (A->orient != B->orient) return false;
    const Frame own = frame_of(B, is_horizontal(B));
    const int32_t gap = static_cast<uint16_t>(lbs_pms_root_gap(A, B, along_dir(A)));
    if (std::min(own.across_extent(), own.along_extent()) > k.mc && gap > 3 * k.m) return false;
    if (own.across_extent() > af.across_extent() + k.m) return false;
    const Projection pa = project(ctx, A, nullptr, A->orient);
    const Projection pb = project(ctx, B, nullptr, A->orient);
    // Two single lines give no line structure to compare, so quick mode refuses them.
    if (pa.lines < 2 && pb.lines < 2) return false;
    const int32_t tA = pa.thickness, tB = pb.thickness;
    if (4 * tB < 3 * tA || 4 * tA < 3 * tB) return false;
    const Projection ab = project(ctx, A, B, A->orient);
    const int32_t tAB = ab.thickness;
    if (ab.lines != std::max(pa.lines, pb.lines)) return false;
    if (4 * tA < 3 * tAB || 4 * tAB < 3 * tA) return false;
    if (3 * tAB / 4 > tB) return false;
    return tAB >= 3 * tB / 4;
  }
  if (A->orient != B->orient) {
    // Paragraphs of different orientation can join only if one has a single child. That one is
    // then treated as a plain region beside the other, in the other's orientation.
    if (PA->child_count != 1 && PB->child_count != 1) return false;
    const LBS_Paragraph* S = PA->child_count == 1 ? PA : PB;
    const LBS_Paragraph* Q = S == PA ? PB : PA;
    if (int32_t{Q->along1} - Q->along0 + 1 < 3 * k.m && int32_t{Q->across1} - Q->across0 + 1 < 2 * k.m)
      return false;
    return lbs_pms_para_rgn_ok(ctx, Q, S, false, nullptr, nullptr);
  }
  // Two full paragraphs are not joined if the merged box would take in anything else.
  if (A->scratch || B->scratch) return false;
  const Projection pa = project(ctx, A, nullptr, A->orient);
  const Projection pb = project(ctx, B, nullptr, A->orient);
  const int32_t cA = pa.lines, tA = pa.thickness, gA = pa.gap;
  const int32_t cB = pb.lines, tB = pb.thickness, gB = pb.gap;
  const bool al = lbs_pms_is_align_ok_para_rgn(ctx, PA, B, static_cast<uint16_t>(k.m));
  const bool single = cA == 1 && cB == 1;
  if (single && !al) return false;
  // An overlap along the lines becomes a huge distance, so it fails each upper limit on D,
  // including the one in the final return.
  const int32_t D = static_cast<uint16_t>(lbs_pms_root_gap(A, B, along_dir(A)));
  // The edge tolerance tightens once the gap reaches min_char_size. With 10, a gap of 12 gives 6,
  // so one edge must agree within 5 pixels while the other may differ by up to 29.
  const int32_t kk = D >= k.m ? k.m / 2 + 1 : k.m;
  const int32_t d0 = std::abs(int32_t{af.across0} - bf.across0);
  const int32_t d1 = std::abs(int32_t{af.across1} - bf.across1);
  const bool close = (d0 < kk || d1 < kk) && std::max(d0, d1) < 3 * k.m &&
                     (cA == cB || af.across_extent() < 6 * k.m) && tA > 2 * k.m && tB > 2 * k.m;
  if (close && D < 3 * k.m / 2) return true;

  const bool horizontal = is_horizontal(A);
  // Looks for one paragraph that borders both, first on the before side and then on the after
  // side. A long paragraph spanning the two is evidence that they are halves of the same column,
  // and so allows wider gaps.
  const LBS_Region* C = neighbour_top(A, true, horizontal);
  if (!C || C != neighbour_top(B, true, horizontal)) {
    C = neighbour_top(A, false, horizontal);
    if (C && C != neighbour_top(B, false, horizontal)) C = nullptr;
  }
  if (C && is_para(C) && C->width >= k.mc && C->height >= k.mc &&
      as_para(C)->child_count >= 3) {
    const Frame cf = frame_of(C, horizontal);
    // The shared neighbour must cover the combined extent of both along the lines.
    if (cf.along0 <= std::min(af.along0, bf.along0) && cf.along1 >= std::max(af.along1, bf.along1)) {
      const int32_t hA = static_cast<int32_t>(line_height(ctx, PA));
      if (close && D < 3 * k.m / 2 + hA) {
        // If this fails, nothing is refused; control goes on to the general tests below.
        if (lbs_pms_root_gap(C, A, across_dir(A)) < k.m + tA) return true;
      } else if (d0 <= k.m / 2 && d1 <= k.m / 2) {
        const int32_t hC = static_cast<int32_t>(line_height(ctx, as_para(C)));
        const int32_t hB = static_cast<int32_t>(line_height(ctx, PB));
        if (within_two_thirds(hC, hA) || within_two_thirds(hC, hB)) {
          const int32_t u0 = std::min(af.along0, bf.along0), u1 = std::max(af.along1, bf.along1);
          const int32_t ua0 = std::min(af.across0, bf.across0), ua1 = std::max(af.across1, bf.across1);
          const int32_t u_along = u1 - u0 + 1;
          const bool apart = ua1 < cf.across0 || cf.across1 < ua0;
          const int32_t across_gap = ua1 < cf.across0 ? cf.across0 - ua1 : ua0 - cf.across1;
          // The union must nearly match the neighbour at both ends and lie at most min_char_size
          // from it across the lines.
          if (u_along >= k.mc && u_along <= cf.along_extent() && std::abs(u0 - cf.along0) <= 3 * k.m / 2 &&
              std::abs(u1 - cf.along1) <= 3 * k.m / 2 && apart && across_gap <= k.m)
            return true;
        }
      }
    }
  }
  if (!within_two_thirds(tA, tB)) {
    // Thicknesses outside the two-thirds ratio pass only for two aligned single lines, and then
    // only up to a factor of two.
    if (!(tA <= 2 * tB && tB <= 2 * tA && al && single)) return false;
  } else if (D > k.m / 2) {
    // Spacing is compared only when the gap between the two is noticeable, and a gap can cause
    // refusal only on behalf of a side with more than one line.
    if ((cB > 1 && 4 * gB < 3 * gA) || (cA > 1 && 4 * gA < 3 * gB)) return false;
  }
  const Projection ab = project(ctx, A, B, A->orient);
  const int32_t cAB = ab.lines, tAB = ab.thickness, gAB = ab.gap;
  // Lines that continue each other coincide in the joint projection, so the count must equal the
  // larger of the two. Lines out of step would raise it or fuse into fewer.
  if (cAB != std::max(cA, cB)) return false;
  if (cAB > 1 && (!within_two_thirds(tA, tAB) || !within_two_thirds(tB, tAB))) return false;
  if (D < k.m / 2 && tAB > 4 * k.m && d0 < k.m && d1 < k.m && cAB == cA && cA == cB &&
      gAB > 2 * k.m)
    return true;
  return D <= 2 * k.m;
}

// Decides whether two regions stacked across the lines belong together. A mixed pair goes to the
// paragraph and region test; two paragraphs are compared here in place, size and spacing, and then
// the chain is checked.
bool lbs_pms_across_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick) {
  const Params k(ctx);
  LBS_Region* A = lbs_rgn_top(a);
  LBS_Region* B = lbs_rgn_top(b);
  if (A == B) return false;
  if (is_para(A) != is_para(B))
    return lbs_pms_para_rgn_mergeable(ctx, as_para(is_para(A) ? A : B), is_para(A) ? B : A, quick);
  if (!is_para(A)) return false;
  if (A->orient != B->orient) return false;
  const LBS_Paragraph* PA = as_para(A);
  const LBS_Paragraph* PB = as_para(B);
  const bool horizontal = is_horizontal(A);
  const Frame af = frame_of(A, horizontal), bf = frame_of(B, horizontal);
  const int32_t la = af.along_extent(), lb = bf.along_extent();
  const Projection pa = project(ctx, A, nullptr, A->orient);
  const Projection pb = project(ctx, B, nullptr, A->orient);
  int32_t tA = pa.thickness, tB = pb.thickness;
  const int32_t gA = pa.gap, gB = pb.gap;
  if (pa.lines == 1 && pb.lines == 1 && la <= 3 * k.m && lb <= 3 * k.m) return false;
  const int32_t wide0 = std::max(0, int32_t{bf.along0} - k.m), wide1 = int32_t{bf.along1} + k.m;
  if (!(af.along0 <= wide1 && wide0 <= af.along1)) return false;
  // The boxes must be apart across the lines, so the distance D computed below is at least 1,
  // which means touching.
  if (af.across0 <= bf.across1 && bf.across0 <= af.across1) return false;
  if (af.along0 <= bf.along1 && bf.along0 <= af.along1) {
    const int32_t shared = int32_t{std::min(af.along1, bf.along1)} - std::max(af.along0, bf.along0) + 1;
    // The shared length must cover half of at least one of them. Lengths 200 and 60 with 30 shared
    // pass. A pair that does not overlap at all but lies within min_char_size skips this test.
    if (2 * shared < la && 2 * shared < lb) return false;
  }
  const int32_t D = static_cast<uint16_t>(lbs_pms_root_gap(A, B, across_dir(A)));
  const int32_t d0 = std::abs(int32_t{bf.along0} - af.along0);
  const int32_t d1 = std::abs(int32_t{af.along1} - bf.along1);
  const bool high_dpi = ctx->work_image.xdpi >= 250;
  // Setting this only skips the remaining size tests. A pair that gets through those tests
  // unrefused is treated the same, and in both cases the chain still has the last word.
  bool accepted = false;
  if (la >= k.lt && std::max(d0, d1) < 3 * k.m / 2 && std::min(d0, d1) < k.m && D == 1) accepted = true;
  if (!accepted && A->width >= k.mc && A->height >= k.mc && B->width >= k.mc && B->height >= k.mc &&
      static_cast<int32_t>(lbs_rgn_cc_count(A)) > 10 * k.m &&
      static_cast<int32_t>(lbs_rgn_cc_count(B)) > 10 * k.m && std::max(d0, d1) <= 3 * k.m / 2 &&
      (D <= k.m / 2 || (high_dpi && D <= k.m)))
    accepted = true;
  if (!accepted) {
    if (!high_dpi) {
      tA = static_cast<int32_t>(line_height(ctx, PA));
      tB = static_cast<int32_t>(line_height(ctx, PB));
    }
    if (!within_two_thirds(tA, tB)) {
      // With differing thicknesses, one side must be a single line that can join the other. If
      // both are single, A takes that part.
      const bool a_single = PA->child_count == 1 || pa.lines == 1;
      const bool b_single = PB->child_count == 1 || pb.lines == 1;
      if (!a_single && !b_single) return false;
      if (D > k.m) return false;
      const LBS_Paragraph* single = a_single ? PA : PB;
      const LBS_Paragraph* other = single == PA ? PB : PA;
      const int32_t ts = single == PA ? tA : tB;
      if (!lbs_pms_is_line_joinable(ctx, other, single, static_cast<uint16_t>(ts),
                                    static_cast<uint16_t>(D)))
        return false;
    }
    if (std::max(tA, tB) > 5 * k.m) {
      if (tA < k.m || tB < k.m) return false;
      if (!((std::abs(tA - tB) <= k.m && std::min(tA, tB) > 3 * k.m / 2) ||
            (4 * tA > 3 * tB && 4 * tB > 3 * tA)))
        return false;
    }
    if (la > 2 * k.mc && std::max(d0, d1) < 2 * k.m && D < k.m / 2) accepted = true;
    if (!accepted && la >= k.lt && d0 < k.m && d1 < k.m && D < k.m) accepted = true;
    if (!accepted && pa.lines >= 2 && pb.lines >= 2) {
      // Gaps are compared strictly only when one is wide. The threshold is lower when the mean gap
      // is at least the thickness of A's lines.
      const int32_t limit = 2 * tA <= gA + gB ? 3 * k.m / 2 : 2 * k.m;
      if ((gA >= limit || gB >= limit) && (5 * gA < 3 * gB || 5 * gB < 3 * gA)) return false;
      if (D > 5 * std::max(gA, gB) / 3 && D > tA) return false;
    }
  }
  const LBS_Region* chain = A->scratch ? A->scratch : B->scratch;
  if (quick || !chain) return true;
  uint32_t loose = 0;
  // Each chain member is assigned to the paragraph whose across range it meets, with A tried
  // first, and must be mergeable with that one on its own.
  for (LBS_Region* c = const_cast<LBS_Region*>(chain); c; c = c->scratch) {
    const Frame cf = frame_of(c, horizontal);
    LBS_Region* T = nullptr;
    if (cf.across0 <= af.across1 && af.across0 <= cf.across1)
      T = A;
    else if (cf.across0 <= bf.across1 && bf.across0 <= cf.across1)
      T = B;
    if (!T) {
      // Members lying in neither range, such as those in the gap between the two, are tolerated up
      // to five; the sixth refuses the merge.
      if (++loose > 5) return false;
      continue;
    }
    if (c->region_class == CLASS_TOO_SMALL) continue;
    const Frame tf = frame_of(T, horizontal);
    // The side test refuses a paragraph this small when paired with a non-paragraph, so the member
    // is tried across the lines instead, against either paragraph it overlaps along them.
    const bool tiny = tf.along_extent() < 3 * k.m && tf.across_extent() < 2 * k.m;
    if (tiny) {
      const bool on_a = cf.along0 <= af.along1 && af.along0 <= cf.along1;
      const bool on_b = cf.along0 <= bf.along1 && bf.along0 <= cf.along1;
      // The nested calls pass quick, which returns before this chain loop, so the recursion goes
      // no deeper.
      if (!((on_a && lbs_pms_across_merge_ok(ctx, A, c, true)) ||
            (on_b && lbs_pms_across_merge_ok(ctx, B, c, true))))
        return false;
    } else if (!lbs_pms_side_merge_ok(ctx, T, c, true)) {
      return false;
    }
  }
  return true;
}
