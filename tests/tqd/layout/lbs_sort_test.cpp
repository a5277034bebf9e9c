// Region sorts: order and stability of every list and array sort against a
// stable reference sort, the empty and single cases, and the work areas
// left clean.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using lbs_test::Arena;

using Box = std::array<uint16_t, 4>;

// Scratch is filled with stale pointers on purpose, each region pointing at the next and the last
// at the first, so a sort that expects null there on entry fails. The pointers survive the return
// because a moved vector keeps its buffer. An empty input never reaches the modulo.
std::vector<LBS_Region> regions_from(const std::vector<Box>& boxes) {
  std::vector<LBS_Region> regions(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    regions[i] = {};
    regions[i].x0 = boxes[i][0];
    regions[i].y0 = boxes[i][1];
    regions[i].x1 = boxes[i][2];
    regions[i].y1 = boxes[i][3];
    regions[i].scratch = &regions[(i + 1) % boxes.size()];  // left over from an earlier step
  }
  return regions;
}

// The seed is fixed, so a failing case can be repeated. The four values are drawn independently
// and x1 may be less than x0, which is fine here because the sorts are judged by their keys alone.
std::vector<Box> random_boxes(size_t n, uint32_t seed, uint16_t range) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> pick(0, range);
  std::vector<Box> boxes(n);
  for (Box& b : boxes)
    b = {static_cast<uint16_t>(pick(rng)), static_cast<uint16_t>(pick(rng)),
         static_cast<uint16_t>(pick(rng)), static_cast<uint16_t>(pick(rng))};
  return boxes;
}

using KeyFn = uint64_t (*)(const LBS_Region&);
uint64_t key_l(const LBS_Region& r) { return r.x0; }
uint64_t key_r(const LBS_Region& r) { return r.x1; }
uint64_t key_t(const LBS_Region& r) { return r.y0; }
uint64_t key_b(const LBS_Region& r) { return r.y1; }
// The field in the high bits decides and the low one breaks ties: y1 3 with x1 99 gives 196707,
// below y1 9 with x1 9 at 589833. Widening before the shift keeps the high field from overflowing
// an int.
uint64_t key_yx(const LBS_Region& r) { return (uint64_t{r.y1} << 16) | r.x1; }
uint64_t key_xy(const LBS_Region& r) { return (uint64_t{r.x1} << 16) | r.y1; }
// The four 16-bit fields fill the key exactly, in the order y1, x1, y0, x0, so two regions tie
// only when their whole boxes are equal.
uint64_t key_ltrb(const LBS_Region& r) {
  return (uint64_t{r.y1} << 48) | (uint64_t{r.x1} << 32) | (uint64_t{r.y0} << 16) | r.x0;
}

// Takes the vector by reference since the result points into it; the pointers are later compared
// with those found in the sorted list. Stability leaves one correct order even among equal keys.
std::vector<LBS_Region*> reference(std::vector<LBS_Region>& regions, KeyFn key) {
  std::vector<LBS_Region*> order;
  for (LBS_Region& r : regions) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [key](const LBS_Region* a, const LBS_Region* b) { return key(*a) < key(*b); });
  return order;
}

// Links the regions in input order through next/prev, or link/inner_prev.
LBS_RegionList linked(std::vector<LBS_Region>& regions, bool through_link = false) {
  // Every link of the chosen pair is rewritten, so a vector that has already been sorted can be
  // linked again in input order. The other pair is not touched.
  LBS_RegionList list{};
  for (LBS_Region& r : regions) {
    LBS_Region*& next = through_link ? r.link : r.next;
    LBS_Region*& prev = through_link ? r.inner_prev : r.prev;
    next = nullptr;
    prev = list.tail;
    if (list.tail)
      (through_link ? list.tail->link : list.tail->next) = &r;
    else
      list.head = &r;
    list.tail = &r;
  }
  return list;
}

// Checks the back pointer at each step and the tail at the end, so a sort that repairs only the
// forward links fails here. For an empty list both head and tail must be null.
std::vector<LBS_Region*> walk(const LBS_RegionList& list, bool through_link = false) {
  std::vector<LBS_Region*> out;
  LBS_Region* before = nullptr;
  for (LBS_Region* at = list.head; at; at = through_link ? at->link : at->next) {
    EXPECT_EQ(through_link ? at->inner_prev : at->prev, before);
    before = at;
    out.push_back(at);
  }
  EXPECT_EQ(list.tail, before);
  return out;
}

// One arena serves many sorts in a row, so a bucket head or scratch pointer left set would leak
// into the next one.
void expect_clean(const LBS_Context* ctx, const std::vector<LBS_Region>& regions) {
  for (const LBS_Region& r : regions) EXPECT_EQ(r.scratch, nullptr);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ctx->sort_heads_a[i], nullptr);
    EXPECT_EQ(ctx->sort_heads_b[i], nullptr);
  }
}

