// Component classifier: the fixed-point features of hand-made component
// records, and the vote of both models on shapes found on small pages.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_classifier.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// Checks the classifier's inputs and its answers separately. For the inputs, record() builds a
// component at the origin from bare numbers and features() returns its feature vector, which is
// compared with fractions worked out by hand; values are fixed point with 65536 standing for 1.0.
// For the answers, the Shapes fixture draws a shape, finds it by real detection and asks both
// models for their vote.
LBS_Component record(uint16_t w, uint16_t h, uint32_t pixels, uint32_t area, uint32_t runs) {
  LBS_Component cc{};
  cc.kind = KIND_CC;
  cc.x1 = static_cast<uint16_t>(w - 1);
  cc.y1 = static_cast<uint16_t>(h - 1);
  cc.width = w;
  cc.height = h;
  cc.pixel_count = pixels;
  cc.area_total = area;
  cc.run_count = runs;
  return cc;
}

std::vector<int32_t> features(LBS_Context* ctx, const LBS_Component& cc) {
  // The fill pattern makes a feature that was never written stand out, above all where the
  // expected value is 0.
  std::vector<int32_t> f(LBS_SVM_FEATURES, 0x5A5A5A5A);
  lbs_svm_calc_features(ctx, &cc, f.data());
  return f;
}

TEST(LbsSvmFeatures, PlainComponentHasNoInnerFeatures) {
  Arena arena;
  // 20 x 10, 120 pixels, 150 filled, 30 runs; M = 52.
  LBS_Component cc = record(20, 10, 120, 150, 30);
  const std::vector<int32_t> f = features(arena.ctx(), cc);
  // A signed distance from M: 10/52 is 12603 in fixed point, and less 65536 that gives -52933. A
  // side equal to M gives 0.
  EXPECT_EQ(f[0], 10 * 65536 / 52 - 65536);
  EXPECT_EQ(f[1], 10 * 65536 / 20);
  EXPECT_EQ(f[2], 20 * 65536 / 52 - 65536);
  EXPECT_EQ(f[3], 10 * 65536 / 120);
  EXPECT_EQ(f[4], 20 * 65536 / 120);
  EXPECT_EQ(f[5], 10 * 65536 / 150);
  EXPECT_EQ(f[6], 20 * 65536 / 150);
  EXPECT_EQ(f[7], 65536 / 20);
  EXPECT_EQ(f[8], 65536 / 10);
  EXPECT_EQ(f[9], 150 * 65536 / 200);
  EXPECT_EQ(f[10], 120 * 65536 / 200);
  EXPECT_EQ(f[11], 120 * 65536 / 150);
  EXPECT_EQ(f[12], 10 * 65536 / 30);
  EXPECT_EQ(f[13], 30 * 65536 / 120);
  EXPECT_EQ(f[14], 30 * 65536 / 150);
  EXPECT_EQ(f[15], 30 * 65536 / 200);
  for (int i = 16; i < LBS_SVM_FEATURES; ++i) EXPECT_EQ(f[i], 0) << i;
}

TEST(LbsSvmFeatures, SquareOfTheLargestCharacterSize) {
  Arena arena;
  LBS_Component cc = record(52, 52, 400, 900, 104);
  const std::vector<int32_t> f = features(arena.ctx(), cc);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1], 65536);
  EXPECT_EQ(f[2], 0);
  // Larger than M on both sides the distance counts the other way.
  LBS_Component big = record(104, 208, 4000, 9000, 400);
  const std::vector<int32_t> g = features(arena.ctx(), big);
  // Above M the fraction is turned over, which keeps the result below 65536: a side of 104 gives
  // 32768 and one of 208 gives 49152. The first feature takes the shorter side, here the width,
  // and the third the longer.
  EXPECT_EQ(g[0], 65536 - 52 * 65536 / 104);
  EXPECT_EQ(g[2], 65536 - 52 * 65536 / 208);
}

TEST(LbsSvmFeatures, LargeNumeratorsAreScaledDownByGroup) {
  Arena arena;
  // 250 x 200: wh 50000; area 40000 and pixels 35000 need one shift.
  LBS_Component cc = record(250, 200, 35000, 40000, 900);
  const std::vector<int32_t> f = features(arena.ctx(), cc);
  // 40000 * 65536 does not fit in 32 signed bits. Shifting both terms by 4 gives 2500 over 3125,
  // or 52428, with the ratio unchanged.
  EXPECT_EQ(f[9], (40000 >> 4) * 65536 / (50000 >> 4));
  EXPECT_EQ(f[10], (35000 >> 4) * 65536 / (50000 >> 4));
  EXPECT_EQ(f[11], (35000 >> 4) * 65536 / (40000 >> 4));
  EXPECT_EQ(f[13], 900 * 65536 / 35000);  // small numerator: not scaled
}

