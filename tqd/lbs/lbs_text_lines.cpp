// Text-line grouping of a level: the trivial levels and the order in which
// free text components follow each other below.
#include "tqd/lbs/lbs_records.h"

namespace {

bool free_text(const LBS_Region* r) {
  return !r->parent && (r->region_class == CLASS_TEXT || r->region_class == CLASS_TOO_SMALL);
}

// Order (y1, x1, x0, y0): whether b sorts after a.
bool sorts_after(const LBS_Region* a, const LBS_Region* b) {
  if (b->y1 != a->y1) return b->y1 > a->y1;
  if (b->x1 != a->x1) return b->x1 > a->x1;
  if (b->x0 != a->x0) return b->x0 > a->x0;
  return b->y0 >= a->y0;
}

}  // namespace

int32_t lbs_group_text_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region) {
  (void)ctx;
  (void)ground_region;
  if (ground->text_cc_count == 0) return LBS_OK;
  if (ground->text_cc_count == 1) {
    LBS_Region* cc = ground->text_ccs.head;
    if (!cc) return LBS_OK;
    if (cc->width > 2 * cc->height)
      cc->orient = ORIENT_HORIZONTAL;
    else if (cc->height > 2 * cc->width)
      cc->orient = ORIENT_VERTICAL;
    return LBS_OK;
  }
  // Grouping needs the nearest-neighbour search and the line search among
  // small components, which are not part of the analyser yet.
  return LBS_ERR_NOT_AVAILABLE;
}

LBS_Region* lbs_group_next_free_below(const LBS_Region* region) {
  const LBS_Region* at = region->nbr_below;
  for (uint32_t guard = 0; at && guard < 65536; ++guard, at = at->nbr_below) {
    if (at == region) return nullptr;
    if (!free_text(at)) continue;
    return sorts_after(region, at) ? const_cast<LBS_Region*>(at) : nullptr;
  }
  return nullptr;
}
