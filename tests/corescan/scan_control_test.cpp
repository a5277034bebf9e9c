// The core scan controls end to end over the core's own stages: the scan
// sequence relays a scripted virtual scanner's batch, the pass-through
// processing stage, the optional compression stage and the end sequence
// hand pages to get_image.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "border/kvdsdk.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/pipeline/kvd_prescan.h"
#include "src/pipeline/kvd_scan_control.h"
#include "tests/corescan/fakes.h"
#include "tests/corescan/runtime_standin.h"

namespace {

std::vector<FakeSide> sides(int n, FakeSide side = FakeSide{}) { return std::vector<FakeSide>(n, side); }

struct ControlDeleter {
  void operator()(IScanCtrl* control) const {
    if (control) control->Release();
  }
};
using ControlPtr = std::unique_ptr<IScanCtrl, ControlDeleter>;

class ScanControl : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_captured_log();
    CountedImage::live = 0;
    m_settings = new CSettingsKvd(nullptr);
  }
  void TearDown() override {
    m_settings->Release();
    EXPECT_EQ(CountedImage::live, 0) << "page images left alive";
  }

  ControlPtr make(IVirtualScanner* scanner, FakeTags* tags, IScanCtrl* previous = nullptr) {
    return ControlPtr(scan_control_kvd(core_stages(), scanner, tags, m_settings, previous));
  }

  // Reads pages until a non-zero answer; returns the widths read (each
  // page released at once) and the final code.
  static std::vector<long> read_all(IScanCtrl* control, long* code) {
    std::vector<long> widths;
    for (int guard = 0; guard < 100; ++guard) {
      IZelImage* image = nullptr;
      const long r = control->get_image(&image);
      if (r != 0) {
        EXPECT_EQ(image, nullptr);
        *code = r;
        return widths;
      }
      EXPECT_NE(image, nullptr);
      if (!image) break;
      widths.push_back(image->width());
      image->Release();
    }
    *code = -1;
    return widths;
  }

  CSettingsKvd* m_settings = nullptr;
};

CKvdScan* as_kvd_scan(IScanCtrl* control) { return static_cast<CKvdScan*>(control); }

TEST_F(ScanControl, scan_ahead_on_hands_out_every_page_in_order_then_nopage) {
  FakeScanner scanner(sides(3), VS3_NOPAPER);
  FakeTags tags;
  ControlPtr control = make(&scanner, &tags);
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->scan_start(), 0);
  EXPECT_EQ(control->scan_start(), 0);  // a second start does nothing
  long code = 0;
  EXPECT_EQ(read_all(control.get(), &code), (std::vector<long>{100, 101, 102}));
  EXPECT_EQ(code, KVD3_NOPAGE);
  long done = -1;
  EXPECT_EQ(control->get_information(571, &done), 0);
  EXPECT_EQ(done, 1);  // the batch ended by paper out
  EXPECT_EQ(control->scan_end(), 0);
  EXPECT_EQ(scanner.scan_starts(), 1);
  EXPECT_EQ(scanner.scan_ends(), 1);
  EXPECT_EQ(as_kvd_scan(control.get())->limiter().balance(), 0);
}

// The feeder status asks for the scan-done fact while the application may
// be waiting in get_image for a page the device has not sent: it answers at
// once. A generous guard releases the page either way, so a fact that waits
// for it fails instead of hanging the test.
TEST_F(ScanControl, scan_done_answers_while_get_image_waits_for_a_page) {
  FakeScanner scanner(sides(1), VS3_NOPAPER);
  scanner.hold_images();
  FakeTags tags;
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  long code = -1;
  IZelImage* image = nullptr;
  std::thread application([&] { code = control->get_image(&image); });
  scanner.wait_until_held();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // get_image takes the lock meanwhile
  IScanCtrl* asked = control.get();
  auto done = std::async(std::launch::async, [asked] {
    long value = -1;
    return asked->get_information(571, &value) == 0 ? value : -2;
  });
  const bool answered = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  scanner.release_images();
  application.join();
  EXPECT_TRUE(answered) << "the scan-done fact waited for the page";
  EXPECT_EQ(done.get(), 0);  // the batch has not ended
  EXPECT_EQ(code, 0);
  if (image) image->Release();
  control->scan_end();
}

