// Whole pages for the layout analyser's tests, rendered in the test at 75 dpi
// (the working resolution, so page pixels are working pixels): letters from a
// small 5 x 7 font drawn at twice its size, square characters for vertical
// Japanese-like text, rules, frames, tables, pictures and inverted bands.
// Also the analysis of such a page and the invariants every finished
// analysis must keep.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"

namespace lbs_layout {

// Draws synthetic pages, runs the layout analysis on them and checks the finished trees.
// LayoutPage sends its drawing through one clipping fill, and its text calls answer the Box a test
// can expect to find again. Analysis feeds the page image to its own context, analyses it, runs
// Invariants over the region and block trees and then flattens the block tree into FoundBlock
// records. Those records point into the context's blocks, so they are usable only while their
// Analysis lives. Box corners are inclusive on both ends, so a width is x1 - x0 + 1.
struct Box {
  int x0, y0, x1, y1;
};

// Lets the failure messages below stream a Box directly.
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

// Rows of a 5 x 7 glyph, '#' ink.
struct Glyph {
  char name;
  // Rows are read up to their terminator, so the row length sets the glyph's width and the 7-wide
  // squares can share this type with the 5-wide letters.
  const char* rows[7];
};

// Only these characters and the space can be drawn as themselves; letter() answers the first entry
// for any other, so the order matters for entry 0.
constexpr Glyph kLetters[] = {
    {'a', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'c', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'d', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'e', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'h', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'l', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'m', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'n', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'o', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'r', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'s', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'t', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'u', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'x', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
};

// Square characters of vertical text (7 x 7 strokes).
constexpr Glyph kSquares[] = {
    {'k', {"#######", "#  #  #", "#  #  #", "#######", "#  #  #", "#  #  #", "#######"}},
    {'j', {"   #   ", "#######", "#  #  #", "#  #  #", "#######", "   #   ", "   #   "}},
    {'q', {"#######", "#     #", "#     #", "#     #", "#     #", "#     #", "#######"}},
    {'w', {"#######", "#     #", "#     #", "#######", "#     #", "#     #", "#######"}},
    {'p', {"   #   ", "   #   ", "#######", "   #   ", "   #   ", "   #   ", "   #   "}},
};

constexpr int kScale = 2;                 // font pixel size in page pixels
constexpr int kLetterWidth = 5 * kScale;  // 10
constexpr int kLetterHeight = 7 * kScale; // 14
// 13 pixels from one letter's left edge to the next, the same step text() computes at scale 2.
constexpr int kLetterAdvance = kLetterWidth + 3;
// Comes on top of the 3 blank pixels that already follow a letter, so two words stand 9 blank
// pixels apart.
constexpr int kWordGap = 6;
// Measured from top to top: letters 14 high leave 8 blank rows between lines.
constexpr int kLinePitch = 22;

// A page at 75 dpi and what was drawn on it.
class LayoutPage {
 public:
  LayoutPage(int width, int height) : page_(width, height), width_(width), height_(height) {}
  lbs_test::Page& page() { return page_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws the part of the rectangle that lies on the page.
  void fill(int x0, int y0, int x1, int y1, bool ink = true) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_ - 1);
    y1 = std::min(y1, height_ - 1);
    // A rectangle wholly off the page comes out of the clamping inverted: x1 = -5 gives x0 = 0 >
    // x1. It must be dropped here, before the casts below would turn a negative coordinate into a
    // huge unsigned one.
    if (x0 > x1 || y0 > y1) return;
    page_.fill(static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1),
               static_cast<uint32_t>(y1), ink);
  }
  void glyph(const Glyph& g, int x, int y, bool ink = true, int scale = kScale) {
    // Each '#' becomes a square of scale x scale pixels; at x = 10 and scale 2, column 3 covers 16
    // to 17. Blank cells are not painted, so whatever lies behind the glyph stays, which is what
    // lets ink = false write light letters on a dark band.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; g.rows[r][c]; ++c)
        if (g.rows[r][c] == '#') fill(x + c * scale, y + r * scale, x + (c + 1) * scale - 1,
                                      y + (r + 1) * scale - 1, ink);
  }
  static const Glyph& letter(char name) {
    for (const Glyph& g : kLetters)
      if (g.name == name) return g;
    return kLetters[0];
  }
  // One line of text from `x` with its top at `y`; answers its box.
  Box text(const std::string& words, int x, int y, bool ink = true, int scale = kScale) {
    // The gap between letters is one and a half font pixels, rounded up: scale 1 steps by 7, scale
    // 2 by 13, scale 3 by 20.
    const int advance = 5 * scale + (3 * scale + 1) / 2;
    // `right` follows the last glyph drawn rather than the pen, so trailing spaces do not widen
    // the box. Without any glyph it stays at x and the box is one pixel wide but still a full line
    // high.
    int at = x, right = x;
    for (char ch : words) {
      if (ch == ' ') {
        // Multiplied before dividing, so that odd scales keep their share: scale 1 gives 3 and
        // scale 3 gives 9.
        at += kWordGap * scale / kScale;
        continue;
      }
      glyph(letter(ch), at, y, ink, scale);
      right = at + 5 * scale - 1;
      at += advance;
    }
    return {x, y, right, y + 7 * scale - 1};
  }
  // Lines of text in one column; answers the box of the whole paragraph.
  Box paragraph(const std::vector<std::string>& lines, int x, int y, bool ink = true) {
    // Starts as a single pixel, which is also the answer for an empty list of lines.
    Box box{x, y, x, y};
    for (size_t i = 0; i < lines.size(); ++i) {
      const Box b = text(lines[i], x, y + static_cast<int>(i) * kLinePitch, ink);
      box.x1 = std::max(box.x1, b.x1);
      // Lines run downwards, so the last one sets the bottom and only the right edge needs a
      // maximum. Two lines from y = 100 end at 100 + 22 + 13 = 135.
      box.y1 = b.y1;
    }
    return box;
  }
  // A frame with solid sides `t` thick.
  void frame(int x0, int y0, int x1, int y1, int t) {
    // The four strips overlap in the corners, which keeps the frame closed. The far sides count
    // back from their inclusive edge: t = 2 and x1 = 99 fill columns 98 and 99.
    fill(x0, y0, x1, y0 + t - 1);
    fill(x0, y1 - t + 1, x1, y1);
    fill(x0, y0, x0 + t - 1, y1);
    fill(x1 - t + 1, y0, x1, y1);
  }
  // A picture: a dense irregular pattern, dark enough not to read as text.
  void picture(int x0, int y0, int x1, int y1) {
    // The fixed seed makes the pattern repeatable: two pictures of the same size get the same
    // pixels wherever they lie, apart from clipping.
    uint32_t state = 12345;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        state = state * 1103515245u + 12345u;
        const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
        // Rises from 0 at the top left towards 100 at the bottom right; in a 100 x 100 picture the
        // last pixel gets 19800 / 199 = 99. The + 1 keeps a one-pixel picture from dividing by
        // zero.
        const int shade = ((x - x0) + (y - y0)) * 100 / ((x1 - x0) + (y1 - y0) + 1);
        // The border is solid, so the ink reaches exactly the box asked for. Inside, the chance of
        // ink grows with the shade from 35 to about 84 percent. The shift skips the low bits of
        // the generator, which repeat with short periods.
        if (edge || static_cast<int>((state >> 8) % 100) < 35 + shade / 2) fill(x, y, x, y);
      }
  }
  // Vertical lines of square characters, read right to left: column k lies
  // at `right` - k x `pitch`; answers the box of all columns.
  Box vertical_text(const std::vector<int>& column_lengths, int right, int top, int pitch) {
    const int size = 7 * kScale, advance = size + 4;
    Box box{right, top, right + size - 1, top};
    for (size_t k = 0; k < column_lengths.size(); ++k) {
      const int x = right - static_cast<int>(k) * pitch;
      // Starting column k at glyph 3k mod 5 keeps neighbouring columns from being copies: columns
      // 0, 1 and 2 begin with entries 0, 3 and 1.
      for (int i = 0; i < column_lengths[k]; ++i)
        glyph(kSquares[(k * 3 + static_cast<size_t>(i)) % 5], x, top + i * advance);
      box.x0 = x;
      // The last square begins one advance of 18 before the end and is 14 high, hence the 5 taken
      // off. A column of length 0 would end above `top`, and the maximum then keeps the earlier
      // bottom.
      box.y1 = std::max(box.y1, top + column_lengths[k] * advance - 5);
    }
    return box;
  }

 private:
  lbs_test::Page page_;
  int width_, height_;
};

