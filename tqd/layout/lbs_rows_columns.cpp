// Row and column checks of paragraphs: the line pitch, row gaps well above
// it, and column gaps in the projection of a paragraph's components along
// its lines, filtered by how they sit among the lines.
#include "tqd/layout/lbs_rows_columns.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>

namespace {

// Cuts paragraphs into smaller ones where lines or components stand far enough apart. The full
// check measures the line pitch, which gives the threshold for row gaps; without a row cut, and in
// the check for columns alone, components are projected along the lines and runs of empty
// positions become candidate column gaps, which a filter thins out. A cut sorts the lines into
// segments, has paragraphs formed from them and puts the pieces back into the ground. The
// projection lives in ctx->proj_a, so the filter must run while that array still describes the
// same paragraph.
constexpr uint32_t kMaxGaps = 32;
// Stands for no neighbour on that side; as the largest 16-bit value it loses to a real distance in
// the comparison with pitch_above.
constexpr uint16_t kNoPitch = 65535;

LBS_TextLine* as_line(LBS_Region* region) { return static_cast<LBS_TextLine*>(region); }

uint32_t char_size(const LBS_Context* ctx) {
  return ctx->work_image.xdpi > 249 ? 3 * ctx->min_char_size / 4 : ctx->min_char_size;
}

// Adds every component under `region` to the projection along the lines.
void project_members(const LBS_Region* region, bool horizontal, uint16_t* proj, uint32_t* sum) {
  if (region->kind == KIND_CC) {
    const uint32_t lo = horizontal ? region->x0 : region->y0;
    const uint32_t hi = horizontal ? region->x1 : region->y1;
    for (uint32_t i = lo; i <= hi; ++i) ++proj[i];
    *sum += horizontal ? region->width : region->height;
    return;
  }
  if (!lbs_is_group_kind(region->kind)) return;
  for (const LBS_Region* child = static_cast<const LBS_Group*>(region)->first_child; child;
       child = child->next)
    project_members(child, horizontal, proj, sum);
}

// Rounds down and needs a count above 0; the filter passes t + 1, which is at least 1 even when t
// is 0.
uint32_t mean_over(const uint16_t* proj, uint32_t from, uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += proj[from + i];
  return sum / count;
}

// Measures the pitch of p's lines; answers the row threshold, or -1 when the
// paragraph goes straight to the column test.
int64_t measure_pitch(LBS_Paragraph* p) {
  const uint32_t n = p->child_count;
  if (n == 1) {
    p->sum_line_thickness = as_line(p->first_child)->line_thickness;
    p->line_pitch = 0;
    return -1;
  }
  if (p->sub_level != 0) {
    for (LBS_Region* at = p->first_child; at; at = at->next) {
      LBS_TextLine* line = as_line(at);
      line->line_above = line->line_below = nullptr;
      line->pitch_above = line->pitch_below = kNoPitch;
    }
  }
  p->sum_line_thickness = 0;
  if (!p->first_child) {
    p->line_pitch = 0;
    return -1;
  }
  uint32_t sum = 0, count = 0;
  for (LBS_Region* at = p->first_child; at; at = at->next) {
    LBS_TextLine* a = as_line(at);
    p->sum_line_thickness += a->line_thickness;
    // Takes the first later line that shares positions with a and has its centre more than half of
    // a's thickness further on, so fragments of the same row are passed over.
    for (LBS_Region* later = at->next; later; later = later->next) {
      LBS_TextLine* b = as_line(later);
      const bool overlap = b->along0 <= a->along1 && a->along0 <= b->along1;
      if (!overlap || b->line_centre <= a->line_centre + a->line_thickness / 2) continue;
      const uint16_t d = static_cast<uint16_t>(b->line_centre - a->line_centre);
      sum += d;
      ++count;
      a->line_below = b;
      a->pitch_below = d;
      // The distance counts once for a and once for b, where a shorter one replaces the one summed
      // before. With fresh, overlapping lines at centres 100, 130 and 170 the distances 30 and 40
      // each go in twice, so 140 over a count of 4 gives a pitch of 35.
      if (d < b->pitch_above) {
        if (b->pitch_above != kNoPitch)
          sum -= b->pitch_above;
        else
          ++count;
        sum += d;
        b->line_above = a;
        b->pitch_above = d;
      }
      break;
    }
  }
  if (count == 0) {
    p->line_pitch = 0;
    return -1;
  }
  if (n == 2) {
    const LBS_TextLine* first = as_line(p->first_child);
    const LBS_TextLine* last = as_line(p->last_child);
    const uint32_t extent = std::min(first->along1 - first->along0, last->along1 - last->along0);
    // Two lines no further apart than twice the shorter one's length skip the row test. Otherwise
    // the answer 0 lets any forward step between them pass as a row gap, provided there is free
    // space.
    if (last->line_centre - first->line_centre <= static_cast<int32_t>(2 * extent)) {
      p->line_pitch = static_cast<uint16_t>(sum / count);
      return -1;
    }
    p->line_pitch = 0;
    return 0;
  }
  p->line_pitch = static_cast<uint16_t>(sum / count);
  // A row gap has to exceed five quarters of the pitch, rounded down: 43 for a pitch of 35.
  return p->line_pitch * 5 / 4;
}

// Where the walk goes on after a paragraph was cut and left the list.
LBS_Region* after_cut(LBS_Ground* ground, LBS_Region* next, LBS_Region* prev) {
  // Callers read both neighbours before the cut, which releases the paragraph's record. If the
  // paragraph stood last, the walk goes on with whatever now follows prev, or with the head, so
  // pieces placed there are checked in turn.
  if (next) return next;
  return prev ? prev->next : ground->text_rgns.head;
}

// Puts a line into a segment's chain after the last line whose across1 is
// not greater.
void insert_by_across1(LBS_SplitDescriptor* segment, LBS_Region* line) {
  LBS_Region* after = segment->last;
  while (after && as_line(after)->across1 > as_line(line)->across1) after = after->prev;
  line->prev = after;
  line->next = after ? after->next : segment->first;
  if (line->next)
    line->next->prev = line;
  else
    segment->last = line;
  if (after)
    after->next = line;
  else
    segment->first = line;
  ++segment->count;
}

// A line crossing a gap: its components go to the segments holding them,
// and each segment that got some makes one new line of them.
int32_t dissolve_across_gaps(LBS_Context* ctx, LBS_Paragraph* p, LBS_TextLine* line,
                             bool horizontal, LBS_SplitDescriptor* segments, uint32_t n) {
  for (LBS_Region* g = line->first_child; g;) {
    LBS_Region* next_group = g->next;
    for (LBS_Region* c = static_cast<LBS_Group*>(g)->first_child; c;) {
      LBS_Region* following = c->next;
      const uint16_t start = horizontal ? c->x0 : c->y0;
      // Segments ascend by start, and the last one starting at or before the component takes it:
      // with starts 0, 120 and 300, a component starting at 130 goes to index 1.
      uint32_t i = 0;
      while (i + 1 < n && segments[i + 1].start <= start) ++i;
      c->next = nullptr;
      c->prev = segments[i].wait_tail;
      if (segments[i].wait_tail)
        segments[i].wait_tail->next = c;
      else
        segments[i].wait_head = c;
      segments[i].wait_tail = c;
      c = following;
    }
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), g);
    g = next_group;
  }
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_line), line);
  for (uint32_t i = 0; i < n; ++i) {
    LBS_SplitDescriptor& segment = segments[i];
    LBS_Region* first = segment.wait_head;
    if (!first) continue;
    LBS_Region* rest = first->next;
    // The waiting chain is emptied here because the segment collects again for the next line that
    // crosses a gap.
    segment.wait_head = segment.wait_tail = nullptr;
    LBS_Group* g = lbs_pa_create_singlecc_group(ctx, first, p->orient);
    if (!g) return LBS_ERR_NO_MEMORY;
    g->flags = ctx->default_region_flags;
    for (LBS_Region* c = rest; c;) {
      LBS_Region* following = c->next;
      c->orient = p->orient;
      lbs_pa_append_member(g, c);
      c = following;
    }
    lbs_pa_set_size(g);
    LBS_TextLine* made = lbs_pa_create_singlegroup_paraline(ctx, g);
    if (!made) return LBS_ERR_NO_MEMORY;
    made->parent = p;
    insert_by_across1(&segment, made);
  }
  return LBS_OK;
}

