// Paragraph cutting around an intruding region: cuts along white rows or
// columns of the paragraph's projections next to a box, repeated on the
// piece that still meets the intruder, and the pieces that touch its ink
// broken down to lines and loose character groups.
#include "tqd/layout/lbs_para_split.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_split.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Cuts a paragraph around a box given in its own along/across frame. lbs_pa_split_around_box marks
// the ink in two projection buffers of the context, which the next cut overwrites, looks for white
// rows beside the box, then for white columns, and hands the lines to sub-paragraphs. An unchanged
// *splits means that the paragraph still holds its lines; an emptied one is left for the caller to
// release. lbs_pa_split_invisible_line repeats the cut on a piece that still meets the box.
// lbs_pa_split_frontend adds the last resort, lbs_pa_split_decomposing, which turns what touches
// the region into loose groups.
LBS_Group* as_group(LBS_Region* r) { return static_cast<LBS_Group*>(r); }
LBS_TextLine* as_line(LBS_Region* r) { return static_cast<LBS_TextLine*>(r); }
LBS_Paragraph* as_para(LBS_Region* r) { return static_cast<LBS_Paragraph*>(r); }

void put_back(LBS_Region** free_list, LBS_Region* r) {
  lbs_mem_node_put(reinterpret_cast<void**>(free_list), r);
}

// A projection read over one extent; positions outside it are white.
struct Projection {
  uint16_t* data;
  int32_t lo, hi;
  // Positions outside lo..hi keep values from earlier cuts, which is why white() tests the range
  // before it reads.
  void clear() const {
    if (lo <= hi) std::fill(data + lo, data + hi + 1, uint16_t{0});
  }
  // The end position stays unmarked, so lines that touch still have a white row between them:
  // 10..19 and 20..29 leave row 19 white, and a cut there separates them.
  void mark(int32_t from, int32_t to_excluded) const {
    for (int32_t i = std::max(from, lo); i < to_excluded && i <= hi; ++i) data[i] = 1;
  }
  bool white(int32_t i) const { return i < lo || i > hi || data[i] == 0; }
};

bool overlaps_frame(const LBS_Paragraph* p, const uint16_t box[4]) {
  return p->along0 <= box[2] && box[0] <= p->along1 && p->across0 <= box[3] &&
         box[1] <= p->across1;
}

