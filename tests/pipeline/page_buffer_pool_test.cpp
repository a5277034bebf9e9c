// The batch's pool of page buffers: reuse by size, its bound, the end of
// the batch, and pages that give their buffer back through the pool.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/pipeline/page_buffer_pool.h"
#include "src/pipeline/sdk_image.h"

namespace {

class PagePool : public ::testing::Test {
 protected:
  ~PagePool() override { m_pool->Release(); }
  CPageBufferPool* m_pool = new CPageBufferPool(2);
};

// The mapping of /proc/self/maps that holds address: its start and end.
bool mapping_of(const void* address, uintptr_t& start, uintptr_t& end) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    char dash = 0;
    fields >> std::hex >> start >> dash >> end;
    if (at >= start && at < end) return true;
  }
  return false;
}

// Whether this kernel takes MADV_HUGEPAGE: the flag keeps a buffer's
// mapping apart from its neighbours.
bool kernel_marks_huge_pages() {
  const size_t size = 4u << 20;
  void* probe = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool marked = madvise(probe, size, MADV_HUGEPAGE) == 0;
  munmap(probe, size);
  return marked;
}

struct MappedCase {
  long bytes;
  long mapped;  // its size class
  bool on_huge_pages;
};

// Large buffers start on a 2 MiB boundary and are mapped alone, with
// nothing left of the longer mapping that was cut to that boundary.
TEST_F(PagePool, large_buffers_start_on_a_huge_page_and_are_mapped_alone) {
  constexpr uintptr_t kHugePage = 2u << 20;
  const MappedCase cases[] = {
      {(4L << 20) - 1, 4L << 20, true},
      {4L << 20, 4L << 20, true},
      {(9L << 20) + 5, 10L << 20, true},
      {26'100'000, 25L << 20, true},
      {(3L << 20) + 1, 4L << 20, true},
      {(3L << 20), 3L << 20, false},
      {100'000, 102'400, false},
  };
  const bool marks_huge_pages = kernel_marks_huge_pages();
  for (const MappedCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    CPageBufferPool* pool = new CPageBufferPool(1);
    unsigned char* buffer = pool->take(c.bytes);
    ASSERT_NE(nullptr, buffer);
    std::memset(buffer, 0x5A, static_cast<size_t>(c.mapped));
    const uintptr_t first = reinterpret_cast<uintptr_t>(buffer), last = first + static_cast<uintptr_t>(c.mapped);
    uintptr_t start = 0, end = 0;
    if (c.on_huge_pages) {
      EXPECT_EQ(0u, first % kHugePage);
      // Small-page mappings may merge with their neighbours; marked ones do not.
      if (marks_huge_pages) {
        ASSERT_TRUE(mapping_of(buffer, start, end));
        EXPECT_EQ(first, start);
        EXPECT_EQ(last, end);
      }
    }
    pool->give_back(buffer, c.bytes);
    pool->close();
    EXPECT_FALSE(mapping_of(buffer, start, end) && start <= first && end >= last);
    pool->Release();
  }
}

TEST_F(PagePool, released_buffer_goes_to_the_next_page_of_its_size) {
  unsigned char* first = m_pool->take(4096);
  ASSERT_NE(nullptr, first);
  m_pool->give_back(first, 4096);
  EXPECT_EQ(first, m_pool->take(4096));
  EXPECT_EQ(1, m_pool->allocations());
  m_pool->give_back(first, 4096);
}

TEST_F(PagePool, page_of_another_size_gets_a_new_buffer_in_place_of_an_idle_one) {
  unsigned char* small = m_pool->take(1000);
  m_pool->give_back(small, 1000);
  unsigned char* large = m_pool->take(5000);
  ASSERT_NE(nullptr, large);
  // The idle buffer of the other size made room: never more buffers than in use at once.
  EXPECT_EQ(0, m_pool->idle_count());
  EXPECT_EQ(2, m_pool->allocations());
  large[0] = large[4999] = 1;  // the whole size is there
  m_pool->give_back(large, 5000);
}

TEST_F(PagePool, sides_of_nearly_the_same_size_share_a_buffer_and_other_sizes_do_not) {
  // Automatic size: each sheet's length differs by a few lines.
  constexpr long kSide = 26L << 20;
  struct Case {
    long first, next;
    bool shared;
  } cases[] = {{kSide + 100, kSide + 900000, true},   // one 1 MiB class
               {kSide + 900000, kSide + 100, true},   // a shorter side into a longer one's buffer
               {kSide + 100, kSide + (1L << 20) + 100, false},
               {1000, 4096, true},
               {4096, 4097, false}};
  for (const Case& c : cases) {
    CPageBufferPool* pool = new CPageBufferPool(2);
    unsigned char* first = pool->take(c.first);
    ASSERT_NE(nullptr, first);
    pool->give_back(first, c.first);
    unsigned char* next = pool->take(c.next);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(c.shared, next == first) << c.first << " then " << c.next;
    EXPECT_EQ(c.shared ? 1 : 2, pool->allocations()) << c.first << " then " << c.next;
    next[0] = next[c.next - 1] = 1;  // the whole size asked for is there
    pool->give_back(next, c.next);
    pool->Release();
  }
}

