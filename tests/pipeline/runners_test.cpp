// The stage runners: scan-sequence framing and its callback, the middle
// stages, the end-sequence runner and the core end sequence.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "src/pipeline/end_sequence_runner.h"
#include "src/pipeline/kvd_end_sequence.h"
#include "src/pipeline/message_queue.h"
#include "src/pipeline/mid_stage_runners.h"
#include "src/pipeline/scan_ahead_limiter.h"
#include "src/pipeline/scan_sequence_runner.h"
#include "src/base/zelthread.h"
#include "support/log_capture.h"
#include "support/runtime_standin.h"
#include "tests/pipeline/fakes.h"

namespace {

using Type = IZelMessage::tagMESSAGE_TYPE;

// Empties the queue and gives the message types in the order they were pushed. Testing count()
// first keeps pop() from being called on an empty queue, and each popped message is released here
// because the popper holds its reference.
std::vector<long> drain_types(IMessageQueue& queue) {
  std::vector<long> types;
  while (queue.count() > 0) {
    IZelMessage* message = nullptr;
    queue.pop(&message);
    types.push_back(message->type());
    message->Release();
  }
  return types;
}

// The payload is the integer 0, which is enough for tests that look at message types alone. The
// new message is handed straight to the queue and not released here.
void push(IMessageQueue* queue, Type type) { queue->push(create_message(type, 0LL)); }

// Shared ground for the runner tests. A test describes the scanning side as a scan_body function,
// builds a runner on these members, calls proc() on the test thread itself and then reads the
// queue and the limiter's recorded calls.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // stage_factories() outlives a single test. Without this reset a scan_body from an earlier
    // test would stay installed, and some of those bodies hold references to locals that are gone
    // by then.
    stage_factories() = StageFactories{};
    vkt_test::clear_captured_logs();
  }
  CQueueBetweenScanAndEnd queue;
  RecordingLimiter limiter;
  FakeTags tags;
  StopCountingScanner scanner;
  // The address of this int serves as a settings pointer that can be recognised by identity. There
  // is no object behind it, so a virtual call through settings would be invalid.
  int settings_token = 0;
  IUnknown* settings = reinterpret_cast<IUnknown*>(&settings_token);
};

// Passing nullptr where the core-side tests pass &tags selects the device-side sequence, recorded
// as "vs" instead of "kvd". This test follows a whole batch through it.
TEST_F(RunnerTest, device_side_frames_the_batch_and_counts_images_into_the_limiter) {
  stage_factories().scan_body = [](IMessageQueue* out, IScanSequenceCallback* callback) {
    for (int sheet = 0; sheet < 3; ++sheet) {
      callback->page_start();
      push(out, IZelMessage::MID_PAGE_START);
      push(out, IZelMessage::MID_PAGE_END);
      callback->page_end(2);
    }
    push(out, IZelMessage::MID_ERROR);
    // The error queued just before already closes the limiter's batch, so this call must not close
    // it a second time: the expected list has a single "end:0".
    callback->batch_end(0);
  };
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, nullptr, &limiter, &queue, settings);
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(stage_factories().made, "vs");
  EXPECT_EQ(stage_factories().scanner, static_cast<IUnknown*>(&scanner));
  EXPECT_EQ(stage_factories().settings, settings);
  EXPECT_NE(stage_factories().queue, static_cast<IMessageQueue*>(&queue)) << "the sequence pushes through an adapter";
  EXPECT_EQ(runner->proc(), 0);
  runner->Release();

  // The scan body pushes seven messages, two for each of three sheets and one error. The runner
  // adds the batch start in front and the batch end behind, which makes nine.
  const std::vector<long> expected_types = {IZelMessage::MID_BATCH_START, IZelMessage::MID_PAGE_START,
                                            IZelMessage::MID_PAGE_END,    IZelMessage::MID_PAGE_START,
                                            IZelMessage::MID_PAGE_END,    IZelMessage::MID_PAGE_START,
                                            IZelMessage::MID_PAGE_END,    IZelMessage::MID_ERROR,
                                            IZelMessage::MID_BATCH_END};
  EXPECT_EQ(drain_types(queue), expected_types);
  // The first sheet is counted at its end, every later one before it is fed.
  const std::vector<std::string> expected_calls = {"start", "inc", "inc", "inc", "inc", "inc", "inc", "end:0"};
  EXPECT_EQ(limiter.calls(), expected_calls);
  const std::vector<std::string> names = {"Scan", ""};
  EXPECT_EQ(vkt_test::captured_thread_names(), names);
  EXPECT_TRUE(vkt_test::log_has_line("CScanSequenceThread::proc() start", vkt_test::LogSource::core));
  EXPECT_TRUE(vkt_test::log_has_line("CScanSequenceThread::proc() end", vkt_test::LogSource::core));
}

