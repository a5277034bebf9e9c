// Line-art subclassification: the sub-class bits of pictures and drawings
// (dense, textured, framed, small, how they lie against other pictures), and
// merging small pictures into the drawing they belong to.
#include "tqd/layout/lbs_lineart.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_small_pictures.h"

#include <algorithm>

namespace {

// Bits of a region's attr field. The numeric masks further down combine them: 0x2C0 is dense,
// table mark and mostly inverted, 0x2C2 adds inverted text, and 0x3C0 is 0x2C0 plus framed.
enum : uint16_t {
  LS_PLAIN = 0x0001,
  LS_INVERTED_TEXT = 0x0002,
  LS_HIT_BY_OTHER = 0x0004,
  LS_HITS_OTHER = 0x0008,
  LS_HITS_ENCLOSING = 0x0010,
  LS_TEXTURED = 0x0020,
  LS_MOSTLY_INVERTED = 0x0040,
  LS_TABLE_MARK = 0x0080,
  LS_FRAMED = 0x0100,
  LS_DENSE = 0x0200,
  LS_HOLDS_PICTURE = 0x0400,
  LS_PARTIAL = 0x0800,
  LS_INSIDE_PICTURE = 0x1000,
  LS_SPARSE = 0x2000,
  LS_SMALL = 0x4000,
};

bool overlaps(const LBS_Region* a, const LBS_Region* b) {
  // For each axis the product is positive only when one box lies wholly past the other. Spans
  // 0..10 and 10..20 give 0 and count as overlapping; 0..10 and 12..20 give (-2) * (-20) = 40 and
  // do not.
  return (int32_t{a->x1} - b->x0) * (int32_t{a->x0} - b->x1) <= 0 &&
         (int32_t{a->y1} - b->y0) * (int32_t{a->y0} - b->y1) <= 0;
}

// All four edge differences of `inner` against `outer`, as signed 16-bit
// values, at least 0.
bool within(const LBS_Region* inner, const LBS_Region* outer) {
  return static_cast<int16_t>(inner->x0 - outer->x0) >= 0 &&
         static_cast<int16_t>(inner->y0 - outer->y0) >= 0 &&
         static_cast<int16_t>(outer->x1 - inner->x1) >= 0 &&
         static_cast<int16_t>(outer->y1 - inner->y1) >= 0;
}

bool is_picture(const LBS_Region* r) {
  return r->region_class == CLASS_PICTURE || r->region_class == CLASS_STRUCTURED;
}

// Follows first children alone, without trying siblings, so an empty group or a first child of
// another kind gives null.
LBS_Region* first_component(LBS_Region* r) {
  while (r && r->kind != KIND_CC)
    r = lbs_is_group_kind(r->kind) ? lbs_as_group(r)->first_child : nullptr;
  return r;
}

// The cast makes the multiplication unsigned 32-bit; two large 16-bit sides could overflow a
// signed int.
uint32_t area_of(const LBS_Region* r) { return uint32_t{r->width} * r->height; }

uint32_t density(const LBS_Region* r) {
  // A percentage rounded down, with 0 for a region without area.
  return area_of(r) ? lbs_rgn_self_pixel_count(r) * 100u / area_of(r) : 0;
}

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// Gathers the findings of many comparisons; a flag once set stays set. `inside` means that q lies
// in r and `contains` that r lies in q, so they end up as "holds picture" and "inside picture"
// respectively.
struct Relations {
  bool inside = false, contains = false, r_hits_q = false, q_hits_r = false;
  bool partial = false;
  void relate(const LBS_Context* ctx, LBS_Region* r, LBS_Region* q) {
    if (lbs_ls_picture_relation(ctx->min_char_size, ctx->large_text_size, r, q, &inside,
                                &contains, &r_hits_q, &q_hits_r))
      partial = true;
  }
};

// Walks `first` then `second` as one list.
template <typename Visit>
void walk_two(const LBS_RegionList& first, const LBS_RegionList& second, Visit visit) {
  for (const LBS_RegionList* list : {&first, &second})
    for (LBS_Region* r = list->head; r;) {
      // The successor is read before the visit, so the visitor may take the region out of its
      // list.
      LBS_Region* following = r->next;
      visit(r);
      r = following;
    }
}

LBS_Ground* ground_of(LBS_Component* level) { return level->extra ? level->extra->ground : nullptr; }

// Box of four corners given as signed values, clipped at 0.
void make_box(uint16_t box[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  box[0] = static_cast<uint16_t>(std::max(0, x0));
  box[1] = static_cast<uint16_t>(std::max(0, y0));
  box[2] = static_cast<uint16_t>(std::max(0, x1));
  box[3] = static_cast<uint16_t>(std::max(0, y1));
}

// Blocks near the border of a large region, a and b at most 3L.
struct Probe {
  int32_t x0, y0, x1, y1, a, b, cx, cy;
  Probe(const LBS_Region* r, uint32_t big) {
    x0 = r->x0;
    y0 = r->y0;
    x1 = r->x1;
    y1 = r->y1;
    // A block is a third of the side but at most three times the largest character size: a width
    // of 900 with big = 50 gives 150 and not 300.
    a = static_cast<int32_t>(std::min<uint32_t>(r->width / 3u, 3 * big));
    b = static_cast<int32_t>(std::min<uint32_t>(r->height / 3u, 3 * big));
    cx = (x0 + x1) / 2;
    cy = (y0 + y1) / 2;
  }
};

// One line of a side run test: ink count and extent.
struct SideLine {
  int32_t count, start, end;
};

enum class Side { kTop, kBottom, kLeft, kRight };

SideLine row_line(const LBS_Component* cc, uint32_t y) {
  const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
  // A start greater than the end marks a line without ink.
  SideLine line{0, 1, 0};
  if (row.last < 0) return line;
  for (int i = 0; i <= row.last; ++i) line.count += row.runs[i].x1 - row.runs[i].x0 + 1;
  line.start = row.runs[0].x0;
  line.end = row.runs[row.last].x1;
  return line;
}

SideLine column_line(const LBS_Component* cc, uint32_t x) {
  SideLine line{0, 1, 0};
  for (uint32_t y = cc->y0; y <= cc->y1; ++y) {
    const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
    for (int i = 0; i <= row.last; ++i) {
      // The runs are in order from left to right, so the first one starting past x ends the search
      // in this row.
      if (row.runs[i].x0 > x) break;
      if (row.runs[i].x1 < x) continue;
      if (line.count == 0) line.start = static_cast<int32_t>(y);
      line.end = static_cast<int32_t>(y);
      ++line.count;
      break;
    }
  }
  return line;
}

// Looks for a border among the outermost lines of one side. A line passes if it is over 80 percent
// ink, or if it and the preceding weaker line together span the side, as a slightly slanted border
// does. One hit is enough.
bool run_test(const LBS_Context* ctx, const LBS_Component* cc, Side side, uint32_t s) {
  const bool horizontal = side == Side::kTop || side == Side::kBottom;
  const int32_t d = horizontal ? cc->width : cc->height;
  const int32_t p = static_cast<int32_t>(ctx->min_char_size);
  const uint32_t lines = horizontal ? s : s + 1;
  auto line_at = [&](uint32_t i) {
    switch (side) {
      case Side::kTop: return row_line(cc, cc->y0 + i);
      case Side::kBottom: return row_line(cc, cc->y1 - i);
      case Side::kLeft: return column_line(cc, cc->x0 + i);
      default: return column_line(cc, cc->x1 - i);
    }
  };
  const uint32_t extent = horizontal ? cc->height : cc->width;
  SideLine previous = line_at(0);
  uint32_t c = 10 * previous.count > 8 * d ? 1 : 0;
  for (uint32_t i = 1; i < lines && i < extent; ++i) {
    const SideLine line = line_at(i);
    if (10 * line.count > 8 * d) {
      // A full line does not become `previous`, so the next weak line is paired with the last weak
      // one, or with the outermost line.
      ++c;
      continue;
    }
    const int32_t combined = previous.count + line.count;
    // Negative when there is a gap between the two extents.
    const int32_t overlap =
        std::min(previous.end, line.end) + 1 - std::max(previous.start, line.start);
    if (overlap < 0) {
      // With a gap between them, the two lines must still carry 90 percent of the side in ink.
      if (10 * combined >= 9 * d) ++c;
    } else if (combined >= d) {
      const int32_t limit = combined - d + p;
      if (horizontal ? overlap <= limit : overlap < limit) ++c;
    }
    previous = line;
  }
  return c > 0;
}

// Tests the strip of s lines as a whole, which also finds borders too ragged for the line by line
// test.
bool pixel_test(LBS_Context* ctx, LBS_Component* cc, Side side, uint32_t s) {
  const bool horizontal = side == Side::kTop || side == Side::kBottom;
  const uint32_t d = horizontal ? cc->width : cc->height;
  const int32_t k = static_cast<int32_t>(s);
  uint16_t box[4];
  switch (side) {
    case Side::kTop: make_box(box, cc->x0, cc->y0, cc->x1, cc->y0 + k - 1); break;
    case Side::kBottom: make_box(box, cc->x0, cc->y1 - k + 1, cc->x1, cc->y1); break;
    case Side::kLeft: make_box(box, cc->x0, cc->y0, cc->x0 + k - 1, cc->y1); break;
    default: make_box(box, cc->x1 - k + 1, cc->y0, cc->x1, cc->y1); break;
  }
  uint16_t lo = 0, hi = 0;
  // Horizontal sides ask for the extent in x, which leaves out runs shorter than a minimum
  // character; vertical sides ask for the extent in rows.
  const uint32_t count = lbs_ls_pixel_count(ctx, cc, box, horizontal ? 1 : 0, &lo, &hi);
  const int32_t span = int32_t{hi} - lo + 1;
  // The ink must reach one pixel per line position on average and span 90 percent of the side, yet
  // stay small against the whole area. With s = 30 and 1500 pixels the area must be at least 45000
  // plus the largest character size.
  return count >= d && 10 * span >= 9 * static_cast<int32_t>(d) &&
         area_of(cc) >= count * s + ctx->max_char_size;
}

// A solid border on a horizontal side and then on a vertical one.
bool has_side_borders(LBS_Context* ctx, LBS_Component* cc) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  uint32_t s = 3 * p / 2;
  // Large regions get a deeper strip: p = 20 gives 30 lines, or 50 when both sides exceed ten
  // times the largest character.
  if (cc->width > 10 * big && cc->height > 10 * big) s += p;
  const bool runs = s >= 2 && cc->row_runs;
  // Requiring four strip depths keeps the strips on opposite sides well apart.
  if (cc->height < 4 * s) return false;
  auto side_has_border = [&](Side side, bool pixel_allowed) {
    // The run test goes first; the pixel test is tried on sides where the region is large enough
    // across.
    return (runs && run_test(ctx, cc, side, s)) || (pixel_allowed && pixel_test(ctx, cc, side, s));
  };
  const bool tall = cc->height >= m;
  if (!side_has_border(Side::kTop, tall) && !side_has_border(Side::kBottom, tall)) return false;
  if (cc->width < 4 * s) return false;
  const bool wide = cc->width >= m;
  return side_has_border(Side::kLeft, wide) || side_has_border(Side::kRight, wide);
}

void classify_picture(LBS_Context* ctx, LBS_Region* r, LBS_Component* level) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  const uint32_t image_w = ctx->work_image.width, image_h = ctx->work_image.height;
  const uint32_t w = r->width, h = r->height, area = area_of(r), d = density(r);
  // The plain bit is set before any test, so every early return below leaves the picture at least
  // plain.
  r->attr |= LS_PLAIN;
  if (w <= p || h <= p) return;
  // Very elongated pictures stay plain. The permitted ratio is 20 to 1, but 8 to 1 once the short
  // side exceeds the large text size: with m = 100, 1000 by 120 stops here and 1000 by 90 does
  // not.
  if (w > h && w > (h > m ? 8 : 20) * h) return;
  if (h > w && h > (w > m ? 8 : 20) * w) return;
  if (h + p > image_w) {
    if (w < big || d > 40) return;
    if (w + p > image_h && h < big) return;
  } else if (w + p > image_h) {
    if (d > 40 || h < big) return;
  }
  // Sums the box overlap with all text of the level. Text boxes that overlap each other are
  // counted more than once, so this is an estimate of how much text touches the picture.
  uint32_t text_area = 0;
  if (LBS_Ground* g = ground_of(level))
    for (const LBS_RegionList* list : {&g->text_rgns, &g->text_groups, &g->text_ccs})
      for (const LBS_Region* t = list->head; t; t = t->next)
        if (overlaps(r, t))
          text_area += (uint32_t{std::min(r->x1, t->x1)} - std::max(r->x0, t->x0) + 1) *
                       (uint32_t{std::min(r->y1, t->y1)} - std::max(r->y0, t->y0) + 1);
  const uint32_t small = (m + p) / 2;
  // Large pictures with at least 10 percent ink skip the sparse and noise tests.
  if (w >= 6 * big && h >= 6 * big && d > 9) {
    if (w < small && h < small) r->attr |= LS_SMALL;
    return;
  }
  const uint32_t l2 = big * big;
  // A sparse picture covers less than half the image, has little text on it, is more than 4
  // percent ink and has no dense block.
  if (image_w * image_h > 2 * area && 4 * l2 > text_area && d > 4 &&
      !lbs_ls_has_dense_area(ctx, r)) {
    // The density limit falls as the area grows. With big = 50, l2 is 2500, so an area of 20000
    // lies below 9 * l2 and gets a limit of 48.
    const uint32_t t = area < l2        ? 62
                       : area < 4 * l2  ? 55
                       : area < 9 * l2  ? 48
                       : area < 16 * l2 ? 42
                       : area < 36 * l2 ? 35
                                        : 30;
    if (d < t) r->attr |= LS_SPARSE;
  }
  if (w < small && h < small) {
    r->attr |= LS_SMALL;
    return;
  }
  if (w >= 6 * big && h >= 6 * big) return;
  if (d > 64) return;
  // Pictures above the small size can still count as small, but only with moderate density and
  // little noise.
  if (lbs_ol_noice_cc_count(ctx, r) * 100 / area > 39) return;
  uint16_t box[4];
  box_of(r, box);
  if (lbs_rgn_noise_in_area(ctx, box) > 19) return;
  r->attr |= LS_SMALL;
}