using ListSort = void (*)(LBS_Context*, LBS_RegionList*, size_t);
using InsertSort = void (*)(LBS_Context*, LBS_RegionList*);
using ArraySort = void (*)(LBS_Context*, LBS_Region**);

// These wrappers fix the link argument to next/prev, which gives the radix sorts the same
// signature as the insertion sorts and lets one table hold both.
void radix_sort_l(LBS_Context* c, LBS_RegionList* l) { lbs_region_radix_sort_l(c, l, LBS_NEXT_LINK); }
void radix_sort_r(LBS_Context* c, LBS_RegionList* l) { lbs_region_radix_sort_r(c, l, LBS_NEXT_LINK); }
void radix_sort_t(LBS_Context* c, LBS_RegionList* l) { lbs_region_radix_sort_t(c, l, LBS_NEXT_LINK); }
void radix_sort_b(LBS_Context* c, LBS_RegionList* l) { lbs_region_radix_sort_b(c, l, LBS_NEXT_LINK); }
void radix_sort_yx(LBS_Context* c, LBS_RegionList* l) { lbs_region_radix_sort_yx(c, l, LBS_NEXT_LINK); }
void sort_xy(LBS_Context* c, LBS_RegionList* l) { lbs_region_sort_xy(c, l, LBS_NEXT_LINK); }
void radix_sort_ltrb(LBS_Context* c, LBS_RegionList* l) {
  lbs_region_radix_sort_ltrb(c, l, LBS_NEXT_LINK);
}

struct ListCase {
  const char* name;
  InsertSort sort;
  KeyFn key;
};

// Each key function must state the order of the sort beside it, because the expected result is
// computed from it.
const ListCase kListSorts[] = {
    {"radix l", radix_sort_l, key_l},       {"radix r", radix_sort_r, key_r},
    {"radix t", radix_sort_t, key_t},       {"radix b", radix_sort_b, key_b},
    {"radix yx", radix_sort_yx, key_yx},    {"xy", sort_xy, key_xy},
    {"radix ltrb", radix_sort_ltrb, key_ltrb}, {"insert l", lbs_region_insert_sort_l, key_l},
    {"insert r", lbs_region_insert_sort_r, key_r}, {"insert t", lbs_region_insert_sort_t, key_t},
    {"insert b", lbs_region_insert_sort_b, key_b},
};

TEST(LbsRegionSort, ListSortsAreAscendingAndStable) {
  Arena arena;
  // A small range makes many equal keys, so stability is exercised.
  for (const auto& [n, range] : std::vector<std::pair<size_t, uint16_t>>{
           {2, 3}, {37, 5}, {99, 300}, {250, 9}, {300, 65535}}) {
    for (const ListCase& c : kListSorts) {
      SCOPED_TRACE(testing::Message() << c.name << " n " << n);
      // Built anew for each sort, since sorting changes the links and scratch. The seed depends
      // only on n, so every sort of a round gets the same boxes.
      std::vector<LBS_Region> regions = regions_from(random_boxes(n, static_cast<uint32_t>(n), range));
      const std::vector<LBS_Region*> expected = reference(regions, c.key);
      LBS_RegionList list = linked(regions);
      c.sort(arena.ctx(), &list);
      EXPECT_EQ(walk(list), expected);
      expect_clean(arena.ctx(), regions);
    }
  }
}

TEST(LbsRegionSort, RadixListSortUsesTheGivenLinkPair) {
  Arena arena;
  std::vector<LBS_Region> regions = regions_from(random_boxes(120, 7, 40));
  const std::vector<LBS_Region*> expected = reference(regions, key_yx);
  LBS_RegionList list = linked(regions, true);
  // The offset of link selects the pair link/inner_prev, the one the list was built through.
  lbs_region_radix_sort_yx(arena.ctx(), &list, offsetof(LBS_Region, link));
  EXPECT_EQ(walk(list, true), expected);
  for (const LBS_Region& r : regions) {
    EXPECT_EQ(r.next, nullptr);  // next/prev untouched
    EXPECT_EQ(r.prev, nullptr);
  }
}

TEST(LbsRegionSort, ComponentListInsertionSortByCorner) {
  Arena arena;
  std::vector<LBS_Region> regions = regions_from(random_boxes(60, 11, 6));
  const std::vector<LBS_Region*> expected = reference(regions, key_yx);
  LBS_RegionList list = linked(regions, true);
  // Takes the addresses of head and tail and no link offset; it works through link/inner_prev, so
  // the list has to be linked that way.
  lbs_region_insert_sort_yx(arena.ctx(), &list.head, &list.tail);
  EXPECT_EQ(walk(list, true), expected);
  expect_clean(arena.ctx(), regions);
}