uint32_t find_row_gaps(const LBS_Paragraph* p, int64_t threshold, LBS_Gap* gaps) {
  uint32_t count = 0;
  for (LBS_Region* at = p->first_child; at && at->next && count < kMaxGaps; at = at->next) {
    const LBS_TextLine* a = as_line(at);
    const LBS_TextLine* b = as_line(at->next);
    // The gap is stored with the lines' own edges, which lets the row cut compare across1 with
    // start directly. With a threshold of 43, centres 100 and 150 and facing edges 110 and 140
    // give {110, 140}.
    if (b->line_centre - a->line_centre > threshold && b->across0 > a->across1)
      gaps[count++] = {a->across1, b->across0};
  }
  return count;
}

}  // namespace

// Needs the projection of this same paragraph in ctx->proj_a. A removed gap is overwritten by
// those behind it and the index stays, so gaps[i - 1] is one that was kept, while gaps[i + 1] has
// yet to be judged. The order of the tests matters, as the first one that decides wins.
uint32_t lbs_co_filter_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps,
                                   uint32_t count, uint32_t coverage, uint32_t peak) {
  const auto* p = static_cast<const LBS_Paragraph*>(paragraph);
  const uint32_t n = p->child_count;
  const uint32_t t = n ? p->sum_line_thickness / n : 0;
  const uint32_t mc = char_size(ctx), m = ctx->max_char_size;
  const uint16_t* proj = ctx->proj_a;
  uint32_t i = 0;
  while (i < count) {
    const LBS_Gap gap = gaps[i];
    const uint32_t len = gap.end - gap.start;
    const uint32_t dl = gap.start - p->along0, dr = p->along1 - gap.end;
    // Each test answers keep (1), remove (0) or undecided (-1).
    const int verdict = [&]() -> int {
      if (len > m || len > 4u * (p->across1 - p->across0)) return 1;
      if (len > 4 * t && (i == 0 || i == count - 1)) return 1;
      if (coverage < 2) return 0;
      // Close to either end a gap stays only if it cuts off less than mc and is longer than half
      // of t. With t 20 and mc 15, a gap 10 past the start stays at length 12 and goes at length
      // 8.
      if (dl < mc && 2 * len > t) return 1;
      if (dl < 2 * t) return 0;
      if (dr < mc && 2 * len > t) return 1;
      if (dr < 2 * t) return 0;
      // With another gap at most mc away, four tenths of t are enough: anything above 8 for a t of
      // 20.
      const bool near_previous = i > 0 && gaps[i - 1].end + mc >= gap.start;
      const bool near_next = i + 1 < count && gaps[i + 1].start <= gap.end + mc;
      if ((near_previous || near_next) && 10 * len > 4 * t) return 1;
      // Both windows lie inside the paragraph: dl and dr are at least 2t here.
      const uint32_t a = mean_over(proj, gap.start - t, t + 1);
      const uint32_t b = mean_over(proj, gap.end, t + 1);
      if (coverage > 4 && n > 9 && (a > peak / 2 || b > peak / 2) && 10 * len > 2 * t) return 1;
      if ((a < 3 || b < 3) && len < t) return 0;
      // Coverage is at least 2 here, so the last test asks for 3 or more. With t 20 a gap must be
      // longer than 16, or longer than 6 if the paragraph has five lines and that coverage.
      return 10 * len > 8 * t || (n >= 5 && coverage != 2 && 10 * len > 3 * t) ? 1 : 0;
    }();
    if (verdict == 1) {
      ++i;
    } else {
      std::copy(gaps + i + 1, gaps + count, gaps + i);
      --count;
    }
  }
  return count;
}

