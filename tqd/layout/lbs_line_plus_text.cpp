// Line plus text: a component made of a ruled line and the characters that
// touch it (an underlined word, text against a table border) is cut at the
// line; the text pieces are filed as text and the line becomes a rule.
#include "tqd/layout/lbs_line_plus_text.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_cc_split.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Each edge is measured at most once per component: the tested bit is set before the core runs, so
// a negative answer is remembered too. On later calls the record already holds the measured points
// and the straight bit alone gives the answer.
bool edge_straight(LBS_Context* ctx, LBS_Component* cc, uint16_t tested, uint16_t straight,
                   uint16_t* record, LBS_EdgeCore core) {
  LBS_CcExtra* e = cc->extra;
  if (!(e->rect_flags & tested)) {
    e->rect_flags |= tested;
    if (core(ctx, cc, record) != 0) e->rect_flags |= straight;
  }
  return e->rect_flags & straight;
}

// Signed 32-bit copies of the 16-bit record, so that differences such as xa - xb may turn negative
// without wrapping.
struct Segment {
  int32_t xa, ya, xb, yb;
};

Segment segment_of(const uint16_t* r) { return {r[0], r[1], r[2], r[3]}; }

// A straight part usable as one side of a line: steep enough for its form.
bool usable(const Segment& s, bool tall) {
  // The run is measured along the line and the drift across it. The drift's sign has no effect, as
  // both tests below take its magnitude.
  const int32_t run = tall ? s.yb - s.ya : s.xb - s.xa;
  const int32_t drift = tall ? s.xa - s.xb : s.yb - s.ya;
  // A zero run would divide by zero in the slope.
  if (run == 0) return false;
  // On short runs one pixel of drift is mere rounding: 1 over 10 gives a slope of 1000 and would
  // fail the limit below.
  if (run <= 14 && std::abs(drift) <= 1) return true;
  // The slope is in ten-thousandths: a drift of 6 over 100 gives 600 and passes, 7 over 100 gives
  // 700 and fails.
  const auto slope = static_cast<int16_t>(10000 * drift / run);
  return std::abs(int32_t{slope}) <= 698;
}

// Orders boxes by bottom edge, then right, left and top. The result is 0 for identical boxes
// alone, so two regions with different boxes have a fixed order whatever list they are in.
int32_t key_cmp(const LBS_Region* a, const LBS_Region* b) {
  if (a->y1 != b->y1) return a->y1 < b->y1 ? -1 : 1;
  if (a->x1 != b->x1) return a->x1 < b->x1 ? -1 : 1;
  if (a->x0 != b->x0) return a->x0 < b->x0 ? -1 : 1;
  if (a->y0 != b->y0) return a->y0 < b->y0 ? -1 : 1;
  return 0;
}

// Inserts `r` into a list through link/inner_prev at its place in
// completion order, searching back from `from` (the tail when null).
void insert_inner(LBS_Region** head, LBS_Region** tail, LBS_Region* r, LBS_Region* from) {
  // When `from` is given, `r` lands directly after it at the latest, even if its key is larger;
  // the elements behind `from` are not looked at. `from` must therefore be linked in this same
  // list.
  LBS_Region* after = from ? from : *tail;
  while (after && key_cmp(after, r) > 0) after = after->inner_prev;
  // The search stops at the first key that is not greater, so a region with an equal box goes
  // behind the one already there. A null `after` means `r` becomes the new head.
  r->inner_prev = after;
  r->link = after ? after->link : *head;
  if (r->link)
    r->link->inner_prev = r;
  else
    *tail = r;
  if (after)
    after->link = r;
  else
    *head = r;
}

// The same for a ground list through next/prev, from the tail.
void insert_ground(LBS_RegionList* list, LBS_Region* r) {
  // There is no starting hint here: the search runs back from the tail, which is short when
  // regions arrive roughly in order. The list's count is left to the caller.
  LBS_Region* after = list->tail;
  while (after && key_cmp(after, r) > 0) after = after->prev;
  r->prev = after;
  r->next = after ? after->next : list->head;
  if (r->next)
    r->next->prev = r;
  else
    list->tail = r;
  if (after)
    after->next = r;
  else
    list->head = r;
}

void inner_unlink(LBS_Region** head, LBS_Region** tail, LBS_Region* r) {
  // Head and tail move only if they really point at `r`, so a region with null links that is at
  // neither end leaves the list unchanged.
  if (r->inner_prev)
    r->inner_prev->link = r->link;
  else if (*head == r)
    *head = r->link;
  if (r->link)
    r->link->inner_prev = r->inner_prev;
  else if (*tail == r)
    *tail = r->inner_prev;
  // The links are cleared, so a caller walking the list has to read the following element before
  // it unlinks the current one.
  r->link = r->inner_prev = nullptr;
}