TEST_F(ScanControl, a_page_side_answers_its_side_and_blank_flag_through_the_information) {
  FakeTags tags(Values{{3, 1}});  // duplex
  FakeScanner scanner(sides(2), VS3_NOPAPER);
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  for (long expected_side : {0L, 1L}) {
    IZelImage* image = nullptr;
    ASSERT_EQ(control->get_image(&image), 0);
    long long side = -1;
    long long blank = -1;
    EXPECT_EQ(control->get_information(353, &side), 0);
    EXPECT_EQ(control->get_information(508, &blank), 0);
    EXPECT_EQ(side, expected_side);
    EXPECT_EQ(blank, 0);
    image->Release();
  }
  control->scan_end();
}

TEST_F(ScanControl, a_double_feed_the_device_reported_reaches_its_page) {
  FakeTags tags;
  std::vector<FakeSide> batch = sides(2);
  batch[0].doublefeed = true;
  FakeScanner scanner(batch, VS3_NOPAPER);
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  for (long long expected : {1LL, 0LL}) {
    IZelImage* image = nullptr;
    ASSERT_EQ(control->get_image(&image), 0);
    long long doublefeed = -1;
    EXPECT_EQ(control->get_information(578, &doublefeed), 0);
    EXPECT_EQ(doublefeed, expected);
    image->Release();
  }
  control->scan_end();
}

TEST_F(ScanControl, device_errors_reach_get_image_as_core_codes_after_the_pages_before_them) {
  struct Case {
    long vs_error;
    long kvd_code;
  };
  const Case cases[] = {{VS3_NOPAPER, KVD3_NOPAGE},         {VS3_JAM, KVD3_JAM},
                        {VS3_COVEROPEN, KVD3_COVEROPEN},     {VS3_DOUBLEFEED, KVD3_DOUBLEFEED},
                        {VS3_HARDERROR, KVD3_HARDERROR},     {VS3_NOMEM, KVD3_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vs_error);
    FakeScanner scanner(sides(2), c.vs_error);
    scanner.error_text("paper jam at the exit");
    FakeTags tags;
    ControlPtr control = make(&scanner, &tags);
    ASSERT_EQ(control->scan_start(), 0);
    long code = 0;
    EXPECT_EQ(read_all(control.get(), &code).size(), 2u);
    EXPECT_EQ(code, c.kvd_code);
    IZelImage* image = nullptr;
    EXPECT_EQ(control->get_image(&image), c.kvd_code);  // the error stays the answer
    EXPECT_EQ(m_settings->last_error_message(), "paper jam at the exit");
    control->scan_end();
  }
}

TEST_F(ScanControl, feeder_option_drops_the_other_side_and_credits_the_limiter) {
  struct Case {
    std::map<int, long long> tags;
    std::vector<long> widths;
  };
  // Tag 328 makes the scan duplex while tag 3 stays 0: sides alternate
  // front (100, 102) and back (101, 103).
  const Case cases[] = {
      {{{328, 1}, {575, 1}}, {101, 103}},
      {{{328, 1}, {575, 0}}, {100, 102}},
      {{{328, 1}, {575, -1}}, {100, 101, 102, 103}},
      {{{328, 1}}, {100, 101, 102, 103}},
      {{{3, 1}, {575, 1}}, {100, 101, 102, 103}},  // both sides asked: nothing dropped
  };
  for (const Case& c : cases) {
    FakeTags tags(c.tags);
    SCOPED_TRACE(tags.value(575));
    FakeScanner scanner(sides(4), VS3_NOPAPER);
    ControlPtr control = make(&scanner, &tags);
    ASSERT_EQ(control->scan_start(), 0);
    long code = 0;
    EXPECT_EQ(read_all(control.get(), &code), c.widths);
    EXPECT_EQ(code, KVD3_NOPAGE);
    control->scan_end();
    EXPECT_EQ(as_kvd_scan(control.get())->limiter().balance(), 0);
  }
}

