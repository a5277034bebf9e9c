#include "src/pipeline/page_buffer_pool.h"

#include <cstdlib>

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
  for (const Idle& entry : idle) std::free(entry.buffer);
}

unsigned char* CPageBufferPool::take(long bytes) {
  if (bytes < 1) return nullptr;
  unsigned char* evicted = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
      if (it->bytes != bytes) continue;
      unsigned char* buffer = it->buffer;
      m_idle.erase(it);
      return buffer;
    }
    // No buffer of this size: one of another size makes room, so the pool
    // never holds more buffers than were in use at once.
    if (!m_idle.empty()) {
      evicted = m_idle.front().buffer;
      m_idle.erase(m_idle.begin());
    }
  }
  std::free(evicted);
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
  if (buffer) ++m_allocations;
  return buffer;
}

void CPageBufferPool::give_back(unsigned char* buffer, long bytes) {
  if (!buffer) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (static_cast<long>(m_idle.size()) < m_max_idle) {
      m_idle.push_back(Idle{buffer, bytes});
      return;
    }
  }
  std::free(buffer);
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