void region_box(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// Swaps a box between x-first and the frame of a non-horizontal paragraph.
void to_frame(const LBS_Region* p, const uint16_t in[4], uint16_t out[4]) {
  // The exchange is its own inverse, so it serves both directions: for a non-horizontal paragraph
  // {10, 20, 30, 40} becomes {20, 10, 40, 30} and back.
  const bool horizontal = p->orient == ORIENT_HORIZONTAL;
  out[0] = horizontal ? in[0] : in[1];
  out[1] = horizontal ? in[1] : in[0];
  out[2] = horizontal ? in[2] : in[3];
  out[3] = horizontal ? in[3] : in[2];
}

void detach_members(LBS_Paragraph* p) {
  p->first_child = p->last_child = nullptr;
  p->child_count = 0;
  p->sum_width = p->sum_height = 0;
  p->sum_line_thickness = 0;
}

// The limit of a white-row search beside the box (step 3 and 4 of a cut):
// walking the lines that stand before (or after) the box, the first line
// after which the along interval lo..hi closes gives its across edge.
int32_t limit_by_lines(const LBS_Paragraph* p, int32_t lo, int32_t hi, bool before, int32_t b1,
                       int32_t b3, int32_t fallback) {
  LBS_Region* at = before ? p->last_child : p->first_child;
  for (; at; at = before ? at->prev : at->next) {
    const LBS_TextLine* l = as_line(at);
    if (before ? !(l->across0 < b1) : !(l->across1 > b3)) continue;
    if (l->along1 > lo && l->along0 < lo) lo = l->along1;
    if (l->along1 > hi) hi = std::min<int32_t>(hi, l->along0);
    if (lo >= hi) return before ? l->across1 : l->across0;
  }
  return fallback;
}

void insert_in_column(LBS_RegionList* column, LBS_Region* line) {
  const uint16_t key = as_line(line)->across1;
  if (!column->tail || key > as_line(column->tail)->across1) {
    lbs_rgn_list_append(column, line);
    return;
  }
  // The tail's key is at least as large here, so the line ends up before it and column->tail needs
  // no update. On equal keys the newcomer stands first.
  LBS_Region* after = column->tail;
  while (after && as_line(after)->across1 >= key) after = after->prev;
  line->prev = after;
  line->next = after ? after->next : column->head;
  if (line->next) line->next->prev = line;
  if (after)
    after->next = line;
  else
    column->head = line;
}

LBS_SplitDescriptor describe(const LBS_RegionList& lines) {
  LBS_SplitDescriptor d{};
  d.first = lines.head;
  d.last = lines.tail;
  for (LBS_Region* at = lines.head; at; at = at->next) ++d.count;
  if (lines.tail) lines.tail->next = nullptr;
  return d;
}

// One piece of a line cut through: a group of its components, then a line.
int32_t make_part_line(LBS_Context* ctx, LBS_Paragraph* p, LBS_RegionList* part, uint8_t orient,
                       LBS_RegionList* made) {
  LBS_Region* first = part->head;
  if (!first) return LBS_OK;
  LBS_Region* rest = first->next;
  LBS_Group* g = lbs_pa_create_singlecc_group(ctx, first, orient);
  if (!g) return LBS_ERR_NO_MEMORY;
  for (LBS_Region* c = rest; c;) {
    LBS_Region* following = c->next;
    lbs_pa_append_member(g, c);
    c = following;
  }
  lbs_pa_set_size(g);
  LBS_TextLine* line = lbs_pa_create_singlegroup_paraline(ctx, g);
  if (!line) return LBS_ERR_NO_MEMORY;
  line->parent = p;
  lbs_rgn_list_append(made, line);
  return LBS_OK;
}

// Cuts a line crossing split_left or split_right between its components;
// the new lines go to `made` in the order left, middle, right.
int32_t cut_line(LBS_Context* ctx, LBS_Paragraph* p, LBS_TextLine* line, int32_t split_left,
                 int32_t split_right, LBS_RegionList* made) {
  const bool horizontal = p->orient == ORIENT_HORIZONTAL;
  LBS_RegionList parts[3] = {};
  for (LBS_Region* g = line->first_child; g;) {
    LBS_Region* next_group = g->next;
    for (LBS_Region* c = as_group(g)->first_child; c;) {
      LBS_Region* following = c->next;
      const int32_t start = horizontal ? c->x0 : c->y0;
      const int32_t end = horizontal ? c->x1 : c->y1;
      // A component goes left or right when it lies wholly beyond a split, otherwise to the
      // middle. With splits at 100 and 200, 80..99 goes left, 150..170 to the middle and 201..220
      // right. The old division into groups is lost, as a part becomes one group.
      lbs_rgn_list_append(&parts[end < split_left ? 0 : start > split_right ? 2 : 1], c);
      c = following;
    }
    put_back(&ctx->fl_group, g);
    g = next_group;
  }
  for (LBS_RegionList& part : parts) {
    const int32_t code = make_part_line(ctx, p, &part, line->orient, made);
    if (code != LBS_OK) return code;
  }
  put_back(&ctx->fl_line, line);
  return LBS_OK;
}

int32_t along_cut(LBS_Context* ctx, LBS_RegionList* out, LBS_Paragraph* p, int32_t split_left,
                  int32_t split_right, uint32_t* splits) {
  LBS_RegionList columns[3] = {};  // left, middle, right
  LBS_RegionList todo{p->first_child, p->last_child};
  detach_members(p);
  while (LBS_Region* at = todo.head) {
    lbs_rgn_list_unlink(&todo, at);
    at->next = at->prev = nullptr;
    LBS_TextLine* l = as_line(at);
    if (l->along1 < split_left) {
      insert_in_column(&columns[0], l);
    } else if (l->along0 > split_right) {
      insert_in_column(&columns[2], l);
    } else if (split_left <= l->along0 && l->along1 <= split_right) {
      insert_in_column(&columns[1], l);
    } else {
      LBS_RegionList made{};
      const int32_t code = cut_line(ctx, p, l, split_left, split_right, &made);
      if (code != LBS_OK) return code;
      lbs_rgn_list_splice(&made, &todo);
      // The new lines are queued in front and sorted like the rest. This ends because the splits
      // follow white columns: a component starting at or before white column i also ends by i, so
      // none straddles a split and the parts fit the three columns.
      todo = made;
    }
  }
  // With nothing on either side there is no cut: the lines go back, the sums cleared by
  // detach_members are rebuilt, and *splits stays unchanged as the sign for the caller.
  if (!columns[0].head && !columns[2].head) {
    p->first_child = columns[1].head;
    p->last_child = columns[1].tail;
    for (LBS_Region* at = p->first_child; at; at = at->next) {
      at->parent = p;
      ++p->child_count;
      p->sum_width += at->width;
      p->sum_height += at->height;
      p->sum_line_thickness += as_line(at)->line_thickness;
    }
    return LBS_OK;
  }
  LBS_SplitDescriptor d[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = describe(columns[i]);
    if (d[i].count) ++*splits;
  }
  return lbs_pa_form_sub_paragraphs(ctx, out, p, d, 3);
}

// Relies on the lines being ordered by across1: leading lines that end before split_before form
// one run, trailing lines that start after split_after another, and the middle is what remains.
// The second walk stops at before_end, so no line falls into both runs.
int32_t across_cut(LBS_Context* ctx, LBS_RegionList* out, LBS_Paragraph* p, int32_t split_before,
                   int32_t split_after, uint32_t* splits) {
  if (p->child_count < 2) return LBS_OK;
  LBS_Region* before_end = nullptr;
  LBS_Region* at = p->first_child;
  for (; at && as_line(at)->across1 < split_before; at = at->next) before_end = at;
  LBS_Region* middle_start = at;
  LBS_Region* after_start = nullptr;
  for (at = p->last_child; at && at != before_end && as_line(at)->across0 > split_after;
       at = at->prev)
    after_start = at;
  LBS_RegionList before{}, after{}, middle{};
  if (before_end) before = {p->first_child, before_end};
  if (after_start) after = {after_start, p->last_child};
  if (middle_start && middle_start != after_start)
    middle = {middle_start, after_start ? after_start->prev : p->last_child};
  for (LBS_RegionList* part : {&before, &after, &middle})
    if (part->head) part->head->prev = nullptr;
  detach_members(p);
  LBS_SplitDescriptor d[3] = {describe(before), describe(after), describe(middle)};
  ++*splits;
  return lbs_pa_form_sub_paragraphs(ctx, out, p, d, 3);
}

}  // namespace

