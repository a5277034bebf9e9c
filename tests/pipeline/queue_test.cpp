// The bounded message queues and their named semaphores.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/pipeline/message_queue.h"
#include "src/base/named_semaphore.h"
#include "support/log_capture.h"
#include "tests/pipeline/probes.h"

namespace {

using Type = IZelMessage::tagMESSAGE_TYPE;

// The name a semaphore of this process gets for format and address.
std::string semaphore_name(const char* format, const void* address) {
  // Formats the address with the given pattern, then adds a dot and the process id: "/c%p" at
  // 0x5000 in process 42 gives "/c0x5000.42". The tests compare against this text, so it must
  // match what CNamedSemaphore builds.
  char name[300];
  std::snprintf(name, sizeof name, format, address);
  return std::string(name) + "." + std::to_string(getpid());
}

// The Linux C library keeps a named semaphore "/x" as the file /dev/shm/sem.x, so the leading
// slash is cut off before the prefix goes on.
std::string shm_path(const char* format, const void* address) {
  return "/dev/shm/sem." + semaphore_name(format, address).substr(1);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every sem_wait of this test binary passes here first: a wait that starts
// on a semaphore whose count is 0 is about to block, and the thread says so
// before it does. Forwards to the sanitizer's interceptor where there is one,
// else to the C library.
std::atomic<std::thread::id> g_watched_thread{};
// Set by the producer inside sem_wait and read by the test thread, hence atomic. It stays true
// until a test resets it.
std::atomic<bool> g_watched_thread_blocks{false};

}  // namespace

extern "C" int sem_wait(sem_t* semaphore) {
  using SemWait = int (*)(sem_t*);
  // Looked up once, on the first wait. The real function has to come from dlsym, because calling
  // sem_wait by name here would call this definition again without end.
  static const SemWait real = [] {
    void* found = dlsym(RTLD_DEFAULT, "__interceptor_sem_wait");
    if (!found) found = dlsym(RTLD_NEXT, "sem_wait");
    return reinterpret_cast<SemWait>(found);
  }();
  int count = 1;
  // The count is read only for the watched thread. A default thread id equals no running thread,
  // so nothing is recorded while no producer is being watched.
  if (std::this_thread::get_id() == g_watched_thread.load() && sem_getvalue(semaphore, &count) == 0 && count <= 0)
    g_watched_thread_blocks = true;
  return real(semaphore);
}

namespace {

// Pushes capacity + 1 messages from a producer thread that nobody pops
// for: the last push must wait for room (it enters a wait on an empty
// count, seen by the sem_wait above) and may end only after the test pops
// one. No timing: the test waits for either the block or the producer's end.
template <typename Queue>
void expect_push_blocks_beyond(long capacity) {
  auto queue = std::make_unique<Queue>();
  std::atomic<long> pushed{0};
  std::atomic<bool> ready{false};
  // A block seen by an earlier test would otherwise end the wait loop below at once.
  g_watched_thread_blocks = false;
  // The producer spins until its id has been stored in g_watched_thread. Without this gate it
  // could reach the blocking push unwatched, and the test would wait for ever.
  std::thread producer([&] {
    while (!ready) std::this_thread::yield();
    // Runs from 0 to capacity inclusive, so a capacity of 200 gives 201 pushes with payloads 0 to
    // 200.
    for (long i = 0; i <= capacity; ++i) {
      queue->push(create_message(IZelMessage::MID_IMAGE, static_cast<long long>(i)));
      // Counted only after push returns, so a push that is still waiting is not included. That is
      // why exactly capacity is expected while the producer is blocked.
      ++pushed;
    }
  });
  g_watched_thread = producer.get_id();
  ready = true;
  while (!g_watched_thread_blocks && pushed <= capacity) std::this_thread::yield();
  EXPECT_TRUE(g_watched_thread_blocks) << "push number " << capacity + 1 << " did not wait for room";
  EXPECT_EQ(pushed.load(), capacity);
  EXPECT_EQ(queue->count(), capacity);
  IZelMessage* first = nullptr;
  // Taking one message makes the room that the last push waits for; joining the producer before
  // this would hang.
  ASSERT_EQ(queue->pop(&first), 0);
  producer.join();
  g_watched_thread = std::thread::id();
  EXPECT_EQ(pushed.load(), capacity + 1);
  // One out and one in: 500 - 1 + 1 leaves the queue full again.
  EXPECT_EQ(queue->count(), capacity);
  void* payload = nullptr;
  // The first message was made with the number 0, which reads back as a null pointer. Any later
  // message would give a non-null payload.
  first->get(&payload, false);
  EXPECT_EQ(payload, nullptr) << "the first message pushed comes out first";
  first->Release();
}

TEST(Queue, push_beyond_500_waits_for_a_pop_between_core_stages) {
  expect_push_blocks_beyond<CQueueBetweenTh1AndTh2>(500);
}

TEST(Queue, push_beyond_200_waits_for_a_pop_between_scan_and_end) {
  expect_push_blocks_beyond<CQueueBetweenScanAndEnd>(200);
}

TEST(Queue, pop_waits_for_the_producer_and_keeps_order) {
  CQueueBetweenScanAndEnd queue;
  std::thread producer([&] {
    // Fifty messages stay below this queue's bound of 200, so only the consumer can have to wait
    // here. Numbering from 1 keeps every payload distinct from null.
    for (long long i = 1; i <= 50; ++i) queue.push(create_message(IZelMessage::MID_IMAGE, i));
  });
  for (long long i = 1; i <= 50; ++i) {
    IZelMessage* message = nullptr;
    ASSERT_EQ(queue.pop(&message), 0);
    void* payload = nullptr;
    message->get(&payload, false);
    EXPECT_EQ(reinterpret_cast<intptr_t>(payload), i);
    message->Release();
  }
  producer.join();
  EXPECT_EQ(queue.count(), 0);
}

TEST(Queue, peek_looks_without_taking_or_waiting) {
  CQueueBetweenTh1AndTh2 queue;
  // A non-null marker that is never dereferenced: it shows that peek itself writes null when there
  // is nothing to return.
  IZelMessage* out = reinterpret_cast<IZelMessage*>(&queue);
  EXPECT_EQ(queue.peek(&out, 1), 0);
  EXPECT_EQ(out, nullptr) << "empty queue";

  IZelMessage* head = create_message(IZelMessage::MID_PAGE_START, 1LL);
  queue.push(head);
  struct Case {
    long index;
    IZelMessage* expected;
  };
  // Positions count from 1. With one message queued, 1 finds it, while 2, 0 and -3 lie outside the
  // queue and give null, still with return value 0.
  for (const Case& c : {Case{1, head}, Case{2, nullptr}, Case{0, nullptr}, Case{-3, nullptr}}) {
    out = reinterpret_cast<IZelMessage*>(&queue);
    EXPECT_EQ(queue.peek(&out, c.index), 0);
    EXPECT_EQ(out, c.expected) << c.index;
  }
  EXPECT_EQ(queue.count(), 1);
  EXPECT_EQ(queue.peek(nullptr, 1), -1);
  // A null argument must be refused before any waiting or taking; the count of 1 checked below
  // shows that the message is still there.
  EXPECT_EQ(queue.pop(nullptr), -1);
  EXPECT_EQ(queue.push(nullptr), -1);
  EXPECT_EQ(queue.count(), 1);
  // Both calls answer 1 whatever came before, so Release does not delete a queue that lives on the
  // stack.
  EXPECT_EQ(queue.AddRef(), 1);
  EXPECT_EQ(queue.Release(), 1);
  EXPECT_EQ(queue.QueryInterface(0, nullptr), -1);
}

TEST(Queue, destruction_releases_every_queued_message_with_its_log) {
  bool chunk_deleted = false;
  ProbeUnknown image;
  vkt_test::clear_captured_logs();
  {
    CQueueBetweenScanAndEnd queue;
    queue.push(create_message(IZelMessage::MID_IMAGE, new ProbeStreamCmd(&chunk_deleted)));
    // The probe starts with a count of 1 and the message's end takes that one away, giving 0. The
    // probe only counts, so it can live on the stack.
    queue.push(create_message(IZelMessage::MID_INFO, static_cast<IUnknown*>(&image)));
    queue.push(create_message(static_cast<Type>(42), nullptr));
    queue.push(create_message(IZelMessage::MID_BATCH_END, nullptr));
  }
  EXPECT_TRUE(chunk_deleted);
  EXPECT_EQ(image.count, 0);
  // The whole log is compared, order included. An unknown type is logged here without the "pop:"
  // prefix, unlike in the queue between the core stages.
  const std::vector<std::string> expected = {"clear-queue start", "pop:MID_IMAGE", "pop:MID_INFO",
                                             "MID_UNKNOWN",       "pop:MID_BATCH_END", "clear-queue end"};
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core), expected);
}

