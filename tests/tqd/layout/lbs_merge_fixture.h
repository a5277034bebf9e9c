// Hand-built grounds for the paragraph merge and overlap tests: components,
// groups, text lines and paragraphs made in a context's arena with their
// boxes, sums and reading boxes filled the way the analyser keeps them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

namespace lbs_test {

// Nodes come from the context's arena and its free lists, not from the stack, so code under test
// can free or reuse them as it does with its own.
class MergeGround : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ctx(), nullptr);
    // The context gets plain pointers into these vectors. They must keep their size for the whole
    // test, and proj_len must match it.
    proj_a_.assign(1024, 0);
    proj_b_.assign(1024, 0);
    ctx()->proj_a = proj_a_.data();
    ctx()->proj_b = proj_b_.data();
    ctx()->proj_len = 1024;
    ctx()->work_image.xdpi = ctx()->work_image.ydpi = 75;
  }

  LBS_Context* ctx() const { return arena_.ctx(); }

  template <typename T>
  T* node(LBS_Region** free_list) {
    void* at = lbs_mem_node_get(ctx(), reinterpret_cast<void**>(free_list), sizeof(T));
    EXPECT_NE(at, nullptr);
    // A node from the free list may still hold old contents. Zeroing matters because the builders
    // below add to the sums and counts without setting them first.
    std::memset(at, 0, sizeof(T));
    return static_cast<T*>(at);
  }

  // Corners are inclusive, so 10 to 19 is a width of 10. Call it after the corners are final.
  static void set_size(LBS_Region* r) {
    r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
    r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
  }

  // A text component; `solid` gives it every pixel of its box.
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t orient = 0,
                    bool solid = false) {
    auto* c = node<LBS_Component>(&ctx()->fl_cc);
    c->kind = KIND_CC;
    c->region_class = CLASS_TEXT;
    c->colour = 1;
    c->x0 = x0, c->y0 = y0, c->x1 = x1, c->y1 = y1;
    c->orient = orient;
    set_size(c);
    // The default is half ink, rounded down: a 10 x 10 box has 50 pixels, or 100 when solid.
    c->pixel_count = solid ? uint32_t{c->width} * c->height : uint32_t{c->width} * c->height / 2;
    return c;
  }

  // Chains the members in the given order and derives the parent's box, sums and count from them.
  // Members need their sizes already, and the list must not be empty, or the start values remain
  // as the box.
  template <typename T>
  static void adopt(T* parent, std::initializer_list<LBS_Region*> members) {
    parent->x0 = parent->y0 = 65535;
    parent->x1 = parent->y1 = 0;
    LBS_Region* prev = nullptr;
    for (LBS_Region* m : members) {
      m->parent = parent;
      m->prev = prev;
      m->next = nullptr;
      if (prev)
        prev->next = m;
      else
        parent->first_child = m;
      prev = m;
      parent->x0 = std::min(parent->x0, m->x0);
      parent->y0 = std::min(parent->y0, m->y0);
      parent->x1 = std::max(parent->x1, m->x1);
      parent->y1 = std::max(parent->y1, m->y1);
      parent->sum_width += m->width;
      parent->sum_height += m->height;
      ++parent->child_count;
    }
    parent->last_child = prev;
    set_size(parent);
  }

  LBS_Group* group(std::initializer_list<LBS_Region*> members, uint8_t orient = ORIENT_HORIZONTAL) {
    auto* g = node<LBS_Group>(&ctx()->fl_group);
    g->kind = KIND_GROUP;
    g->region_class = CLASS_TEXT;
    g->orient = orient;
    adopt(g, members);
    // Overwrites the orientation the components were made with, so members and group agree.
    for (LBS_Region* m : members) m->orient = orient;
    return g;
  }

  // Copies the box into reading direction: along the text, then across it. A vertical box with x
  // 10 to 16 and y 8 to 40 gets along 8 to 40 and across 10 to 16. The orientation must be set
  // first.
  template <typename T>
  static void reading_box(T* r) {
    if (r->orient == ORIENT_HORIZONTAL) {
      r->along0 = r->x0, r->across0 = r->y0, r->along1 = r->x1, r->across1 = r->y1;
    } else {
      r->along0 = r->y0, r->across0 = r->x0, r->along1 = r->y1, r->across1 = r->x1;
    }
  }

  LBS_TextLine* line(std::initializer_list<LBS_Region*> groups, uint8_t orient = ORIENT_HORIZONTAL) {
    auto* l = node<LBS_TextLine>(&ctx()->fl_line);
    l->kind = KIND_LINE;
    l->region_class = CLASS_TEXT;
    l->orient = orient;
    adopt(l, groups);
    reading_box(l);
    // Both values come from the reading box, so it has to be filled before. Across 8 to 14 gives
    // thickness 7 and centre 11.
    l->line_thickness = static_cast<uint16_t>(l->across1 - l->across0 + 1);
    l->line_centre = static_cast<uint16_t>((l->across0 + l->across1) / 2);
    return l;
  }

  // A line of one group around one component.
  LBS_TextLine* line_box(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                         uint8_t orient = ORIENT_HORIZONTAL) {
    // The orientation goes to both calls because line() does not pass its own on to the groups.
    return line({group({cc(x0, y0, x1, y1)}, orient)}, orient);
  }

  LBS_Paragraph* para(std::initializer_list<LBS_TextLine*> lines,
                      uint8_t orient = ORIENT_HORIZONTAL) {
    auto* p = node<LBS_Paragraph>(&ctx()->fl_para);
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = orient;
    std::vector<LBS_Region*> members(lines.begin(), lines.end());
    // Lines are chained by their far side across the text, which is the bottom for horizontal
    // ones, so callers may list them in any order.
    std::sort(members.begin(), members.end(), [](LBS_Region* a, LBS_Region* b) {
      return static_cast<LBS_TextLine*>(a)->across1 < static_cast<LBS_TextLine*>(b)->across1;
    });
    p->x0 = p->y0 = 65535;
    LBS_Region* prev = nullptr;
    for (LBS_Region* m : members) {
      m->parent = p;
      m->prev = prev;
      if (prev)
        prev->next = m;
      else
        p->first_child = m;
      prev = m;
      p->x0 = std::min(p->x0, m->x0);
      p->y0 = std::min(p->y0, m->y0);
      p->x1 = std::max(p->x1, m->x1);
      p->y1 = std::max(p->y1, m->y1);
      p->sum_width += m->width;
      p->sum_height += m->height;
      // This sum is why the paragraph is built here and not with adopt(), which knows just widths
      // and heights.
      p->sum_line_thickness += static_cast<LBS_TextLine*>(m)->line_thickness;
      ++p->child_count;
    }
    p->last_child = prev;
    set_size(p);
    reading_box(p);
    return p;
  }

  void put(LBS_Region* r) {
    // A failure here leaves this helper, not the test that called it, and the test goes on.
    ASSERT_NE(lbs_ground_add_rgn(&ground_, r), nullptr);
  }

  Arena arena_{4 * kMiB};
  LBS_Ground ground_{};
  std::vector<uint16_t> proj_a_, proj_b_;
};

}  // namespace lbs_test