TEST(LbsSvmFeatures, InnerComponentsAndSpecks) {
  Arena arena;
  // A deque keeps its elements in place when it grows. The holes are linked by address, so a
  // vector that moved them would break the list.
  std::deque<LBS_Component> inner;
  // 40 x 30 frame: 300 pixels, 1200 filled; inside two holes.
  LBS_Component frame = record(40, 30, 300, 1200, 80);
  // Over both holes the widths add up to 30, the heights to 14, the inner components to 1, the
  // specks to 3 and the areas to 200. The expected values below are built from these sums.
  for (const auto& [w, h, count, specks, area] :
       std::vector<std::array<uint32_t, 5>>{{10, 8, 1, 2, 80}, {20, 6, 0, 1, 120}}) {
    inner.push_back(record(static_cast<uint16_t>(w), static_cast<uint16_t>(h), area, area, h));
    LBS_Component& hole = inner.back();
    hole.inner_count = count;
    hole.speck_count = specks;
    hole.link = nullptr;
    if (frame.inner_last)
      frame.inner_last->link = &hole;
    else
      frame.inner_first = &hole;
    frame.inner_last = &hole;
  }

  struct Case {
    const char* name;
    uint32_t n, k;
  } cases[] = {{"holes only", 2, 0}, {"specks only", 0, 3}, {"both", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component cc = frame;
    cc.inner_count = c.n;
    cc.speck_count = c.k;
    // The list has to agree with the count, so a case without holes loses its links too; the
    // copied frame would otherwise still lead to them.
    if (c.n == 0) cc.inner_first = cc.inner_last = nullptr;
    const std::vector<int32_t> f = features(arena.ctx(), cc);
    EXPECT_EQ(f[16], static_cast<int32_t>(6 * c.n * 65536 / 1200));
    EXPECT_EQ(f[17], static_cast<int32_t>(2 * c.k * 65536 / 1200));
    // 196608 is 3.0, and the divisors fit 2n + 2 for a count n: one gives 4, two give 6 and three
    // give 8.
    EXPECT_EQ(f[18], c.n ? 196608 / 4 : -65536);  // one inner component below
    EXPECT_EQ(f[19], c.n ? 196608 / 8 : -65536);  // three specks below
    if (c.n) {
      EXPECT_EQ(f[20], 196608 / 6);
      EXPECT_EQ(f[21], 30 * 65536 / 80);  // widths along the longer side
      EXPECT_EQ(f[22], 14 * 65536 / 60);
      // 900 is the filled area of 1200 less the 300 ink pixels. Each speck takes 1 off it here,
      // while each hole takes 3 off it in the speck feature below.
      EXPECT_EQ(f[23], static_cast<int32_t>(2 * 65536 / (900 - c.k)));
      EXPECT_EQ(f[27], 200 * 65536 / 1200);
      EXPECT_EQ(f[28], 200 * 65536 / 1200);
    } else {
      EXPECT_EQ(f[20], -65536);
      EXPECT_EQ(f[21], 0);
      EXPECT_EQ(f[22], 0);
      EXPECT_EQ(f[23], 0);
    }
    if (c.k) {
      EXPECT_EQ(f[24], 196608 / 8);
      EXPECT_EQ(f[25], static_cast<int32_t>(3 * 65536 / (900 - 3 * c.n)));
    } else {
      EXPECT_EQ(f[24], 0);
      EXPECT_EQ(f[25], -65536);
    }
    EXPECT_EQ(f[26], static_cast<int32_t>((c.n + c.k) * 65536 / 900));
  }

  // Taller than wide: the height sums go first.
  LBS_Component tall = frame;
  // Only the frame is turned, not its holes, so the height sum of 14 now goes over twice the
  // longer side of 40.
  std::swap(tall.width, tall.height);
  tall.inner_count = 2;
  const std::vector<int32_t> f = features(arena.ctx(), tall);
  EXPECT_EQ(f[21], 14 * 65536 / 80);
  EXPECT_EQ(f[22], 30 * 65536 / 60);
}

// Shapes detected on a page at factor 1, classified by both models.
class Shapes : public testing::Test {
 protected:
  LBS_Component* detect(Page& page) {
    LBS_Context* ctx = arena_.ctx();
    ctx->input = &page.image();
    LBS_ScanRequest request{nullptr, 0, 0, 0, 0, page.image().width - 1, page.image().height - 1,
                            page.image().width, page.image().height, nullptr, nullptr};
    LBS_Component* root = nullptr;
    EXPECT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
    LBS_Component* found = nullptr;
    // The root's first inner component is the page background and the shapes are inside that. The
    // widest one is returned, the first of them on a tie, or null on a blank page.
    for (LBS_Region* at = lbs_as_cc(root->inner_first)->inner_first; at; at = at->link)
      if (!found || at->width > found->width) found = lbs_as_cc(at);
    return found;
  }
  Arena arena_{4 * lbs_test::kMiB};
};

TEST_F(Shapes, RuledLineSolidBlockAndLetters) {
  struct Case {
    const char* name;
    void (*draw)(Page&);
    uint32_t at_75, at_300;
  } cases[] = {
      {"thin bar", [](Page& p) { p.fill(4, 10, 203, 11); }, 3, 3},
      {"solid block", [](Page& p) { p.fill(4, 4, 123, 83); }, 1, 1},
      {"letter E, 16 high", [](Page& p) {
         // The three bars all overlap the stem, so the letter is found as one component.
         p.fill(10, 10, 12, 25);
         p.fill(10, 10, 21, 11);
         p.fill(10, 17, 19, 18);
         p.fill(10, 24, 21, 25);
       }, 0, 0},
      {"letter O, 20 high", [](Page& p) {
         p.fill(10, 10, 25, 29);
         p.fill(13, 12, 22, 27, false);
       }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(220, 100);
    c.draw(page);
    LBS_Component* cc = detect(page);
    ASSERT_NE(cc, nullptr);
    // The models are asked separately about the same component, so a change to one of them shows
    // up as its own failure.
    EXPECT_EQ(lbs_svm_classify_cc_75dpi(arena_.ctx(), cc), c.at_75);
    EXPECT_EQ(lbs_svm_classify_cc_300dpi(arena_.ctx(), cc), c.at_300);
  }
}

}  // namespace