// Shared edges count as contained; strictly_inside below is the version that refuses them.
bool contains(const LBS_Region* outer, const LBS_Region* inner) {
  return outer->x0 <= inner->x0 && inner->x1 <= outer->x1 && outer->y0 <= inner->y0 &&
         inner->y1 <= outer->y1;
}

bool same_box(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

// An inner region that touches the outer box on even one side fails. Grafting uses this to choose
// a piece as the new home of an inner component.
bool strictly_inside(const LBS_Region* outer, const LBS_Region* inner) {
  return outer->x0 < inner->x0 && inner->x1 < outer->x1 && outer->y0 < inner->y0 &&
         inner->y1 < outer->y1;
}

// The pixel runs are given back first, while the component that refers to them is still intact;
// then the node returns to the context's free list.
void free_cc(LBS_Context* ctx, LBS_Component* cc) {
  lbs_pr_free_pixelruns(ctx, cc);
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), cc);
}

// A slanted boundary: the line through two points, as x per row, on the
// side of the piece it bounds.
struct Boundary {
  // False in a value-initialised Boundary, which is how callers say that the box alone limits the
  // piece.
  bool present;
  bool text_on_right;  // the text's line sits on the first right line
  uint16_t xa, ya, xb, yb;
};

// One cut in progress.
class Cutter {
 public:
  // A cutter is used in a fixed order: the text pieces, then the rule or rules, then finish(). The
  // component stays in its lists until finish(), so giving up earlier leaves it in place.
  Cutter(LBS_Context* ctx, LBS_Component* cc) : ctx_(ctx), cc_(cc) {}

  // Takes the text off inside `box`; false when an error or no split ends the test.
  // `form` is 0 for the cuts of tall (vertical) lines, where the text pieces
  // stack along the line and their heights are weighed, and 1 for wide ones.
  bool text(const int32_t box[4], const Boundary& a, const Boundary& b, uint32_t form,
            int list) {
    // Both structures live until the split call returns, which matters because the request keeps a
    // pointer to the bounds.
    LBS_SkewBounds bounds;
    LBS_ScanRequest request;
    prepare(box, &bounds, &request);
    // With two rules the boundaries normally fill different slots: for tall lines the left rule
    // gives the text its left limit and the right rule its right limit.
    place(&bounds, box[1], a, false);
    place(&bounds, box[1], b, false);
    uint32_t split = 0;
    code_ = lbs_ccs_split_line_and_text(ctx_, lists_[list], cc_, &request, form, &split);
    // False with code_ at LBS_OK means that nothing was split; callers then return code() and so
    // report success with no split.
    return code_ == LBS_OK && split;
  }

  bool line(const int32_t box[4], const Boundary& a) {
    LBS_SkewBounds bounds;
    LBS_ScanRequest request;
    prepare(box, &bounds, &request);
    // The same boundary as for the text is placed on the opposite side, so the rule gets what the
    // text piece left.
    place(&bounds, box[1], a, true);
    uint32_t found = 0;
    code_ = lbs_ccs_create_line_cc(ctx_, cc_, &request, &found);
    return code_ == LBS_OK && found;
  }

  int32_t finish(uint32_t* split) {
    // Grafting comes first because it inserts next to cc_ in the enclosing component's inner list
    // and still reads cc_'s colour and inner components. Unlinking or releasing cc_ earlier would
    // break both.
    for (LBS_Region** list : lists_) lbs_lpt_graft_pieces(ctx_, cc_, list);
    if (LBS_Component* e = cc_->enclosing) {
      lbs_lpt_inner_unlink(&e->inner_first, &e->inner_last, cc_);
      // The test keeps an already zero count from wrapping round.
      if (e->inner_count) --e->inner_count;
    }
    // After this the component is gone, so a caller that sees split set to 1 must not touch it
    // again.
    lbs_lpt_release_cc(ctx_, cc_);
    *split = 1;
    return LBS_OK;
  }

  int32_t code() const { return code_; }

 private:
  void prepare(const int32_t box[4], LBS_SkewBounds* bounds, LBS_ScanRequest* request) {
    lbs_pr_init_boundaries(bounds, box);
    lbs_lpt_init_prgd(request, cc_, box, bounds);
  }

  // The start row is the top of the box, since the boundary is stepped row by row from there.
  static void place(LBS_SkewBounds* bounds, int32_t start_row, const Boundary& b, bool rule) {
    if (!b.present) return;
    // The side is that of the piece being cut: a line that limits the text on its right limits the
    // rule on its left, and the reverse.
    const bool on_right = rule ? !b.text_on_right : b.text_on_right;
    LBS_BoundLine* dst = on_right ? &bounds->right1 : &bounds->left1;
    const auto row = static_cast<uint16_t>(start_row);
    // The initialiser follows the text's side even for the rule, so both pieces start from the
    // same computed line and differ by the shift below alone.
    if (b.text_on_right)
      lbs_pr_init_incr_line_right(dst, row, b.xa, b.ya, b.xb, b.yb);
    else
      lbs_pr_init_incr_line_left(dst, row, b.xa, b.ya, b.xb, b.yb);
    // The rule's limit is moved away from the text, left when it is a right limit and right when
    // it is a left one, so the two pieces do not both claim the boundary.
    if (rule) dst->x += on_right ? -256 : 256;
  }