// Bits of a drawing group gathered from its members.
void classify_drawing_group(LBS_Context* ctx, LBS_Group* r) {
  // A member's bits pass to the group according to its share of the group's area, so that a minor
  // part does not decide the whole.
  const uint32_t area = area_of(r);
  for (LBS_Region* member = r->first_child; member; member = member->next) {
    if (member->kind != KIND_CC) continue;
    // The member's bits must be up to date before they are read below.
    lbs_ls_classify_cc(ctx, lbs_as_cc(member));
    const uint16_t a = member->attr;
    const uint32_t ma = area_of(member);
    r->attr |= a & (LS_PLAIN | LS_INVERTED_TEXT);
    if (a & LS_MOSTLY_INVERTED) {
      r->attr |= LS_INVERTED_TEXT;
      // A mostly inverted member makes the group mostly inverted when it covers over three
      // quarters of it; otherwise the group just holds inverted text.
      if (4 * ma > 3 * area) r->attr |= LS_MOSTLY_INVERTED;
    }
    r->attr |= a & LS_TABLE_MARK;
    if ((a & LS_FRAMED) && area < 2 * ma) r->attr |= LS_FRAMED;
    if ((a & LS_TEXTURED) && area < 5 * ma) r->attr |= LS_TEXTURED;
    if ((a & LS_DENSE) && (member->width + member->height > ctx->large_text_size || area < 2 * ma))
      r->attr |= LS_DENSE;
  }
  const uint32_t big = ctx->max_char_size, l2 = big * big;
  const uint32_t w = r->width, h = r->height, d = density(r);
  if (2 * big < w && 2 * big < h && w + h > 7 * big) {
    // The limit slides from 55 at nine l2 to 28 at thirty-six: an area of 20 * l2 gives 64 - 20 =
    // 44.
    const uint32_t t = area < 9 * l2 ? 55 : area > 36 * l2 ? 28 : 64 - area / l2;
    if (d > t) r->attr |= LS_DENSE;
  }
  // Contradictions between members are settled last: inverted text, a table mark or density
  // overrule plain, and all of these but inverted text overrule framed.
  if ((r->attr & LS_PLAIN) && (r->attr & 0x2C2)) r->attr &= static_cast<uint16_t>(~LS_PLAIN);
  if ((r->attr & LS_FRAMED) && (r->attr & 0x2C0)) r->attr &= static_cast<uint16_t>(~LS_FRAMED);
}

}  // namespace