uint32_t lbs_co_find_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps) {
  const auto* p = static_cast<const LBS_Paragraph*>(paragraph);
  uint16_t* proj = ctx->proj_a;
  const uint32_t from = p->along0, to = p->along1;
  const uint32_t range = to - from + 1;
  // The array is shared scratch space, and only the paragraph's own span is cleared before
  // counting.
  std::fill(proj + from, proj + to + 1, uint16_t{0});
  uint32_t covered = 0;
  const bool horizontal = p->orient & ORIENT_HORIZONTAL;
  for (const LBS_Region* line = p->first_child; line; line = line->next)
    project_members(line, horizontal, proj, &covered);

  uint32_t count = 0, peak = 0;
  for (uint32_t pos = from; pos <= to; ++pos) {
    if (proj[pos] != 0) {
      peak = std::max<uint32_t>(peak, proj[pos]);
      continue;
    }
    uint32_t end = pos;
    while (end + 1 <= to && proj[end + 1] == 0) ++end;
    gaps[count++] = {static_cast<uint16_t>(pos), static_cast<uint16_t>(end)};
    pos = end + 1;  // the position ending the gap is not read for the peak
    if (count == kMaxGaps) {
      // A full array is filtered early to make room. If nothing drops out, the scan ends with
      // these 32 gaps; otherwise the survivors are judged again at the end, against the final
      // peak.
      count = lbs_co_filter_column_gaps(ctx, paragraph, gaps, count, covered / range, peak);
      if (count == kMaxGaps) return count;
    }
  }
  if (count == 0) return 0;
  return lbs_co_filter_column_gaps(ctx, paragraph, gaps, count, covered / range, peak);
}

