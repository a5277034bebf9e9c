// Hand-built regions, grounds and a context for the layout analyser's
// closing steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"

namespace lbs_test {

// Zeroed records that live as long as the test, in a context whose image
// and parameters the test sets; like the driver's, the context has two
// projection buffers as long as the page's larger side.
class Level {
 public:
  // The inclusive far corner is one less than the size: a 500 by 400 page gives rroi_x1 = 499 and
  // rroi_y1 = 399.
  explicit Level(uint16_t width = 500, uint16_t height = 400) {
    ctx()->work_image.width = width;
    ctx()->work_image.height = height;
    ctx()->work_image.xdpi = ctx()->work_image.ydpi = 75;
    ctx()->rroi_x1 = width - 1;
    ctx()->rroi_y1 = height - 1;
    ctx()->min_char_size = 4;
    ctx()->max_char_size = 52;
    ctx()->large_text_size = 30;
    proj_a_.assign(std::max(width, height), 0);
    proj_b_.assign(std::max(width, height), 0);
    // The context borrows the vectors' storage, so neither vector may be resized after this, and
    // the context must not be used once the Level is gone.
    ctx()->proj_a = proj_a_.data();
    ctx()->proj_b = proj_b_.data();
    ctx()->proj_len = std::max(width, height);
    ground = {};
  }
  LBS_Context* ctx() const { return arena_.ctx(); }

  // A component with `ink` pixels (density ink x 100 / box area).
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls,
                    uint32_t ink = 0) {
    // The record is cleared before its box is set, so it starts with no parent, no neighbours and
    // no extra record.
    ccs_.emplace_back();
    LBS_Component* r = &ccs_.back();
    *r = {};
    box(r, x0, y0, x1, y1, cls, KIND_CC);
    r->colour = 1;
    r->pixel_count = ink;
    r->area_total = ink;
    return r;
  }
  // A component carries no extra record until this is called for it; a second call attaches a
  // fresh one in place of the first.
  LBS_CcExtra* extra(LBS_Component* c, uint16_t level_class = 0) {
    extras_.emplace_back();
    extras_.back() = {};
    extras_.back().level_class = level_class;
    c->extra = &extras_.back();
    return c->extra;
  }
  // A container of `kind` around `children`, its box theirs.
  LBS_Group* group(uint8_t kind, uint8_t cls, std::initializer_list<LBS_Region*> children,
                   uint8_t orient = 0) {
    LBS_Group* g;
    // Each kind lives in a record of its own type, because code that casts a region by its kind
    // reads fields the plain group record need not have.
    if (kind == KIND_PARAGRAPH) {
      paras_.emplace_back();
      *static_cast<LBS_Paragraph*>(&paras_.back()) = {};
      g = &paras_.back();
    } else if (kind == KIND_LINE) {
      lines_.emplace_back();
      *static_cast<LBS_TextLine*>(&lines_.back()) = {};
      g = &lines_.back();
    } else {
      groups_.emplace_back();
      groups_.back() = {};
      g = &groups_.back();
    }
    g->kind = kind;
    g->region_class = cls;
    g->orient = orient;
    // The low corner starts at the largest value so that the first child replaces it, while the
    // high corner starts at the zero left by clearing. The box therefore has meaning only with at
    // least one child.
    g->x0 = g->y0 = 65535;
    for (LBS_Region* child : children) {
      link_member(g, child);
      ++g->child_count;
      // The sums and the box are read from the children here, so trees are built from the bottom
      // up and a child changed later is not reflected.
      g->sum_width += child->width;
      g->sum_height += child->height;
      g->x0 = std::min(g->x0, child->x0);
      g->y0 = std::min(g->y0, child->y0);
      g->x1 = std::max(g->x1, child->x1);
      g->y1 = std::max(g->y1, child->y1);
    }
    // Both edges belong to the box: 10 to 19 is 10 wide.
    g->width = static_cast<uint16_t>(g->x1 - g->x0 + 1);
    g->height = static_cast<uint16_t>(g->y1 - g->y0 + 1);
    // The reading box is copied from the finished box and orientation, so it has to come last.
    if (kind == KIND_PARAGRAPH) set_reading_box(static_cast<LBS_Paragraph*>(g));
    if (kind == KIND_LINE) set_reading_box(static_cast<LBS_TextLine*>(g));
    return g;
  }
  // Links at the tail by hand, without setting the region's ground or touching the ground's
  // counts.
  static void append(LBS_RegionList& list, LBS_Region* r) {
    r->prev = list.tail;
    r->next = nullptr;
    if (list.tail)
      list.tail->next = r;
    else
      list.head = r;
    list.tail = r;
  }
  static std::vector<LBS_Region*> items(const LBS_RegionList& list) {
    std::vector<LBS_Region*> out;
    const LBS_Region* before = nullptr;
    for (LBS_Region* r = list.head; r; r = r->next) {
      EXPECT_EQ(r->prev, before);
      out.push_back(r);
      before = r;
    }
    // For an empty list this demands a null tail as well as a null head.
    EXPECT_EQ(list.tail, before);
    if (before) {
      EXPECT_EQ(before->next, nullptr);
    }
    return out;
  }
  // Members of a container in order.
  static std::vector<LBS_Region*> members(const LBS_Region* g) { return lbs_test::members(g); }

  LBS_Ground ground;
  LBS_ClfyInfo clfy{};

 private:
  // A vertical region runs along y: a box of x 10 to 30 and y 20 to 40 gets along 20 to 40 and
  // across 10 to 30.
  template <typename T>
  static void set_reading_box(T* g) {
    const bool vertical = g->orient == ORIENT_VERTICAL;
    g->along0 = vertical ? g->y0 : g->x0;
    g->along1 = vertical ? g->y1 : g->x1;
    g->across0 = vertical ? g->x0 : g->y0;
    g->across1 = vertical ? g->x1 : g->y1;
  }
  static void box(LBS_Region* r, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls,
                  uint8_t kind) {
    set_box(r, x0, y0, x1, y1);
    r->region_class = cls;
    r->kind = kind;
  }
  Arena arena_{4 * kMiB};
  std::vector<uint16_t> proj_a_, proj_b_;
  // Deques keep existing elements in place when they grow at the end, which matters because trees
  // and lists hold raw pointers to these records.
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paras_;
  std::deque<LBS_CcExtra> extras_;
};

}  // namespace lbs_test
