// Row reducers: one working row of a 1-bit page as runs, at factors 1, 2, 4
// and 8 in both polarities.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// One reducer with the settings it was built with. factor and inverted must match the template
// arguments of fn, because the expected runs are worked out from these two fields and not from the
// function.
struct Reducer {
  const char* name;
  uint32_t factor;
  bool inverted;
  lbs_row_source fn;
};

// Tests pick entries by index (0 and 1 for factor 1, 2 for plain factor 2, 6 and 7 for factor 8),
// so the order has to stay.
const Reducer kReducers[] = {
    {"1n", 1, false, lbs_reduce_row<1, false>}, {"1i", 1, true, lbs_reduce_row<1, true>},
    {"2n", 2, false, lbs_reduce_row<2, false>}, {"2i", 2, true, lbs_reduce_row<2, true>},
    {"4n", 4, false, lbs_reduce_row<4, false>}, {"4i", 4, true, lbs_reduce_row<4, true>},
    {"8n", 8, false, lbs_reduce_row<8, false>}, {"8i", 8, true, lbs_reduce_row<8, true>},
};

// The part of a run that the tests compare: inclusive ends and colour, without the component link
// and flags.
struct Span {
  uint16_t x0, x1;
  uint8_t colour;
  bool operator==(const Span& o) const { return x0 == o.x0 && x1 == o.x1 && colour == o.colour; }
};

// Lets a failed comparison print runs in readable form.
std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "(" << s.x0 << "-" << s.x1 << (s.colour ? " ink)" : " bg)");
}

class ReducerTest : public ::testing::Test {
 protected:
  // Runs one reducer over a window and returns its runs. row, x0 and width are in working pixels,
  // so at factor 8 a row of 1 means page rows 8..15.
  std::vector<Span> reduce(const Reducer& reducer, Page& page, uint32_t row, uint32_t x0,
                           uint32_t width) {
    arena_->input = &page.image();
    LBS_ScanRequest request{};
    request.x0 = x0;
    request.width = width;
    request.x1 = x0 + width - 1;
    // Pixels that alternate give one run each, at most width of them; one more entry is spare.
    std::vector<LBS_Run> runs(width + 1);
    // A negative start value makes the loop below yield no spans if the reducer does not set last.
    int16_t last = -7;
    EXPECT_EQ(reducer.fn(arena_.ctx(), &request, row, runs.data(), &last), 1);
    std::vector<Span> spans;
    for (int i = 0; i <= last; ++i) {
      // New runs must come out unattached, with no component, links or flags.
      EXPECT_EQ(runs[i].component, nullptr);
      EXPECT_EQ(runs[i].links, 0);
      EXPECT_EQ(runs[i].flags, 0);
      spans.push_back({runs[i].x0, runs[i].x1, runs[i].colour});
    }
    return spans;
  }

  Arena arena_;
};

// The runs the reducer must produce, from single pixels.
std::vector<Span> reference(const Page& page, const Reducer& reducer, uint32_t row, uint32_t x0,
                            uint32_t width) {
  // The cast is needed because image() is not a const member; the page is only read here.
  const LBS_InputImage& image = const_cast<Page&>(page).image();
  std::vector<Span> spans;
  for (uint32_t x = x0; x < x0 + width; ++x) {
    bool ink = false;
    for (uint32_t dy = 0; dy < reducer.factor; ++dy) {
      for (uint32_t dx = 0; dx < reducer.factor; ++dx) {
        const uint32_t px = x * reducer.factor + dx;
        const uint32_t py = row * reducer.factor + dy;
        // The leftmost pixel is the high bit of its byte: pixel 10 is in byte 1 at bit 7 - 2 = 5.
        const bool set = (image.bits[py * image.stride + px / 8] >> (7 - px % 8)) & 1;
        // Polarity is applied to single pixels before they are combined, so a block with both
        // colours is ink either way.
        ink |= reducer.inverted ? !set : set;
      }
    }
    const uint8_t colour = ink ? 1 : 0;
    // Neighbours of one colour extend the last span, which keeps the colours alternating.
    if (!spans.empty() && spans.back().colour == colour)
      spans.back().x1 = static_cast<uint16_t>(x);
    else
      spans.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(x), colour});
  }
  return spans;
}

TEST_F(ReducerTest, blank_row_is_one_run_of_background_or_of_ink_when_inverted) {
  Page page(256, 64);
  for (const Reducer& r : kReducers) {
    // The window starts at column 3 and is width - 3 long, so it ends at width - 1. At factor 8
    // that is 32 - 3 = 29 and a run of 3..28.
    const uint32_t width = 256 / r.factor - 3;
    EXPECT_EQ(reduce(r, page, 1, 3, width - 3),
              (std::vector<Span>{{3, static_cast<uint16_t>(width - 1), r.inverted ? uint8_t{1} : uint8_t{0}}}))
        << r.name;
  }
}