// A failure before the first sheet (an empty feeder at the start): the
// sequence tells its callback nothing, and the error it queues already finds
// the limiter's batch ended, as the feeder status asks it at that moment.
TEST_F(RunnerTest, device_side_error_ends_the_limiters_batch_before_it_is_queued) {
  std::vector<std::string> at_the_error;
  // limiter is a member of the fixture, so the lambda gets a pointer to it and need not capture
  // this.
  RecordingLimiter* recorded = &limiter;
  stage_factories().scan_body = [&at_the_error, recorded](IMessageQueue* out, IScanSequenceCallback*) {
    push(out, IZelMessage::MID_ERROR);
    // The calls are copied as soon as push() returns. Reading them after proc() would not show
    // whether the end came with the error or later with the batch end message.
    at_the_error = recorded->calls();
  };
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, nullptr, &limiter, &queue, settings);
  runner->proc();
  runner->Release();
  const std::vector<std::string> expected_calls = {"start", "end:0"};
  EXPECT_EQ(at_the_error, expected_calls);
  EXPECT_EQ(limiter.calls(), expected_calls);
  const std::vector<long> expected_types = {IZelMessage::MID_BATCH_START, IZelMessage::MID_ERROR,
                                            IZelMessage::MID_BATCH_END};
  EXPECT_EQ(drain_types(queue), expected_types);
}

// The body does not call batch_end(), so the "end:1" has to come from the batch end message that
// the runner pushes itself. The 1 reports the stop.
TEST_F(RunnerTest, device_side_batch_end_message_reports_the_stop_once) {
  stage_factories().scan_body = [](IMessageQueue*, IScanSequenceCallback* callback) {
    EXPECT_TRUE(callback->stop_request());
  };
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, nullptr, &limiter, &queue, settings);
  // The stop is requested before proc() starts and must still hold inside the scan body, so proc()
  // may not clear it on entry.
  EXPECT_EQ(runner->stop(), 0);
  runner->proc();
  runner->Release();
  const std::vector<std::string> expected_calls = {"start", "end:1"};
  EXPECT_EQ(limiter.calls(), expected_calls);
  EXPECT_EQ(scanner.stops.load(), 0) << "the device side has no virtual scanner to stop";
}

// The batch is opened and closed by several routes here: by the callback, which closes it twice,
// and by the runner's own framing messages. The limiter must still see one start and one end.
TEST_F(RunnerTest, callback_batch_end_wins_over_the_framing_message_and_carries_the_stop) {
  stage_factories().scan_body = [](IMessageQueue*, IScanSequenceCallback* callback) {
    callback->batch_start();
    callback->batch_end(0);
    callback->batch_end(0);
  };
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, nullptr, &limiter, &queue, settings);
  // abort() has to count as a stop just as stop() does: the body passes 0 to batch_end(), yet the
  // limiter is told 1.
  runner->abort();
  runner->proc();
  runner->Release();
  const std::vector<std::string> expected_calls = {"start", "end:1"};
  EXPECT_EQ(limiter.calls(), expected_calls);
}

TEST_F(RunnerTest, missing_sequence_frames_an_empty_batch) {
  // The factory now yields no sequence. The runner is still created, logs the gap and sends both
  // framing messages, so a consumer waiting for the batch end is not left hanging.
  stage_factories().make_scan_sequence = false;
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, &tags, &limiter, &queue, settings);
  ASSERT_NE(runner, nullptr);
  EXPECT_TRUE(vkt_test::log_has_line("m_seq.get() is NULL", vkt_test::LogSource::core));
  runner->proc();
  runner->Release();
  const std::vector<long> expected = {IZelMessage::MID_BATCH_START, IZelMessage::MID_BATCH_END};
  EXPECT_EQ(drain_types(queue), expected);
}