  LBS_Context* ctx_;
  LBS_Component* cc_;
  // Two lists of text pieces, each a head and a tail. List 1 is used when a line in the middle
  // leaves text on both sides; otherwise it stays empty.
  LBS_Region* lists_[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  int32_t code_ = LBS_OK;
};

const LBS_RowRuns* row_at(const LBS_Component* c, int32_t y) {
  // `last` is the index of the last run, so 0 means one run and a negative value an empty row.
  // Rows outside the component, missing runs and empty rows all come back as null.
  if (!c->row_runs || y < c->y0 || y > c->y1) return nullptr;
  const LBS_RowRuns* r = &c->row_runs[y - c->y0];
  return r->last >= 0 ? r : nullptr;
}

// Thickness of a vertical line from the runs at one end of its edge.
uint32_t tall_end_thickness(const LBS_Component* c, int32_t from, int32_t step, uint32_t rows,
                            bool first_run) {
  // The widest run over the sampled rows is taken, so a ragged or broken row does not make the
  // line look thinner. Runs of 10..13 and 10..14 give 4 and 5, hence 5; if no row has ink the
  // answer is 0.
  uint32_t best = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const LBS_RowRuns* r = row_at(c, from + step * static_cast<int32_t>(i));
    if (!r) continue;
    const LBS_StoredRun& run = first_run ? r->runs[0] : r->runs[r->last];
    best = std::max<uint32_t>(best, uint32_t{run.x1} - run.x0 + 1);
  }
  return best;
}

// Thickness of a horizontal line: the edge row and the rows after it into
// the component while the run's end at this side moves inwards by at most n.
uint32_t wide_end_thickness(const LBS_Component* c, int32_t edge_row, int32_t step, uint32_t n,
                            bool left_end) {
  const LBS_RowRuns* r = row_at(c, edge_row);
  if (!r) return 0;
  // Each row is compared with the row before it and not with the edge row, so a gently slanted end
  // is followed.
  int32_t previous = left_end ? r->runs[0].x0 : r->runs[r->last].x1;
  uint32_t rows = 1;
  // The loop needs no limit of its own, because row_at returns null at the component's border or
  // at an empty row.
  for (int32_t y = edge_row + step;; y += step) {
    r = row_at(c, y);
    if (!r) break;
    const int32_t at = left_end ? r->runs[0].x0 : r->runs[r->last].x1;
    const int32_t inward = left_end ? at - previous : previous - at;
    // A jump inwards means the line has ended and the text's shorter runs begin. With n = 3, run
    // starts of 10, 11, 12 and 40 stop at the jump of 28 and give three rows. Moves outwards are
    // negative and go on counting.
    if (inward > static_cast<int32_t>(n)) break;
    previous = at;
    ++rows;
  }
  return rows;
}

uint32_t combine(uint32_t t1, uint32_t t2, uint32_t n) {
  // Zero means that an end could not be measured, so the other end decides; if both are zero the
  // result is zero and the cut is given up.
  if (t1 == 0) return t2;
  if (t2 == 0) return t1;
  const uint32_t diff = t1 > t2 ? t1 - t2 : t2 - t1;
  // Ends that agree are averaged, otherwise the thinner one wins, because text touching one end
  // makes it look thicker. With n = 4, 5 and 7 give 6, but 5 and 12 give 5.
  return diff < n ? (t1 + t2) / 2 : std::min(t1, t2);
}

struct Params {
  uint32_t m, big, n, limit;
};

// Samples n rows downwards from the upper end and n upwards from the lower end, reading the
// outermost run on the line's own side.
uint32_t tall_thickness(const LBS_Component* c, const Segment& s, const Params& p, bool left) {
  const uint32_t t1 = tall_end_thickness(c, s.ya, 1, p.n, left);
  const uint32_t t2 = tall_end_thickness(c, s.yb, -1, p.n, left);
  return combine(t1, t2, p.n);
}

// Steps from the edge into the component, at the left end from ya and at the right end from yb.
uint32_t wide_thickness(const LBS_Component* c, const Segment& s, const Params& p, bool top) {
  const int32_t step = top ? 1 : -1;
  const uint32_t t1 = wide_end_thickness(c, s.ya, step, p.n, true);
  const uint32_t t2 = wide_end_thickness(c, s.yb, step, p.n, false);
  return combine(t1, t2, p.n);
}

