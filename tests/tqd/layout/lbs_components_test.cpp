// Connected-component detection: components, their containment tree, counts,
// stored runs and the speck records, on small hand-made pages.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// Runs connected-component detection on small pages and checks the tree it builds: boxes, pixel
// and run counts, perimeters, nesting, stored rows and speck records. The Detection class owns the
// arena and scans the whole page in its constructor, so its components last only as long as it
// does, and a test looks at code() before it follows root(). Larger pages are compared with an
// independent flood fill. The remaining tests cover list merging, where component records come
// from, how discarded ones are reclaimed, and contexts on several threads. Reading a list here
// also checks its back links, its tail and its count.
std::vector<LBS_Component*> inner_of(const LBS_Component* cc) {
  std::vector<LBS_Component*> list;
  const LBS_Region* before = nullptr;
  for (LBS_Region* at = cc->inner_first; at; at = at->link) {
    EXPECT_EQ(at->inner_prev, before);
    before = at;
    list.push_back(lbs_as_cc(at));
  }
  EXPECT_EQ(cc->inner_last, before);
  EXPECT_EQ(list.size(), cc->inner_count);
  return list;
}

struct Box {
  uint16_t x0, y0, x1, y1;
  bool operator==(const Box& o) const {
    return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
  }
};

// Lets a failed comparison print the box as [x0,y0 x1,y1] where gtest would otherwise show raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << "]";
}

Box box_of(const LBS_Component* cc) { return {cc->x0, cc->y0, cc->x1, cc->y1}; }

// Detection straight over a whole page at factor 1.
class Detection {
 public:
  // The result code is stored and not asserted, since gtest's fatal assertions cannot be used in a
  // constructor. The context keeps a pointer to the page's image, so the page has to outlive this
  // object.
  Detection(Page& page, uint16_t option_flags = 0, uint32_t speck_size = 0,
            size_t arena_size = lbs_test::kMiB)
      : arena_(arena_size) {
    LBS_Context* ctx = arena_.ctx();
    ctx->input = &page.image();
    ctx->option_flags = option_flags;
    ctx->speck_size = speck_size;
    request_.x0 = 0;
    request_.y0 = 0;
    // Corners are inclusive, so the last column is the width less one, while width and height hold
    // full counts.
    request_.x1 = page.image().width - 1;
    request_.y1 = page.image().height - 1;
    request_.width = page.image().width;
    request_.height = page.image().height;
    code_ = lbs_cc_detect(ctx, &request_, lbs_reduce_row<1, false>, &root_);
  }
  int32_t code() const { return code_; }
  LBS_Component* root() const { return root_; }
  LBS_Context* ctx() const { return arena_.ctx(); }

 private:
  Arena arena_;
  LBS_ScanRequest request_{};
  LBS_Component* root_ = nullptr;
  int32_t code_ = 0;
};

TEST(LbsComponents, blank_rectangle_is_one_background_component_under_the_root) {
  Page page(40, 33);
  Detection d(page);
  ASSERT_EQ(d.code(), LBS_OK);
  EXPECT_EQ(box_of(d.root()), (Box{0, 0, 39, 32}));
  EXPECT_EQ(d.root()->width, 40);
  EXPECT_EQ(d.root()->height, 33);
  const auto top = inner_of(d.root());
  ASSERT_EQ(top.size(), 1u);
  LBS_Component* page_bg = top[0];
  EXPECT_EQ(page_bg->kind, KIND_CC);
  EXPECT_EQ(page_bg->colour, 0);
  EXPECT_EQ(page_bg->cc_flags & CC_EDGES, CC_EDGES);
  EXPECT_EQ(page_bg->pixel_count, 40u * 33u);
  EXPECT_EQ(page_bg->area_total, 40u * 33u);
  // The sides of the rectangle itself count as edges: 2 x 40 + 2 x 33 = 146.
  EXPECT_EQ(page_bg->perimeter, 2u * 40u + 2u * 33u);
  EXPECT_EQ(page_bg->enclosing, d.root());
  EXPECT_EQ(page_bg->open_runs, 0);
  EXPECT_EQ(box_of(page_bg), (Box{0, 0, 39, 32}));
  EXPECT_EQ(d.root()->area_total, 40u * 33u);
  // The perimeter is summed up during the scan; the recount from the stored runs has to reach the
  // same number.
  EXPECT_EQ(lbs_pr_count_cc_edges(page_bg), page_bg->perimeter);
}

