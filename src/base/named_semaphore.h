// A named POSIX semaphore with one owner: created at construction (mode
// 0600, never an existing one) and unlinked at once, since its only user
// holds the handle: a process that dies leaves nothing in /dev/shm. Closed
// at destruction. The pipeline's queues and its scan-ahead limiter block on
// these.
//
// Threads: wait and post may be called from any thread; the object itself
// is built and destroyed by its owner only.
#pragma once

#include <semaphore.h>

class CNamedSemaphore {
 public:
  // name_format holds one %p, filled with address (e.g. "/c%p" and the
  // owner); an empty result falls back to "/0x%p" of the handle field. The
  // process id follows as ".<pid>".
  // A semaphore left behind under that name (by a process that died) is
  // unlinked and made anew, so the count always starts at initial_value.
  // Failure: "sem_open() error \r\n" on standard error, the name and the
  // reason in the core's log, and opened() is false: wait and post then do
  // nothing, and the scan controls refuse to start.
  CNamedSemaphore(const char* name_format, const void* address, unsigned initial_value);
  ~CNamedSemaphore();
  CNamedSemaphore(const CNamedSemaphore&) = delete;
  CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

  bool opened() const { return m_opened; }
  const char* name() const { return m_name; }
  void wait();
  void post();

 private:
  sem_t* m_handle = SEM_FAILED;
  char m_name[256] = {};
  bool m_opened = false;
};