int32_t lbs_pa_split_around_box(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                const uint16_t box[4], uint32_t* splits) {
  LBS_Paragraph* p = as_para(paragraph);
  const int32_t b0 = box[0], b1 = box[1], b2 = box[2], b3 = box[3];
  const int32_t p_along0 = p->along0, p_along1 = p->along1;
  const int32_t p_across0 = p->across0, p_across1 = p->across1;
  // The starting values lie one position outside the paragraph. They stand for no line found on
  // that side and make the range tests further down fail.
  int32_t a_lo = p_along0 - 1, a_hi = p_along1 + 1;
  int32_t c_lo = p_across0 - 1, c_hi = p_across1 + 1;
  for (LBS_Region* at = p->first_child; at; at = at->next) {
    const LBS_TextLine* l = as_line(at);
    if ((l->across1 - b1) * (l->across0 - b3) <= 0) {
      if (l->along1 < b0) a_lo = std::max<int32_t>(a_lo, l->along1);
      if (l->along0 > b2) a_hi = std::min<int32_t>(a_hi, l->along0);
      // A line running past both ends of the box leaves no free column beside it. Setting the
      // limits to the box's own edges makes the later tests a_lo < b0 and b2 < a_hi fail.
      if (l->along0 < b0 && l->along1 > b2) {
        a_lo = b0;
        a_hi = b2;
      }
    }
    if (l->along0 <= b2 && b0 <= l->along1) {
      if (l->across1 < b1) c_lo = std::max<int32_t>(c_lo, l->across1);
      if (l->across0 > b3) c_hi = std::min<int32_t>(c_hi, l->across0);
      if (l->across0 < b1 && l->across1 > b3) {
        c_lo = b1;
        c_hi = b3;
      }
    }
  }

  const Projection across{ctx->proj_a, p_across0, p_across1};
  const Projection along{ctx->proj_b, p_along0, p_along1};
  across.clear();
  along.clear();
  const bool horizontal = p->orient == ORIENT_HORIZONTAL;
  for (LBS_Region* at = p->first_child; at; at = at->next) {
    const LBS_TextLine* l = as_line(at);
    across.mark(l->across0, l->across1);
    // Lines that do not meet the box along are marked as a whole, so no column cut passes through
    // them. In the others the gaps between components stay usable.
    if (!(l->along0 <= b2 && b0 <= l->along1)) {
      along.mark(l->along0, l->along1);
      continue;
    }
    for (LBS_Region* g = l->first_child; g; g = g->next)
      for (LBS_Region* c = as_group(g)->first_child; c; c = c->next)
        along.mark(horizontal ? c->x0 : c->y0, horizontal ? c->x1 : c->y1);
  }

  bool cut_before = false, cut_after = false;
  int32_t split_before = p_across0, split_after = p_across1;
  if (p_across0 <= c_lo && c_lo < b1) {
    // Walks from the nearest line towards the box. If that line ends at 49 and row 49 is white,
    // split_before becomes 50, and lines with across1 below 50 go before the cut.
    for (int32_t j = c_lo; j <= b1 - 1 && !cut_before; ++j)
      if (across.white(j)) {
        split_before = j + 1;
        cut_before = true;
      }
    if (!cut_before) {
      // There is no white row next to the box, so the search goes on away from it. Lines that
      // close the strip beside the box bound it, and of the two sides the limit nearer to the box
      // counts.
      int32_t left = p_across0, right = p_across0;
      if (p_along0 < a_lo && a_lo < b0)
        left = limit_by_lines(p, a_lo, b0, true, b1, b3, p_across0);
      if (b2 < a_hi && a_hi < p_along1)
        right = limit_by_lines(p, b2, a_hi, true, b1, b3, p_across0);
      const int32_t limit = std::max(left, right);
      for (int32_t j = c_lo - 1; limit < c_lo && j > limit && !cut_before; --j)
        if (across.white(j)) {
          split_before = j + 1;
          cut_before = true;
        }
    }
  }
  if (b3 < c_hi && c_hi <= p_across1) {
    for (int32_t j = c_hi - 1; j >= b3 && !cut_after; --j)
      if (across.white(j)) {
        // No + 1 here: across_cut tests across0 > split_after, so a line starting at j + 1 goes
        // after the cut.
        split_after = j;
        cut_after = true;
      }
    if (!cut_after) {
      int32_t left = p_across1, right = p_across1;
      if (p_along0 < a_lo && a_lo < b0)
        left = limit_by_lines(p, a_lo, b0, false, b1, b3, p_across1);
      if (b2 < a_hi && a_hi < p_along1)
        right = limit_by_lines(p, b2, a_hi, false, b1, b3, p_across1);
      const int32_t limit = std::min(left, right);
      for (int32_t j = c_hi; limit > c_hi && j < limit && !cut_after; ++j)
        if (across.white(j)) {
          split_after = j;
          cut_after = true;
        }
    }
  }
  if (cut_before || cut_after) {
    // A missing cut falls back to the paragraph's edge, beyond which across_cut finds no line.
    if (!cut_after) split_after = p_across1;
    if (!cut_before) split_before = p_across0;
    return across_cut(ctx, out, p, split_before, split_after, splits);
  }

  // Columns are tried when no row was found, since a column cut may have to take lines apart while
  // a row cut moves them whole.
  bool cut_left = false, cut_right = false;
  int32_t split_left = p_along0, split_right = p_along1;
  if (p_along0 < a_lo && a_lo < b0)
    for (int32_t i = a_lo; i < b0 && !cut_left; ++i)
      if (along.white(i)) {
        split_left = i + 1;
        cut_left = true;
      }
  if (b2 < a_hi && a_hi < p_along1)
    for (int32_t j = a_hi - 1; j >= b2 && !cut_right; --j)
      if (along.white(j)) {
        split_right = j;
        cut_right = true;
      }
  if (!cut_left && !cut_right) return LBS_OK;
  return along_cut(ctx, out, p, split_left, split_right, splits);
}

