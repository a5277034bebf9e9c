// Pipeline threads read tags while the application's thread sets them: the
// readers see whole values from before or after each change (and
// ThreadSanitizer stays quiet).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "src/tags/tags.h"
#include "support/runtime_standin.h"
#include "tests/tags/fake_scanner.h"
#include "tests/tags/model_list.h"
#include "tests/tags/tag_test_support.h"

using tag_test::text_arg;

TEST(TagConcurrency, readers_see_whole_values_while_the_application_sets_them) {
  // Tag 590 takes a path only if its file is accepted, so both paths are registered before the
  // writer uses them.
  vkt_test::accept_3d_gamma_files({"/a/first.dat", "/b/second-much-longer-path.dat"});
  FakeScanner scanner;
  CKvdTags tags(nullptr, &scanner, nullptr);
  build_model_list(&tags, &scanner);

  unsigned char identity[256];
  unsigned char inverse[256];
  for (int i = 0; i < 256; ++i) {
    identity[i] = static_cast<unsigned char>(i);
    inverse[i] = static_cast<unsigned char>(255 - i);
  }

  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // Only two values are ever set for most of the tags read here, so anything else is a torn or
  // half-made change. Failures are counted and checked after the join.
  std::thread reader([&] {
    while (!done.load()) {
      long long dpi = 0;
      tags.get(6, &dpi);
      if (dpi != 300 && dpi != 600) ++bad;
      char page[512] = {};
      tags.get(323, page);
      if (std::strcmp(page, "A4") != 0 && std::strcmp(page, "A5") != 0) ++bad;
      char path[512] = {};
      tags.get(590, path);
      const std::string p = path;
      // The path is empty until the first round has set it.
      if (!p.empty() && p != "/a/first.dat" && p != "/b/second-much-longer-path.dat") ++bad;
      unsigned char table[256];
      tags.get(238, table);
      // Entry 1 tells the tables apart: it is 1 in the identity and 254 in the inverse.
      if (table[1] != 1 && table[1] != 254) ++bad;
      long long width = 0;
      tags.get(180, &width);
      if (width <= 0) ++bad;
      long long brightness = 0;
      tags.get(5, &brightness);
      if (brightness != 128 && brightness != 200) ++bad;
      long long high = 0;
      // Index -3 asks for the maximum, whose value may move while other tags are set.
      tags.choice(604, -3, &high);
      if (high <= 0) ++bad;
    }
  });

  for (int i = 0; i < kRounds; ++i) {
    const bool odd = (i & 1) != 0;
    tags.set(6, odd ? 600 : 300);
    tags.set(5, odd ? 200 : 128);
    tags.set(323, text_arg(odd ? "A5" : "A4"));
    tags.set(590, text_arg(odd ? "/b/second-much-longer-path.dat" : "/a/first.dat"));
    tags.set(238, text_arg(reinterpret_cast<const char*>(odd ? inverse : identity)));
    tags.set(606, odd ? 100 : 0);
    // The restore takes brightness back to this round's value, 128 or 200. The second save is
    // paired with a flush, so the stacks do not grow from round to round.
    tags.save_value(0);
    tags.set(5, 200);
    tags.restore_value(0);
    tags.save_value(0);
    tags.flush_value(0);
  }
  done.store(true);
  // The reader uses the tags and the counters on this stack, so it must have ended before they are
  // checked and destroyed.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}