// Clears old results, classifies each region, merges small paired pictures into their drawings and
// then releases emptied groups. A merge error returns at once, before that clean-up.
int32_t lbs_lineart_sub_classify(LBS_Context* ctx, LBS_Component* level) {
  LBS_Ground* g = ground_of(level);
  if (!g) return LBS_OK;
  // This needs a pass of its own: classifying one region may write the scratch pairing of another,
  // and a combined loop would wipe it again.
  walk_two(g->nontext_rgns, g->nontext_ccs, [](LBS_Region* r) {
    if (r->region_class == CLASS_PICTURE) r->attr = 0;
    r->scratch = nullptr;
  });
  walk_two(g->nontext_rgns, g->nontext_ccs,
           [&](LBS_Region* r) { lbs_ls_lineart_subclassify(ctx, r, level); });
  // Merges move regions between the lists, so the next paired picture is
  // looked for from the heads again; each one handled loses its pairing.
  for (;;) {
    LBS_Region* c = nullptr;
    for (const LBS_RegionList* list : {&g->nontext_ccs, &g->nontext_rgns})
      for (LBS_Region* r = list->head; r && !c; r = r->next)
        if (r->region_class == CLASS_PICTURE && r->scratch) c = r;
    if (!c) break;
    LBS_Region* a = c->scratch;
    // Cleared before the test below; otherwise a picture that is not merged would be found again
    // without end.
    c->scratch = nullptr;
    // Pairing does not require containment, so a picture reaching outside its drawing stays
    // separate.
    if (!within(c, a)) continue;
    // The merge may change the attributes or put the drawing under a new group, so the bits are
    // saved here and written to whatever is on top afterwards.
    const uint16_t attr = lbs_rgn_top(a)->attr;
    lbs_ol_free_cc_extra(ctx, c);
    const int32_t code = lbs_group_merge_region(ctx, g, a, c, CLASS_STRUCTURED);
    if (code != LBS_OK) return code;
    lbs_rgn_top(a)->attr = attr;
  }
  for (LBS_Region* r = g->nontext_rgns.head; r;) {
    LBS_Region* following = r->next;
    if (r->flags & FREE_PENDING) {
      // The group leaves the list before its node goes back to the free list, and the walk already
      // holds its successor.
      lbs_rgn_list_unlink(&g->nontext_rgns, r);
      r->parent = nullptr;
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), r);
    }
    r = following;
  }
  lbs_ground_free_needed_freed_regions(ctx, g, 0);
  lbs_group_merge_childrengrp(ctx, &g->nontext_rgns);
  return LBS_OK;
}