// Passing &tags selects the core-side sequence. The same scan body runs twice, first without and
// then with a stop, so answers collects two entries from each run.
TEST_F(RunnerTest, core_side_stop_request_stops_the_virtual_scanner_and_leaves_the_limiter_alone) {
  std::vector<bool> answers;
  stage_factories().scan_body = [&answers](IMessageQueue* out, IScanSequenceCallback* callback) {
    answers.push_back(callback->stop_request());
    callback->batch_start();
    // These page and batch calls would reach the limiter on the device side. Here they must leave
    // it untouched, which the empty call list at the end confirms.
    callback->page_start();
    callback->page_end(1);
    push(out, IZelMessage::MID_PAGE_START);
    answers.push_back(callback->stop_request());
    callback->batch_end(0);
  };
  CScanSequenceThread* runner = scan_sequence_thread(fake_stages(), &scanner, &tags, &limiter, &queue, settings);
  EXPECT_EQ(stage_factories().made, "kvd");
  EXPECT_EQ(stage_factories().tags, static_cast<IUnknown*>(&tags));
  EXPECT_EQ(stage_factories().limiter, static_cast<IUnknown*>(&limiter));
  EXPECT_EQ(stage_factories().scanner, static_cast<IUnknown*>(&scanner));
  runner->proc();  // no stop: nothing stops the scanner
  EXPECT_EQ(scanner.stops.load(), 0);
  // stop() just sets the request and does not reach the scanner itself: the five stops counted
  // below are fully used up by two answered requests and three pushes.
  runner->stop();
  // Clearing the log between the runs ensures that the stop line found later was written by the
  // second run.
  vkt_test::clear_captured_logs();
  runner->proc();
  runner->Release();
  const std::vector<bool> expected_answers = {false, false, true, true};
  EXPECT_EQ(answers, expected_answers);
  // Two stop requests answered true, and three pushes after the stop
  // (MID_BATCH_START, MID_PAGE_START, MID_BATCH_END) each stop it again.
  EXPECT_EQ(scanner.stops.load(), 5);
  EXPECT_TRUE(vkt_test::log_has_line("stop in CMessageQueueKvd::push()", vkt_test::LogSource::core));
  EXPECT_TRUE(limiter.calls().empty()) << "the device side counts the images";
}

TEST_F(RunnerTest, middle_stage_without_its_stage_is_not_made) {
  // No stage source is linked here: the weak stand-in answers null.
  EXPECT_EQ(ip_sequence_thread(fake_stages(), &queue, &queue, &limiter, settings), nullptr);
  // The same queue can serve as input and output because no runner is made, so nothing reads or
  // writes it.
  EXPECT_EQ(comp_sequence_thread(fake_stages(), &queue, &queue, &limiter, &tags), nullptr);
  EXPECT_EQ(backup_sequence_thread(fake_stages(), &queue, &queue, &limiter, nullptr), nullptr);
}

// End-sequence runner.

class EndRunnerTest : public RunnerTest {
 protected:
  // Two references to the sequence exist after this: the one it was created with goes to the
  // runner through the factory, and the added one stays with the test.
  void SetUp() override {
    RunnerTest::SetUp();
    sequence = new RecordingEndSequence();
    sequence->AddRef();  // the test reads it after the runner is gone
    stage_factories().make_end_sequence = [this](IMessageQueue* in, IUnknown* given) -> IEndSequence* {
      // These checks use EXPECT because the ASSERT macros return without a value, which a lambda
      // returning a pointer cannot do.
      EXPECT_EQ(in, static_cast<IMessageQueue*>(&queue));
      EXPECT_EQ(given, settings);
      return sequence;
    };
    runner = end_sequence_thread(fake_stages(), &queue, &limiter, settings, nullptr);
  }
  void TearDown() override {
    // The runner goes first so that it gives up its reference. The test's own Release() then has
    // to reach 0, which shows that the runner neither kept nor dropped one too many.
    runner->Release();
    EXPECT_EQ(sequence->Release(), 0);
  }
  RecordingEndSequence* sequence = nullptr;
  CEndSequenceThread* runner = nullptr;
};