// Inverting swaps the colours and leaves the run ends where they are.
TEST_F(ReducerTest, factor_one_gives_alternating_runs_with_colours_reversed_when_inverted) {
  Page page({"..##.#..                        "});
  EXPECT_EQ(reduce(kReducers[0], page, 0, 0, 8),
            (std::vector<Span>{{0, 1, 0}, {2, 3, 1}, {4, 4, 0}, {5, 5, 1}, {6, 7, 0}}));
  EXPECT_EQ(reduce(kReducers[1], page, 0, 0, 8),
            (std::vector<Span>{{0, 1, 1}, {2, 3, 0}, {4, 4, 1}, {5, 5, 0}, {6, 7, 1}}));
}

TEST_F(ReducerTest, factor_two_makes_a_working_pixel_ink_from_one_of_its_four) {
  Page page(64, 8);
  // 5 / 2 = 2 and 3 / 2 = 1 give the working pixel; working row 0 stays blank.
  page.set(5, 3);  // working row 1, working column 2
  EXPECT_EQ(reduce(kReducers[2], page, 1, 0, 32),
            (std::vector<Span>{{0, 1, 0}, {2, 2, 1}, {3, 31, 0}}));
  EXPECT_EQ(reduce(kReducers[2], page, 0, 0, 32), (std::vector<Span>{{0, 31, 0}}));
  // A window that starts past the ink sees only background, and its run is given in page columns,
  // not from the window's start.
  EXPECT_EQ(reduce(kReducers[2], page, 1, 5, 1), (std::vector<Span>{{5, 5, 0}}));
}

// The block is working pixel 2 of row 1. Its one white pixel becomes ink when inverted, so it
// joins its white neighbours in a single run 0..7.
TEST_F(ReducerTest, factor_eight_block_missing_one_pixel_is_ink_in_both_polarities) {
  Page page(64, 16);
  page.fill(16, 8, 23, 15);
  page.set(19, 12, false);
  const std::vector<Span> normal = reduce(kReducers[6], page, 1, 0, 8);
  const std::vector<Span> inverted = reduce(kReducers[7], page, 1, 0, 8);
  EXPECT_EQ(normal, (std::vector<Span>{{0, 1, 0}, {2, 2, 1}, {3, 7, 0}}));
  EXPECT_EQ(inverted, (std::vector<Span>{{0, 7, 1}}));
}

TEST_F(ReducerTest, every_reducer_matches_pixel_by_pixel_reduction_on_noise) {
  // The fixed seed repeats the same page and windows in each run of the test.
  std::mt19937 random(7);
  Page page(200, 48);
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 200; ++x) {
      // Mostly solid stretches with scattered pixels, so both word paths run.
      const bool band = (x / 37 + y / 5) % 3 == 0;
      const bool dot = random() % 23 == 0;
      page.set(x, y, band != dot);
    }
  }
  for (const Reducer& r : kReducers) {
    const uint32_t working_width = 200 / r.factor;
    for (uint32_t row = 0; row < 48 / r.factor; ++row) {
      for (int trial = 0; trial < 6; ++trial) {
        const uint32_t x0 = random() % working_width;
        // The width is at least 1 and at most what is left of the row, so the window stays on the
        // page.
        const uint32_t width = 1 + random() % (working_width - x0);
        EXPECT_EQ(reduce(r, page, row, x0, width), reference(page, r, row, x0, width))
            << r.name << " row " << row << " x0 " << x0 << " width " << width;
      }
    }
  }
}

TEST_F(ReducerTest, continue_extends_the_run_standing_at_the_start) {
  Page page({"##..                            "});
  arena_->input = &page.image();
  LBS_ScanRequest request{};
  request.x0 = 0;
  request.width = 4;
  // With cont set, the reducer picks up the run already in the buffer. Pixel 1 has that run's
  // colour, so it grows to 0..1; column 2 opens a second run, and last becomes 1.
  request.cont = 1;
  LBS_Run runs[6] = {};
  runs[0].x0 = 0;
  runs[0].x1 = 0;
  runs[0].colour = 1;
  int16_t last = -1;
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  ASSERT_EQ((lbs_reduce_row<1, false>(arena_.ctx(), &request, 0, runs, &last)), 1);
  ASSERT_EQ(last, 1);
  EXPECT_EQ(runs[0].x1, 1);
  EXPECT_EQ(runs[1].x0, 2);
  EXPECT_EQ(runs[1].colour, 0);
}

}  // namespace