TEST(LbsComponents, single_dot_is_a_speck_counted_in_its_background) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool record;
    uint8_t cell_before;
    uint8_t cell;
  } cases[] = {
      {"records", 0, true, 0, 0},
      {"no records", OPT_NO_SPECKS, false, 0, 0},
      {"counted per cell", OPT_NO_SPECKS | OPT_DETECTING, false, 0, 1},
      // A cell already full (an earlier detection counted into the same grid)
      // stays at 255 instead of wrapping to 0.
      {"saturates", OPT_NO_SPECKS | OPT_DETECTING, false, 255, 255},
  };
  for (const Case& c : cases) {
    Page page(40, 40);
    page.set(20, 5);
    uint8_t grid[9] = {};
    // The dot at (20, 5) is expected in the second of the three cells in the top row. Starting
    // from the case's own value makes the saturating case possible.
    grid[1] = c.cell_before;
    Arena arena;
    LBS_Context* ctx = arena.ctx();
    ctx->input = &page.image();
    ctx->option_flags = c.flags;
    ctx->cell_grid_a = grid;
    ctx->cells_across = 3;
    LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 39, 39, 40, 40, nullptr, nullptr};
    LBS_Component* root = nullptr;
    ASSERT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK) << c.name;
    const auto top = inner_of(root);
    ASSERT_EQ(top.size(), 1u) << c.name;
    LBS_Component* page_bg = top[0];
    EXPECT_EQ(page_bg->inner_count, 0u) << c.name;
    // The count goes up whether or not a record is kept, so it can be larger than the number of
    // records in the list.
    EXPECT_EQ(page_bg->speck_count, 1u) << c.name;
    // The background loses the dot's pixel from its own count, but its total area still covers
    // everything inside it: 1599 against 1600.
    EXPECT_EQ(page_bg->pixel_count, 1599u) << c.name;
    EXPECT_EQ(page_bg->area_total, 1600u) << c.name;
    EXPECT_EQ(grid[1], c.cell) << c.name;
    if (c.record) {
      ASSERT_NE(page_bg->speck_first, nullptr) << c.name;
      const LBS_Speck* speck = page_bg->speck_first;
      EXPECT_EQ(speck, page_bg->speck_last);
      EXPECT_EQ(speck->region_class, CLASS_TOO_SMALL);
      EXPECT_EQ(speck->kind, KIND_SPECK);
      EXPECT_EQ(speck->area, 1);
      EXPECT_EQ((Box{speck->x0, speck->y0, speck->x1, speck->y1}), (Box{20, 5, 20, 5}));
    } else {
      EXPECT_EQ(page_bg->speck_first, nullptr) << c.name;
    }
  }
}

TEST(LbsComponents, speck_counts_saturate_at_255) {
  // The colour is what gets added, so a background speck leaves the cell alone (7 stays 7), and a
  // cell at 255 stays there.
  struct Case {
    uint8_t before, colour, after;
  } cases[] = {{0, 1, 1}, {254, 1, 255}, {255, 1, 255}, {255, 0, 255}, {7, 0, 7}};
  for (const Case& c : cases) {
    uint8_t cell = c.before;
    lbs_cc_count_speck(&cell, c.colour);
    EXPECT_EQ(cell, c.after) << int{c.before} << "+" << int{c.colour};
  }
}

TEST(LbsComponents, foreground_joins_at_corners_and_background_does_not) {
  Page diagonal_ink({
      "......",
      ".#....",
      "..#...",
      "......",
  });
  Detection ink(diagonal_ink);
  ASSERT_EQ(ink.code(), LBS_OK);
  const auto ink_top = inner_of(ink.root());
  ASSERT_EQ(ink_top.size(), 1u);
  const auto dots = inner_of(ink_top[0]);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0]->pixel_count, 2u);
  EXPECT_EQ(box_of(dots[0]), (Box{1, 1, 2, 2}));

  Page diagonal_holes({
      "#####",
      "#.###",
      "##.##",
      "#####",
  });
  Detection holes(diagonal_holes);
  ASSERT_EQ(holes.code(), LBS_OK);
  const auto hole_top = inner_of(holes.root());
  ASSERT_EQ(hole_top.size(), 1u);
  // Ink fills the whole border here, so it stands directly under the root with no background
  // around it.
  EXPECT_EQ(hole_top[0]->colour, 1);
  const auto inside = inner_of(hole_top[0]);
  // The two holes meet only at a corner and stay apart. The area of 20 below is 18 ink pixels plus
  // these two.
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(box_of(inside[0]), (Box{1, 1, 1, 1}));
  EXPECT_EQ(box_of(inside[1]), (Box{2, 2, 2, 2}));
  EXPECT_EQ(hole_top[0]->area_total, 20u);
}