TEST(LbsRegionSort, SingleRegionListsStayWhole) {
  Arena arena;
  for (const ListCase& c : kListSorts) {
    SCOPED_TRACE(c.name);
    // The single region's scratch points at itself here, and must be null afterwards even though
    // there is nothing to reorder.
    std::vector<LBS_Region> regions = regions_from({{{4, 5, 6, 7}}});
    LBS_RegionList list = linked(regions);
    c.sort(arena.ctx(), &list);
    EXPECT_EQ(list.head, &regions[0]);
    EXPECT_EQ(list.tail, &regions[0]);
    EXPECT_EQ(regions[0].next, nullptr);
    EXPECT_EQ(regions[0].prev, nullptr);
    expect_clean(arena.ctx(), regions);
  }
}

TEST(LbsRegionSort, ArraySortsAreAscendingStableAndAgreeAcrossTheMethodBoundary) {
  Arena arena;
  struct Case {
    const char* name;
    ArraySort sort;
    KeyFn key;
  } sorts[] = {{"radix yx", lbs_region_radix_sort_array_yx, key_yx},
               {"xy", lbs_region_sort_array_xy, key_xy},
               {"insert yx", lbs_region_insert_sort_array_yx, key_yx}};
  // 0 and 1 are the trivial sizes, and 99 and 100 lie on either side of the method boundary. At
  // 257 ties are certain, as two fields of 13 values allow only 169 different keys.
  for (size_t n : {0u, 1u, 2u, 99u, 100u, 257u}) {
    for (const Case& c : sorts) {
      SCOPED_TRACE(testing::Message() << c.name << " n " << n);
      std::vector<LBS_Region> regions = regions_from(random_boxes(n, static_cast<uint32_t>(n + 3), 12));
      std::vector<LBS_Region*> array;
      for (LBS_Region& r : regions) array.push_back(&r);
      // The sorts are given no count and find the end by this null. It also gives the empty case a
      // valid array.
      array.push_back(nullptr);
      c.sort(arena.ctx(), array.data());
      std::vector<LBS_Region*> expected = reference(regions, c.key);
      // The terminator has to be still in last place after the sort.
      expected.push_back(nullptr);
      EXPECT_EQ(array, expected);
      expect_clean(arena.ctx(), regions);
    }
  }
}

TEST(LbsRegionSort, CompositeKeysOrderByTheirMostSignificantField) {
  Arena arena;
  // Equal corner: input order kept; a smaller y1 goes first whatever its x0.
  std::vector<LBS_Region> regions = regions_from({{{50, 0, 9, 9}}, {{1, 0, 9, 9}}, {{90, 0, 99, 3}}});
  LBS_RegionList list = linked(regions);
  lbs_region_radix_sort_ltrb(arena.ctx(), &list, LBS_NEXT_LINK);
  // Region 2 leads with y1 3. The others agree in y1, x1 and y0, so x0 decides, and 1 comes before
  // 50.
  EXPECT_EQ(walk(list), (std::vector<LBS_Region*>{&regions[2], &regions[1], &regions[0]}));
  // Linked again because the first sort left the list in its own order. The yx key ignores x0, so
  // regions 0 and 1 now tie and keep their input order.
  list = linked(regions);
  lbs_region_radix_sort_yx(arena.ctx(), &list, LBS_NEXT_LINK);
  EXPECT_EQ(walk(list), (std::vector<LBS_Region*>{&regions[2], &regions[0], &regions[1]}));
}

TEST(LbsRegionSort, ComparisonsAreThreeWay) {
  std::vector<LBS_Region> r = regions_from({{{3, 8, 10, 20}}, {{5, 8, 2, 30}}});
  // The result is the plain difference of the compared field, here 3 - 5, and its size is checked
  // as well as its sign.
  EXPECT_EQ(lbs_region_compar_l(&r[0], &r[1]), -2);
  EXPECT_EQ(lbs_region_compar_r(&r[0], &r[1]), 8);
  EXPECT_EQ(lbs_region_compar_t(&r[0], &r[1]), 0);
  EXPECT_EQ(lbs_region_compar_b(&r[0], &r[1]), -10);
  r[1].y1 = 65535;
  // 65535 - 20 = 65515 must stay positive; squeezed into 16 signed bits it would turn into -21 and
  // reverse the order.
  EXPECT_EQ(lbs_region_compar_b(&r[1], &r[0]), 65515);
}

}  // namespace