// Compares the region with the other pictures first and turns the findings into bits, then
// classifies by its own content. Other regions may be changed as well, since a comparison can pair
// a small picture with this drawing.
void lbs_ls_lineart_subclassify(LBS_Context* ctx, LBS_Region* r, LBS_Component* level) {
  if (!is_picture(r)) return;
  Relations rel;
  LBS_Ground* g = ground_of(level);
  if (g)
    for (LBS_Region* q = g->nontext_rgns.head; q; q = q->next)
      if (q != r && !(q->flags & FREE_PENDING) && is_picture(q) && overlaps(r, q))
        rel.relate(ctx, r, q);
  if (r->kind == KIND_CC) {
    // A component is also compared with the other inner components of the level, and a drawing
    // with the pictures in containers inside itself.
    for (LBS_Region* q = level->inner_first; q; q = q->link)
      if (q != r && is_picture(q) && overlaps(r, q)) rel.relate(ctx, r, q);
    if (r->region_class == CLASS_STRUCTURED &&
        lbs_ls_container_relations(ctx, r, lbs_as_cc(r)->inner_first, &rel.inside, &rel.contains,
                                   &rel.r_hits_q, &rel.q_hits_r))
      rel.partial = true;
  } else if (lbs_is_group_kind(r->kind) && r->region_class == CLASS_STRUCTURED) {
    // A group has no inner list of its own, so the containers are looked for in its structured
    // members.
    for (LBS_Region* m = lbs_as_group(r)->first_child; m; m = m->next)
      if (m->kind == KIND_CC && m->region_class == CLASS_STRUCTURED &&
          lbs_ls_container_relations(ctx, r, lbs_as_cc(m)->inner_first, &rel.inside,
                                     &rel.contains, &rel.r_hits_q, &rel.q_hits_r))
        rel.partial = true;
  }
  if (rel.inside) r->attr |= LS_HOLDS_PICTURE;
  if (rel.contains) r->attr |= LS_INSIDE_PICTURE;
  if (rel.q_hits_r) r->attr |= LS_HIT_BY_OTHER;
  if (rel.r_hits_q) r->attr |= LS_HITS_OTHER;
  if (rel.partial) r->attr |= LS_PARTIAL;

  LBS_Component* e = level->enclosing;
  // The enclosing component is considered when it is itself enclosed, so the outermost one is left
  // out.
  if (e && e->enclosing) {
    uint16_t box[4];
    box_of(r, box);
    if (lbs_pant_does_box_overlap_nt_pixels(box, e)) r->attr |= LS_HITS_ENCLOSING;
  }

  if (r->region_class == CLASS_STRUCTURED) {
    if (r->kind == KIND_CC)
      lbs_ls_classify_cc(ctx, lbs_as_cc(r));
    else if (lbs_is_group_kind(r->kind))
      classify_drawing_group(ctx, lbs_as_group(r));
    const uint32_t m = ctx->large_text_size;
    // In a small, light drawing the inverted bits are withdrawn. With m = 120 this applies below
    // 90 by 90 pixels and up to 29 percent ink.
    if (r->width < 3 * m / 4 && r->height < 3 * m / 4 && density(r) <= 29)
      r->attr &= static_cast<uint16_t>(~(LS_INVERTED_TEXT | LS_MOSTLY_INVERTED));
    return;
  }
  classify_picture(ctx, r, level);
}