TEST(LbsComponents, ring_nests_page_background_ring_and_hole) {
  Page page({
      "..........",
      "..######..",
      "..#....#..",
      "..#....#..",
      "..######..",
      "..........",
  });
  Detection d(page);
  ASSERT_EQ(d.code(), LBS_OK);
  const auto top = inner_of(d.root());
  ASSERT_EQ(top.size(), 1u);
  const auto rings = inner_of(top[0]);
  ASSERT_EQ(rings.size(), 1u);
  LBS_Component* ring = rings[0];
  const auto holes = inner_of(ring);
  ASSERT_EQ(holes.size(), 1u);
  LBS_Component* hole = holes[0];
  EXPECT_EQ(ring->colour, 1);
  EXPECT_EQ(hole->colour, 0);
  // Neither shape reaches the bottom row, and detection leaves their enclosing pointers unset.
  // Until the call further down has filled them in, only the inner lists show the nesting.
  EXPECT_EQ(ring->enclosing, nullptr);
  EXPECT_EQ(hole->enclosing, nullptr);
  EXPECT_EQ(box_of(ring), (Box{2, 1, 7, 4}));
  EXPECT_EQ(box_of(hole), (Box{3, 2, 6, 3}));
  // The 6 x 4 box less the 4 x 2 hole. Total areas include what is nested, so the ring has 24 and
  // the page background all 60.
  EXPECT_EQ(ring->pixel_count, 16u);
  EXPECT_EQ(hole->area_total, 8u);
  EXPECT_EQ(ring->area_total, 24u);
  EXPECT_EQ(top[0]->area_total, 60u);
  // Edges count on both sides of the ring: 2 x (6 + 4) outside and 2 x (4 + 2) around the hole.
  EXPECT_EQ(ring->perimeter, 20u + 12u);
  EXPECT_EQ(hole->perimeter, 12u);

  // Starts at the root's first inner component and works down from there, so one call sets the
  // pointers on all three levels.
  EXPECT_EQ(lbs_cc_set_enclosing_CC(lbs_as_cc(d.root()->inner_first), d.root()), d.root());
  EXPECT_EQ(top[0]->enclosing, d.root());
  EXPECT_EQ(ring->enclosing, top[0]);
  EXPECT_EQ(hole->enclosing, ring);
}

TEST(LbsComponents, u_shape_arms_join_at_the_bottom_and_the_right_arm_is_released) {
  Page page({
      ".........",
      ".#.....#.",
      ".#.....#.",
      ".#######.",
      ".........",
  });
  Detection d(page);
  ASSERT_EQ(d.code(), LBS_OK);
  const auto top = inner_of(d.root());
  ASSERT_EQ(top.size(), 1u);
  const auto shapes = inner_of(top[0]);
  ASSERT_EQ(shapes.size(), 1u);
  LBS_Component* u = shapes[0];
  EXPECT_EQ(box_of(u), (Box{1, 1, 7, 3}));
  EXPECT_EQ(u->pixel_count, 11u);
  // Two runs in each of the two upper rows and one in the bottom row: joining the arms keeps the
  // runs of both.
  EXPECT_EQ(u->run_count, 5u);
  EXPECT_EQ(u->perimeter, lbs_pr_count_cc_edges(u));
  // The left arm survives; the right arm, made next from the slot below it in
  // the chunk, is the head of the free list.
  ASSERT_NE(d.ctx()->fl_cc, nullptr);
  EXPECT_EQ(lbs_as_cc(d.ctx()->fl_cc), u - 1);
  ASSERT_NE(u->row_runs, nullptr);
  const LBS_RowRuns* rows = u->row_runs;
  // The field is the index of the last run, not a count, so 1 means two runs. After the join the
  // runs of both arms have to stand from left to right in each row.
  ASSERT_EQ(rows[0].last, 1);
  EXPECT_EQ(rows[0].runs[0].x0, 1);
  EXPECT_EQ(rows[0].runs[1].x0, 7);
  ASSERT_EQ(rows[1].last, 1);
  EXPECT_LT(rows[1].runs[0].x0, rows[1].runs[1].x0);
  ASSERT_EQ(rows[2].last, 0);
  EXPECT_EQ(rows[2].runs[0].x0, 1);
  EXPECT_EQ(rows[2].runs[0].x1, 7);
}

