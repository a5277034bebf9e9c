// Pages read through the analyser's input and components made by hand, for
// the tests of the non-text steps.
#pragma once

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"

#include <deque>

namespace lbs_nontext_test {

// A page read through the analyser's input, its components found.
class Analysed {
 public:
  explicit Analysed(lbs_test::Page& page) {
    ok_ = arena_.ctx() && LBS_input_binarised(arena_.ctx(), &page.image(), nullptr) == LBS_OK;
  }
  bool ok() const { return ok_; }
  LBS_Context* ctx() const { return arena_.ctx(); }
  // The first foreground component, depth first, whose box starts at x0, y0.
  LBS_Component* at(uint16_t x0, uint16_t y0) const { return find(ctx()->root, x0, y0); }

 private:
  static LBS_Component* find(LBS_Component* cc, uint16_t x0, uint16_t y0) {
    for (LBS_Region* r = cc->inner_first; r; r = r->link) {
      LBS_Component* c = lbs_as_cc(r);
      if (c->colour == 1 && c->x0 == x0 && c->y0 == y0) return c;
      if (LBS_Component* found = find(c, x0, y0)) return found;
    }
    return nullptr;
  }
  lbs_test::Arena arena_;
  bool ok_ = false;
};

// A solid component made by hand (no stored runs).
inline LBS_Component* make(std::deque<LBS_Component>& store, uint16_t x0, uint16_t y0, uint16_t w,
                           uint16_t h, uint8_t cls = 0) {
  store.emplace_back();
  LBS_Component* cc = &store.back();
  *cc = {};
  cc->kind = KIND_CC;
  lbs_test::set_extent(cc, x0, y0, w, h);
  cc->region_class = cls;
  cc->area_total = cc->pixel_count = uint32_t{w} * h;
  return cc;
}

inline void add_inner(LBS_Component* outer, LBS_Component* inner) {
  inner->inner_prev = outer->inner_last;
  if (outer->inner_last)
    outer->inner_last->link = inner;
  else
    outer->inner_first = inner;
  outer->inner_last = inner;
  ++outer->inner_count;
}

}  // namespace lbs_nontext_test