TEST(Queue, clear_between_core_stages_flags_messages_that_stay_alive) {
  vkt_test::clear_captured_logs();
  CQueueBetweenTh1AndTh2 queue;
  IZelMessage* kept = create_message(IZelMessage::MID_IMAGE, nullptr);
  IZelMessage* kept_error = create_message(IZelMessage::MID_ERROR, 1LL);
  // The extra reference keeps each message alive through clear, which drops the queue's own. The
  // test's final Release must therefore return 0.
  kept->AddRef();
  kept_error->AddRef();
  queue.push(kept);
  queue.push(kept_error);
  queue.push(create_message(static_cast<Type>(-1), nullptr));
  queue.clear();
  EXPECT_EQ(queue.count(), 0);
  const auto lines = vkt_test::captured_log(vkt_test::LogSource::core);
  // Start, three pops, one leak line and end make six. This stops the test before the indexing
  // below could run past a shorter log.
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[0], "clear-queue start");
  EXPECT_EQ(lines[1], "pop:MID_IMAGE");
  EXPECT_EQ(lines[2].rfind("leak? ", 0), 0U) << lines[2];
  EXPECT_EQ(lines[3], "pop:MID_ERROR") << "a kept MID_ERROR is not a leak";
  EXPECT_EQ(lines[4], "pop:MID_UNKNOWN");
  EXPECT_EQ(lines[5], "clear-queue end");
  EXPECT_EQ(kept->Release(), 0);
  EXPECT_EQ(kept_error->Release(), 0);

  // The queue still works after a clear.
  queue.push(create_message(IZelMessage::MID_PAGE_END, 0LL));
  EXPECT_EQ(queue.count(), 1);
}