TEST(LbsComponents, one_row_rectangle_is_closed_by_the_last_row_pass) {
  Page page({"..##.#.."});
  // With a speck size of 2 such small pieces would be specks inside a page, yet here all five are
  // expected as full components, in order from left to right.
  Detection d(page, 0, 2);
  ASSERT_EQ(d.code(), LBS_OK);
  const auto top = inner_of(d.root());
  ASSERT_EQ(top.size(), 5u);
  const Box boxes[] = {{0, 0, 1, 0}, {2, 0, 3, 0}, {4, 0, 4, 0}, {5, 0, 5, 0}, {6, 0, 7, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(box_of(top[i]), boxes[i]) << i;
    // Neighbours in a single row alternate in colour, beginning with background at index 0.
    EXPECT_EQ(top[i]->colour, i % 2) << i;
    EXPECT_EQ(top[i]->enclosing, d.root()) << i;
    EXPECT_EQ(top[i]->cc_flags & (CC_TOP_ROW | CC_BOTTOM_ROW), CC_TOP_ROW | CC_BOTTOM_ROW) << i;
    // In one row each component is one run of height 1, so its perimeter is twice its width plus
    // 2.
    EXPECT_EQ(top[i]->perimeter, 2u * top[i]->width + 2u) << i;
  }
  EXPECT_EQ(d.root()->area_total, 8u);
}

TEST(LbsComponents, bottom_row_components_find_their_enclosing_beside_them) {
  Page left_edge({
      "..........",
      "..........",
      "#.........",
      "#.........",
  });
  Detection left(left_edge);
  ASSERT_EQ(left.code(), LBS_OK);
  auto top = inner_of(left.root());
  ASSERT_EQ(top.size(), 1u);
  auto inside = inner_of(top[0]);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0]->colour, 1);
  // Nobody has called the function that fills in enclosing pointers. A component that ends on the
  // last row gets its pointer from the scan, here from the background on its right.
  EXPECT_EQ(inside[0]->enclosing, top[0]);
  EXPECT_EQ(top[0]->area_total, 40u);

  Page right_edge({
      "..........",
      ".........#",
      ".........#",
  });
  Detection right(right_edge);
  ASSERT_EQ(right.code(), LBS_OK);
  top = inner_of(right.root());
  ASSERT_EQ(top.size(), 1u);
  inside = inner_of(top[0]);
  ASSERT_EQ(inside.size(), 1u);
  // The mirror case: the ink ends at the right border, so the only neighbour is on its left.
  EXPECT_EQ(inside[0]->enclosing, top[0]);
  EXPECT_EQ(box_of(inside[0]), (Box{9, 1, 9, 2}));
}

// Labels pixels by flood fill: 8-connected ink, 4-connected background.
std::vector<int> reference_labels(Page& page, int* count) {
  const LBS_InputImage& image = page.image();
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  // Rows are packed eight pixels to a byte with the leftmost in the highest bit: x 0 is bit 7 of
  // byte 0, x 9 is bit 6 of byte 1.
  auto ink = [&](int x, int y) { return (image.bits[y * image.stride + x / 8] >> (7 - x % 8)) & 1; };
  std::vector<int> label(static_cast<size_t>(w) * h, -1);
  int next = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (label[y * w + x] >= 0) continue;
      const int colour = ink(x, y);
      std::vector<std::pair<int, int>> stack{{x, y}};
      // A pixel is labelled when it is pushed, not when it is popped; otherwise several neighbours
      // could push the same one again.
      label[y * w + x] = next;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            // Diagonal steps are for ink only. Were background to take them too, holes that touch
            // at a corner would merge and the count would no longer match detection.
            if ((dx == 0 && dy == 0) || (!colour && dx != 0 && dy != 0)) continue;
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            if (label[ny * w + nx] >= 0 || ink(nx, ny) != colour) continue;
            label[ny * w + nx] = next;
            stack.push_back({nx, ny});
          }
        }
      }
      ++next;
    }
  }
  *count = next;
  return label;
}

// Every component below `cc`; below the root the colours alternate.
void collect(LBS_Component* cc, std::vector<LBS_Component*>& out, bool is_root = true) {
  for (LBS_Region* at = cc->inner_first; at; at = at->link) {
    LBS_Component* inner = lbs_as_cc(at);
    // The root has no colour of its own to compare: a one-row page puts both colours directly
    // under it.
    if (!is_root && cc->colour == inner->colour) {
      ADD_FAILURE() << "nesting must alternate in colour";
    }
    out.push_back(inner);
    collect(inner, out, false);
  }
}

