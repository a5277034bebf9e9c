// Variant 10 of DetectSlantAndSizeEx: corners and slant from edge arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "border/zelip/records/detect_record.h"
#include "border/zelip/zelip_exports.h"

namespace {

using Edge = std::vector<int64_t>;

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);
constexpr uint32_t kAll = ZELIP_DETECT_OUT_RECT | ZELIP_DETECT_OUT_CORNERS | ZELIP_DETECT_OUT_SLANT;

// C++ division drops the fraction toward zero, which already rounds up for a negative a; a
// positive a needs b - 1 added first. ceil_div(7, 2) is 4, ceil_div(-7, 2) is -3. b must be
// positive.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// floor_div(-7, 2) becomes -ceil_div(7, 2), that is -4.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -ceil_div(-a, b); }

// Left edge positions: start, then `rise` per `run` lines (rounded up, so the
// edge stays one straight piece); -1 outside [first, last].
Edge left_edge(size_t n, int64_t first, int64_t last, int64_t start, int64_t rise, int64_t run) {
  Edge e(n, -1);
  for (int64_t i = first; i <= last; ++i) e[i] = start + ceil_div(rise * (i - first), run);
  return e;
}

// Right edge positions (from the left), rounded down for the same reason.
Edge right_edge(size_t n, int64_t first, int64_t last, int64_t start, int64_t rise, int64_t run) {
  Edge e(n, -1);
  for (int64_t i = first; i <= last; ++i) e[i] = start + floor_div(rise * (i - first), run);
  return e;
}

// Keeps the edge arrays together with the record that points into them. Pass it by reference: a
// copy's record would still point into the first object's arrays, and the release would run for
// both.
struct FrameRecord {
  tagDETECTSLANTSIZEEX_FROMFRAME r{};
  Edge left, right;

  FrameRecord(Edge l, Edge rt, uint32_t kind = ZELIP_FRAME_ALONG_LINES) : left(std::move(l)), right(std::move(rt)) {
    r.basic.cbSize = sizeof r;
    r.basic.dwVariant = 10;
    r.basic.dwOutputFlags = kAll;
    r.dwArrayKind = kind;
    // The count comes from the left array, so the right one has to be at least as long. The
    // pointers are taken after the move into the members, so they stay valid as long as the
    // record.
    r.dwCount = static_cast<uint32_t>(left.size());
    r.plLeftEdge = left.data();
    r.plRightEdge = right.data();
  }
  ~FrameRecord() { ReleaseSlantSizeExHandle(&r.basic); }

  int phase(uint32_t p, tagZELIMAGEINFO* image = nullptr) {
    r.basic.dwPhase = p;
    return DetectSlantAndSizeEx(image, &r.basic);
  }
};

tagZELIMAGEINFO resolutions(int64_t x, int64_t y) {
  tagZELIMAGEINFO image{};
  image.cbSize = sizeof image;
  image.lXResolution = x;
  image.lYResolution = y;
  return image;
}

// At 600 dpi: a left edge leaning 90 in 1200 lines from x 100, a right edge
// from x 300 leaning the same way. Each reduces to the slant (3, 40).
const size_t kLines = 1201;
Edge leaning_left() { return left_edge(kLines, 0, 1200, 100, 90, 1200); }
Edge leaning_right() { return right_edge(kLines, 0, 1200, 300, 90, 1200); }

// The resolution is handed over at INIT and RESULT gets no image, so RESULT has to work from what
// INIT kept. The checks are EXPECT because ASSERT can't be used in a function that returns a
// value.
Zel::tagPOINT run_page(FrameRecord& f) {
  tagZELIMAGEINFO dpi600 = resolutions(600, 600);
  EXPECT_EQ(0, f.phase(ZELIP_DETECT_PHASE_INIT, &dpi600));
  EXPECT_EQ(0, f.phase(ZELIP_DETECT_PHASE_RESULT));
  return f.r.basic.slantVector;
}

