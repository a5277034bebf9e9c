// Paragraph records: what lbs_paragraphs.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Box helpers of the paragraph builders.
inline void lbs_pa_set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

inline void lbs_pa_unite_box(LBS_Region* r, const LBS_Region* m) {
  if (m->x0 < r->x0) r->x0 = m->x0;
  if (m->y0 < r->y0) r->y0 = m->y0;
  if (m->x1 > r->x1) r->x1 = m->x1;
  if (m->y1 > r->y1) r->y1 = m->y1;
}

// Appends `c` after the last member of a group that has one, uniting the
// box (not the size) and adding the member sums.
inline void lbs_pa_append_member(LBS_Group* g, LBS_Region* c) {
  c->parent = g;
  c->next = nullptr;
  c->prev = g->last_child;
  g->last_child->next = c;
  g->last_child = c;
  lbs_pa_unite_box(g, c);
  ++g->child_count;
  g->sum_width += c->width;
  g->sum_height += c->height;
}

// Touching boxes overlap.
inline bool lbs_pa_boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

// Sets along0..across1 from the box: x first only for orientation 2.
template <typename Record>
void lbs_pa_set_reading_box(Record* r) {
  const bool horizontal = r->orient == ORIENT_HORIZONTAL;
  r->along0 = horizontal ? r->x0 : r->y0;
  r->across0 = horizontal ? r->y0 : r->x0;
  r->along1 = horizontal ? r->x1 : r->y1;
  r->across1 = horizontal ? r->y1 : r->x1;
}

// Cutting a paragraph: one descriptor per piece. Sub-paragraph forming reads
// `first` (a chain of lines linked by next, the last one's next null) and
// `count`; the other fields belong to the cutters.
struct LBS_SplitDescriptor {
  uint16_t start, end;
  LBS_Region* first;
  LBS_Region* last;
  LBS_Region* wait_head;  // components waiting for a new line
  LBS_Region* wait_tail;
  uint32_t count;
};

LBS_Group* lbs_pa_create_singlecc_group(LBS_Context* ctx, LBS_Region* region, uint32_t orient);
void lbs_pa_orient_character(LBS_Region* region);
LBS_TextLine* lbs_pa_create_singlegroup_paraline(LBS_Context* ctx, LBS_Group* group);
LBS_TextLine* lbs_pa_create_singlecc_paraline(LBS_Context* ctx, LBS_Region* region,
                                              uint32_t orient);
LBS_Paragraph* lbs_pa_create_singleparaline_paragraph(LBS_Context* ctx, LBS_Region* line);
void lbs_pa_add_paraline_to_paragraph(LBS_Region* paragraph, LBS_Region* line);
uint32_t lbs_pa_avg_line_height(LBS_Context* ctx, LBS_Region* paragraph);
int32_t lbs_pa_merge_para_rgn(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_form_sub_paragraphs(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                   const LBS_SplitDescriptor* descriptors, int32_t count);
void lbs_pa_rationalise_para_groups(LBS_Context* ctx, LBS_Region* paragraph);
// 1 when a black pixel of the region lies inside the box (x0, y0, x1, y1).
int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t box[4], const LBS_Region* region);
// Unites into `out` the box of the region's black pixels inside `box`.
void lbs_pant_determine_overlap(const uint16_t box[4], const LBS_Region* region, uint16_t out[4]);
