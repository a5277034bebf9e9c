// zelthread: one pthread and whether it still has to be joined. Destroying
// the holder joins a joinable thread first.
//
// Threads: start, join and destruction by the owning thread only.
#pragma once

#include <pthread.h>

class zelthread {
 public:
  zelthread() = default;
  ~zelthread() { join(); }
  zelthread(const zelthread&) = delete;
  zelthread& operator=(const zelthread&) = delete;

  // Starts body(arg); false (and not joinable) when the thread cannot be
  // made or one is still joinable.
  bool start(void* (*body)(void*), void* arg) {
    if (m_joinable) return false;
    m_joinable = pthread_create(&m_thread, nullptr, body, arg) == 0;
    return m_joinable;
  }
  void join() {
    if (!m_joinable) return;
    pthread_join(m_thread, nullptr);
    m_joinable = false;
  }
  bool joinable() const { return m_joinable; }

 private:
  pthread_t m_thread{};
  bool m_joinable = false;
};