// A negative coordinate would wrap to a huge unsigned value, so it is held at 0.
uint16_t u16(int32_t v) { return static_cast<uint16_t>(std::max(v, 0)); }

// The edge is moved inwards past the thickness and laid over the component's full height: xa = 10,
// xb = 12 and t = 3 give a line from 14 at the top to 16 at the bottom.
Boundary left_text_boundary(const LBS_Component* c, const Segment& s, int32_t t) {
  return {true, false, u16(s.xa + t + 1), c->y0, u16(s.xb + t + 1), c->y1};
}

Boundary right_text_boundary(const LBS_Component* c, const Segment& s, int32_t t) {
  return {true, true, u16(s.xa - 1 - t), c->y0, u16(s.xb - 1 - t), c->y1};
}

Boundary top_text_boundary(const LBS_Component* c, const Segment& s, int32_t t) {
  // A level edge has no x per row to step along; the row limits of the box separate rule and text
  // instead.
  if (s.ya == s.yb) return {};
  // Rows grow downwards, so below a line that falls to the right the text lies left of it, and the
  // line is the text's right limit.
  return {true, s.yb > s.ya, c->x0, u16(s.ya + t + 1), c->x1, u16(s.yb + t + 1)};
}

Boundary bottom_text_boundary(const LBS_Component* c, const Segment& s, int32_t t) {
  if (s.ya == s.yb) return {};
  // The mirror of the top case: the text lies above, so it is a line rising to the right that
  // becomes its right limit.
  return {true, s.yb < s.ya, c->x0, u16(s.ya - 1 - t), c->x1, u16(s.yb - 1 - t)};
}

enum class Side { Left, Right, Top, Bottom };

// Text piece box of a single cut on `side`.
void text_box(const LBS_Component* c, Side side, const Segment& s, int32_t t, int32_t box[4]) {
  const int32_t x0 = c->x0, y0 = c->y0, x1 = c->x1, y1 = c->y1;
  switch (side) {
    case Side::Left: box[0] = std::min(s.xa, s.xb) + t, box[1] = y0, box[2] = x1, box[3] = y1; break;
    case Side::Right: box[0] = x0, box[1] = y0, box[2] = std::max(s.xa, s.xb) - t, box[3] = y1; break;
    case Side::Top:
      // With a level edge at row 50 and t = 4 the rule takes rows 50 to 53 and the text starts at
      // 54. A slanted edge keeps the full height and leaves the cut to the boundary.
      box[0] = x0, box[1] = s.ya == s.yb ? s.ya + t : y0, box[2] = x1, box[3] = y1;
      break;
    case Side::Bottom: box[0] = x0, box[1] = y0, box[2] = x1, box[3] = std::max(s.ya, s.yb) - t; break;
  }
}

// The rule's box reaches far enough to hold the whole slant, so for a slanted edge it overlaps the
// text box and the boundary keeps the two apart. Edges at 10 and 12 with t = 3 end it at column
// 14, while the text box begins at 13.
void line_box(const LBS_Component* c, Side side, const Segment& s, int32_t t, int32_t box[4]) {
  const int32_t x0 = c->x0, y0 = c->y0, x1 = c->x1, y1 = c->y1;
  switch (side) {
    case Side::Left:
      box[0] = x0, box[1] = y0, box[2] = std::min(std::max(s.xa, s.xb) + t - 1, x1), box[3] = y1;
      break;
    case Side::Right:
      box[0] = std::max(std::min(s.xa, s.xb) - t + 1, x0), box[1] = y0, box[2] = x1, box[3] = y1;
      break;
    case Side::Top:
      box[0] = x0, box[1] = y0, box[2] = x1, box[3] = std::min(std::max(s.ya, s.yb) + t - 1, y1);
      break;
    case Side::Bottom:
      box[0] = x0, box[1] = s.ya == s.yb ? std::max(s.ya, s.yb) - t + 1 : y0, box[2] = x1,
      box[3] = y1;
      break;
  }
}

Boundary text_boundary(const LBS_Component* c, Side side, const Segment& s, int32_t t) {
  switch (side) {
    case Side::Left: return left_text_boundary(c, s, t);
    case Side::Right: return right_text_boundary(c, s, t);
    case Side::Top: return top_text_boundary(c, s, t);
    case Side::Bottom: return bottom_text_boundary(c, s, t);
  }
  return {};
}

// Asks whether at least about one minimum character size is left beyond the rule. With the edge at
// 10, t = 3 and m = 20 the text needs to reach column 33; a component ending at 30 has no room.
bool no_room(const LBS_Component* c, Side side, const Segment& s, int32_t t, int32_t m) {
  switch (side) {
    case Side::Left: return std::min(s.xa, s.xb) + t + m > c->x1;
    case Side::Right: return std::max(s.xa, s.xb) - t - m < c->x0;
    case Side::Top: return c->y1 - t - m < std::min(s.ya, s.yb);
    case Side::Bottom: return c->y0 + t + m > std::max(s.ya, s.yb);
  }
  return true;
}

