// Box and list helpers shared by the paragraph merge, overlap and upgrade
// steps: overlap and containment, areas, reading-direction boxes, record
// release and keeping a paragraph's lines in order.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"

namespace lbs_merge {

// Touching counts as overlap.
inline bool overlaps(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

inline bool overlaps_box(const LBS_Region* a, const uint16_t box[4]) {
  return a->x0 <= box[2] && box[0] <= a->x1 && a->y0 <= box[3] && box[1] <= a->y1;
}

// `in` lies inside `out`, equal sides allowed.
inline bool inside(const LBS_Region* in, const LBS_Region* out) {
  return in->x0 >= out->x0 && in->y0 >= out->y0 && in->x1 <= out->x1 && in->y1 <= out->y1;
}

inline bool same_box(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

inline uint64_t area(const LBS_Region* r) { return uint64_t{r->width} * r->height; }

inline uint64_t union_area(const LBS_Region* a, const LBS_Region* b) {
  const uint64_t w = std::max(a->x1, b->x1) - std::min(a->x0, b->x0) + 1;
  const uint64_t h = std::max(a->y1, b->y1) - std::min(a->y0, b->y0) + 1;
  return w * h;
}

inline uint64_t intersection_area(const LBS_Region* a, const LBS_Region* b) {
  if (!overlaps(a, b)) return 0;
  const uint64_t w = std::min(a->x1, b->x1) - std::max(a->x0, b->x0) + 1;
  const uint64_t h = std::min(a->y1, b->y1) - std::max(a->y0, b->y0) + 1;
  return w * h;
}

inline void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

inline void unite(LBS_Region* into, const LBS_Region* from) {
  into->x0 = std::min(into->x0, from->x0);
  into->y0 = std::min(into->y0, from->y0);
  into->x1 = std::max(into->x1, from->x1);
  into->y1 = std::max(into->y1, from->y1);
}

inline void set_empty_box(LBS_Region* r) {
  r->x0 = r->y0 = 65535;
  r->x1 = r->y1 = 0;
}

// A box read in a reading direction.
struct Frame {
  uint16_t along0, across0, along1, across1;
  int32_t along_extent() const { return int32_t{along1} - along0 + 1; }
  int32_t across_extent() const { return int32_t{across1} - across0 + 1; }
};

inline Frame frame_of(const LBS_Region* r, bool horizontal) {
  if (horizontal) return {r->x0, r->y0, r->x1, r->y1};
  return {r->y0, r->x0, r->y1, r->x1};
}

inline bool is_horizontal(const LBS_Region* r) { return r->orient == ORIENT_HORIZONTAL; }

// along/across of a line or paragraph from its box.
template <typename T>
void set_reading_box(T* r, bool horizontal) {
  const Frame f = frame_of(r, horizontal);
  r->along0 = f.along0;
  r->across0 = f.across0;
  r->along1 = f.along1;
  r->across1 = f.across1;
}

inline LBS_Paragraph* as_para(LBS_Region* r) { return static_cast<LBS_Paragraph*>(r); }
inline const LBS_Paragraph* as_para(const LBS_Region* r) {
  return static_cast<const LBS_Paragraph*>(r);
}
inline LBS_TextLine* as_line(LBS_Region* r) { return static_cast<LBS_TextLine*>(r); }
inline LBS_Group* as_group(LBS_Region* r) { return static_cast<LBS_Group*>(r); }

inline uint32_t mean_line_thickness(const LBS_Paragraph* p) {
  return p->child_count ? p->sum_line_thickness / p->child_count : 0;
}

inline void release_to(LBS_Region** free_list, LBS_Region* r) {
  lbs_mem_node_put(reinterpret_cast<void**>(free_list), r);
}
inline void release_group(LBS_Context* ctx, LBS_Region* r) { release_to(&ctx->fl_group, r); }
inline void release_line(LBS_Context* ctx, LBS_Region* r) { release_to(&ctx->fl_line, r); }
inline void release_para(LBS_Context* ctx, LBS_Region* r) { release_to(&ctx->fl_para, r); }

// After a line's across1 grew: when the next line now ends earlier, moves the
// line forward to stand before the first later line whose across1 is not
// smaller, or to the end.
inline void move_line_forward(LBS_Paragraph* p, LBS_TextLine* line) {
  auto* following = static_cast<LBS_TextLine*>(line->next);
  if (!following || following->across1 >= line->across1) return;
  LBS_Region* before = following;
  while (before && static_cast<LBS_TextLine*>(before)->across1 < line->across1)
    before = before->next;
  lbs_group_unlink_member(p, line);
  line->parent = p;
  if (!before) {
    lbs_group_append_member(p, line);
    return;
  }
  line->next = before;
  line->prev = before->prev;
  if (before->prev)
    before->prev->next = line;
  else
    p->first_child = line;
  before->prev = line;
}

// Appends a group's members after a's, with `parent` a, uniting the box and
// adding the five sums; the members keep their own fields.
inline void absorb_members(LBS_Group* a, LBS_Group* b) {
  for (LBS_Region* member = b->first_child; member;) {
    LBS_Region* following = member->next;
    lbs_group_append_member(a, member);
    member = following;
  }
  b->first_child = b->last_child = nullptr;
  unite(a, b);
  set_size(a);
  a->sq_sum_along += b->sq_sum_along;
  a->sq_sum_across += b->sq_sum_across;
  a->sum_width += b->sum_width;
  a->sum_height += b->sum_height;
  a->child_count += b->child_count;
}

// Appends g as the last member of p's line, keeping the line's order, box,
// sums and reading box and p's sums and box in step; the line's centre and
// thickness and p's line-thickness sum are left as they were.
inline void join_line(LBS_Paragraph* p, LBS_TextLine* line, LBS_Group* g) {
  const bool horizontal = is_horizontal(p);
  p->sum_width -= line->width;
  p->sum_height -= line->height;
  lbs_group_append_member(line, g);
  unite(line, g);
  ++line->child_count;
  line->sum_width += g->width;
  line->sum_height += g->height;
  set_reading_box(line, horizontal);
  move_line_forward(p, line);
  set_size(line);
  p->sum_width += line->width;
  p->sum_height += line->height;
  unite(p, line);
  set_reading_box(p, horizontal);
  set_size(p);
}

}  // namespace lbs_merge