// Decides texture first, then density, then the frame; the frame tests are skipped when a bit that
// rules them out is already set.
void lbs_ls_classify_cc(LBS_Context* ctx, LBS_Component* r) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size, m = ctx->large_text_size;
  const uint32_t image_area = uint32_t{ctx->work_image.width} * ctx->work_image.height;
  const uint32_t w = r->width, h = r->height, area = area_of(r), d = density(r);
  const uint32_t specks = r->speck_count;
  uint16_t box[4];
  box_of(r, box);

  const uint32_t n = lbs_rgn_noise_in_area(ctx, box);
  // With moderate noise the specks must exceed 0.15 percent of the area, so more than 150 on
  // 100000 pixels; with more than 25 noise items a single speck is enough.
  if ((n <= 25 && uint64_t{specks} * 10000 > uint64_t{area} * 15 && n > 0) ||
      (n > 25 && specks > 0)) {
    r->attr |= LS_TEXTURED;
  } else if (w >= 3 * big && h >= 3 * big && specks > 300) {
    // Where the overall figures are not conclusive, the noise in six blocks along the borders and
    // across the middle is added up. The blocks overlap, so noise at a corner counts more than
    // once.
    const Probe pr(r, big);
    uint16_t blocks[6][4];
    make_box(blocks[0], pr.x0, pr.y0, pr.x1, pr.y0 + pr.b);
    make_box(blocks[1], pr.x0, pr.cy - pr.b / 2, pr.x1, pr.cy + pr.b / 2);
    make_box(blocks[2], pr.x0, pr.y1 - pr.b, pr.x1, pr.y1);
    make_box(blocks[3], pr.x0, pr.y0, pr.x0 + pr.a, pr.y1);
    make_box(blocks[4], pr.cx - pr.a / 2, pr.y1 - pr.b, pr.cx + pr.a / 2, pr.y1);
    make_box(blocks[5], pr.x1 - pr.a, pr.y0, pr.x1, pr.y1);
    uint32_t sum = 0;
    for (const auto& b : blocks) sum += lbs_rgn_noise_in_area(ctx, b);
    if (sum > 30) r->attr |= LS_TEXTURED;
  }
  if (r->extra && r->extra->level_class == 2) r->attr |= LS_PLAIN;
  if (w <= p || h <= p) return;

  const uint32_t side = 3 * big / 2;
  if (area > side * side && std::min(w, h) > (m + big) / 2) {
    if (d > 45) r->attr |= LS_DENSE;
    // The limit drops with the share of the image covered: half the image needs over 40 percent
    // ink, the full image over 30. Signed arithmetic keeps the difference from wrapping.
    if (area > 16 * big * big && image_area > 0 &&
        int64_t{d} > 50 - int64_t{area} * 20 / image_area)
      r->attr |= LS_DENSE;
    // A region over nearly the whole image counts as dense from 13 percent ink.
    if (uint64_t{area} * 100 > uint64_t{image_area} * 95 && std::min(w, h) > 12 * big && d > 12)
      r->attr |= LS_DENSE;
    if (lbs_ls_has_dense_area(ctx, r)) r->attr |= LS_DENSE;
  } else if (d > 55) {
    r->attr |= LS_DENSE;
  }

  const uint32_t e = r->extra ? lbs_ec_straight_edge_count(ctx, r) : 0;
  // 0x3C0 is framed, dense, table mark or mostly inverted. A frame is looked for in large, light
  // components with at least one straight edge.
  if ((r->attr & 0x3C0) || h <= m || w <= m || d > 49 || e < 1) return;

  bool check_rectangle = false;
  // The total area fills more than 90 percent of the box, which a closed outline does even though
  // its own ink is light.
  if (uint64_t{r->area_total} * 100 / area > 90) {
    if (r->attr & LS_INVERTED_TEXT) {
      if (d > 39) return;
      r->attr |= LS_FRAMED;
    } else if (d <= 24) {
      r->attr |= LS_FRAMED;
      check_rectangle = true;
    }
  }
  // Without that evidence the density limit for a frame is tighter: 30 percent ink already ends
  // the search.
  if (!check_rectangle && d > 29) return;

  if (r->extra) {
    LBS_CcExtra* extra = r->extra;
    // Bit 4 says that the rectangle test has been made and bit 8 that it succeeded, so it is run
    // once per component and both answers are kept.
    if (!(extra->rect_flags & 0x4)) {
      if (lbs_ec_is_three_side_rectangular_core(ctx, r) == 1) {
        extra->rect_flags |= 0xC;
        r->attr |= LS_FRAMED;
        return;
      }
      extra->rect_flags |= 0x4;
    } else if (extra->rect_flags & 0x8) {
      r->attr |= LS_FRAMED;
      return;
    }
  }
  if (e > 2) {
    r->attr |= LS_FRAMED;
    return;
  }
  // The border scan over the runs and pixels is the last resort, after the edge tests have failed
  // to decide.
  if (has_side_borders(ctx, r)) r->attr |= LS_FRAMED;
}