bool is_tall(Side side) { return side == Side::Left || side == Side::Right; }

int32_t single_cut(LBS_Context* ctx, LBS_Component* c, Side side, const uint16_t* record,
                   const Params& p, uint32_t* split) {
  const Segment s = segment_of(record);
  const bool tall = is_tall(side);
  // n is zero when the largest character size is below 16; no rows would then be sampled. This and
  // the following early returns leave *split as the caller set it.
  if (p.n < 1 || !usable(s, tall)) return LBS_OK;
  const uint32_t t = tall ? tall_thickness(c, s, p, side == Side::Left)
                          : wide_thickness(c, s, p, side == Side::Top);
  if (t == 0 || t > p.limit) return LBS_OK;
  const auto ti = static_cast<int32_t>(t);
  if (no_room(c, side, s, ti, static_cast<int32_t>(p.m))) return LBS_OK;
  Cutter cut(ctx, c);
  int32_t box[4];
  text_box(c, side, s, ti, box);
  const Boundary b = text_boundary(c, side, s, ti);
  // The text is taken first and the rule second; the component is replaced only when both succeed.
  if (!cut.text(box, b, {}, tall ? 0 : 1, 0)) return cut.code();
  line_box(c, side, s, ti, box);
  if (!cut.line(box, b)) return cut.code();
  return cut.finish(split);
}

int32_t two_line_cut(LBS_Context* ctx, LBS_Component* c, bool tall, const Params& p,
                     uint32_t* split) {
  LBS_CcExtra* e = c->extra;
  const Segment a = segment_of(tall ? e->edge_left : e->edge_top);
  const Segment b = segment_of(tall ? e->edge_right : e->edge_bottom);
  if (p.n < 1 || !usable(a, tall) || !usable(b, tall)) return LBS_OK;
  const auto m = static_cast<int32_t>(p.m);
  // The two edges must be at least m apart at both ends, otherwise no character fits between them.
  if (tall ? (std::abs(a.xa - b.xa) < m || std::abs(a.xb - b.xb) < m)
           : (std::abs(a.ya - b.ya) < m || std::abs(a.yb - b.yb) < m))
    return LBS_OK;
  const uint32_t ta = tall ? tall_thickness(c, a, p, true) : wide_thickness(c, a, p, true);
  const uint32_t tb = tall ? tall_thickness(c, b, p, false) : wide_thickness(c, b, p, false);
  if (ta == 0 || tb == 0 || ta > p.limit || tb > p.limit) return LBS_OK;
  const auto ia = static_cast<int32_t>(ta), ib = static_cast<int32_t>(tb);
  int32_t box[4];
  if (tall) {
    const int32_t xl = std::min(a.xa, a.xb) + ia, xr = std::max(b.xa, b.xb) - ib;
    // The gap between the rules must hold a character, and the rules together may take at most
    // half the width.
    if (xl + m > xr || ta + tb > c->width / 2u) return LBS_OK;
    // An inner component nearly as high as the whole one, like the white inside of a frame, speaks
    // against text between two rules. With height 200 and two rules of 3, an inner height of 194
    // already stops the cut.
    for (const LBS_Region* in = c->inner_first; in; in = in->link)
      if (in->height + ta + tb >= c->height) return LBS_OK;
    box[0] = xl, box[1] = c->y0, box[2] = xr, box[3] = c->y1;
  } else {
    const int32_t yt = std::min(a.ya, a.yb) + ia, yb = std::max(b.ya, b.yb) - ib;
    if (yt + m > yb || ta + tb > c->height / 2u) return LBS_OK;
    for (const LBS_Region* in = c->inner_first; in; in = in->link)
      if (in->width + ta + tb >= c->width) return LBS_OK;
    box[0] = c->x0, box[1] = c->y0 + ia, box[2] = c->x1, box[3] = yb;
  }
  const Side sa = tall ? Side::Left : Side::Top, sb = tall ? Side::Right : Side::Bottom;
  const Boundary ba = text_boundary(c, sa, a, ia), bb = text_boundary(c, sb, b, ib);
  Cutter cut(ctx, c);
  // One text piece is cut with both boundaries at once; each rule afterwards needs just its own.
  if (!cut.text(box, ba, bb, tall ? 0 : 1, 0)) return cut.code();
  line_box(c, sa, a, ia, box);
  if (!cut.line(box, ba)) return cut.code();
  line_box(c, sb, b, ib, box);
  if (!cut.line(box, bb)) return cut.code();
  return cut.finish(split);
}

bool covers(const LBS_RowRuns& row, uint32_t x) {
  for (int32_t i = 0; i <= row.last; ++i)
    if (row.runs[i].x0 <= x && x <= row.runs[i].x1) return true;
  return false;
}

