#include "src/pipeline/page_buffer_pool.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Page buffers are mapped on their own, outside the allocator's arenas: a
// freed one goes back to the system at once, whichever thread made it.
// Buffers of two huge pages or more start on a huge-page boundary and ask
// for transparent huge pages: a side then faults in a few dozen pages, not
// thousands, and every pass over it misses the TLB far less often.
unsigned char* map_buffer(long bytes) {
  const std::size_t size = static_cast<std::size_t>(bytes);
  if (size < 2 * kHugePage) {
    void* buffer = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return buffer == MAP_FAILED ? nullptr : static_cast<unsigned char*>(buffer);
  }
  // Mapped a huge page longer, then cut to the boundary: what is left is
  // the buffer's own mapping, unmapped with its size as any other.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::uintptr_t end = start + size + kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  // Without transparent huge pages the buffer keeps small pages.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<unsigned char*>(aligned);
}

void unmap_buffer(unsigned char* buffer, long bytes) {
  if (buffer) munmap(buffer, static_cast<std::size_t>(bytes));
}

// The mapped size of a buffer asked for with bytes: its size class.
long size_class(long bytes) {
  constexpr long kSmallStep = 4096;
  constexpr long kLargeStep = 1L << 20;
  const long step = bytes < kLargeStep ? kSmallStep : kLargeStep;
  return (bytes + step - 1) / step * step;
}

}  // namespace

CPageBufferPool::CPageBufferPool(long max_idle) : m_max_idle(max_idle > 0 ? max_idle : 0) {}

CPageBufferPool::~CPageBufferPool() { free_idle(); }

long CPageBufferPool::Release() {
  const long count = --m_ref;
  if (count == 0) delete this;
  return count;
}

void CPageBufferPool::free_idle() {
  std::vector<Idle> idle;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    idle.swap(m_idle);
  }
  for (const Idle& entry : idle) unmap_buffer(entry.buffer, entry.bytes);
}

unsigned char* CPageBufferPool::take(long asked) {
  if (asked < 1) return nullptr;
  const long bytes = size_class(asked);
  Idle evicted{nullptr, 0};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
      if (it->bytes != bytes) continue;
      unsigned char* buffer = it->buffer;
      m_idle.erase(it);
      return buffer;
    }
    // No buffer of this size class: one of another makes room, so the pool
    // never holds more buffers than were in use at once.
    if (!m_idle.empty()) {
      evicted = m_idle.front();
      m_idle.erase(m_idle.begin());
    }
  }
  unmap_buffer(evicted.buffer, evicted.bytes);
  unsigned char* buffer = map_buffer(bytes);
  if (buffer) ++m_allocations;
  return buffer;
}

void CPageBufferPool::give_back(unsigned char* buffer, long asked) {
  if (!buffer) return;
  const long bytes = size_class(asked);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (static_cast<long>(m_idle.size()) < m_max_idle) {
      m_idle.push_back(Idle{buffer, bytes});
      return;
    }
  }
  unmap_buffer(buffer, bytes);
}

void CPageBufferPool::close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_max_idle = 0;
  }
  free_idle();
}

long CPageBufferPool::idle_count() {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<long>(m_idle.size());
}