// Reading stops at a page end to ask the sequence for an image. The first page answers 16, so the
// runner reads on. The second answers 0, and get_image() returns with the error still queued.
TEST_F(EndRunnerTest, reads_one_page_and_skips_pages_that_give_no_image) {
  push(&queue, IZelMessage::MID_BATCH_START);
  push(&queue, IZelMessage::MID_PAGE_START);
  push(&queue, IZelMessage::MID_IMAGE);
  push(&queue, IZelMessage::MID_PAGE_END);
  push(&queue, IZelMessage::MID_PAGE_START);
  // Type 77 is unknown to the runner. It is taken off the queue without a call on the sequence or
  // an unknown-type log line, and reading goes on with MID_INFO.
  queue.push(create_message(static_cast<Type>(77), nullptr));
  push(&queue, IZelMessage::MID_INFO);
  push(&queue, IZelMessage::MID_PAGE_END);
  push(&queue, IZelMessage::MID_ERROR);
  sequence->answers = {16, 0};
  IZelImage* image = nullptr;
  EXPECT_EQ(runner->get_image(&image), 0);
  ASSERT_NE(image, nullptr);
  image->Release();
  // Each message entry ends with the message's type number. The two bare get_image entries match
  // the answers 16 and 0.
  const std::vector<std::string> expected = {"batch_start:0", "page_start:2", "image:4", "page_end:9", "get_image",
                                             "page_start:2",  "info:7",       "page_end:9", "get_image"};
  EXPECT_EQ(sequence->calls, expected);
  EXPECT_EQ(queue.count(), 1) << "the error belongs to the next call";
  EXPECT_FALSE(vkt_test::log_has_line("pop:MID_UNKNOWN", vkt_test::LogSource::core));
  EXPECT_TRUE(vkt_test::log_has_line("pop:MID_INFO", vkt_test::LogSource::core));

  sequence->calls.clear();
  // A stale non-null pointer goes in, so that the null seen afterwards proves the runner clears
  // the output when there is no image.
  image = reinterpret_cast<IZelImage*>(&queue);
  EXPECT_EQ(runner->get_image(&image), 1);
  EXPECT_EQ(image, nullptr);
  const std::vector<std::string> after_error = {"error:1", "get_image"};
  EXPECT_EQ(sequence->calls, after_error);
  EXPECT_EQ(runner->get_information(508, nullptr), 7);
}

// The four answers cover four questions to the sequence: after the error, after the batch end, and
// twice more once the batch has ended. The call with the sentinel after the end uses none of them.
TEST_F(EndRunnerTest, after_the_batch_end_the_sentinel_answers_13_and_nothing_waits) {
  push(&queue, IZelMessage::MID_ERROR);
  push(&queue, IZelMessage::MID_BATCH_END);
  sequence->answers = {1, 1, 1, 16};
  IZelImage* image = nullptr;
  EXPECT_EQ(runner->get_image(&image), 1);  // up to the error
  EXPECT_FALSE(runner->batch_ended());
  // The sentinel travels in the output parameter itself: the caller puts a special value where the
  // image pointer will be written. It is compared as a number and does not point to an image.
  image = reinterpret_cast<IZelImage*>(static_cast<intptr_t>(CEndSequenceThread::kFlushSentinel));
  EXPECT_EQ(runner->get_image(&image), 1) << "the sentinel before the end still reads on";
  EXPECT_TRUE(runner->batch_ended());

  vkt_test::clear_captured_logs();
  sequence->calls.clear();
  image = reinterpret_cast<IZelImage*>(static_cast<intptr_t>(CEndSequenceThread::kFlushSentinel));
  EXPECT_EQ(runner->get_image(&image), 13);
  EXPECT_EQ(image, nullptr);
  EXPECT_TRUE(sequence->calls.empty());
  ASSERT_EQ(vkt_test::captured_log(vkt_test::LogSource::core).size(), 1U);
  // rfind() with position 0 tests for a prefix, so the rest of the line is left open.
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core)[0].rfind("no memory L:", 0), 0U);

  // Without the sentinel the end sequence is asked again, the empty queue
  // is not waited on, and a request for the next page ends the batch.
  image = nullptr;
  EXPECT_EQ(runner->get_image(&image), 1);
  // The sequence answers 16, which would normally make the runner read another page. With the
  // batch ended and the queue empty it turns into 13 instead of a wait.
  EXPECT_EQ(runner->get_image(&image), 13);
  const std::vector<std::string> expected = {"get_image", "get_image"};
  EXPECT_EQ(sequence->calls, expected);
}