// Follows one piece at a time: the first that still meets the box is cut again, while its siblings
// go to pieces as they are. *splits should start at 0, because the test after the first cut reads
// the running total.
int32_t lbs_pa_split_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces,
                                    LBS_Region* paragraph, const uint16_t box[4],
                                    LBS_Region* region, uint32_t* splits) {
  LBS_RegionList work{};
  int32_t code = lbs_pa_split_around_box(ctx, &work, paragraph, box, splits);
  if (code != LBS_OK || *splits == 0 || !work.head) {
    lbs_rgn_list_splice(pieces, &work);
    return code;
  }
  uint16_t cut[4] = {box[0], box[1], box[2], box[3]};
  for (LBS_Region* at = work.head; at;) {
    LBS_Paragraph* s = as_para(at);
    if (!overlaps_frame(s, cut)) {
      at = at->next;
      continue;
    }
    if (region) {
      // Starts inverted, so if no ink is found ink[0] > ink[2] still holds and the piece is passed
      // over.
      uint16_t ink[4] = {65535, 65535, 0, 0};
      uint16_t own[4];
      region_box(s, own);
      lbs_pant_determine_overlap(own, region, ink);
      if (ink[0] > ink[2]) {
        at = at->next;
        continue;
      }
      // From here the cut follows the region's ink within this piece instead of the full box, and
      // the overlap test of the next round uses it too.
      to_frame(s, ink, cut);
    }
    lbs_rgn_list_unlink(&work, s);
    s->next = s->prev = nullptr;
    lbs_rgn_list_splice(pieces, &work);
    const uint32_t before = *splits;
    code = lbs_pa_split_around_box(ctx, &work, s, cut, splits);
    if (code != LBS_OK) {
      lbs_rgn_list_append(pieces, s);
      lbs_rgn_list_splice(pieces, &work);
      return code;
    }
    if (*splits == before) {
      lbs_rgn_list_append(pieces, s);
      return LBS_OK;
    }
    put_back(&ctx->fl_para, s);
    at = work.head;
  }
  lbs_rgn_list_splice(pieces, &work);
  return LBS_OK;
}