bool lbs_ls_picture_relation(uint32_t p, uint32_t m, LBS_Region* r, LBS_Region* q, bool* inside,
                             bool* contains, bool* r_box_hits_q, bool* q_box_hits_r) {
  LBS_Region* a = lbs_rgn_top(r);
  LBS_Region* b = lbs_rgn_top(q);
  bool in = false, holds = false, partial = false;
  if (a->region_class == CLASS_STRUCTURED && b->region_class == CLASS_PICTURE) {
    const uint32_t lo = std::min(b->width, b->height), hi = std::max(b->width, b->height);
    // A picture is small when its short side is at most 2p or its long side is under m / 2. With p
    // = 20 and m = 200, 60 by 120 is large enough, while 30 by 300 is small.
    if (!(2 * p < lo && m / 2 <= hi)) {
      LBS_Region* ca = first_component(a);
      LBS_Region* cb = first_component(b);
      // The pairing is kept in the picture's scratch field for the merge step; both must share an
      // enclosing component, and the first drawing found keeps the picture.
      if (ca && cb && lbs_as_cc(ca)->enclosing == lbs_as_cc(cb)->enclosing && !b->scratch)
        b->scratch = a;
      // Leaves the four outputs untouched: a small picture is a candidate for merging and has no
      // bearing on the drawing's bits.
      return false;
    }
    if (within(b, a))
      in = true;
    else if (within(a, b))
      holds = true;
    else
      partial = true;
  }
  uint16_t box_a[4], box_b[4];
  box_of(a, box_a);
  box_of(b, box_b);
  // Box against ink, tested both ways: overlapping boxes alone do not mean that one region's box
  // meets the other's pixels.
  const bool qr = lbs_pant_does_box_overlap_nt_pixels(box_b, a);
  // The outputs are only ever raised, so callers can pass the same flags through a whole series of
  // comparisons.
  const bool rq = lbs_pant_does_box_overlap_nt_pixels(box_a, b);
  *inside = *inside || in;
  *contains = *contains || holds;
  *q_box_hits_r = *q_box_hits_r || qr;
  *r_box_hits_q = *r_box_hits_q || rq;
  return partial;
}

