// The device-side scan control: the device thread runs the batch against
// the emulated scanner while get_image drains the queue page by page
// (through the device end sequence, which builds each page from the
// sheet's JPEG data).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src/vs/vs.h"
#include "src/vs/vs_scan.h"
#include "support/batch_fixture.h"
#include "support/log_capture.h"

using namespace vkt_test;

namespace {

class CountingLimiter : public IScannedImageCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start() override { return ++starts; }
  long increment() override { return ++increments; }
  long decrement() override { return 0; }
  long scan_end(long stopped) override {
    last_stopped = stopped;
    return ++ends;
  }
  std::atomic<long> starts{0}, increments{0}, ends{0}, last_stopped{-1};
};

// Lets the device side produce `allowed` images, then one more per
// release().
class GateLimiter : public CountingLimiter {
 public:
  explicit GateLimiter(long allowed) : m_allowed(allowed) {}
  long increment() override {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_used < m_allowed; });
    ++m_used;
    m_changed.notify_all();
    return ++increments;
  }
  void release() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_allowed;
    m_changed.notify_all();
  }
  // Waits until the device side asks for more than it may produce.
  void wait_until_blocked() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_used == m_allowed; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  long m_allowed;
  long m_used = 0;
};

// The device side's real stages.
const CStageFactories& device_stages() {
  static CStageFactories stages = [] {
    CStageFactories device{};
    device.scan_sequence_vs = scan_sequence_vs;
    device.end_sequence = end_sequence;
    device.vs_scan_control = scan_control_vs;
    return device;
  }();
  return stages;
}

struct Control {
  explicit Control(Batch& batch, CountingLimiter* limiter_in = nullptr)
      : limiter(limiter_in ? *limiter_in : own_limiter),
        scan(scan_control_vs(device_stages(), &batch.connector(), &limiter, &batch.settings())) {}
  ~Control() { scan->Release(); }
  CountingLimiter own_limiter;
  CountingLimiter& limiter;
  IScanCtrl* scan;
};

// Reads pages until get_image answers non-zero; that answer is returned.
long read_pages(IScanCtrl* scan, std::vector<long>& sizes) {
  for (;;) {
    IZelImage* image = nullptr;
    const long r = scan->get_image(&image);
    if (r != 0) return r;
    sizes.push_back(image ? image->size() : -1);
    if (image) image->Release();
  }
}

size_t count_lines(const std::vector<std::string>& trace, const std::string& cdb_prefix) {
  return static_cast<size_t>(std::count_if(trace.begin(), trace.end(), [&](const std::string& line) {
    return line.find("cdb=" + cdb_prefix) != std::string::npos;
  }));
}

}  // namespace

TEST(DeviceScanControl, duplex_batch_hands_out_front_and_back_of_each_sheet_then_the_no_paper_error) {
  Request request;
  request.duplex = true;
  Batch batch("sheets count=3 size=a5\n", request);
  Control control(batch);
  ASSERT_EQ(control.scan->scan_start(), 0);
  std::vector<long> sizes;
  EXPECT_EQ(read_pages(control.scan, sizes), VS3_NOPAPER);
  ASSERT_EQ(sizes.size(), 6u);  // front and back of each sheet
  for (long size : sizes) EXPECT_GT(size, 0);
  IZelImage* image = nullptr;
  EXPECT_EQ(control.scan->get_image(&image), VS3_NOPAPER);  // the error stays
  EXPECT_EQ(control.scan->scan_end(), 0);
  EXPECT_EQ(control.scan->scanning(), 0);
  EXPECT_EQ(batch.connector().violations(), 0u);
  EXPECT_EQ(control.limiter.starts, 1);
  EXPECT_EQ(control.limiter.ends, 1);
  EXPECT_EQ(control.limiter.last_stopped, 0);
  // Two images per duplex sheet, taken before each load: also for the
  // load the empty feeder refuses.
  EXPECT_EQ(control.limiter.increments, 8);
}