// Every component holds exactly the pixels of one flood-fill label.
void expect_matches_flood_fill(Page& page, const std::string& what) {
  const uint32_t w = page.image().width;
  const uint32_t h = page.image().height;
  Detection d(page, 0, 0, 16 * lbs_test::kMiB);
  ASSERT_EQ(d.code(), LBS_OK) << what;
  int count = 0;
  const std::vector<int> labels = reference_labels(page, &count);
  std::vector<LBS_Component*> all;
  collect(d.root(), all);
  // Equal numbers here, together with the check below that no label comes up twice, pair each
  // component with exactly one label.
  ASSERT_EQ(all.size(), static_cast<size_t>(count)) << what;

  uint64_t pixels = 0;
  std::set<int> seen;
  for (LBS_Component* cc : all) {
    ASSERT_NE(cc->row_runs, nullptr) << what;
    // Any pixel would do to look up the label; the first run of the top row is certain to exist.
    const int label = labels[cc->y0 * w + cc->row_runs[0].runs[0].x0];
    EXPECT_TRUE(seen.insert(label).second) << what;
    uint32_t stored = 0;
    for (uint32_t y = cc->y0; y <= cc->y1; ++y) {
      const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
      // A connected component cannot skip a row between its top and its bottom, so each stored row
      // has at least one run.
      ASSERT_GE(row.last, 0) << what;
      for (int i = 0; i <= row.last; ++i) {
        if (i > 0) {
          // Runs of one component in a row need a gap: after a run ending at x 2 the next may
          // start at 4, not at 3. Adjoining runs should have been stored as one.
          EXPECT_GT(row.runs[i].x0, row.runs[i - 1].x1 + 1) << what;
        }
        for (uint32_t x = row.runs[i].x0; x <= row.runs[i].x1; ++x) {
          EXPECT_EQ(labels[y * w + x], label) << what << " at " << x << "," << y;
          ++stored;
        }
      }
    }
    EXPECT_EQ(stored, cc->pixel_count) << what;
    EXPECT_EQ(cc->perimeter, lbs_pr_count_cc_edges(cc)) << what;
    pixels += cc->pixel_count;
  }
  // With the per-pixel label check above, this sum shows that the components cover the page
  // without gaps or overlaps.
  EXPECT_EQ(pixels, uint64_t{w} * h) << what;
  EXPECT_EQ(d.root()->area_total, uint64_t{w} * h) << what;
}

TEST(LbsComponents, components_match_a_flood_fill_on_noisy_pages) {
  // A fixed seed gives the same 24 pages on each run, so a failing trial number can be repeated.
  std::mt19937 random(11);
  for (int trial = 0; trial < 24; ++trial) {
    const uint32_t w = 20 + random() % 150;
    const uint32_t h = 10 + random() % 90;
    const uint32_t density = 20 + random() % 60;  // per cent of ink
    Page page(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) page.set(x, y, random() % 100 < density);
    expect_matches_flood_fill(page, "trial " + std::to_string(trial));
  }
}

TEST(LbsComponents, components_match_a_flood_fill_on_nested_frames) {
  // Concentric frames with gaps and bars: deep nesting and late joins.
  Page page(120, 90);
  // Ten frames, each 4 pixels further in than the last, with one-pixel walls and three clear
  // columns between neighbours.
  for (uint32_t k = 0; k < 20; k += 2) {
    page.fill(2 + 2 * k, 2 + 2 * k, 117 - 2 * k, 2 + 2 * k);
    page.fill(2 + 2 * k, 87 - 2 * k, 117 - 2 * k, 87 - 2 * k);
    page.fill(2 + 2 * k, 2 + 2 * k, 2 + 2 * k, 87 - 2 * k);
    page.fill(117 - 2 * k, 2 + 2 * k, 117 - 2 * k, 87 - 2 * k);
    // Every second frame gets a two-pixel gap in its top wall, which joins the background inside
    // it to that outside.
    if (k % 4 == 0) page.fill(10 + 2 * k, 2 + 2 * k, 11 + 2 * k, 2 + 2 * k, false);
  }
  // Drawn last and over the full height, the bar joins all the frames into one ink component. It
  // lies to the right of the gaps, so it closes none of them.
  page.fill(59, 0, 60, 89);
  expect_matches_flood_fill(page, "frames");
}

TEST(LbsComponents, a_row_with_thousands_of_runs_of_one_component_is_stored_whole) {
  Page page(4400, 3);
  page.fill(0, 0, 4399, 0);
  // 2200 teeth hang from the full row above, so one component has 2200 runs in a single row. The
  // gaps between them join through the empty row below, which makes two components in all.
  for (uint32_t x = 0; x < 4400; x += 2) page.set(x, 1);
  expect_matches_flood_fill(page, "comb");
}

