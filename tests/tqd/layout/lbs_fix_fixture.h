// Hand-built grounds for the tests of the fix steps: components, groups,
// text lines and paragraphs with consistent boxes, member sums and lists,
// in a context whose projection buffers and noise grid are set up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"

namespace lbs_fix_test {

using lbs_test::items;
using lbs_test::link_member;
using lbs_test::members;
using lbs_test::set_box;

// Builds layouts by hand from the inside out: components first, then the groups, lines and
// paragraphs that adopt them. A parent takes a child's box and size as they are at adoption, so a
// child changed later leaves the parent's box and sums out of date. The fixture owns all the
// objects, and their pointers end with the test. Building an object does not enter it in the
// ground's lists; a test does that itself.
class Fixture : public testing::Test {
 protected:
  static constexpr uint32_t kPage = 1024;

  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // The context gets bare pointers into these vectors, so they are sized before data() is taken
    // and must not be resized afterwards.
    proj_a_.assign(4096, 0);
    proj_b_.assign(4096, 0);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
    arena_->proj_len = 4096;
    arena_->work_image.xdpi = arena_->work_image.ydpi = 75;
    arena_->work_image.width = kPage;
    arena_->work_image.height = kPage;
    arena_->cells_across = kPage / 16;
    // One byte for each 16 x 16 cell of the page: 1024 / 16 = 64 across and 64 down, 4096 in all.
    grid_.assign((kPage / 16) * (kPage / 16), 0);
    arena_->cell_grid_a = grid_.data();
    clfy_ = {};
    ground_ = {};
  }

  LBS_Context* ctx() { return arena_.ctx(); }

  // Noise of every 16 x 16 cell (the area noise is this x 100).
  void set_noise(uint8_t value) { std::fill(grid_.begin(), grid_.end(), value); }
  void with_rule_lists() { ground_.clfy = &clfy_; }


  // A solid component unless `pixels` is given (then not a solid rectangle).
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                    uint8_t region_class = CLASS_TEXT, uint32_t pixels = 0) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = region_class;
    c->colour = 1;
    set_box(c, x0, y0, x1, y1);
    // Needs the width and height that set_box has just filled in. A box of 20 by 10 gives 200,
    // used for both counts unless `pixels` is above zero.
    const uint32_t area = uint32_t{c->width} * c->height;
    c->pixel_count = pixels ? pixels : area;
    c->area_total = pixels ? pixels : area;
    c->run_count = c->height;
    return c;
  }

  static void adopt(LBS_Region* parent, LBS_Region* child) {
    // The cast is unchecked, so `parent` must be a group, line or paragraph, not a plain
    // component.
    auto* g = static_cast<LBS_Group*>(parent);
    link_member(g, child);
    // The first child's box is taken whole. Merging it with the parent's zeroed box would pin x0
    // and y0 to 0.
    if (g->child_count == 0) {
      set_box(g, child->x0, child->y0, child->x1, child->y1);
    } else {
      set_box(g, std::min(g->x0, child->x0), std::min(g->y0, child->y0),
              std::max(g->x1, child->x1), std::max(g->y1, child->y1));
    }
    ++g->child_count;
    g->sum_width += child->width;
    g->sum_height += child->height;
  }

  LBS_Group* group(std::initializer_list<LBS_Region*> children, uint8_t orient = ORIENT_HORIZONTAL,
                   uint8_t region_class = CLASS_TEXT) {
    groups_.emplace_back();
    LBS_Group* g = &groups_.back();
    *g = {};
    g->kind = KIND_GROUP;
    g->region_class = region_class;
    g->orient = orient;
    for (LBS_Region* c : children) {
      adopt(g, c);
      // Only group passes its orientation on to its children; line and paragraph leave theirs as
      // they were.
      c->orient = orient;
    }
    return g;
  }

  LBS_TextLine* line(std::initializer_list<LBS_Region*> children, uint8_t orient = ORIENT_HORIZONTAL) {
    lines_.emplace_back();
    LBS_TextLine* l = &lines_.back();
    *l = {};
    l->kind = KIND_LINE;
    l->region_class = CLASS_TEXT;
    l->orient = orient;
    for (LBS_Region* c : children) adopt(l, c);
    // Comes after the children are adopted, since it reads the finished box.
    reading_box(l, orient, &l->along0, &l->across0, &l->along1, &l->across1);
    // Both ends belong to the line: rows 20 to 29 make it 10 thick. A line without children comes
    // out as 1.
    l->line_thickness = static_cast<uint16_t>(l->across1 - l->across0 + 1);
    return l;
  }

  LBS_Paragraph* paragraph(std::initializer_list<LBS_Region*> children,
                           uint8_t orient = ORIENT_HORIZONTAL) {
    paragraphs_.emplace_back();
    LBS_Paragraph* p = &paragraphs_.back();
    *p = {};
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = orient;
    for (LBS_Region* c : children) adopt(p, c);
    reading_box(p, orient, &p->along0, &p->across0, &p->along1, &p->across1);
    return p;
  }

  // A paragraph of one line holding one group of the given components.
  LBS_Paragraph* one_line(std::initializer_list<LBS_Region*> children,
                          uint8_t orient = ORIENT_HORIZONTAL) {
    return paragraph({line({group(children, orient)}, orient)}, orient);
  }

  // Turns page coordinates into reading ones. The box 0, 20, 99, 29 is 0 to 99 along and 20 to 29
  // across when horizontal, and the reverse for any other orientation.
  static void reading_box(const LBS_Region* r, uint8_t orient, uint16_t* along0, uint16_t* across0,
                          uint16_t* along1, uint16_t* across1) {
    const bool h = orient == ORIENT_HORIZONTAL;
    *along0 = h ? r->x0 : r->y0;
    *across0 = h ? r->y0 : r->x0;
    *along1 = h ? r->x1 : r->y1;
    *across1 = h ? r->y1 : r->x1;
  }

  lbs_test::Arena arena_;
  LBS_Ground ground_{};
  LBS_ClfyInfo clfy_{};
  std::vector<uint16_t> proj_a_, proj_b_;
  std::vector<uint8_t> grid_;
  // Deques, because the lists and parents hold addresses of these objects, which a growing vector
  // would move.
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paragraphs_;
};

}  // namespace lbs_fix_test