TEST(DetectFromFrame, summed_vector_is_reduced_to_the_slant) {
  FrameRecord f(leaning_left(), leaning_right());
  const Zel::tagPOINT slant = run_page(f);  // (1200, 90) / 30
  // x holds the rise across the lines and y the run along them: 90 / 30 = 3 and 1200 / 30 = 40.
  EXPECT_EQ(3, slant.x);
  EXPECT_EQ(40, slant.y);
  // The axis-aligned outline: x 100..390, lines 0..1200, both ends counted.
  EXPECT_EQ(100, f.r.basic.rectXY.x);
  EXPECT_EQ(0, f.r.basic.rectXY.y);
  EXPECT_EQ(291, f.r.basic.rectSize.x);
  EXPECT_EQ(1201, f.r.basic.rectSize.y);
}

TEST(DetectFromFrame, the_right_side_decides_unless_the_left_is_clearly_longer) {
  struct Case {
    const char* what;
    Edge right;
    Zel::tagPOINT slant;
  };
  // The left edge is about 1203 long. The first right edge is about 1201 long and reduces by 60 to
  // (1, 20). The second is about 601, and even 1.1 times that, 661, falls short of the left.
  const Case cases[] = {
      // (1200, 60) against the left's (1200, 90): lengths within 10 %, the right wins.
      {"equal lengths", right_edge(kLines, 0, 1200, 300, 60, 1200), {1, 20}},
      // (600, 30) is less than 1/1.1 of the left's length: the left wins.
      {"short right", right_edge(kLines, 0, 600, 300, 30, 600), {3, 40}},
      // No right edge: its straight default piece is as long as the page.
      {"no right edge", Edge(kLines, -1), {1, 0}},
  };
  for (const Case& c : cases) {
    FrameRecord f(leaning_left(), c.right);
    const Zel::tagPOINT slant = run_page(f);
    EXPECT_EQ(c.slant.x, slant.x) << c.what;
    EXPECT_EQ(c.slant.y, slant.y) << c.what;
  }
}

TEST(DetectFromFrame, missing_right_edge_stays_missing) {
  for (int64_t none : {-1, -5}) {  // any negative entry means no edge
    FrameRecord f(leaning_left(), Edge(kLines, none));
    run_page(f);
    // The edge itself runs from 100 to 190, but without a right edge the slant is the straight (1,
    // 0), so both left corners take the outermost position.
    EXPECT_EQ(100, f.r.basic.leftTop.x) << none;  // the left edge's outward position
    EXPECT_EQ(100, f.r.basic.leftBottom.x) << none;
    EXPECT_EQ(-1, f.r.basic.rightTop.x) << none;  // not mirrored: no edge
  }
}

TEST(DetectFromFrame, columns_kind_exchanges_the_axes) {
  FrameRecord lines(leaning_left(), leaning_right(), ZELIP_FRAME_ALONG_LINES);
  FrameRecord columns(leaning_left(), leaning_right(), ZELIP_FRAME_ALONG_COLUMNS);
  run_page(lines);
  run_page(columns);
  const tagDETECTSLANTSIZEEXBASIC& a = lines.r.basic;
  const tagDETECTSLANTSIZEEXBASIC& b = columns.r.basic;
  EXPECT_EQ(a.slantVector.x, b.slantVector.y);
  EXPECT_EQ(a.slantVector.y, b.slantVector.x);
  EXPECT_EQ(a.rectXY.x, b.rectXY.y);
  EXPECT_EQ(a.rectXY.y, b.rectXY.x);
  EXPECT_EQ(a.rectSize.x, b.rectSize.y);
  EXPECT_EQ(a.rectSize.y, b.rectSize.x);
  // Sorted, since exchanging the axes can also exchange the corners' names: a right-top corner
  // mirrored on the diagonal lies at the left bottom. Positions alone are compared.
  auto corners = [](const tagDETECTSLANTSIZEEXBASIC& r, bool swap) {
    std::vector<std::pair<int64_t, int64_t>> c;
    for (const Zel::tagPOINT* p : {&r.leftTop, &r.rightTop, &r.leftBottom, &r.rightBottom}) {
      c.push_back(swap ? std::make_pair(p->y, p->x) : std::make_pair(p->x, p->y));
    }
    std::sort(c.begin(), c.end());
    return c;
  };
  EXPECT_EQ(corners(a, false), corners(b, true));
}