bool lbs_ls_container_relations(LBS_Context* ctx, LBS_Region* r, LBS_Region* first, bool* inside,
                                bool* contains, bool* r_box_hits_q, bool* q_box_hits_r) {
  bool result = false;
  for (LBS_Region* x = first; x; x = x->link) {
    // Goes one level down: the pictures are taken from the container's own ground, not from
    // containers nested within it.
    if (x->region_class != CLASS_CONTAINER || !overlaps(x, r)) continue;
    LBS_Ground* g = ground_of(lbs_as_cc(x));
    if (!g) continue;
    walk_two(g->nontext_ccs, g->nontext_rgns, [&](LBS_Region* q) {
      if (!is_picture(q) || !overlaps(q, r)) return;
      // Fresh flags for each region, because containment counts for pictures alone while box hits
      // count for drawings too.
      bool in = false, holds = false, rq = false, qr = false;
      const bool partial = lbs_ls_picture_relation(ctx->min_char_size, ctx->large_text_size, r, q,
                                                   &in, &holds, &rq, &qr);
      if (q->region_class == CLASS_PICTURE) {
        result = result || partial;
        *inside = *inside || in;
        *contains = *contains || holds;
      }
      *r_box_hits_q = *r_box_hits_q || rq;
      *q_box_hits_r = *q_box_hits_r || qr;
    });
  }
  return result;
}