TEST_F(ScanControl, without_semaphores_the_scan_does_not_start_and_says_why) {
  FakeTags tags;
  FakeScanner scanner(sides(2), VS3_NOPAPER);
  // One control made and dropped first, so that nothing but the
  // semaphores (say a sanitizer's first look at a type) needs a descriptor
  // in the window below.
  make(&scanner, &tags).reset();
  // No file descriptor left while the control is made: every named
  // semaphore fails to open.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  ControlPtr control = make(&scanner, &tags);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(control->scan_start(), KVD3_NOMEM);
  EXPECT_EQ(scanner.delivered(), 0) << "the device side never started";
  EXPECT_TRUE(log_contains("ERROR:sem_open(")) << "the failing semaphore is named in the log";
  EXPECT_TRUE(log_contains("the scan cannot start"));
  EXPECT_EQ(control->scan_end(), 0);
}

TEST_F(ScanControl, scan_ahead_off_runs_the_whole_batch_inside_scan_start_even_beyond_the_limit) {
  // Six images with room for two ahead: the synchronous control must not
  // wait for releases that only come after scan_start.
  FakeTags tags(Values{{17, 0}, {570, 2}});
  FakeScanner scanner(sides(6), VS3_NOPAPER);
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  EXPECT_EQ(scanner.delivered(), 6);
  EXPECT_EQ(scanner.scan_ends(), 1);
  EXPECT_EQ(control->scanning(), 0);
  long code = 0;
  EXPECT_EQ(read_all(control.get(), &code), (std::vector<long>{100, 101, 102, 103, 104, 105}));
  EXPECT_EQ(code, KVD3_NOPAGE);
  long done = -1;
  EXPECT_EQ(control->get_information(571, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(control->scan_end(), 0);
}

// The flush in the states it can meet: every state ends with the threads
// joined, the batch's pages released and every taken unit given back.
TEST_F(ScanControl, flush_ends_cleanly_in_every_state) {
  struct Case {
    const char* name;
    int sides;
    long max_ahead;
    int read_before;      // pages read (and released) before the flush
    bool stop_first;      // KvdStopScan before the flush
    bool expect_stop;     // the virtual scanner was told to stop
  };
  const Case cases[] = {
      {"device side waits on the limiter, nothing read", 8, 2, 0, false, true},
      {"one page read, pages still coming", 8, 2, 1, false, true},
      {"stop then flush", 8, 2, 1, true, true},
      {"batch end already consumed", 3, 10, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTags tags(Values{{570, c.max_ahead}});
    FakeScanner scanner(sides(c.sides), VS3_NOPAPER);
    ControlPtr control = make(&scanner, &tags);
    ASSERT_EQ(control->scan_start(), 0);
    for (int i = 0; i < c.read_before; ++i) {
      IZelImage* image = nullptr;
      if (control->get_image(&image) != 0) break;
      image->Release();
    }
    if (c.stop_first) {
      EXPECT_EQ(control->stop(), 0);
    }
    EXPECT_EQ(control->scan_end(), 0);
    EXPECT_EQ(CountedImage::live, 0);
    EXPECT_EQ(as_kvd_scan(control.get())->limiter().balance(), 0);
    EXPECT_EQ(scanner.stops() > 0, c.expect_stop);
    EXPECT_EQ(scanner.scan_ends(), 1);
    EXPECT_EQ(control->scanning(), 0);
    EXPECT_EQ(control->scan_end(), 0);  // a second flush finds nothing to do
    if (c.expect_stop) {
      long done = -1;
      EXPECT_EQ(control->get_information(571, &done), 0);
      EXPECT_EQ(done, 0);  // a stopped batch did not empty the feeder
    }
  }
}

TEST_F(ScanControl, a_stopped_batch_answers_scan_done_0_and_the_cancel_code) {
  FakeTags tags(Values{{570, 2}});
  FakeScanner scanner(sides(8), VS3_NOPAPER);
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  IZelImage* image = nullptr;
  ASSERT_EQ(control->get_image(&image), 0);
  EXPECT_EQ(control->stop(), 0);
  image->Release();
  long code = 0;
  const std::vector<long> rest = read_all(control.get(), &code);
  EXPECT_LT(rest.size(), 7u);
  EXPECT_EQ(code, KVD3_CANCEL);
  long done = -1;
  EXPECT_EQ(control->get_information(571, &done), 0);
  EXPECT_EQ(done, 0);
  control->scan_end();
}

// The flush's count: the sides scanned less those delivered, where a page
// the application still held at the flush was not delivered.
TEST_F(ScanControl, the_flush_counts_a_page_still_held_among_the_sides_not_delivered) {
  const struct {
    const char* name;
    int told;  // page_not_delivered calls for the page read last
    const char* line;
  } cases[] = {
      {"every page given back", 0, "the batch ended with every scanned side delivered (3 scanned)"},
      {"the last page held", 1, "the batch ended with 1 scanned sides not delivered: they are dropped (3 scanned)"},
      {"told twice about one page", 2,
       "the batch ended with 1 scanned sides not delivered: they are dropped (3 scanned)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_captured_log();
    FakeTags tags(Values{{570, 10}});
    FakeScanner scanner(sides(3), VS3_NOPAPER);
    ControlPtr control = make(&scanner, &tags);
    ASSERT_EQ(control->scan_start(), 0);
    IZelImage* last = nullptr;
    for (int i = 0; i < 3; ++i) {
      if (last) last->Release();
      last = nullptr;
      ASSERT_EQ(control->get_image(&last), 0);
    }
    IZelImage* none = nullptr;
    EXPECT_EQ(control->get_image(&none), KVD3_NOPAGE);  // every side was scanned
    for (int i = 0; i < c.told; ++i) control->page_not_delivered();
    last->Release();
    EXPECT_EQ(control->scan_end(), 0);
    std::string said;
    for (const std::string& line : captured_log())
      if (line.find("batch ended") != std::string::npos) said += line + "\n";
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
  }
}

TEST_F(ScanControl, releasing_a_control_that_never_started_or_is_mid_batch_ends_cleanly) {
  {
    FakeTags tags;
    FakeScanner scanner(sides(2), VS3_NOPAPER);
    ControlPtr control = make(&scanner, &tags);
    IZelImage* image = nullptr;
    EXPECT_EQ(control->get_image(&image), KVD3_NOMEM);  // no stages yet
    EXPECT_EQ(control->stop(), 0);
    EXPECT_EQ(control->scan_end(), 0);
    EXPECT_EQ(scanner.scan_starts(), 0);
  }
  {
    FakeTags tags(Values{{570, 2}});
    FakeScanner scanner(sides(6), VS3_NOPAPER);
    ControlPtr control = make(&scanner, &tags);
    ASSERT_EQ(control->scan_start(), 0);
    control.reset();  // the destructor flushes
    EXPECT_EQ(scanner.scan_ends(), 1);
  }
}

TEST_F(ScanControl, compression_encodes_8_bit_pages_at_the_quality_and_passes_1_bit_pages) {
  set_library_directory(CORESCAN_JPEG_LIBRARY_DIR);
  FakeTags tags(Values{{8, 1}, {109, 50}});
  std::vector<FakeSide> batch = {FakeSide{8, 1, true}, FakeSide{1, 1, true}, FakeSide{8, 3, false}};
  FakeScanner scanner(batch, VS3_NOPAPER);
  ControlPtr control = make(&scanner, &tags);
  ASSERT_EQ(control->scan_start(), 0);
  struct Expect {
    long comptype;
    long compinfo;
    long bps;
  };
  for (const Expect& e : {Expect{1, 50, 8}, Expect{0, 0, 1}, Expect{1, 50, 8}}) {
    IZelImage* image = nullptr;
    ASSERT_EQ(control->get_image(&image), 0);
    EXPECT_EQ(image->comptype(), e.comptype);
    EXPECT_EQ(image->compinfo(), e.compinfo);
    EXPECT_EQ(image->bps(), e.bps);
    if (e.comptype == 1) {
      ASSERT_GT(image->size(), 2);
      EXPECT_EQ(image->img()[0], 0xFF);  // a JPEG stream: SOI
      EXPECT_EQ(image->img()[1], 0xD8);
    }
    image->Release();
  }
  IZelImage* image = nullptr;
  EXPECT_EQ(control->get_image(&image), KVD3_NOPAGE);
  control->scan_end();
  set_library_directory("");
}

// ----- prescan -----------------------------------------------------------------

TEST_F(ScanControl, prescan_scans_once_and_each_later_start_replays_the_same_pages) {
  FakeTags tags(Values{{309, 1}});
  FakeScanner scanner(sides(3), VS3_NOPAPER);
  IScanCtrl* prescan = prescan_control(core_stages(), &scanner, &tags, m_settings);
  ASSERT_NE(prescan, nullptr);
  ASSERT_EQ(prescan->scan_start(), 0);
  EXPECT_EQ(scanner.delivered(), 3);
  long is_prescan = 0;
  EXPECT_EQ(prescan->get_information(309, &is_prescan), 0);
  EXPECT_EQ(is_prescan, 1);

  // Two replays by scan controls taking the prescan over, no new feed.
  tags.set(646, 1);
  long code = 0;
  ControlPtr first = make(&scanner, &tags, prescan);
  EXPECT_EQ(tags.value(309), 0);
  ASSERT_EQ(first->scan_start(), 0);
  long multifeed = -1;
  EXPECT_EQ(first->get_information(578, &multifeed), 0);
  EXPECT_EQ(multifeed, 0);
  EXPECT_EQ(read_all(first.get(), &code), (std::vector<long>{100, 101, 102}));
  EXPECT_EQ(code, KVD3_NOPAGE);
  EXPECT_EQ(scanner.scan_starts(), 1);
  // Replayed pages were never counted by this control's limiter: releasing
  // them must not widen its scan-ahead room.
  EXPECT_EQ(as_kvd_scan(first.get())->limiter().balance(), 0);
  first->scan_end();
}

TEST_F(ScanControl, a_replay_reads_the_kept_batch_again_without_feeding) {
  FakeTags tags(Values{{8, 1}, {109, 50}});
  set_library_directory(CORESCAN_JPEG_LIBRARY_DIR);
  FakeScanner scanner(sides(2), VS3_NOPAPER);
  IScanCtrl* prescan = prescan_control(core_stages(), &scanner, &tags, m_settings);
  ASSERT_EQ(prescan->scan_start(), 0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    if (run > 0) {
      ASSERT_EQ(prescan->scan_start(), 0);  // replay
    }
    std::vector<long> widths;
    for (;;) {
      IZelImage* image = reinterpret_cast<IZelImage*>(static_cast<intptr_t>(1));
      const long r = prescan->get_image(&image);
      if (r != 0) {
        EXPECT_EQ(r, KVD3_NOPAGE);
        break;
      }
      EXPECT_EQ(image->comptype(), 1);
      EXPECT_EQ(image->compinfo(), 50);
      widths.push_back(image->width());
      image->Release();
    }
    EXPECT_EQ(widths, (std::vector<long>{100, 101}));
  }
  EXPECT_EQ(scanner.scan_starts(), 1);
  prescan->scan_end();
  prescan->Release();
  set_library_directory("");
}

TEST_F(ScanControl, a_scan_after_a_prescan_returns_its_pages_then_scans_a_new_batch) {
  FakeTags tags;
  FakeScanner scanner(sides(2), VS3_NOPAPER);
  IScanCtrl* prescan = prescan_control(core_stages(), &scanner, &tags, m_settings);
  ASSERT_EQ(prescan->scan_start(), 0);
  // Without tag 646 the control replays the prescan, then feeds anew (the
  // fake's batch is spent, so the new batch is empty).
  ControlPtr control = make(&scanner, &tags, prescan);
  ASSERT_EQ(control->scan_start(), 0);
  long code = 0;
  EXPECT_EQ(read_all(control.get(), &code), (std::vector<long>{100, 101}));
  EXPECT_EQ(code, KVD3_NOPAGE);
  EXPECT_EQ(scanner.scan_starts(), 2);
  long is_prescan = -1;
  EXPECT_EQ(control->get_information(309, &is_prescan), 0);
  EXPECT_EQ(is_prescan, 0);
  control->scan_end();
}

}  // namespace