int32_t lbs_co_split_columns(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                             LBS_Gap* gaps, uint32_t count, bool make_rules) {
  auto* p = static_cast<LBS_Paragraph*>(paragraph);
  const bool horizontal = p->orient & ORIENT_HORIZONTAL;
  LBS_SplitDescriptor segments[kMaxGaps + 1] = {};
  const uint32_t n = count + 1;
  for (uint32_t i = 0; i < n; ++i) {
    // Segments include the empty edge positions of their gaps: a span of 0 to 100 with a gap from
    // 40 to 59 gives 0 to 40 and 59 to 100.
    segments[i].start = i == 0 ? p->along0 : gaps[i - 1].end;
    segments[i].end = i == count ? p->along1 : gaps[i].start;
  }
  bool dissolved = false;
  for (LBS_Region* at = p->first_child; at;) {
    LBS_Region* following = at->next;
    LBS_TextLine* line = as_line(at);
    at->next = at->prev = nullptr;
    LBS_SplitDescriptor* home = nullptr;
    for (uint32_t i = 0; i < n && !home; ++i)
      if (segments[i].start <= line->along0 && line->along1 <= segments[i].end)
        home = &segments[i];
    if (home) {
      insert_by_across1(home, line);
    } else {
      dissolved = true;
      const int32_t code = dissolve_across_gaps(ctx, p, line, horizontal, segments, n);
      if (code != LBS_OK) return code;
    }
    at = following;
  }
  uint32_t filled = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (segments[i].last) segments[i].last->next = nullptr;
    if (segments[i].count) ++filled;
  }
  if (filled == 1 && !dissolved) {
    // Every line stands in one segment: the cut would give back the same
    // paragraph and the walk would cut it again without end.
    for (uint32_t i = 0; i < n; ++i)
      if (segments[i].count) {
        // The chain was rebuilt in across1 order, so its ends may have changed. A first_child that
        // is not null tells the callers that the paragraph stayed in the list.
        p->first_child = segments[i].first;
        p->last_child = segments[i].last;
      }
    return LBS_OK;
  }
  LBS_RegionList pieces{};
  const int32_t code =
      lbs_pa_form_sub_paragraphs(ctx, &pieces, p, segments, static_cast<int32_t>(n));
  if (code != LBS_OK) return code;
  lbs_rgn_list_unlink(&ground->text_rgns, p);
  // Callers test first_child after LBS_OK: null means that the paragraph was cut and has left the
  // list, so the walk must not treat it as kept.
  p->first_child = p->last_child = nullptr;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), p);
  for (LBS_Region* at = pieces.head; at;) {
    LBS_Region* following = at->next;
    auto* q = static_cast<LBS_Paragraph*>(at);
    LBS_Group* rule = nullptr;
    // Such a piece is a thin strip standing across the lines, hence a horizontal rule for vertical
    // text and a vertical one otherwise. If no group comes back, the piece stays a paragraph.
    if (make_rules && q->along1 - q->along0 < static_cast<int32_t>(ctx->min_char_size))
      rule = lbs_fix_reclassify_para_to_group(
          ctx, q, q->orient == ORIENT_VERTICAL ? CLASS_HRULE : CLASS_VRULE);
    if (rule) {
      rule->parent = nullptr;
      lbs_ground_add_rgn(ground, rule);
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), q);
    } else {
      lbs_ground_add_rgn(ground, q);
    }
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_co_split_rows(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                          LBS_Gap* gaps, uint32_t count) {
  auto* p = static_cast<LBS_Paragraph*>(paragraph);
  LBS_SplitDescriptor segments[kMaxGaps + 1] = {};
  LBS_Region* at = p->first_child;
  for (uint32_t i = 0; i <= count; ++i) {
    LBS_SplitDescriptor& d = segments[i];
    d.start = i == 0 ? p->across0 : gaps[i - 1].end;
    d.end = i == count ? p->across1 : gaps[i].start;
    d.first = at;
    // Relies on the lines being chained in order across the text. For a gap {110, 140} a line with
    // across1 110 still goes before the gap; the last segment takes all that is left.
    while (at && (i == count || as_line(at)->across1 <= gaps[i].start)) {
      d.last = at;
      ++d.count;
      at = at->next;
    }
    if (d.count == 0) d.first = nullptr;
    // The chain is cut on both sides of the border, so each segment holds a list of its own.
    if (d.last) d.last->next = nullptr;
    if (at) at->prev = nullptr;
  }
  LBS_RegionList pieces{};
  const int32_t code =
      lbs_pa_form_sub_paragraphs(ctx, &pieces, p, segments, static_cast<int32_t>(count + 1));
  if (code != LBS_OK) return code;
  lbs_rgn_list_unlink(&ground->text_rgns, p);
  p->first_child = p->last_child = nullptr;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), p);
  for (LBS_Region* q = pieces.head; q;) {
    LBS_Region* following = q->next;
    lbs_ground_add_rgn(ground, q);
    q = following;
  }
  return LBS_OK;
}