int32_t lbs_pa_split_decomposing(LBS_Context* ctx, LBS_RegionList* result, LBS_RegionList* groups,
                                 LBS_Region* paragraph, const uint16_t box[4],
                                 LBS_Region* region) {
  LBS_Paragraph* p = as_para(paragraph);
  LBS_RegionList chain{};
  for (LBS_Region* at = p->first_child; at;) {
    LBS_Region* following = at->next;
    LBS_Paragraph* q = lbs_pa_create_singleparaline_paragraph(ctx, at);
    if (!q) {
      // The lines not yet taken stay with the paragraph.
      p->first_child = at;
      at->prev = nullptr;
      lbs_rgn_list_splice(result, &chain);
      return LBS_ERR_NO_MEMORY;
    }
    q->ground = p->ground;
    lbs_rgn_list_append(&chain, q);
    at = following;
  }
  detach_members(p);

  // Merging enlarges a, so the chain is scanned again until a scan merges nothing; starting at the
  // head also catches pieces passed earlier. In the end no two boxes in the chain overlap.
  for (LBS_Region* a = chain.head; a;) {
    bool merged = false;
    for (LBS_Region* c = chain.head; c;) {
      LBS_Region* following = c->next;
      if (c != a && lbs_pa_boxes_overlap(a, c)) {
        const int32_t code = lbs_pa_merge_paragraphs(ctx, a, c);
        if (code != LBS_OK) {
          lbs_rgn_list_splice(result, &chain);
          return code;
        }
        lbs_rgn_list_unlink(&chain, c);
        put_back(&ctx->fl_para, c);
        merged = true;
      }
      c = following;
    }
    if (!merged) a = a->next;
  }

  for (LBS_Region* at = chain.head; at;) {
    LBS_Region* following = at->next;
    LBS_Paragraph* q = as_para(at);
    uint16_t own[4];
    region_box(q, own);
    // A piece is broken up when it meets the box in the paragraph's frame and its page box also
    // meets the region's pixels; otherwise it stays a paragraph.
    if (!overlaps_frame(q, box) || !lbs_pant_does_box_overlap_nt_pixels(own, region)) {
      at = following;
      continue;
    }
    LBS_Group* keep = nullptr;
    for (LBS_Region* l = q->first_child; l;) {
      LBS_Region* next_line = l->next;
      for (LBS_Region* g = as_group(l)->first_child; g;) {
        LBS_Region* next_group = g->next;
        if (!keep) {
          keep = as_group(g);
          g = next_group;
          continue;
        }
        LBS_Group* other = as_group(g);
        // first_child moves on before the append relinks the component. Box, sums and count are
        // then carried over by hand, before the emptied group goes back to its free list.
        while (LBS_Region* c = other->first_child) {
          other->first_child = c->next;
          lbs_group_append_member(keep, c);
        }
        lbs_pa_unite_box(keep, other);
        keep->sq_sum_along += other->sq_sum_along;
        keep->sq_sum_across += other->sq_sum_across;
        keep->sum_width += other->sum_width;
        keep->sum_height += other->sum_height;
        keep->child_count += other->child_count;
        put_back(&ctx->fl_group, other);
        g = next_group;
      }
      put_back(&ctx->fl_line, l);
      l = next_line;
    }
    lbs_rgn_list_unlink(&chain, q);
    put_back(&ctx->fl_para, q);
    if (keep) {
      lbs_pa_set_size(keep);
      keep->parent = nullptr;
      keep->ground = p->ground;
      lbs_rgn_list_append(groups, keep);
    }
    at = following;
  }
  lbs_rgn_list_splice(result, &chain);
  return LBS_OK;
}