// Looks for a vertical line with text on both sides, which leaves neither outer edge straight.
// Columns are counted over the full height, and the dominant band is cut out without any slant.
int32_t middle_cut_tall(LBS_Context* ctx, LBS_Component* c, const Params& p, uint32_t* split) {
  const uint32_t w = c->width, h = c->height;
  // The column counts go into the context's shared projection buffer, so the width must fit it,
  // and whatever proj_a held before is overwritten.
  if (w < 2 * p.m || h < p.big || !c->row_runs || w > ctx->proj_len) return LBS_OK;
  uint16_t* counts = ctx->proj_a;
  for (uint32_t i = 0; i < w; ++i) {
    uint32_t rows = 0;
    for (uint32_t y = 0; y < h; ++y) rows += covers(c->row_runs[y], c->x0 + i);
    counts[i] = static_cast<uint16_t>(rows);
  }
  // More than 85 percent of the rows must have ink in the column: at a height of 200 that is 171
  // rows or more.
  const auto full = [&](uint32_t i) { return 100 * counts[i] > 85 * h; };
  uint32_t first = 0;
  // Column 0 is skipped, which lets 0 stand for "none found"; the last column is skipped as well.
  for (uint32_t i = 1; i + 1 < w && !first; ++i)
    if (full(i)) first = i;
  if (!first || 3 * first < 2 * p.m) return LBS_OK;
  uint32_t start = full(first - 1) ? first - 1 : first, end = first;
  while (end + 1 < w - 1 && full(end + 1)) ++end;
  if (end + 1 >= w - 1) return LBS_OK;
  // Each side needs a third of the width and one and a half minimum characters. With w = 90 and m
  // = 20 that is 30 columns, so a band at 40..44 passes with 40 on its left and 45 on its right.
  const uint32_t band = end - start + 1, side = std::max(w / 3, 3 * p.m / 2);
  if (band > w / 3 || band > p.m || start < side || w - 1 - end < side) return LBS_OK;
  const int32_t x0 = c->x0, y0 = c->y0, x1 = c->x1, y1 = c->y1;
  const auto s = static_cast<int32_t>(start) + x0, e = static_cast<int32_t>(end) + x0;
  Cutter cut(ctx, c);
  const int32_t left[4] = {x0, y0, s - 1, y1}, right[4] = {e + 1, y0, x1, y1};
  const int32_t bar[4] = {s, y0, e, y1};
  // The two text pieces go to separate lists, and the bar follows once both sides have been split.
  if (!cut.text(left, {}, {}, 0, 0) || !cut.text(right, {}, {}, 0, 1) || !cut.line(bar, {}))
    return cut.code();
  return cut.finish(split);
}

int32_t middle_cut_wide(LBS_Context* ctx, LBS_Component* c, const Params& p, uint32_t* split) {
  const uint32_t w = c->width, h = c->height;
  if (h < 2 * p.m || w < p.big || !c->row_runs) return LBS_OK;
  const auto total = [&](uint32_t y) {
    uint32_t sum = 0;
    const LBS_RowRuns& r = c->row_runs[y];
    for (int32_t i = 0; i <= r.last; ++i) sum += uint32_t{r.runs[i].x1} - r.runs[i].x0 + 1;
    return sum;
  };
  uint32_t start = 0;
  // The first line row must be one unbroken run over 85 percent of the width; row 0 is left out so
  // that 0 can mean "none found".
  for (uint32_t y = 1; y < h && !start; ++y) {
    const LBS_RowRuns& r = c->row_runs[y];
    if (r.last == 0 && 100 * (uint32_t{r.runs[0].x1} - r.runs[0].x0 + 1) > 85 * w) start = y;
  }
  if (!start) return LBS_OK;
  uint32_t first = start;
  // The row above may be the line's frayed upper edge, so it joins with weaker evidence: one or
  // two runs and over 65 percent ink. At a width of 400 the start row needs 341 pixels and this
  // one 261.
  if (c->row_runs[start - 1].last >= 0 && c->row_runs[start - 1].last <= 1 &&
      100 * total(start - 1) > 65 * w)
    first = start - 1;
  // Further rows count by total ink, so small breaks in the line do not end the band.
  uint32_t end = start;
  while (end + 1 < h && 100 * total(end + 1) > 85 * w) ++end;
  if (end + 1 >= h) return LBS_OK;
  const uint32_t band = end - first + 1, side = std::max(h / 3, 3 * p.m / 2);
  if (band > h / 3 || band > p.m || first < side || h - 1 - end < side) return LBS_OK;
  const int32_t x0 = c->x0, y0 = c->y0, x1 = c->x1, y1 = c->y1;
  const auto s = static_cast<int32_t>(first) + y0, e = static_cast<int32_t>(end) + y0;
  Cutter cut(ctx, c);
  const int32_t upper[4] = {x0, y0, x1, s - 1}, lower[4] = {x0, e + 1, x1, y1};
  const int32_t bar[4] = {x0, s, x1, e};
  if (!cut.text(upper, {}, {}, 1, 0) || !cut.text(lower, {}, {}, 1, 1) || !cut.line(bar, {}))
    return cut.code();
  return cut.finish(split);
}

}  // namespace

