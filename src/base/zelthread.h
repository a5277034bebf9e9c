// zelthread: one pthread and whether it still has to be joined. Destroying
// the holder joins a joinable thread first. Every thread starts with the
// asynchronous signals blocked, so a frontend's signal always reaches a
// thread of the frontend's own.
//
// Threads: start, join and destruction by the owning thread only.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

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
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2})
      sigaddset(&blocked, signal);
    // The new thread inherits the mask; the caller's own is put back.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    m_joinable = pthread_create(&m_thread, nullptr, body, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