// ------------------------------------------------------------------ analysis

inline Box box_of(const LBS_Block* b) { return {b->x0, b->y0, b->x1, b->y1}; }
inline Box box_of(const LBS_Region* r) { return {r->x0, r->y0, r->x1, r->y1}; }

// Shared edges count as inside, so a container with a single member of its own size passes.
inline bool inside(const Box& in, const Box& out) {
  return in.x0 >= out.x0 && in.y0 >= out.y0 && in.x1 <= out.x1 && in.y1 <= out.y1;
}

// The tolerance holds for each edge separately, so with 2 a width may still differ by 4.
inline bool near(const Box& a, const Box& b, int tolerance) {
  return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.y0 - b.y0) <= tolerance &&
         std::abs(a.x1 - b.x1) <= tolerance && std::abs(a.y1 - b.y1) <= tolerance;
}

// A block of the finished tree as the tests look at it.
struct FoundBlock {
  const LBS_Block* block;
  int depth;
  uint8_t type;
  Box box;
  int lines;  // text lines of a text block (a group counts as one)
};

inline int text_lines(const LBS_Block* b) {
  // The const_cast is there because the line getter takes a non-const block; the walk itself
  // changes nothing.
  int n = 0;
  for (LBS_Region* line = LBS_get_first_text_line(const_cast<LBS_Block*>(b)); line;
       line = LBS_get_next_text_line(line))
    ++n;
  return n;
}

