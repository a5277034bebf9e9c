// Delay line of the line-comparing edge engines: holds the last N lines fed,
// so each new line meets the one N - 1 lines earlier, and between bands
// copies the pending lines into an owned ring.
// One object per engine; not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CLineDelay {
 public:
  // N = gap slots of line_length bytes each; throws ZELIP_E_OUT_OF_MEMORY
  // when the ring size overflows.
  void reset(int64_t gap, int64_t line_length);
  // Queues the line; true when N lines are pending and oldest() is its partner.
  bool push(const unsigned char* line);
  const unsigned char* oldest() const { return m_pending[m_head]; }
  // Drops the oldest pending line.
  void pop();
  // Copies the pending lines into the ring, so the next band is compared
  // with the last lines of this one.
  void keep();

 private:
  int64_t m_line_length = 0;                    // bytes kept per ring line
  std::vector<const unsigned char*> m_pending;  // circular, N slots
  size_t m_head = 0;                            // the oldest pending line
  size_t m_count = 0;
  std::vector<unsigned char> m_ring;
};