TEST_F(EndRunnerTest, pending_pages_are_handed_out_before_anything_more_is_read) {
  // Sheets built ahead: the device may wait for their release before it
  // sends more, so an empty queue must not be waited on first.
  push(&queue, IZelMessage::MID_PAGE_START);
  // With pending set, the runner asks the sequence before it touches the queue. The page start
  // pushed above therefore stays there, and count() is still 1 at the end.
  sequence->pending = true;
  sequence->answers = {0};
  IZelImage* image = nullptr;
  EXPECT_EQ(runner->get_image(&image), 0);
  ASSERT_NE(image, nullptr);
  image->Release();
  EXPECT_EQ(sequence->calls, std::vector<std::string>{"get_image"});
  EXPECT_EQ(queue.count(), 1);
}

TEST_F(EndRunnerTest, while_a_page_builds_what_is_queued_is_read_without_waiting_for_a_page_end) {
  push(&queue, IZelMessage::MID_PAGE_START);
  push(&queue, IZelMessage::MID_IMAGE);  // the sheet's page end has not come yet
  sequence->pending = true;
  // The first answer sends the runner to the queue, where it passes on both messages. The second
  // finds the queue empty and leads straight back to get_image(), which then gives 0. Waiting
  // there would hang the test, as no other thread pushes.
  sequence->answers = {kEndSequenceReadQueued, kEndSequenceReadQueued, 0};
  IZelImage* image = nullptr;
  EXPECT_EQ(runner->get_image(&image), 0);
  ASSERT_NE(image, nullptr);
  image->Release();
  const std::vector<std::string> expected = {"get_image", "page_start:2", "image:4", "get_image", "get_image"};
  EXPECT_EQ(sequence->calls, expected);
  EXPECT_EQ(queue.count(), 0);
}

TEST_F(EndRunnerTest, read_ahead_hands_on_queued_messages_only_while_the_end_sequence_reads_ahead) {
  runner->read_ahead();  // nothing queued: returns at once
  push(&queue, IZelMessage::MID_PAGE_START);
  push(&queue, IZelMessage::MID_PAGE_END);
  push(&queue, IZelMessage::MID_PAGE_START);
  // The sequence accepts two messages ahead, so of the three queued the last page start stays
  // behind for a later get_image().
  sequence->messages_read_ahead = 2;
  runner->read_ahead();
  const std::vector<std::string> expected = {"page_start:2", "page_end:9"};
  EXPECT_EQ(sequence->calls, expected);
  EXPECT_EQ(queue.count(), 1);
}

// With the factories at their defaults the runner gets no end sequence. It must still be created,
// and its calls answer 13 without reading the queue.
TEST_F(RunnerTest, end_runner_without_end_sequence_answers_13) {
  CEndSequenceThread* runner = end_sequence_thread(fake_stages(), &queue, &limiter, settings, nullptr);
  ASSERT_NE(runner, nullptr);
  IZelImage* image = reinterpret_cast<IZelImage*>(&queue);
  EXPECT_EQ(runner->get_image(&image), 13);
  EXPECT_EQ(image, nullptr);
  // A null output pointer is accepted as well, so the runner may not write through it before
  // checking.
  EXPECT_EQ(runner->get_image(nullptr), 13);
  EXPECT_EQ(runner->get_information(1, nullptr), 13);
  runner->Release();
}

// The core end sequence behind its runner.

IZelImage* sample_image(long width) {
  CVSKVDSDKImage* image = create_vskvdsdk_image();
  // The width doubles as the page's identity: later checks recognise a page by it.
  image->width(width);
  image->size(16);
  return image;
}

