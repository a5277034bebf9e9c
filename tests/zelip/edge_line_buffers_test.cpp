// The edge engine's line buffers kept per thread across calls: pages of
// changing widths one after another (the buffers grow and are reused, the
// zero line stays zero, ring contents of an earlier page never show), two
// engines alive at once on one thread, and several threads at once; each
// page against the all-coefficient reference filter.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_common.h"
#include "zelip/src/edge/edge_emphasis.h"

namespace {

// The box kernel (rows 0 and 4 zero), the cross (rows 0 and 4 zero, read
// from the zero line on the general path) and a kernel with all three
// rows; each row's sums fit 16 bits, so every path gives the reference.
const std::vector<int64_t> kKernels[] = {
    {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 8, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 4, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
    {1, -2, 0, 3, -1, -2, 0, -4, 1, 2, 0, -5, 20, -3, 1, -2, 0, -4, 1, 2, 1, -2, 0, 3, -1},
};

tagEDGEINFO2 OneGain(const std::vector<int64_t>& kernel, int64_t threshold, int64_t gain) {
  tagEDGEINFO2 info{};
  info.dwSize = sizeof info;
  for (size_t i = 0; i < 25; ++i) info.lCoef[i] = kernel[i];
  info.lThreshold1 = info.lThreshold2 = threshold;
  info.lLevel1n = gain;
  info.lLevel1d = info.lLevel2d = 128;
  return info;
}

struct Page {
  int64_t width, height, spp;
  uint32_t seed;
};

// The engine's bytes for one page on `path` equal the reference filter's.
void ExpectReference(const Page& page, const tagEDGEINFO2& info, EdgePath path, const char* what) {
  TestImage src(page.width, page.height, 8, page.spp), reference(page.width, page.height, 8, page.spp),
      out(page.width, page.height, 8, page.spp);
  FillPattern(src.pixels, page.seed);
  EdgeFunc_DebugMode(&reference.info, &src.info, info);
  ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&out.info, &src.info, info, path));
  ASSERT_EQ(reference.pixels, out.pixels) << what << ": " << page.width << "x" << page.height << "x" << page.spp
                                          << " seed " << page.seed << (path == EdgePath::kPlain ? " plain" : "");
}

TEST(EdgeLineBuffers, pages_wider_and_narrower_in_turn_give_the_reference) {
  const Page pages[] = {{40, 6, 3, 1}, {700, 5, 3, 2}, {3, 4, 1, 3}, {701, 7, 3, 4}, {1, 3, 3, 5},
                        {64, 9, 1, 6}, {1400, 3, 3, 7}, {17, 2, 3, 8}, {1400, 6, 1, 9}, {2, 1, 1, 10}};
  for (const auto& kernel : kKernels) {
    const tagEDGEINFO2 info = OneGain(kernel, 0, 48);
    for (const Page& page : pages) {
      for (const EdgePath path : {EdgePath::kProcessor, EdgePath::kPlain}) {
        ExpectReference(page, info, path, "in turn");
      }
    }
  }
}

// Pushes and pops every line of `src` into `out` (its own buffer).
class Driven {
 public:
  Driven(const TestImage& src, const tagEDGEINFO2& info, EdgePath path)
      : m_src(src), m_out(src.info.lWidth, src.info.lHeight, 8, src.info.lSpp), m_engine(path) {
    m_ok = m_engine.Initialize(static_cast<int>(src.info.lWidth), static_cast<int>(src.info.lSpp), &info) == 0;
  }
  bool ok() const { return m_ok; }
  // One step: a line pushed (or the end), then a line popped if one is due.
  void Step() {
    if (m_pushed < m_src.info.lHeight) {
      m_ok = m_ok && m_engine.PushLine(m_src.row(m_pushed++)) == 0;
    } else {
      m_engine.PushEnd();
    }
    if (m_popped < m_src.info.lHeight && m_engine.PopLine(m_src.row(m_popped), m_out.row(m_popped)) == 0) ++m_popped;
  }
  bool done() const { return m_popped == m_src.info.lHeight; }
  const std::vector<uint8_t>& pixels() const { return m_out.pixels; }

 private:
  const TestImage& m_src;
  TestImage m_out;
  CZelEdgeCommon m_engine;
  int64_t m_pushed = 0, m_popped = 0;
  bool m_ok = false;
};

TEST(EdgeLineBuffers, two_engines_alive_at_once_on_one_thread_keep_their_own_lines) {
  for (const auto& kernel : kKernels) {
    const tagEDGEINFO2 info = OneGain(kernel, 0, 48);
    // A first page leaves the thread a spare set, which the first engine
    // takes; the second makes its own, wider.
    ExpectReference({300, 4, 3, 20}, info, EdgePath::kProcessor, "before");
    TestImage first(300, 8, 8, 3), second(520, 11, 8, 3);
    FillPattern(first.pixels, 21);
    FillPattern(second.pixels, 22);
    TestImage first_reference(300, 8, 8, 3), second_reference(520, 11, 8, 3);
    EdgeFunc_DebugMode(&first_reference.info, &first.info, info);
    EdgeFunc_DebugMode(&second_reference.info, &second.info, info);
    {
      Driven a(first, info, EdgePath::kProcessor), b(second, info, EdgePath::kProcessor);
      ASSERT_TRUE(a.ok() && b.ok());
      for (int step = 0; step < 40 && !(a.done() && b.done()); ++step) a.Step(), b.Step();
      ASSERT_TRUE(a.ok() && b.ok() && a.done() && b.done());
      EXPECT_EQ(first_reference.pixels, a.pixels());
      EXPECT_EQ(second_reference.pixels, b.pixels());
    }
    // Both sets given back: the pages after take the wider one.
    ExpectReference({520, 5, 3, 23}, info, EdgePath::kProcessor, "after");
    ExpectReference({90, 5, 1, 24}, info, EdgePath::kProcessor, "after");
  }
}

TEST(EdgeLineBuffers, threads_at_once_each_give_the_reference) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 random(static_cast<uint32_t>(40 + t));
      for (int round = 0; round < 30; ++round) {
        const auto& kernel = kKernels[round % 3];
        const tagEDGEINFO2 info = OneGain(kernel, static_cast<int64_t>(random() % 60), 16 + static_cast<int64_t>(random() % 100));
        const int64_t width = 1 + static_cast<int64_t>(random() % 900), height = 1 + static_cast<int64_t>(random() % 8);
        const int64_t spp = round % 4 == 3 ? 1 : 3;
        TestImage src(width, height, 8, spp), reference(width, height, 8, spp), out(width, height, 8, spp);
        FillPattern(src.pixels, static_cast<uint32_t>(1000 * t + round));
        EdgeFunc_DebugMode(&reference.info, &src.info, info);
        if (EdgeFunc_5x5_Mode(&out.info, &src.info, info) != 0 || out.pixels != reference.pixels) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

}  // namespace