TEST(Queue, semaphores_leave_nothing_in_dev_shm_once_made) {
  auto* queue = new CQueueBetweenTh1AndTh2();
  EXPECT_TRUE(queue->opened());
  // Checked while the queue is still alive, so the names must already have gone after opening, not
  // at destruction.
  EXPECT_FALSE(exists(shm_path("/c%p", queue)));
  EXPECT_FALSE(exists(shm_path("/r%p", queue)));
  // Unlinked, they still count.
  queue->push(create_message(IZelMessage::MID_PAGE_END, 0LL));
  IZelMessage* message = nullptr;
  ASSERT_EQ(queue->pop(&message), 0);
  ASSERT_NE(message, nullptr);
  message->Release();
  delete queue;
}

TEST(NamedSemaphore, a_leftover_of_the_same_name_is_replaced_by_a_fresh_count) {
  int marker = 0;
  const std::string name_text = semaphore_name("/r%p", &marker);
  const char* name = name_text.c_str();
  // Closing without unlinking leaves the name behind with a count of 0, as a process that ended
  // early would.
  sem_t* stale = sem_open(name, O_CREAT, 0644, 0);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);
  {
    CNamedSemaphore semaphore("/r%p", &marker, 3);
    ASSERT_TRUE(semaphore.opened());
    EXPECT_STREQ(semaphore.name(), name);
    EXPECT_FALSE(exists(shm_path("/r%p", &marker)));
    // The stale count was 0: these would wait for ever on it.
    for (int i = 0; i < 3; ++i) semaphore.wait();
  }
  EXPECT_FALSE(exists(shm_path("/r%p", &marker)));
}

TEST(NamedSemaphore, another_process_with_the_same_address_keeps_its_own_semaphore) {
  int marker = 0;
  char theirs_name[300];
  // Same address, but the process id plus one, so the two names differ only in their suffix.
  std::snprintf(theirs_name, sizeof theirs_name, "/r%p.%ld", static_cast<void*>(&marker),
                static_cast<long>(getpid()) + 1);
  sem_t* theirs = sem_open(theirs_name, O_CREAT | O_EXCL, 0644, 7);
  ASSERT_NE(theirs, SEM_FAILED);
  {
    CNamedSemaphore ours("/r%p", &marker, 3);
    ASSERT_TRUE(ours.opened());
    EXPECT_STRNE(ours.name(), theirs_name);
  }
  int value = -1;
  sem_getvalue(theirs, &value);
  // Still the 7 it was created with, so making and ending ours did not touch this count.
  EXPECT_EQ(value, 7);
  // Without O_CREAT this opens only a name that still exists.
  sem_t* still_named = sem_open(theirs_name, 0);
  EXPECT_NE(still_named, SEM_FAILED) << "our semaphore's end removed theirs";
  if (still_named != SEM_FAILED) sem_close(still_named);
  sem_close(theirs);
  sem_unlink(theirs_name);
}

TEST(NamedSemaphore, a_semaphore_that_cannot_open_reports_and_never_blocks) {
  int marker = 0;
  vkt_test::clear_captured_logs();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    // A name with a second slash cannot be opened.
    CNamedSemaphore semaphore("/bad/%p", &marker, 0);
    EXPECT_FALSE(semaphore.opened());
    // The initial count is 0, so a real semaphore would block here for ever.
    semaphore.wait();
    semaphore.post();
  }
  // Read after the scope closes, so the destructor's output counts too: only the failed open may
  // print.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sem_open() error \r\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<std::string> log = vkt_test::captured_log(vkt_test::LogSource::core);
  ASSERT_EQ(log.size(), 1U);
  // Only the fixed parts are compared, since the address in the name changes from run to run.
  EXPECT_EQ(log[0].rfind("ERROR:sem_open(/bad/", 0), 0U) << log[0];
  EXPECT_NE(log[0].find("failed: "), std::string::npos) << log[0];
}

}  // namespace