int32_t lbs_pa_split_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                              LBS_Region* paragraph, const uint16_t box[4], LBS_Region* region) {
  uint32_t splits = 0;
  LBS_RegionList pieces{}, result{};
  int32_t code = lbs_pa_split_invisible_line(ctx, &pieces, paragraph, box, region, &splits);
  if (code == LBS_OK && splits > 0) {
    uint16_t page_box[4];
    to_frame(paragraph, box, page_box);
    for (LBS_Region* at = pieces.head; at;) {
      LBS_Region* following = at->next;
      uint16_t own[4];
      region_box(at, own);
      // Pieces clear of the region are kept as paragraphs; the others stay in the list and are
      // decomposed one by one below.
      if (!lbs_split_does_overlap(own, page_box, region)) {
        lbs_rgn_list_unlink(&pieces, at);
        lbs_rgn_list_append(&result, at);
      }
      at = following;
    }
    while (LBS_Region* at = pieces.head) {
      lbs_rgn_list_unlink(&pieces, at);
      at->next = at->prev = nullptr;
      code = lbs_pa_split_decomposing(ctx, &result, &ground->text_groups, at, box, region);
      if (code != LBS_OK) break;
      put_back(&ctx->fl_para, at);
    }
  } else if (code == LBS_OK) {
    // No cut was found, so the paragraph itself is decomposed. It has no lines afterwards, and its
    // node is not released here.
    code = lbs_pa_split_decomposing(ctx, &result, &ground->text_groups, paragraph, box, region);
  }
  lbs_rgn_list_splice(out, &pieces);
  lbs_rgn_list_splice(out, &result);
  return code;
}