TEST_F(PagePool, keeps_no_more_idle_buffers_than_its_bound) {
  std::vector<unsigned char*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(m_pool->take(512));
  for (unsigned char* buffer : taken) m_pool->give_back(buffer, 512);
  EXPECT_EQ(2, m_pool->idle_count());
  EXPECT_EQ(4, m_pool->allocations());
}

TEST_F(PagePool, batch_end_frees_idle_buffers_and_later_returns) {
  unsigned char* kept = m_pool->take(256);
  unsigned char* out = m_pool->take(256);
  m_pool->give_back(kept, 256);
  m_pool->close();
  EXPECT_EQ(0, m_pool->idle_count());
  m_pool->give_back(out, 256);  // a page released after the batch's end
  EXPECT_EQ(0, m_pool->idle_count());
  unsigned char* after = m_pool->take(256);  // still answers, without keeping
  m_pool->give_back(after, 256);
  EXPECT_EQ(0, m_pool->idle_count());
}

TEST_F(PagePool, page_gives_its_whole_buffer_back_when_released_even_after_the_pool_owner) {
  unsigned char* buffer = m_pool->take(300);
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->sync(10);
  page->attach(m_pool, buffer, 300);
  page->height(20);  // the recorded size shrinks; the buffer's own size is kept
  EXPECT_EQ(200, page->size());
  CPageBufferPool* pool = m_pool;
  m_pool = new CPageBufferPool(2);
  pool->Release();  // the page still holds the old pool
  EXPECT_EQ(buffer, page->img());
  pool->AddRef();
  page->Release();
  EXPECT_EQ(1, pool->idle_count());
  EXPECT_EQ(buffer, pool->take(300));
  pool->give_back(buffer, 300);
  pool->Release();
}

TEST_F(PagePool, pages_released_on_other_threads_while_pages_are_taken) {
  std::vector<CVSKVDSDKImage*> pages;
  for (int i = 0; i < 64; ++i) {
    CVSKVDSDKImage* page = create_vskvdsdk_image();
    page->attach(m_pool, m_pool->take(1024), 1024);
    pages.push_back(page);
  }
  std::thread releasing([&pages] {
    for (CVSKVDSDKImage* page : pages) page->Release();
  });
  for (int i = 0; i < 64; ++i) m_pool->give_back(m_pool->take(1024), 1024);
  releasing.join();
  EXPECT_LE(m_pool->idle_count(), 2);
}

TEST_F(PagePool, working_copies_of_a_bound_thread_reuse_the_pools_buffer) {
  CVSKVDSDKImage* page = create_vskvdsdk_image();
  page->width(4);
  page->height(2);
  page->sync(12);
  page->spp(3);
  page->bps(8);
  page->size(24);
  for (int i = 0; i < 24; ++i) page->img()[i] = static_cast<unsigned char>(i);
  unsigned char* first_buffer = nullptr;
  {
    const CWorkingPoolScope bound(m_pool);
    EXPECT_EQ(m_pool, thread_working_pool());
    for (int round = 0; round < 3; ++round) {
      CVSKVDSDKImage* copy = clone_vskvdsdk_image(page);
      ASSERT_NE(nullptr, copy);
      if (round == 0) first_buffer = copy->img();
      EXPECT_EQ(first_buffer, copy->img()) << round;
      EXPECT_EQ(24, copy->size());
      EXPECT_EQ(0, std::memcmp(page->img(), copy->img(), 24));
      // Another thread has no working pool: its copies are its own.
      std::thread([page, this] {
        EXPECT_EQ(nullptr, thread_working_pool());
        CVSKVDSDKImage* own = clone_vskvdsdk_image(page);
        EXPECT_EQ(1, m_pool->allocations());
        own->Release();
      }).join();
      copy->Release();
    }
  }
  EXPECT_EQ(nullptr, thread_working_pool());
  EXPECT_EQ(1, m_pool->allocations());
  EXPECT_EQ(1, m_pool->idle_count());
  CVSKVDSDKImage* unbound = clone_vskvdsdk_image(page);
  EXPECT_EQ(1, m_pool->idle_count());
  unbound->Release();
  page->Release();
}

}  // namespace