bool lbs_ls_has_dense_area(LBS_Context* ctx, LBS_Region* r) {
  const uint32_t big = ctx->max_char_size;
  // A region already marked dense also returns false, so false does not mean that it is light.
  if (r->width < static_cast<uint16_t>(3 * big) || r->height < static_cast<uint16_t>(3 * big) ||
      (r->attr & LS_DENSE))
    return false;
  if (density(r) > 40) return true;
  const Probe pr(r, big);
  const int32_t ha = pr.a / 2, hb = pr.b / 2;
  // Eight blocks go round the border, at the corners and the middles of the sides; the centre is
  // not sampled.
  const int32_t blocks[8][4] = {
      {pr.x0, pr.y0, pr.x0 + pr.a, pr.y0 + pr.b},
      {pr.x0, pr.cy - hb, pr.x0 + pr.a, pr.cy + hb},
      {pr.x0, pr.y1 - pr.b, pr.x0 + pr.a, pr.y1},
      {pr.cx - ha, pr.y1 - pr.b, pr.cx + ha, pr.y1},
      {pr.x1 - pr.a, pr.y1 - pr.b, pr.x1, pr.y1},
      {pr.x1 - pr.a, pr.cy - hb, pr.x1, pr.cy + hb},
      {pr.x1 - pr.a, pr.y0, pr.x1, pr.y0 + pr.b},
      {pr.cx - ha, pr.y0, pr.cx + ha, pr.y0 + pr.b},
  };
  const int32_t least = static_cast<int32_t>(3 * big / 2);
  for (const auto& b : blocks) {
    const int32_t bw = b[2] - b[0] + 1, bh = b[3] - b[1] + 1;
    // Blocks too small to judge are skipped. With big = 50 a block must be over 75 wide: a region
    // 180 wide gives 61 and is passed over, one 240 wide gives 81.
    if (bw <= least || bh <= least) continue;
    uint16_t box[4];
    make_box(box, b[0], b[1], b[2], b[3]);
    if (lbs_ls_pixel_count(ctx, r, box, 0, nullptr, nullptr) * 100 /
            static_cast<uint32_t>(bw * bh) >
        60)
      return true;
  }
  return false;
}

// Counts the ink inside the box. Mode 1 reports the extent in x and any other mode in rows; both
// pointers must be given to get one. A group gives the sum of its members and leaves the extent
// untouched.
uint32_t lbs_ls_pixel_count(LBS_Context* ctx, const LBS_Region* r, const uint16_t box[4],
                            uint32_t mode, uint16_t* min, uint16_t* max) {
  if (lbs_is_group_kind(r->kind)) {
    uint32_t sum = 0;
    for (const LBS_Region* m = static_cast<const LBS_Group*>(r)->first_child; m; m = m->next)
      sum += lbs_ls_pixel_count(ctx, m, box, mode, nullptr, nullptr);
    return sum;
  }
  if (r->kind != KIND_CC) return 0;
  const LBS_Component* cc = static_cast<const LBS_Component*>(r);
  if (!cc->row_runs) return 0;
  const uint16_t x0 = std::max(box[0], cc->x0), y0 = std::max(box[1], cc->y0);
  const uint16_t x1 = std::min(box[2], cc->x1), y1 = std::min(box[3], cc->y1);
  // The extent is not written on this path, so callers should initialise it.
  if (y0 >= y1 || x0 >= x1) return 0;
  const bool extent = min && max;
  // The limits start reversed, so the first run counted replaces both.
  if (extent) {
    *min = mode == 1 ? x1 : y1;
    *max = mode == 1 ? x0 : y0;
  }
  uint32_t count = 0;
  for (uint32_t y = y0; y <= y1; ++y) {
    const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
    for (int i = 0; i <= row.last; ++i) {
      const LBS_StoredRun& run = row.runs[i];
      if (run.x1 < x0 || run.x0 > x1) continue;
      // With a horizontal extent wanted, short runs are ignored in the count too, so text or
      // specks along the side do not pass for a border.
      if (mode == 1 && extent && uint32_t{run.x1} - run.x0 + 1 < ctx->min_char_size) continue;
      count += uint32_t{std::min(run.x1, x1)} - std::max(run.x0, x0) + 1;
      if (!extent) continue;
      // The x extent uses the run's full ends, which may lie outside the box, while the count
      // above is clipped to it.
      if (mode == 1) {
        *min = std::min(*min, run.x0);
        *max = std::max(*max, run.x1);
      } else {
        *min = std::min(*min, static_cast<uint16_t>(y));
        *max = std::max(*max, static_cast<uint16_t>(y));
      }
    }
  }
  return count;
}