inline void collect(const LBS_Block* b, int depth, std::vector<FoundBlock>* out) {
  // A parent goes in before its children, so the vector read in order, with its depths, gives back
  // the tree; describe() relies on this for its indentation. Only type 1 has its lines counted,
  // other types get 0.
  out->push_back({b, depth, b->type, box_of(b), b->type == 1 ? text_lines(b) : 0});
  for (const LBS_Block* c = b->first_child; c; c = c->next) collect(c, depth + 1, out);
}

inline std::string describe(const std::vector<FoundBlock>& blocks) {
  std::string s;
  for (const FoundBlock& f : blocks) {
    s += std::string(static_cast<size_t>(2 * f.depth), ' ') + "type " + std::to_string(f.type);
    s += " (" + std::to_string(f.box.x0) + "," + std::to_string(f.box.y0) + ")-(" +
         std::to_string(f.box.x1) + "," + std::to_string(f.box.y1) + ")";
    if (f.type == 1) s += " lines " + std::to_string(f.lines);
    if (f.block->inverted) s += " inverted";
    s += "\n";
  }
  return s;
}

// The invariants of a finished analysis, over the region tree and the block
// tree.
class Invariants {
 public:
  explicit Invariants(LBS_Context* ctx) : ctx_(ctx) {}

  // The checks return void because the ASSERT macros need it. A fatal failure leaves only the
  // function it occurs in, so a broken region tree does not stop the block tree from being
  // checked.
  void check() {
    ASSERT_NE(ctx_->root, nullptr);
    visit_level(ctx_->root, 0);
    const LBS_Block* root = LBS_get_first_block(ctx_);
    ASSERT_NE(root, nullptr);
    check_block(root);
  }