TEST(DeviceScanControl, second_scan_start_starts_no_second_batch) {
  Batch batch("sheets count=2\n");
  Control control(batch);
  ASSERT_EQ(control.scan->scan_start(), 0);
  EXPECT_EQ(control.scan->scan_start(), 0);
  std::vector<long> sizes;
  EXPECT_EQ(read_pages(control.scan, sizes), VS3_NOPAPER);
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(control.scan->scan_end(), 0);
  EXPECT_EQ(count_lines(batch.batch_trace(), "1b"), 7u + 1u);  // one calibration and one batch SCAN
}

TEST(DeviceScanControl, after_scan_end_the_control_has_no_runners_and_answers_12) {
  Batch batch("sheets count=1\n");
  Control control(batch);
  ASSERT_EQ(control.scan->scan_start(), 0);
  std::vector<long> sizes;
  EXPECT_EQ(read_pages(control.scan, sizes), VS3_NOPAPER);
  EXPECT_EQ(control.scan->scan_end(), 0);
  EXPECT_EQ(control.scan->scan_end(), 0);  // nothing left to wait for
  vkt_test::clear_captured_logs();
  IZelImage* image = nullptr;
  EXPECT_EQ(control.scan->get_image(&image), VS3_ERROR_12);
  long value = 0;
  EXPECT_EQ(control.scan->get_information(1, &value), VS3_ERROR_12);
  const auto log = vkt_test::captured_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("no memory L:", 0), 0u);
  EXPECT_EQ(control.scan->stop(), 0);
  EXPECT_EQ(control.scan->abort(), 0);
}

TEST(DeviceScanControl, scan_end_without_reading_lets_a_batch_larger_than_the_queue_finish) {
  // 30 sheets give more than the queue's 200 messages: the device thread
  // would wait on the full queue for ever unless scan_end releases them.
  Batch batch("sheets count=30 size=a6 content=blank\n");
  Control control(batch);
  ASSERT_EQ(control.scan->scan_start(), 0);
  EXPECT_EQ(control.scan->scan_end(), 0);
  EXPECT_EQ(control.scan->scanning(), 0);
  EXPECT_EQ(control.limiter.ends, 1);
  EXPECT_EQ(count_lines(batch.batch_trace(), "31000000"), 7u + 1u);  // calibration passes, then the batch's end
}

TEST(DeviceScanControl, stop_ends_the_batch_at_the_next_sheet_with_stop_batch) {
  Batch batch("sheets count=5\n");
  GateLimiter gate(1);  // the device side may run one image ahead
  Control control(batch, &gate);
  ASSERT_EQ(control.scan->scan_start(), 0);
  IZelImage* image = nullptr;
  ASSERT_EQ(control.scan->get_image(&image), 0);
  image->Release();
  gate.wait_until_blocked();  // sheet 2's page_start waits before its load
  EXPECT_EQ(control.scan->stop(), 0);
  gate.release();
  std::vector<long> sizes;
  EXPECT_EQ(read_pages(control.scan, sizes), VS3_NOPAPER);
  EXPECT_EQ(control.scan->scan_end(), 0);
  EXPECT_EQ(sizes.size(), 0u);  // sheet 2 stays in the feeder
  EXPECT_EQ(count_lines(batch.batch_trace(), "d8"), 1u);
  // The feeder check, the load of sheet 1 (already loaded), and the load
  // refused after STOP BATCH.
  EXPECT_EQ(count_lines(batch.batch_trace(), "31010"), 3u);
  EXPECT_EQ(control.limiter.last_stopped, 1);
}

TEST(DeviceScanControl, thread_names_are_end_for_the_consumer_and_scan_for_the_device_thread) {
  Batch batch("sheets count=1\n");
  vkt_test::clear_captured_logs();
  {
    Control control(batch);
    ASSERT_EQ(control.scan->scan_start(), 0);
    std::vector<long> sizes;
    read_pages(control.scan, sizes);
    control.scan->scan_end();
  }
  const auto names = vkt_test::captured_thread_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "end");
  EXPECT_NE(std::find(names.begin(), names.end(), "Scan"), names.end());
  EXPECT_EQ(names.back(), "");
}
