// The scan-ahead limiter and the image wrapper that gives units back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "src/pipeline/scan_ahead_limiter.h"
#include "src/pipeline/sdk_image.h"
#include "support/log_capture.h"
#include "support/runtime_standin.h"
#include "tests/pipeline/fakes.h"

namespace {

// The last three are the values init should reach: images allowed ahead, releases that make up one
// group, and semaphore units given back when a group is complete.
struct InitCase {
  const char* name;
  std::vector<std::pair<int, long long>> tags;
  int ini_count;  // 0: no ini key
  long ahead, group, posts;
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class LimiterInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(LimiterInitTest, limit_and_grouping_follow_the_sheet_layout) {
  const InitCase& c = GetParam();
  // The ini is shared between cases, so a key left by another one would change this one's limit.
  vkt_test::clear_ini();
  if (c.ini_count != 0)
    vkt_test::set_ini("KVDP_MAX_AHEAD_PAGES", "count", std::to_string(c.ini_count));
  FakeTags tags;
  // FakeTags answers -1 for ids a row leaves out, so init has to fall back on its defaults for
  // them.
  for (const auto& [id, value] : c.tags) tags.values[id] = value;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  EXPECT_EQ(limiter.max_ahead_images(), c.ahead);
  EXPECT_EQ(limiter.max_decrement_count(), c.group);
  EXPECT_EQ(limiter.max_decrement(), c.posts);
  ASSERT_NE(limiter.semaphore(), nullptr);
  EXPECT_TRUE(limiter.semaphore()->opened());
  char line[128];
  std::snprintf(line, sizeof line, "Max ahead images : %ld, max decrement count : %ld, max decrement : %ld", c.ahead,
                c.group, c.posts);
  EXPECT_TRUE(vkt_test::log_has_line(line, vkt_test::LogSource::core)) << line;
}

// In duplex two units go back per group, so an ini limit of 5 is rounded up to 6; folio does the
// same to 9, giving 10. Window counts add up over the sides scanned: 2 + 3 = 5 in duplex, the
// front's 2 in simplex. Splitting doubles the group, 2 * 2 = 4 in duplex, and folio halves it, 2 /
// 2 = 1. Split with folio gives 5000, far more than the other rows.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LimiterInitTest,
    ::testing::Values(
        InitCase{"defaults_simplex", {}, 0, 10, 1, 1},
        InitCase{"parameter_limit", {{KVDP_ID_MAX_AHEAD_PAGES, 7}}, 0, 7, 1, 1},
        InitCase{"zero_parameter_falls_back_to_10", {{KVDP_ID_MAX_AHEAD_PAGES, 0}}, 0, 10, 1, 1},
        InitCase{"ini_replaces_parameter", {{KVDP_ID_MAX_AHEAD_PAGES, 7}}, 3, 3, 1, 1},
        InitCase{"ini_zero_or_less_keeps_parameter", {{KVDP_ID_MAX_AHEAD_PAGES, 7}}, -4, 7, 1, 1},
        InitCase{"duplex_rounds_ini_5_up_to_6", {{KVDP_ID_FEEDER, 1}}, 5, 6, 2, 2},
        InitCase{"duplex_keeps_even_limit", {{KVDP_ID_FEEDER, 1}}, 0, 10, 2, 2},
        InitCase{"folio_simplex_two_units_per_image", {{KVDP_ID_FOLIO, 1}, {KVDP_ID_MAX_AHEAD_PAGES, 9}}, 0, 10, 1, 2},
        InitCase{"folio_duplex_halves_group", {{KVDP_ID_FOLIO, 1}, {KVDP_ID_FEEDER, 1}}, 0, 10, 1, 2},
        InitCase{"windows_per_side_duplex",
                 {{KVDP_ID_FEEDER, 1}, {KVDP_ID_WINDOWCOUNT_FRONT, 2}, {KVDP_ID_WINDOWCOUNT_BACK, 3}}, 0, 10, 5, 2},
        InitCase{"windows_front_simplex", {{KVDP_ID_WINDOWCOUNT_FRONT, 2}, {KVDP_ID_WINDOWCOUNT_BACK, 3}}, 0, 10, 2, 1},
        InitCase{"split_simplex_doubles_group", {{KVDP_ID_SPLITIMAGE, 1}}, 0, 10, 2, 1},
        InitCase{"split_duplex", {{KVDP_ID_SPLITIMAGE, 1}, {KVDP_ID_FEEDER, 1}}, 0, 10, 4, 2},
        InitCase{"split_folio_undecided", {{KVDP_ID_SPLITIMAGE, 1}, {KVDP_ID_FOLIO, 1}}, 0, 5000, 1, 2}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(Limiter, scanning_side_waits_before_the_eleventh_image_until_one_is_released) {
  vkt_test::clear_ini();
  FakeTags tags;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  std::atomic<int> produced{0};
  std::thread scanner([&] {
    for (int i = 0; i < 11; ++i) {
      // increment returns once a unit is free, so produced counts the images let through and stays
      // at 10 while the eleventh call waits.
      limiter.increment();
      ++produced;
    }
  });
  while (produced < 10) std::this_thread::yield();
  // A correct limiter holds the eleventh image however long we look.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(produced.load(), 10);
  limiter.decrement();
  scanner.join();
  EXPECT_EQ(produced.load(), 11);
  EXPECT_EQ(limiter.balance(), 10);
  for (int i = 0; i < 10; ++i) limiter.decrement();
  EXPECT_EQ(limiter.balance(), 0);
}

// Balances after four increments run 4, 2, 2, 0, because the first release of a pair is just
// counted and the second gives back both units. The log lines come from that second release, hence
// two pairs of lines for four calls.
TEST(Limiter, duplex_group_returns_two_units_on_every_second_release) {
  vkt_test::clear_ini();
  FakeTags tags;
  tags.values[KVDP_ID_FEEDER] = 1;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  for (int i = 0; i < 4; ++i) limiter.increment();
  vkt_test::clear_captured_logs();
  const long expected_balance[] = {4, 2, 2, 0};
  for (long expected : expected_balance) {
    limiter.decrement();
    EXPECT_EQ(limiter.balance(), expected);
  }
  const std::vector<std::string> expected_log = {"decrement() start", "decrement() end x2", "decrement() start",
                                                 "decrement() end x2"};
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core), expected_log);
}

// With a limit of 1 the first increment takes the only unit. After uninit the calls return through
// the cancel path, which changes neither the semaphore nor the balance.
TEST(Limiter, after_uninit_neither_side_touches_the_semaphore_until_the_next_scan) {
  vkt_test::clear_ini();
  vkt_test::set_ini("KVDP_MAX_AHEAD_PAGES", "count", "1");
  FakeTags tags;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  limiter.increment();
  limiter.uninit();
  vkt_test::clear_captured_logs();
  limiter.increment();  // would wait for ever without the cancel
  limiter.decrement();
  const std::vector<std::string> expected = {"increment() start", "increment() end(cancel)", "decrement() start",
                                             "decrement() end(cancel)"};
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core), expected);
  EXPECT_EQ(limiter.balance(), 1);
  // Starting a scan lifts the cancel, so the next decrement counts again and takes the balance
  // from 1 to 0.
  limiter.scan_start();
  limiter.decrement();
  EXPECT_EQ(limiter.balance(), 0);
}