TEST(DetectFromFrame, result_groups_follow_the_output_flags) {
  FrameRecord f(leaning_left(), leaning_right());
  f.r.basic.dwOutputFlags = ZELIP_DETECT_OUT_SLANT;
  // -9 is a marker: finding it afterwards shows that the group was left alone.
  f.r.basic.rectXY = {-9, -9};
  f.r.basic.leftTop = {-9, -9};
  run_page(f);
  EXPECT_EQ(3, f.r.basic.slantVector.x);
  EXPECT_EQ(-9, f.r.basic.rectXY.x);
  EXPECT_EQ(-9, f.r.basic.leftTop.x);
}

TEST(DetectFromFrame, no_flags_answers_without_reading_the_arrays) {
  FrameRecord f(Edge{}, Edge{});
  f.r.basic.dwOutputFlags = 0;
  // These addresses don't belong to the test, so reading 1000 entries there would most likely
  // crash. No INIT runs either, so the answer can't depend on a resolution.
  f.r.plLeftEdge = reinterpret_cast<int64_t*>(16);  // never read
  f.r.plRightEdge = reinterpret_cast<int64_t*>(16);
  f.r.dwCount = 1000;
  f.r.dwArrayKind = 7;
  EXPECT_EQ(0, f.phase(ZELIP_DETECT_PHASE_PAGE));
}

TEST(DetectFromFrame, refusals) {
  struct Case {
    const char* what;
    void (*spoil)(FrameRecord&);
    int64_t x_dpi, y_dpi;
    int init_code, result_code;
  };
  // A bad array or record passes INIT and is refused at RESULT, while a bad resolution is refused
  // at INIT; the result_code of 0 in those rows is a filler that isn't compared. 65536 is the
  // first value that needs a 17th bit.
  const Case cases[] = {
      {"array kind 31", [](FrameRecord& f) { f.r.dwArrayKind = 31; }, 600, 600, 0, kUnsupported},
      {"record without the extension", [](FrameRecord& f) { f.r.basic.cbSize = 136; }, 600, 600, 0, kUnsupported},
      {"no left array", [](FrameRecord& f) { f.r.plLeftEdge = nullptr; }, 600, 600, 0, kInvalid},
      {"no right array", [](FrameRecord& f) { f.r.plRightEdge = nullptr; }, 600, 600, 0, kInvalid},
      {"no entries", [](FrameRecord& f) { f.r.dwCount = 0; }, 600, 600, 0, kInvalid},
      {"zero x resolution", [](FrameRecord&) {}, 0, 600, kInvalid, 0},
      {"zero y resolution", [](FrameRecord&) {}, 600, 0, kInvalid, 0},
      {"resolution beyond 16 bits", [](FrameRecord&) {}, 65536, 600, kInvalid, 0},
  };
  for (const Case& c : cases) {
    FrameRecord f(leaning_left(), leaning_right());
    c.spoil(f);
    tagZELIMAGEINFO image = resolutions(c.x_dpi, c.y_dpi);
    EXPECT_EQ(c.init_code, f.phase(ZELIP_DETECT_PHASE_INIT, &image)) << c.what;
    if (c.init_code == 0) {
      EXPECT_EQ(c.result_code, f.phase(ZELIP_DETECT_PHASE_RESULT)) << c.what;
    }
  }
  // A result phase with an image of zero resolution is refused too.
  FrameRecord f(leaning_left(), leaning_right());
  tagZELIMAGEINFO zero = resolutions(0, 0);
  // INIT is accepted without an image, so a resolution may first arrive with RESULT, where zeros
  // are refused as well.
  EXPECT_EQ(0, f.phase(ZELIP_DETECT_PHASE_INIT));
  EXPECT_EQ(kInvalid, f.phase(ZELIP_DETECT_PHASE_RESULT, &zero));
  EXPECT_EQ(kInvalid, f.phase(ZELIP_DETECT_PHASE_FIRST));  // no bands
}

TEST(DetectFromFrame, repeated_results_recompute_from_the_arrays) {
  FrameRecord f(leaning_left(), leaning_right());
  run_page(f);
  // Cleared so that the values below must come from a new computation, which PAGE does without
  // another INIT.
  f.r.basic.slantVector = {0, 0};
  EXPECT_EQ(0, f.phase(ZELIP_DETECT_PHASE_PAGE));
  EXPECT_EQ(3, f.r.basic.slantVector.x);
  EXPECT_EQ(40, f.r.basic.slantVector.y);
  EXPECT_EQ(100, f.left[0]);  // the caller's arrays are left alone
}

}  // namespace