 private:
  void check_list(const LBS_RegionList& list, const char* name) {
    if (!list.head) {
      EXPECT_EQ(list.tail, nullptr) << name << ": a tail without a head";
      return;
    }
    EXPECT_EQ(list.head->prev, nullptr) << name << ": the head has a predecessor (lists left joined)";
    ASSERT_NE(list.tail, nullptr) << name;
    EXPECT_EQ(list.tail->next, nullptr) << name << ": the tail has a successor (lists left joined)";
    const LBS_Region* before = nullptr;
    int guard = 0;
    for (const LBS_Region* at = list.head; at; at = at->next) {
      EXPECT_EQ(at->prev, before) << name << ": broken back link";
      check_region(at, name);
      before = at;
      // Bounds the walk, so a list that loops back fails the test instead of hanging it.
      ASSERT_LT(++guard, 1000000) << name << ": a cycle";
    }
    EXPECT_EQ(before, list.tail) << name << ": the walk does not end at the tail";
  }

  void check_region(const LBS_Region* r, const char* list) {
    EXPECT_EQ(r->parent, nullptr) << list << ": a member on a ground list";
    EXPECT_FALSE(r->flags & FREE_PENDING) << list << ": a released region is listed";
    EXPECT_LE(r->x0, r->x1) << list << ": empty box";
    EXPECT_LE(r->y0, r->y1) << list << ": empty box";
    if (lbs_is_group_kind(r->kind)) {
      const auto* g = static_cast<const LBS_Group*>(r);
      EXPECT_NE(g->first_child, nullptr) << list << ": an empty region of kind " << int(r->kind);
      EXPECT_GT(g->child_count, 0u) << list << ": an empty region of kind " << int(r->kind);
      check_members(r, 0);
    }
  }

  // Members lie inside their container's box, point back at it, and the
  // count matches.
  void check_members(const LBS_Region* r, int depth) {
    ASSERT_LT(depth, 8);
    // Tables are left out of the member rules, although check_region still asks a listed table for
    // a first child and a count above zero.
    if (!lbs_is_group_kind(r->kind) || r->kind == KIND_TABLE) return;
    const auto* g = static_cast<const LBS_Group*>(r);
    // Counted afresh along the links and compared with the stored count, which catches a member
    // linked or unlinked without its counter.
    uint32_t count = 0;
    for (const LBS_Region* m = g->first_child; m; m = m->next) {
      ++count;
      EXPECT_EQ(m->parent, r) << "member of kind " << int(m->kind) << " points elsewhere";
      EXPECT_TRUE(inside(box_of(m), box_of(r)))
          << "member " << box_of(m) << " outside its container " << box_of(r) << " (kind "
          << int(r->kind) << ")";
      check_members(m, depth + 1);
    }
    EXPECT_EQ(count, g->child_count) << "kind " << int(r->kind) << " at " << box_of(r);
  }

  void visit_level(const LBS_Component* level, int depth) {
    ASSERT_LT(depth, 40);
    const LBS_Ground* g = level->extra ? level->extra->ground : nullptr;
    // A component without a ground simply ends the descent; it is no failure.
    if (!g) return;
    check_list(g->text_ccs, "text_ccs");
    check_list(g->text_groups, "text_groups");
    check_list(g->text_rgns, "text_rgns");
    check_list(g->nontext_ccs, "nontext_ccs");
    check_list(g->nontext_rgns, "nontext_rgns");
    // Deeper levels are looked for only under the two non-text lists, in their components and in
    // the direct component members of their groups.
    for (const LBS_RegionList* list : {&g->nontext_ccs, &g->nontext_rgns}) {
      for (const LBS_Region* x = list->head; x; x = x->next) {
        if (x->kind == KIND_CC) {
          visit_inner(static_cast<const LBS_Component*>(x), depth);
        } else if (lbs_is_group_kind(x->kind)) {
          for (const LBS_Region* m = static_cast<const LBS_Group*>(x)->first_child; m; m = m->next)
            if (m->kind == KIND_CC) visit_inner(static_cast<const LBS_Component*>(m), depth);
        }
      }
    }
  }