// scan_end(0) sets the flag, scan_end(1) leaves it as it is, and scan_start clears it.
TEST(Limiter, feeder_empty_only_for_a_batch_that_ended_without_stop) {
  CScannedImageCtrl limiter;
  EXPECT_FALSE(limiter.adf_empty());
  limiter.scan_end(1);
  EXPECT_FALSE(limiter.adf_empty());
  limiter.scan_end(0);
  EXPECT_TRUE(limiter.adf_empty());
  limiter.scan_end(1);
  EXPECT_TRUE(limiter.adf_empty()) << "a stopped batch leaves the flag";
  limiter.scan_start();
  EXPECT_FALSE(limiter.adf_empty());
}

TEST(Limiter, closing_line_judges_the_balance) {
  struct Case {
    int increments;
    int decrements;
    std::vector<std::string> lines;
  };
  const std::string warning =
      "WARNING:The scan thread got the counter up but driver did not get image. This is not bug, but the "
      "counter(0) after scanning is ideal.";
  // A balance of 0 is fine, 1 and 2 are reported as a warning, and 3 or a negative one as an
  // error. A change to these limits or texts in the limiter has to be repeated here, since whole
  // lines are compared.
  const Case cases[] = {
      {0, 0, {"increment-decrement counter : 0 OK"}},
      {2, 2, {"increment-decrement counter : 0 OK"}},
      {1, 0, {"WARNING:increment-decrement counter : 1", warning}},
      {2, 0, {"WARNING:increment-decrement counter : 2", warning}},
      {3, 0, {"increment-decrement counter : 3 NG something wrong happened."}},
      {0, 1, {"increment-decrement counter : -1 NG something wrong happened."}},
  };
  vkt_test::clear_ini();
  for (const Case& c : cases) {
    FakeTags tags;
    // Held by pointer so that reset() can destroy it at a chosen moment: the closing line is
    // written during destruction, after the log has been cleared of the calls before it.
    auto limiter = std::make_unique<CScannedImageCtrl>();
    limiter->init(&tags);
    for (int i = 0; i < c.increments; ++i) limiter->increment();
    for (int i = 0; i < c.decrements; ++i) limiter->decrement();
    vkt_test::clear_captured_logs();
    limiter.reset();
    EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core), c.lines)
        << c.increments << "/" << c.decrements;
  }
}