LBS_RowRuns* lbs_lpt_init_prgd(LBS_ScanRequest* request, LBS_Component* cc, const int32_t box[4],
                               LBS_SkewBounds* bounds) {
  // Fields not set here start at zero.
  std::memset(request, 0, sizeof(*request));
  request->x0 = static_cast<uint32_t>(box[0]);
  request->y0 = static_cast<uint32_t>(box[1]);
  request->x1 = static_cast<uint32_t>(box[2]);
  request->y1 = static_cast<uint32_t>(box[3]);
  request->width = static_cast<uint32_t>(box[2] - box[0] + 1);
  request->height = static_cast<uint32_t>(box[3] - box[1] + 1);
  request->source = cc->row_runs;
  // Rows are found relative to this value, so the box stays in the same coordinates as the
  // component.
  request->source_y0 = cc->y0;
  request->source_component = cc;
  // The pointer is stored and not the contents: the bounds must outlive the request.
  request->bounds = bounds;
  return cc->row_runs;
}

// The owner's inner_count is not changed; the caller has to lower it.
void lbs_lpt_inner_unlink(LBS_Region** head, LBS_Region** tail, LBS_Component* cc) {
  inner_unlink(head, tail, cc);
}

void lbs_lpt_release_cc(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->extra) {
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
    cc->extra = nullptr;
  }
  free_cc(ctx, cc);
}

// Works in three stages: original inner components replace their duplicates in the pieces,
// leftovers are shared out if the option asks for it, and the pieces join the enclosing
// component's lists. The component must still be linked there. Without an enclosing component the
// last stage is skipped and the piece list is left as it is.
void lbs_lpt_graft_pieces(LBS_Context* ctx, LBS_Component* cc, LBS_Region* pieces[2]) {
  // Inner components the re-detection found again take their duplicates' places.
  for (LBS_Region* inner = cc->inner_first; inner;) {
    LBS_Region* following = inner->link;
    bool done = false;
    for (LBS_Region* p = pieces[0]; p && !done; p = p->link) {
      if (!contains(p, inner)) continue;
      LBS_Component* piece = lbs_as_cc(p);
      for (LBS_Region* d = piece->inner_first; d; d = d->link) {
        if (!same_box(d, inner)) continue;
        inner_unlink(&cc->inner_first, &cc->inner_last, inner);
        if (cc->inner_count) --cc->inner_count;
        // The original takes over the duplicate's links, so the order and the piece's inner_count
        // stay right without a new search.
        inner->inner_prev = d->inner_prev;
        inner->link = d->link;
        if (d->inner_prev) d->inner_prev->link = inner; else piece->inner_first = inner;
        if (d->link) d->link->inner_prev = inner; else piece->inner_last = inner;
        // The total swaps one inner area for the other: 500 with a duplicate of 40 and an original
        // of 42 becomes 502.
        piece->area_total = piece->area_total - lbs_as_cc(d)->area_total + lbs_as_cc(inner)->area_total;
        lbs_as_cc(inner)->enclosing = piece;
        free_cc(ctx, lbs_as_cc(d));
        done = true;
        break;
      }
    }
    inner = following;
  }
  LBS_Component* e = cc->enclosing;
  if (ctx->option_flags & OPT_PARAGRAPH_FORM) {
    for (LBS_Region* p = pieces[0]; p; p = p->link) {
      LBS_Component* piece = lbs_as_cc(p);
      // Inner components without row runs are dropped before the leftovers move in, so this pass
      // does not touch those newcomers.
      for (LBS_Region* d = piece->inner_first; d;) {
        LBS_Region* following = d->link;
        if (!lbs_as_cc(d)->row_runs) {
          inner_unlink(&piece->inner_first, &piece->inner_last, d);
          piece->area_total -= lbs_as_cc(d)->area_total;
          if (piece->inner_count) --piece->inner_count;
          free_cc(ctx, lbs_as_cc(d));
        }
        d = following;
      }
    }
    for (LBS_Region* inner = cc->inner_first; inner;) {
      LBS_Region* following = inner->link;
      inner_unlink(&cc->inner_first, &cc->inner_last, inner);
      LBS_Component* home = nullptr;
      for (LBS_Region* p = pieces[0]; p && !home; p = p->link)
        if (strictly_inside(p, inner)) home = lbs_as_cc(p);
      if (home) {
        insert_inner(&home->inner_first, &home->inner_last, inner, nullptr);
        ++home->inner_count;
        home->area_total += lbs_as_cc(inner)->area_total;
        lbs_as_cc(inner)->enclosing = home;
      } else if (e) {
        // The search starts at the component being replaced, which is why it must not have been
        // unlinked yet.
        insert_inner(&e->inner_first, &e->inner_last, inner, cc);
        ++e->inner_count;
        lbs_as_cc(inner)->enclosing = e;
      }
      inner = following;
    }
    cc->inner_count = 0;
  }
  if (!e) return;
  LBS_Ground* ground = e->extra ? e->extra->ground : nullptr;
  const uint32_t m = ctx->min_char_size;
  for (LBS_Region* p = pieces[1]; p;) {
    // Inserting the piece overwrites its links, so the neighbour is read first.
    LBS_Region* previous = p->inner_prev;
    LBS_Component* piece = lbs_as_cc(p);
    // Both sides must be below the minimum; a thin but long piece stays text.
    piece->region_class = piece->width < m && piece->height < m ? CLASS_TOO_SMALL : CLASS_TEXT;
    piece->enclosing = e;
    piece->colour = cc->colour;
    insert_inner(&e->inner_first, &e->inner_last, piece, cc);
    ++e->inner_count;
    // The enclosing component may have no ground; the piece then joins the inner list alone.
    if (ground) {
      insert_ground(&ground->text_ccs, piece);
      piece->ground = ground;
      ++ground->text_cc_count;
    }
    if (piece->inner_first)
      lbs_cc_set_enclosing_CC(lbs_as_cc(piece->inner_first), piece);
    p = previous;
  }
  // The pieces now belong to the enclosing list; clearing head and tail keeps the old list from
  // being walked again.
  pieces[0] = pieces[1] = nullptr;
}