int32_t lbs_co_check_for_rows_and_columns(LBS_Context* ctx, LBS_Ground* ground) {
  LBS_Gap gaps[kMaxGaps];
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* next = at->next;
    LBS_Region* prev = at->prev;
    if (at->kind != KIND_PARAGRAPH) {
      at = next;
      continue;
    }
    auto* p = static_cast<LBS_Paragraph*>(at);
    // Stays 0 while no split was tried, which needs LBS_OK to be another value. After a row cut
    // the paragraph's record is released, and a code other than 0 keeps the column test away from
    // it.
    int32_t code = 0;
    const int64_t threshold = measure_pitch(p);
    if (threshold >= 0) {
      if (const uint32_t rows = find_row_gaps(p, threshold, gaps))
        code = lbs_co_split_rows(ctx, ground, p, gaps, rows);
    }
    if (code == 0) {
      if (const uint32_t columns = lbs_co_find_column_gaps(ctx, p, gaps))
        code = lbs_co_split_columns(ctx, ground, p, gaps, columns, false);
    }
    if (code == 0 || (code == LBS_OK && p->first_child)) {
      at = next;
      continue;
    }
    if (code != LBS_OK) return code;
    at = after_cut(ground, next, prev);
  }
  return LBS_OK;
}

int32_t lbs_co_check_for_columns(LBS_Context* ctx, LBS_Ground* ground) {
  LBS_Gap gaps[kMaxGaps];
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* next = at->next;
    LBS_Region* prev = at->prev;
    // No pitch is measured in this walk, so the filter works with the sum_line_thickness already
    // stored in the paragraph.
    const uint32_t columns =
        at->kind == KIND_PARAGRAPH ? lbs_co_find_column_gaps(ctx, at, gaps) : 0;
    if (columns == 0) {
      at = next;
      continue;
    }
    const int32_t code = lbs_co_split_columns(ctx, ground, at, gaps, columns, true);
    if (code != LBS_OK) return code;
    at = static_cast<LBS_Group*>(at)->first_child ? next : after_cut(ground, next, prev);
  }
  return LBS_OK;
}