TEST(Limiter, semaphore_is_named_after_its_handle_and_leaves_nothing_in_dev_shm) {
  FakeTags tags;
  auto limiter = std::make_unique<CScannedImageCtrl>();
  limiter->init(&tags);
  const std::string name = limiter->semaphore()->name();
  ASSERT_EQ(name.rfind("/0x", 0), 0U) << name;
  EXPECT_TRUE(limiter->semaphore()->opened());
  // On Linux a named semaphore shows up as /dev/shm/sem.NAME without the leading slash, which
  // substr(1) removes. access fails although the semaphore is still open, so its name is already
  // unlinked.
  EXPECT_NE(access(("/dev/shm/sem." + name.substr(1)).c_str(), F_OK), 0);
}

// The second increment blocks on a limit of 1. A batch ended with 1 must wake it, or the join
// below would hang.
TEST(Limiter, a_stopped_batch_end_lets_a_waiting_increment_go) {
  vkt_test::clear_ini();
  vkt_test::set_ini("KVDP_MAX_AHEAD_PAGES", "count", "1");
  FakeTags tags;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  limiter.increment();
  std::atomic<bool> passed{false};
  std::thread scanner([&] {
    limiter.increment();  // no unit left: waits
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed.load());
  limiter.scan_end(1);
  scanner.join();
  EXPECT_TRUE(passed.load());
  EXPECT_FALSE(limiter.adf_empty());
  EXPECT_EQ(limiter.balance(), 2) << "the released image still counts until it is given back";
  limiter.increment();  // no wait any more in a stopped batch
  EXPECT_EQ(limiter.balance(), 3);
}

// The page-building side waits with four built pages unreleased; what
// lets it go on.
struct ConsumerWaitCase {
  const char* name;
  // A plain function pointer, so the rows can use lambdas without captures only; what they act on
  // comes in as arguments.
  void (*release)(CScannedImageCtrl& limiter, std::atomic<bool>& stop);
};

void PrintTo(const ConsumerWaitCase& c, std::ostream* os) { *os << c.name; }

class ConsumerWaitTest : public ::testing::TestWithParam<ConsumerWaitCase> {};

// A duplex batch's limiter, started, with the product ini's defaults.
void start_duplex(CScannedImageCtrl& limiter, FakeTags& tags) {
  vkt_test::clear_ini();
  // The feeder tag must be in place before init reads the layout; set later, releases would not be
  // grouped in pairs.
  tags.values[KVDP_ID_FEEDER] = 1;
  limiter.init(&tags);
  limiter.scan_start();
}

TEST_P(ConsumerWaitTest, builder_waits_with_four_decoded_pages_ahead_until_released) {
  FakeTags tags;
  CScannedImageCtrl limiter;
  start_duplex(limiter, tags);
  std::atomic<bool> stop{false};
  // The waits see 0, 1 and 2 pages ahead, below the four that hold the builder, and return without
  // a release.
  for (int i = 0; i < 3; ++i) {
    limiter.wait_for_consumer(stop);  // fewer than four ahead: no wait
    limiter.page_built(1000);
  }
  limiter.decrement();  // one side of the first sheet: its group is not complete
  limiter.page_built(1000);
  std::atomic<bool> passed{false};
  std::thread builder([&] {
    limiter.wait_for_consumer(stop);
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(passed.load());
  GetParam().release(limiter, stop);
  builder.join();
  EXPECT_TRUE(passed.load());
}

// One more decrement completes the pair begun in the test and gives both pages back. stop_request
// merely sets the atomic and calls nothing on the limiter, so the wait has to look at the flag by
// itself.
INSTANTIATE_TEST_SUITE_P(
    Wakers, ConsumerWaitTest,
    ::testing::Values(
        ConsumerWaitCase{"sheet_released", [](CScannedImageCtrl& l, std::atomic<bool>&) { l.decrement(); }},
        ConsumerWaitCase{"stopped_batch_end", [](CScannedImageCtrl& l, std::atomic<bool>&) { l.scan_end(1); }},
        ConsumerWaitCase{"uninit", [](CScannedImageCtrl& l, std::atomic<bool>&) { l.uninit(); }},
        ConsumerWaitCase{"stop_request", [](CScannedImageCtrl&, std::atomic<bool>& stop) { stop = true; }}),
    [](const ::testing::TestParamInfo<ConsumerWaitCase>& info) { return std::string(info.param.name); });

// Starts `body` on a thread and answers whether it is still inside after a
// while (a correct wait holds however long we look).
class Waiter {
 public:
  explicit Waiter(std::function<void()> body)
      : m_thread([this, body] {
          body();
          m_passed = true;
        }) {}
  // Destroying a std::thread that is still joinable ends the program, so it is joined here. This
  // blocks until the body returns, so whatever the body waits for must have happened by then.
  ~Waiter() {
    if (m_thread.joinable()) m_thread.join();
  }
  bool holds() {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return !m_passed;
  }
  // Joins before reading the flag, so it returns when the body has ended and would hang if nothing
  // released it. Call it once: a second join would throw.
  bool passes() {
    m_thread.join();
    return m_passed;
  }

 private:
  // Has to stay above m_thread: members are initialised in declaration order, and the new thread
  // writes to this flag.
  std::atomic<bool> m_passed{false};
  std::thread m_thread;
};

TEST(ConsumerWait, while_the_builder_waits_it_is_called_back_until_a_release_lets_it_go_on) {
  FakeTags tags;
  CScannedImageCtrl limiter;
  start_duplex(limiter, tags);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  limiter.wait_for_consumer(stop, [&] { ++calls; });  // none ahead: no wait, no call
  EXPECT_EQ(calls.load(), 0);
  for (int i = 0; i < 4; ++i) limiter.page_built(1000);
  Waiter builder([&] { limiter.wait_for_consumer(stop, [&] { ++calls; }); });
  EXPECT_TRUE(builder.holds());
  const int while_held = calls.load();
  EXPECT_GE(while_held, 5) << "called every few milliseconds while it waits";
  // Duplex groups need two releases; one alone would leave four pages ahead and the builder
  // waiting.
  limiter.decrement();
  limiter.decrement();
  EXPECT_TRUE(builder.passes());
}

// The mode is the process's: every test leaves it as it found it (batch).
class ScanAheadModes : public ::testing::Test {
 protected:
  void SetUp() override {
    vkt_test::clear_ini();
    tags_.values[KVDP_ID_FEEDER] = 1;  // duplex: two images per sheet, given back together
    limiter_.init(&tags_);
    limiter_.scan_start();
  }
  void TearDown() override { set_scan_ahead_mode(kScanAheadBatch); }
  void scan_sheet() {
    limiter_.increment();
    limiter_.increment();
  }
  FakeTags tags_;
  CScannedImageCtrl limiter_;
};

// In on-demand mode the next sheet waits until the balance is back at 0: it is 2 after the scan,
// still 2 after the front is released, and 0 after the back.
TEST_F(ScanAheadModes, on_demand_a_sheet_waits_until_every_image_counted_is_released) {
  ASSERT_TRUE(set_scan_ahead_mode(kScanAheadOnDemand));
  limiter_.wait_for_demand(nullptr);  // nothing counted yet: the first sheet goes
  scan_sheet();
  Waiter next([&] { limiter_.wait_for_demand(nullptr); });
  EXPECT_TRUE(next.holds());
  limiter_.decrement();  // the front alone gives nothing back
  EXPECT_TRUE(next.holds());
  limiter_.decrement();
  EXPECT_TRUE(next.passes());
}

TEST_F(ScanAheadModes, batch_mode_and_stop_let_a_waiting_sheet_go) {
  const struct {
    const char* name;
    std::function<void(CScannedImageCtrl&)> wake;
  } wakers[] = {
      {"batch mode", [](CScannedImageCtrl&) { set_scan_ahead_mode(kScanAheadBatch); }},
      {"application stop", [](CScannedImageCtrl&) { set_scan_ahead_mode(kScanAheadStop); }},
      {"stopped batch end", [](CScannedImageCtrl& l) { l.scan_end(1); }},
      {"uninit", [](CScannedImageCtrl& l) { l.uninit(); }},
  };
  for (const auto& waker : wakers) {
    SCOPED_TRACE(waker.name);
    // A fresh limiter for each waker, because a stopped batch end or uninit leaves its limiter
    // cancelled.
    CScannedImageCtrl limiter;
    limiter.init(&tags_);
    limiter.scan_start();
    // Set again in each round, since the first two wakers change the process-wide mode rather than
    // the limiter.
    set_scan_ahead_mode(kScanAheadOnDemand);
    limiter.increment();
    Waiter next([&] { limiter.wait_for_demand(nullptr); });
    EXPECT_TRUE(next.holds());
    waker.wake(limiter);
    EXPECT_TRUE(next.passes());
    limiter.decrement();
    limiter.decrement();
  }
}

TEST_F(ScanAheadModes, the_application_stop_is_the_scanning_sides_stop_request_until_another_mode) {
  EXPECT_FALSE(limiter_.application_stop());
  EXPECT_TRUE(set_scan_ahead_mode(kScanAheadStop));
  EXPECT_TRUE(limiter_.application_stop());
  // 3 is not a mode: the call answers false and the stop mode set before stays in force.
  EXPECT_FALSE(set_scan_ahead_mode(3));
  EXPECT_EQ(scan_ahead_mode(), kScanAheadStop);
  EXPECT_TRUE(set_scan_ahead_mode(kScanAheadOnDemand));
  EXPECT_FALSE(limiter_.application_stop());
}

TEST(DecodedBytes, the_builder_holds_once_the_pages_ahead_and_one_more_exceed_the_bound) {
  vkt_test::clear_ini();
  vkt_test::set_ini("KVDP_MAX_AHEAD_PAGES", "decoded_mb", "1");
  FakeTags tags;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  limiter.scan_start();
  EXPECT_EQ(limiter.decoded_bytes_limit(), 1 << 20);
  std::atomic<bool> stop{false};
  // Two pages of 600 KiB make 1200 KiB, over the 1024 KiB bound; two quarter pages of 150 KiB make
  // 300 KiB and fit.
  constexpr long long kPage = 600 * 1024;
  limiter.wait_for_consumer(stop);  // none ahead
  limiter.page_built(kPage);
  {
    // One page ahead and one more of its size: 1200 KiB > 1 MiB. The wait
    // has no time-out (it is not the release that never comes).
    Waiter builder([&] { limiter.wait_for_consumer(stop); });
    EXPECT_TRUE(builder.holds());
    // No feeder tag is set, so a group is one release and this alone gives the page back.
    limiter.decrement();
    EXPECT_TRUE(builder.passes());
  }
  EXPECT_EQ(limiter.decoded_bytes_ahead(), 0);
  limiter.page_built(kPage / 4);
  limiter.wait_for_consumer(stop);  // 300 KiB: a second fits
  limiter.page_built(kPage / 4);
  EXPECT_EQ(limiter.decoded_bytes_ahead(), kPage / 2);
  limiter.decrement();
  limiter.decrement();
}

// The bound holds the builder between sheets, not within one: after a 300 MiB front the back may
// still be built, though 600 MiB is over 256. With both sides built, the next sheet waits for
// their release.
TEST(DecodedBytes, the_sides_of_one_sheet_always_fit_and_the_default_is_256_mib) {
  vkt_test::clear_ini();
  FakeTags tags;
  tags.values[KVDP_ID_FEEDER] = 1;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  limiter.scan_start();
  EXPECT_EQ(limiter.decoded_bytes_limit(), 256ll << 20);
  std::atomic<bool> stop{false};
  limiter.page_built(300ll << 20);  // a front larger than the bound
  limiter.wait_for_consumer(stop);  // its back still comes
  limiter.page_built(300ll << 20);
  Waiter builder([&] { limiter.wait_for_consumer(stop); });
  EXPECT_TRUE(builder.holds());
  limiter.decrement();
  limiter.decrement();
  EXPECT_TRUE(builder.passes());
}

// Records the order of the wrapper's two calls.
class OrderProbeImage : public CVSKVDSDKImage {
 public:
  explicit OrderProbeImage(std::vector<std::string>* order) : m_order(order) {}
  long Release() override {
    // Noted before the base call, which may destroy this object along with m_order.
    m_order->push_back("release");
    return CVSKVDSDKImage::Release();
  }

 private:
  std::vector<std::string>* m_order;
};

// Shares its list with OrderProbeImage so that the two kinds of call end up in one sequence. The
// decrement is not passed to the base, so calls() does not show it.
class OrderProbeLimiter : public RecordingLimiter {
 public:
  explicit OrderProbeLimiter(std::vector<std::string>* order) : m_order(order) {}
  long decrement() override {
    m_order->push_back("decrement");
    return 0;
  }

 private:
  std::vector<std::string>* m_order;
};

TEST(AppImage, forwards_the_inner_image_and_returns_its_unit_before_releasing_it) {
  std::vector<std::string> order;
  OrderProbeLimiter limiter(&order);
  auto* inner = new OrderProbeImage(&order);
  inner->width(11);
  inner->sync(33);
  inner->spp(3);
  inner->bps(8);
  inner->xdpi(150);
  inner->ydpi(151);
  inner->comptype(1);
  inner->compinfo(80);
  inner->size(99);
  inner->height(3);
  // The wrapper takes over the reference to inner, which is why the test does not release it
  // itself.
  IZelImage* page = new CImageBetweenKvdCoreAndApp(&limiter, inner);
  EXPECT_EQ(page->img(), inner->img());
  EXPECT_EQ(page->width(), 11);
  EXPECT_EQ(page->height(), 3);
  EXPECT_EQ(page->sync(), 33);
  EXPECT_EQ(page->spp(), 3);
  EXPECT_EQ(page->bps(), 8);
  EXPECT_EQ(page->xdpi(), 150);
  EXPECT_EQ(page->ydpi(), 151);
  EXPECT_EQ(page->size(), 99);
  EXPECT_EQ(page->comptype(), 1);
  EXPECT_EQ(page->compinfo(), 80);
  EXPECT_EQ(page->QueryInterface(0, nullptr), -1);
  EXPECT_EQ(page->AddRef(), 2);
  EXPECT_EQ(page->Release(), 1);
  // Giving up one of two references must not return the unit yet; that waits for the last Release.
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(page->Release(), 0);
  const std::vector<std::string> expected = {"decrement", "release"};
  EXPECT_EQ(order, expected);
}

}  // namespace