// Queues one complete page as eight messages: the page frame around an image group and an
// information group. The blank value travels under key 508, the same key the tests pass to
// get_information().
void push_page(IMessageQueue& queue, long width, long blank) {
  queue.push(create_message(IZelMessage::MID_PAGE_START, 1LL));
  queue.push(create_message(IZelMessage::MID_IMAGE_START, 1LL));
  queue.push(create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(sample_image(width))));
  queue.push(create_message(IZelMessage::MID_IMAGE_END, 1LL));
  CZelImageInformationTag* information = create_vskvdsdk_information_tag();
  information->set(create_longtag(508, blank));
  queue.push(create_message(IZelMessage::MID_INFO_START, 1LL));
  queue.push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(information)));
  queue.push(create_message(IZelMessage::MID_INFO_END, 1LL));
  queue.push(create_message(IZelMessage::MID_PAGE_END, 1LL));
}

// Passing &tags gives the runner the core end sequence in place of the recording one, so real
// images and information pass through the queue.
TEST_F(RunnerTest, core_end_sequence_hands_out_pages_then_keeps_the_first_error) {
  CQueueBetweenTh1AndTh2 core_queue;
  CEndSequenceThread* runner = end_sequence_thread(fake_stages(), &core_queue, &limiter, settings, &tags);
  core_queue.push(create_message(IZelMessage::MID_BATCH_START, nullptr));
  push_page(core_queue, 100, 0);
  push_page(core_queue, 200, 1);
  core_queue.push(create_message(IZelMessage::MID_ERROR, 1LL));
  push_page(core_queue, 300, 0);  // arrives after the error: never handed out
  core_queue.push(create_message(IZelMessage::MID_ERROR, 9LL));
  core_queue.push(create_message(IZelMessage::MID_BATCH_END, nullptr));

  // Starting at -1, a value neither page carries, shows up a call that reports success without
  // writing.
  long long blank = -1;
  for (long width : {100L, 200L}) {
    IZelImage* image = nullptr;
    ASSERT_EQ(runner->get_image(&image), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), width);
    image->Release();
    // The information belongs to the page handed out last and must stay readable after the caller
    // has released that page's image.
    EXPECT_EQ(runner->get_information(508, &blank), 0);
    EXPECT_EQ(blank, width == 200 ? 1 : 0);
  }
  EXPECT_TRUE(vkt_test::log_has_line("width:200", vkt_test::LogSource::core));
  // The four calls meet what is left in the queue: the first error, the page of width 300, the
  // second error and the batch end. The answer stays 1 throughout, so the later code 9 does not
  // replace the first one.
  for (int i = 0; i < 4; ++i) {
    IZelImage* image = nullptr;
    EXPECT_EQ(runner->get_image(&image), 1) << i;
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_TRUE(runner->batch_ended());
  EXPECT_EQ(core_queue.count(), 0);
  runner->Release();  // frees the image that came after the error
}

// Drives the end sequence directly, without a runner or a queue, to reach states that the normal
// message order hides.
TEST(KvdEndSequence, without_an_image_answers_no_page_and_without_information_writes_nothing) {
  vkt_test::clear_captured_logs();
  CKvdSDKEndSequence* sequence = end_sequence_kvd(nullptr);
  IZelImage* image = nullptr;
  EXPECT_EQ(sequence->get_image(&image), 1);
  EXPECT_EQ(image, nullptr);
  EXPECT_TRUE(vkt_test::log_has_line("m_document.get() is NULL", vkt_test::LogSource::core));
  // The 5 must survive the failed call: callers can rely on the value being left alone when the
  // answer is -1.
  long long value = 5;
  EXPECT_EQ(sequence->get_information(508, &value), -1);
  EXPECT_EQ(value, 5);

  // A second image replaces the first (the first is released).
  IZelMessage* first = create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(sample_image(1)));
  IZelMessage* second = create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(sample_image(2)));
  sequence->on_image(first);
  sequence->on_image(second);
  // The messages are released before the image is fetched, so the sequence has to hold its own
  // reference to the image.
  first->Release();
  second->Release();
  IZelMessage* zero_error = create_message(IZelMessage::MID_ERROR, 0LL);
  sequence->on_error(zero_error);
  zero_error->Release();
  ASSERT_EQ(sequence->get_image(&image), 0) << "a zero code is no error";
  EXPECT_EQ(image->width(), 2);
  image->Release();
  // Reaching 0 shows that the sequence was held by nobody else.
  EXPECT_EQ(sequence->Release(), 0);
}