TEST(LbsComponents, inner_lists_stay_ordered_by_bottom_then_right_edge) {
  Page page({
      "....................",
      ".#..#..#............",
      ".#..#..#....#.......",
      ".#.....#....#.......",
      ".#######....#.......",
      "....................",
  });
  Detection d(page);
  ASSERT_EQ(d.code(), LBS_OK);
  const auto top = inner_of(d.root());
  ASSERT_EQ(top.size(), 1u);
  const auto shapes = inner_of(top[0]);
  // The short bar ends on row 2 and comes first. The U and the long bar both end on row 4, so
  // their right edges, 7 and 12, decide.
  ASSERT_EQ(shapes.size(), 3u);
  for (size_t i = 1; i < shapes.size(); ++i) {
    const bool ordered = shapes[i - 1]->y1 < shapes[i]->y1 ||
                         (shapes[i - 1]->y1 == shapes[i]->y1 && shapes[i - 1]->x1 <= shapes[i]->x1);
    EXPECT_TRUE(ordered) << i;
  }
}

TEST(LbsComponents, background_runs_are_not_stored_when_the_option_says_so) {
  Page page({
      "..........",
      "..######..",
      "..#....#..",
      "..######..",
      "..........",
  });
  Detection d(page, OPT_NO_BG_RUNS);
  ASSERT_EQ(d.code(), LBS_OK);
  LBS_Component* page_bg = lbs_as_cc(d.root()->inner_first);
  LBS_Component* ring = lbs_as_cc(page_bg->inner_first);
  LBS_Component* hole = lbs_as_cc(ring->inner_first);
  EXPECT_EQ(page_bg->row_runs, nullptr);
  EXPECT_EQ(hole->row_runs, nullptr);
  ASSERT_NE(ring->row_runs, nullptr);
  // Runs are counted even where they are not stored: the ring has 1 + 2 + 1, and the background
  // around it 1 + 2 + 2 + 2 + 1.
  EXPECT_EQ(ring->run_count, 4u);
  EXPECT_EQ(page_bg->run_count, 8u);
}

TEST(LbsComponents, exhausted_arena_answers_minus_six_with_the_root_reachable) {
  std::mt19937 random(5);
  Page page(600, 600);
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 600; ++x) page.set(x, y, random() % 2);
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  ctx->input = &page.image();
  // This option decides which failure flag is raised: running out during detection sets a flag of
  // its own and leaves the general one clear.
  ctx->option_flags = OPT_DETECTING;
  LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 599, 599, 600, 600, nullptr, nullptr};
  LBS_Component* root = nullptr;
  EXPECT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_ERR_NO_MEMORY);
  // The root is handed back on failure too, so a caller can still reach it and must not take a
  // non-null root for success.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(box_of(root), (Box{0, 0, 599, 599}));
  EXPECT_TRUE(ctx->failure_flags & FAIL_EXHAUSTED_IN_DETECTION);
  EXPECT_FALSE(ctx->failure_flags & FAIL_EXHAUSTED);
  EXPECT_EQ(ctx->arena_back_marks, nullptr);
  EXPECT_LE(ctx->arena_back_used, 8u);
}

TEST(LbsComponents, a_failing_row_source_ends_the_scan_with_its_code) {
  Page page(40, 40);
  Arena arena;
  arena->input = &page.image();
  LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 39, 39, 40, 40, nullptr, nullptr};
  LBS_Component* root = nullptr;
  auto failing = [](LBS_Context* ctx, const LBS_ScanRequest* q, uint32_t row, LBS_Run* runs,
                    int16_t* last) -> int32_t {
    // Rows 0 to 2 are read normally, so the scan is stopped while a component is still open. The
    // odd code shows that the caller gets the source's own value and not a general one.
    if (row == 3) return -42;
    return lbs_reduce_row<1, false>(ctx, q, row, runs, last);
  };
  EXPECT_EQ(lbs_cc_detect(arena.ctx(), &request, failing, &root), -42);
  EXPECT_NE(root, nullptr);
  // Working memory taken from the back of the arena has to be given up on the error path as well.
  EXPECT_EQ(arena->arena_back_marks, nullptr);
}

TEST(LbsComponents, background_only_detection_puts_every_hole_under_the_new_root) {
  Page page({
      "..........",
      ".########.",
      ".#..#...#.",
      ".########.",
      ".#.....##.",
      ".########.",
      "..........",
  });
  Detection d(page);
  ASSERT_EQ(d.code(), LBS_OK);
  LBS_Component* frame = lbs_as_cc(lbs_as_cc(d.root()->inner_first)->inner_first);
  ASSERT_EQ(frame->colour, 1);
  ASSERT_EQ(frame->inner_count, 3u);
  LBS_ScanRequest request{};
  // The rows come from the frame's stored runs and not from the page image. The first stored row
  // is the frame's top row, so source_y0 has to be its y0.
  request.source = frame->row_runs;
  request.source_y0 = frame->y0;
  request.x0 = frame->x0;
  request.y0 = frame->y0;
  request.x1 = frame->x1;
  request.y1 = frame->y1;
  request.width = frame->width;
  request.height = frame->height;
  request.source_component = frame;
  LBS_Component* root = nullptr;
  ASSERT_EQ(lbs_cc_detect_bg_only(d.ctx(), &request, &root), LBS_OK);
  // The frame's ink yields no component in this mode, so the holes are direct children of the new
  // root: two of 2 and 3 pixels side by side, and one of 5 below.
  const auto holes = inner_of(root);
  ASSERT_EQ(holes.size(), 3u);
  uint32_t area = 0;
  for (LBS_Component* hole : holes) {
    EXPECT_EQ(hole->colour, 0);
    EXPECT_EQ(hole->inner_count, 0u);
    area += hole->pixel_count;
  }
  EXPECT_EQ(area, 2u + 3u + 5u);
  EXPECT_EQ(d.ctx()->arena_back_used, 0u);
}