  void visit_inner(const LBS_Component* c, int depth) {
    // A component can lead deeper in two ways that do not exclude each other: as a container it is
    // a level itself, and each component on its inner_grounds list is another.
    if (c->region_class == CLASS_CONTAINER) visit_level(c, depth + 1);
    if (!c->extra) return;
    for (const LBS_Region* z = c->extra->inner_grounds.head; z; z = z->next)
      if (z->kind == KIND_CC) visit_level(static_cast<const LBS_Component*>(z), depth + 1);
  }

  void check_block(const LBS_Block* b) {
    if (b->type == CLASS_TEXT) {
      EXPECT_NE(LBS_get_first_text_cc(b->region), nullptr)
          << "a text block without components at " << box_of(b);
      EXPECT_NE(LBS_get_first_text_line(const_cast<LBS_Block*>(b)), nullptr)
          << "a text block without lines at " << box_of(b);
    }
    uint32_t count = 0;
    for (const LBS_Block* c = b->first_child; c; c = c->next) {
      ++count;
      EXPECT_EQ(c->parent, b);
      EXPECT_TRUE(inside(box_of(c), box_of(b)))
          << "block " << box_of(c) << " of type " << int(c->type) << " outside its parent "
          << box_of(b) << " of type " << int(b->type);
      // Children are checked after their own box, so a misplaced subtree is reported first at its
      // outermost block.
      check_block(c);
    }
    EXPECT_EQ(count, b->child_count);
  }

  LBS_Context* ctx_;
};

// Analyses a page in its own context and checks the invariants; the blocks
// of the finished tree in depth-first order.
class Analysis {
 public:
  explicit Analysis(LayoutPage& page, bool paragraph_form = false)
      : arena_(64 * lbs_test::kMiB) {
    // The option goes in before the page, so that it holds for the input step as well as the
    // analysis.
    if (paragraph_form) {
      EXPECT_EQ(LBS_option_set(arena_.ctx(), 5, 1), LBS_OK);
    }
    input_ = LBS_input_binarised(arena_.ctx(), &page.page().image(), nullptr);
    // Returning early leaves blocks_ empty, which is one of the things ok() looks at.
    if (input_ != LBS_OK) return;
    analysed_ = LBS_analyse(arena_.ctx());
    if (analysed_ != LBS_OK) return;
    // Broken invariants fail the running test directly and do not show in ok().
    Invariants(arena_.ctx()).check();
    if (const LBS_Block* root = LBS_get_first_block(arena_.ctx())) collect(root, 0, &blocks_);
  }
  bool ok() const { return input_ == LBS_OK && analysed_ == LBS_OK && !blocks_.empty(); }
  const std::vector<FoundBlock>& blocks() const { return blocks_; }
  std::vector<FoundBlock> of_type(uint8_t type) const {
    std::vector<FoundBlock> out;
    for (const FoundBlock& f : blocks_)
      if (f.type == type) out.push_back(f);
    return out;
  }
  // The block of `type` whose box is nearest `want`, or null.
  const FoundBlock* nearest(uint8_t type, const Box& want) const {
    // Compares the sum of the four edge distances: a box off by 2 at the left and 4 at the bottom
    // scores 6. On a tie the earlier block in depth-first order wins. There is no limit on the
    // distance, so a caller needing a close match has to test it, for example with near(). The
    // answer points into blocks_.
    const FoundBlock* best = nullptr;
    int best_d = 1 << 30;
    for (const FoundBlock& f : blocks_) {
      if (f.type != type) continue;
      const int d = std::abs(f.box.x0 - want.x0) + std::abs(f.box.y0 - want.y0) +
                    std::abs(f.box.x1 - want.x1) + std::abs(f.box.y1 - want.y1);
      if (d < best_d) {
        best_d = d;
        best = &f;
      }
    }
    return best;
  }
  std::string describe() const { return lbs_layout::describe(blocks_); }
  LBS_Context* ctx() const { return arena_.ctx(); }

 private:
  lbs_test::Arena arena_;
  int32_t input_ = 0;
  int32_t analysed_ = 0;
  std::vector<FoundBlock> blocks_;
};

}  // namespace lbs_layout