// Sorts the component by shape, finds which long edges are straight and picks the matching cut.
// With *split at 1 the component has been replaced and freed; LBS_OK with 0 means it was left as
// one component.
int32_t lbs_lpt_is_line_plus_text(LBS_Context* ctx, LBS_Component* cc, uint32_t* split) {
  *split = 0;
  if (!cc->extra) {
    void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra),
                                  sizeof(LBS_CcExtra));
    if (!node) return LBS_ERR_NO_MEMORY;
    // Zeroed flags mean that no edge has been measured yet, which edge_straight relies on.
    std::memset(node, 0, sizeof(LBS_CcExtra));
    cc->extra = static_cast<LBS_CcExtra*>(node);
  }
  const uint32_t w = cc->width, h = cc->height;
  // With a largest character size of 160, n is 10. The thickness limit is capped at a third of the
  // height for both forms.
  Params p{ctx->min_char_size, ctx->max_char_size, ctx->max_char_size / 16,
           std::min<uint32_t>(ctx->line_thickness_extra, h / 3)};
  // The long side must exceed the largest character and be more than twice the short one, which
  // itself must stay below that size.
  const bool tall = w <= p.big && h > p.big && w < p.big && 2 * w < h;
  const bool wide = w > p.big && h < p.big && w > 2 * h;
  if (!tall && !wide) return LBS_OK;
  LBS_CcExtra* e = cc->extra;
  if (tall) {
    const bool left = edge_straight(ctx, cc, EDGE_LEFT_MEASURED, EDGE_LEFT_FOUND, e->edge_left,
                                    lbs_ec_left_edge_straightness_core);
    const bool right = edge_straight(ctx, cc, EDGE_RIGHT_MEASURED, EDGE_RIGHT_FOUND,
                                     e->edge_right, lbs_ec_right_edge_straightness_core);
    if (left && right) return two_line_cut(ctx, cc, true, p, split);
    if (left) return single_cut(ctx, cc, Side::Left, e->edge_left, p, split);
    if (right) return single_cut(ctx, cc, Side::Right, e->edge_right, p, split);
    // With no straight outer edge the line may still run through the middle, with text on both
    // sides.
    return middle_cut_tall(ctx, cc, p, split);
  }
  const bool top = edge_straight(ctx, cc, EDGE_TOP_MEASURED, EDGE_TOP_FOUND, e->edge_top,
                                 lbs_ec_top_edge_straightness_core);
  const bool bottom = edge_straight(ctx, cc, EDGE_BOTTOM_MEASURED, EDGE_BOTTOM_FOUND,
                                    e->edge_bottom, lbs_ec_bottom_edge_straightness_core);
  if (top && bottom) return two_line_cut(ctx, cc, false, p, split);
  if (top) return single_cut(ctx, cc, Side::Top, e->edge_top, p, split);
  if (bottom) return single_cut(ctx, cc, Side::Bottom, e->edge_bottom, p, split);
  return middle_cut_wide(ctx, cc, p, split);
}
