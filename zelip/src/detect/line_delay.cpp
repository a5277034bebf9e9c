/*
 * Queues pointers to fed lines in a circular list and copies the lines still pending into owned
 * memory when keep is called, so the caller's band buffer may go away afterwards.
 */
#include "zelip/src/detect/line_delay.h"

#include <cstring>

#include "zelip/src/core/result.h"

void CLineDelay::reset(int64_t gap, int64_t line_length) {
  m_line_length = line_length;
  int64_t ring_bytes = 0;
  if (__builtin_mul_overflow(gap, line_length, &ring_bytes)) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
  m_ring.assign(static_cast<size_t>(ring_bytes), 0);
  m_pending.assign(static_cast<size_t>(gap), nullptr);
  m_head = 0;
  m_count = 0;
}

// With a gap of 3 the third push returns true and oldest() is the first line. The caller must then
// pop before pushing again, or the new line overwrites that oldest slot.
bool CLineDelay::push(const unsigned char* line) {
  const size_t capacity = m_pending.size();
  m_pending[(m_head + m_count) % capacity] = line;
  ++m_count;
  return m_count >= capacity;
}

void CLineDelay::pop() {
  m_head = (m_head + 1) % m_pending.size();
  --m_count;
}

void CLineDelay::keep() {
  // Pending lines may point into the ring themselves: gather into a fresh ring.
  std::vector<unsigned char> ring(m_ring.size());
  const size_t capacity = m_pending.size();
  for (size_t i = 0; i < m_count; ++i) {
    const size_t slot = (m_head + i) % capacity;
    unsigned char* copy = ring.data() + i * static_cast<size_t>(m_line_length);
    std::memcpy(copy, m_pending[slot], static_cast<size_t>(m_line_length));
    m_pending[slot] = copy;
  }
  m_ring.swap(ring);
}