TEST(LbsComponentLists, merge_keeps_the_order_by_bottom_right_left_top) {
  LBS_Component nodes[6] = {};
  const Box boxes[6] = {{0, 0, 1, 1}, {0, 0, 3, 1}, {0, 0, 2, 2},
                        {0, 0, 1, 1}, {0, 0, 5, 1}, {0, 0, 0, 3}};
  for (int i = 0; i < 6; ++i) {
    nodes[i].x0 = boxes[i].x0;
    nodes[i].y0 = boxes[i].y0;
    nodes[i].x1 = boxes[i].x1;
    nodes[i].y1 = boxes[i].y1;
  }
  auto chain = [](std::vector<LBS_Region*> list, LBS_Region** first, LBS_Region** last) {
    for (size_t i = 0; i < list.size(); ++i) {
      // The cases share the same nodes, so each list is linked afresh in both directions and
      // nothing is left over from the case before.
      list[i]->link = i + 1 < list.size() ? list[i + 1] : nullptr;
      list[i]->inner_prev = i > 0 ? list[i - 1] : nullptr;
    }
    *first = list.empty() ? nullptr : list.front();
    *last = list.empty() ? nullptr : list.back();
  };
  auto order = [](LBS_Region* first) {
    std::vector<LBS_Region*> out;
    for (LBS_Region* at = first; at; at = at->link) out.push_back(at);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<int> a, b, merged;
  } cases[] = {
      {"b appended", {0, 1}, {2, 5}, {0, 1, 2, 5}},
      {"b in front", {2, 5}, {0, 1}, {0, 1, 2, 5}},
      {"interleaved", {0, 4, 5}, {1, 2}, {0, 1, 4, 2, 5}},
      {"a empty", {}, {1, 2}, {1, 2}},
      {"b empty", {1, 2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<LBS_Region*> a, b;
    for (int i : c.a) a.push_back(&nodes[i]);
    for (int i : c.b) b.push_back(&nodes[i]);
    LBS_Region *af, *al, *bf, *bl;
    chain(a, &af, &al);
    chain(b, &bf, &bl);
    // The second list is merged into the first. Only the first list's ends are passed by address,
    // and its tail has to move when the last node comes from the second.
    lbs_cc_merge_lists(&af, &al, bf, bl);
    std::vector<LBS_Region*> expected;
    for (int i : c.merged) expected.push_back(&nodes[i]);
    const std::vector<LBS_Region*> got = order(af);
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(al, expected.empty() ? nullptr : expected.back()) << c.name;
    LBS_Region* before = nullptr;
    for (LBS_Region* at : got) {
      EXPECT_EQ(at->inner_prev, before) << c.name;
      before = at;
    }
  }
}

}  // namespace

namespace {

TEST(LbsComponentRecords, come_from_the_free_list_first_then_down_a_chunk) {
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  LBS_Component* first = lbs_cc_new(ctx, 1, 2, 10, 20);
  ASSERT_NE(first, nullptr);
  // This is the index of the next record to hand out, not a count: a chunk of 100 is used from 99
  // downwards, so 98 is next.
  EXPECT_EQ(ctx->cc_chunk_left, 98);
  EXPECT_EQ(first, ctx->cc_chunk + 99);
  LBS_Component* second = lbs_cc_new(ctx, 0, 0, 0, 0);
  EXPECT_EQ(second, first - 1);
  EXPECT_EQ(first->kind, KIND_CC);
  EXPECT_EQ(first->width, 10);
  EXPECT_EQ(first->height, 19);

  ctx->default_region_flags = RGN_FLAG_INVERTED;
  ctx->cc_stamp = 0x40;
  int origin = 0;
  ctx->cc_stamp_ptr = &origin;
  // From here on the free list is not empty and has to be used before the chunk.
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), first);
  LBS_Component* reused = lbs_cc_new(ctx, 5, 5, 6, 6);
  EXPECT_EQ(reused, first);
  EXPECT_EQ(reused->flags, RGN_FLAG_INVERTED);
  EXPECT_EQ(reused->cc_flags, 0x40u);
  EXPECT_EQ(reused->cc_origin, &origin);
  // The same link field chained the record into the free list, so a reused record has to have it
  // cleared before it joins another list.
  EXPECT_EQ(reused->link, nullptr);
  // Still the value after two records from the chunk: the reused one did not use up a slot.
  EXPECT_EQ(ctx->cc_chunk_left, 97);
}

