// The shadow-run filter of the duplex edge engine (behind automatic size
// and skew correction) against its plain twin: random gray and colour
// lines, every kind, the edge and counter state after each line equal.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zelip/src/detect/detect_duplex2.h"

namespace {

using Filter = CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge;
using Queue = CDetectSizeWithDuplex2::CImgLineBuffer;

TEST(ShadowFilterTwin, fast_lines_equal_the_plain_lines_for_every_kind) {
  std::mt19937 rng(9);
  const Filter::Kind kinds[] = {Filter::Kind::kTop, Filter::Kind::kTopThin, Filter::Kind::kBottom,
                                Filter::Kind::kBottomThin};
  for (int64_t bpp : {8, 24}) {
    for (Filter::Kind kind : kinds)
      for (bool vector : {false, true}) {
      const int64_t width = 37 + rng() % 60, height = 80, channels = bpp / 8;
      // Dark and light stretches, so runs start, grow and end.
      std::vector<unsigned char> pixels(static_cast<size_t>(width * channels * height));
      for (auto& p : pixels) p = static_cast<unsigned char>(rng() % 3 == 0 ? rng() % 80 : 150 + rng() % 106);
      CImg::tagIMGSET view{pixels.data(), width, height, width * channels, 300, 300, bpp, 0};
      Filter fast(kind), plain(kind);
      fast.vector_lines = vector;
      fast.init(view, 5);
      plain.init(view, 5);
      Queue queue;
      queue.init(view);
      const int64_t reach = std::max(fast.above(), fast.below()) + 1;
      for (int64_t y = 0; y < height; ++y) {
        queue.push_back(&pixels[static_cast<size_t>(y * width * channels)]);
        if (queue.count() < reach + 1) continue;
        const int64_t a = queue.removed() + queue.count() - fast.below() - 1;
        const int64_t limit = 60 + rng() % 120, threshold = rng() % 60;
        fast.filterLine(queue, width, a, limit, threshold);
        plain.filterLinePlain(queue, width, a, limit, threshold);
        ASSERT_EQ(plain.edge, fast.edge) << "bpp " << bpp << " kind " << static_cast<int>(kind) << " vector " << vector << " line " << y;
        ASSERT_EQ(plain.counter, fast.counter) << "bpp " << bpp << " kind " << static_cast<int>(kind) << " vector " << vector << " line " << y;
        queue.pop_front();
      }
    }
  }
}

}  // namespace