// The whole device-style pipeline on two threads: the scanning side may
// run only two images ahead of the consumer that releases them.
TEST(Pipeline, scanning_thread_and_consumer_meet_through_queue_and_limiter) {
  vkt_test::clear_ini();
  // Sets the limit of two that the loop checks against limiter.balance().
  vkt_test::set_ini("KVDP_MAX_AHEAD_PAGES", "count", "2");
  stage_factories() = StageFactories{};
  // Twelve sheets are far more than the two allowed ahead, so scanning can finish only if releases
  // by the consumer keep making room.
  constexpr int kSheets = 12;
  stage_factories().scan_body = [](IMessageQueue* out, IScanSequenceCallback* callback) {
    for (int sheet = 0; sheet < kSheets && !callback->stop_request(); ++sheet) {
      callback->page_start();
      // Widths run from 1 to 12 in scanning order, which lets the consumer detect a lost, repeated
      // or reordered page.
      push_page(*out, sheet + 1, 0);
      callback->page_end(1);
    }
    out->push(create_message(IZelMessage::MID_ERROR, 1LL));
    callback->batch_end(0);
  };
  FakeTags tags;
  CScannedImageCtrl limiter;
  limiter.init(&tags);
  CQueueBetweenScanAndEnd queue;
  // The scanning runner gets no tags and so works device-style, counting images into the limiter.
  // The end runner below does get them, which selects the real core end sequence.
  CScanSequenceThread* scan = scan_sequence_thread(fake_stages(), nullptr, nullptr, &limiter, &queue, nullptr);
  CEndSequenceThread* end = end_sequence_thread(fake_stages(), &queue, &limiter, nullptr, &tags);
  zelthread thread;
  ASSERT_TRUE(thread.start(
      [](void* runner) -> void* {
        static_cast<CScanSequenceThread*>(runner)->proc();
        return nullptr;
      },
      scan));
  // The holder is still occupied by the scanning thread, so a second start must be refused without
  // disturbing it.
  EXPECT_FALSE(thread.start([](void*) -> void* { return nullptr; }, nullptr)) << "one thread per holder";
  std::vector<long> widths;
  for (;;) {
    IZelImage* image = nullptr;
    const long r = end->get_image(&image);
    if (r != 0) {
      EXPECT_EQ(r, 1);
      break;
    }
    widths.push_back(image->width());
    // The wrapper takes over the image and ties it to the limiter: releasing the wrapper is what
    // lowers the balance. Releasing just the image would leave the count up, and the scanning
    // thread would wait for room that does not come.
    IZelImage* page = new CImageBetweenKvdCoreAndApp(&limiter, image);
    page->Release();
    EXPECT_LE(limiter.balance(), 2);
  }
  // Joining comes before the final checks and the releases: the balance is settled only once
  // scanning has finished, and the thread uses the scan runner until then.
  thread.join();
  EXPECT_FALSE(thread.joinable());
  ASSERT_EQ(widths.size(), static_cast<std::size_t>(kSheets));
  for (int i = 0; i < kSheets; ++i) EXPECT_EQ(widths[i], i + 1);
  EXPECT_EQ(limiter.balance(), 0);
  EXPECT_TRUE(limiter.adf_empty());
  end->Release();
  scan->Release();
}

}  // namespace

namespace {

TEST(ZelThread, a_started_thread_blocks_the_asynchronous_signals_and_the_caller_keeps_its_mask) {
  // A null new mask makes pthread_sigmask() a plain read, so taking the snapshot changes nothing.
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigset_t seen;
  sigemptyset(&seen);
  {
    // The enclosing block destroys the holder before seen is examined. There is no explicit
    // join(), so the checks below depend on that destructor waiting for the thread.
    zelthread thread;
    ASSERT_TRUE(thread.start(
        [](void* out) -> void* {
          pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(out));
          return nullptr;
        },
        &seen));
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2})
    EXPECT_TRUE(sigismember(&seen, signal)) << signal;
  EXPECT_FALSE(sigismember(&seen, SIGSEGV)) << "synchronous signals stay deliverable";
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  // Compares signals 1 to 31 one by one, since sigset_t has no portable equality. A mask changed
  // for starting the thread and not restored would show here.
  for (int signal = 1; signal < 32; ++signal)
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

}  // namespace