TEST(LbsComponentRecords, a_chunk_that_cannot_be_had_hands_out_nothing_twice) {
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  std::set<LBS_Component*> handed_out;
  // Exactly one full chunk, and the set shows that no record was handed out twice. The next
  // request needs a new chunk.
  for (int i = 0; i < 100; ++i) handed_out.insert(lbs_cc_new(ctx, 0, 0, 0, 0));
  EXPECT_EQ(handed_out.size(), 100u);
  lbs_mem_alloc(ctx, ctx->arena_left);
  EXPECT_EQ(lbs_cc_new(ctx, 0, 0, 0, 0), nullptr);
  // Asked twice because the failed attempt must not leave a state in which the next call hands out
  // a record of the old chunk again.
  EXPECT_EQ(lbs_cc_new(ctx, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(ctx->failure_flags & FAIL_EXHAUSTED);
}

TEST(LbsReclaim, discarded_components_go_back_with_everything_below_them) {
  Page page({
      "............",
      "..########..",
      "..#......#..",
      "..#..##..#..",
      "..#..##..#..",
      "..#......#..",
      "..########..",
      "............",
  });
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  ctx->input = &page.image();
  ctx->speck_size = 2;  // the 2 x 2 block becomes a speck record
  LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 11, 7, 12, 8, nullptr, nullptr};
  LBS_Component* root = nullptr;
  ASSERT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
  LBS_Component* page_bg = lbs_as_cc(root->inner_first);
  LBS_Component* ring = lbs_as_cc(page_bg->inner_first);
  LBS_Component* hole = lbs_as_cc(ring->inner_first);
  ASSERT_NE(hole->speck_first, nullptr);
  // Hung on the ring by hand, so the checks below can tell that the records attached to a
  // component go back to their own free lists.
  LBS_Ground ground{};
  LBS_CcExtra extra{};
  extra.ground = &ground;
  ring->extra = &extra;

  // Cuts the ring off from its siblings, so the reclaim list holds the ring and nothing after it.
  ring->link = nullptr;
  ctx->reclaim_first = ctx->reclaim_last = ring;
  // Emptied so that whatever is found here afterwards must have come from the reclaim.
  ctx->fl_cc = nullptr;
  // Uses up the rest of the arena; the next request can then be met only by way of the fallback.
  lbs_mem_alloc(ctx, ctx->arena_left);
  lbs_mem_alloc(ctx, 64);  // the fallback reclaims first
  EXPECT_EQ(ctx->reclaim_first, nullptr);
  EXPECT_EQ(ctx->reclaim_last, nullptr);
  std::set<LBS_Region*> freed;
  for (LBS_Region* at = ctx->fl_cc; at; at = at->link) freed.insert(at);
  // Only the ring was queued. The hole arrives because reclaiming goes down through the inner
  // lists.
  EXPECT_EQ(freed, (std::set<LBS_Region*>{ring, hole}));
  EXPECT_EQ(ctx->fl_ground, &ground);
  EXPECT_EQ(ctx->fl_cc_extra, &extra);
  EXPECT_EQ(ring->row_runs, nullptr);
}

TEST(LbsContexts, contexts_in_separate_buffers_work_side_by_side) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, with one element per thread, so the writes
  // need no lock.
  std::vector<uint32_t> counts(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &counts] {
      Page page(200 + 8 * t, 120);
      for (uint32_t y = 10; y < 110; y += 10)
        for (uint32_t x = 10; x < 190; x += 12) page.fill(x, y, x + 5, y + 4);
      Arena arena;
      // A thread whose analysis fails returns early and leaves its count at 0, which the
      // comparison after the join reports.
      if (LBS_input_binarised(arena.ctx(), &page.image(), nullptr) != LBS_OK) return;
      counts[t] = lbs_as_cc(arena->root->inner_first)->inner_count;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Blocks start at y 10 to 100 in steps of 10 and at x 10 to 178 in steps of 12, which makes 10
  // rows of 15 on each page width.
  for (uint32_t count : counts) EXPECT_EQ(count, 10u * 15u);
}

}  // namespace
