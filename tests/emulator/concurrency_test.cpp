// The model serialises exchanges from several threads (the transport's
// callers run on the core's threads).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

TEST(EmuConcurrency, exchanges_from_several_threads_each_get_a_whole_answer) {
  Host h("sheets count=1\n");
  constexpr int kThreads = 4, kRounds = 200;
  // Each thread writes its own slot and the slots are read after the joins, so the counters need
  // no lock.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&h, &good, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The page code 0xF0 comes back in byte 1 of the answer, which lets each thread check that
        // it got a reply to this command.
        emu::Exchange inquiry{{0x12, 0x01, 0xF0, 0, 64, 0}, {}, 64};
        emu::Reply r = h.model().execute(inquiry);
        if (r.status == 0 && r.data_in.size() == 64 && r.data_in[1] == 0xF0) ++good[static_cast<size_t>(t)];
        h.model().usb_fault(inquiry, emu::Phase::data_in);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], kRounds);
  // One trace line per execute() makes 4 * 200 = 800; the usb_fault() queries must add none.
  EXPECT_EQ(h.model().trace().lines().size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(h.violations(), 0u);
}

}  // namespace
