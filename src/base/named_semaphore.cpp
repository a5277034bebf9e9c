/*
 * Wraps one POSIX semaphore whose name is needed only while the constructor runs. After that wait
 * and post work through the open handle, and m_opened decides whether they and the destructor
 * touch it at all.
 */
#include "src/base/named_semaphore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "src/base/zellogwrite.h"

CNamedSemaphore::CNamedSemaphore(const char* name_format, const void* address, unsigned initial_value) {
  if (std::snprintf(m_name, sizeof m_name, name_format, address) <= 0 || m_name[0] == '\0')
    std::snprintf(m_name, sizeof m_name, "/0x%p", static_cast<const void*>(&m_handle));
  // Addresses repeat between processes: the process id keeps two pipelines
  // from meeting on one semaphore.
  const size_t used = std::strlen(m_name);
  std::snprintf(m_name + used, sizeof m_name - used, ".%ld", static_cast<long>(getpid()));
  // O_EXCL makes an existing name fail with EEXIST; without it sem_open would join the old
  // semaphore and ignore initial_value.
  m_handle = sem_open(m_name, O_CREAT | O_EXCL, 0600, initial_value);
  if (m_handle == SEM_FAILED && errno == EEXIST) {
    sem_unlink(m_name);
    m_handle = sem_open(m_name, O_CREAT | O_EXCL, 0600, initial_value);
  }
  m_opened = m_handle != SEM_FAILED;
  if (!m_opened) {
    // Saved first, because fputs may overwrite errno before the log line uses it.
    const int error = errno;
    std::fputs("sem_open() error \r\n", stderr);
    WriteLog("ERROR:sem_open(%s) failed: %s", m_name, std::strerror(error));
    return;
  }
  sem_unlink(m_name);
}

CNamedSemaphore::~CNamedSemaphore() {
  if (m_opened) sem_close(m_handle);
}

void CNamedSemaphore::wait() {
  if (!m_opened) return;
  // A signal handler can end sem_wait with EINTR before the count was taken, so the wait starts
  // again.
  while (sem_wait(m_handle) != 0 && errno == EINTR) {
  }
}

void CNamedSemaphore::post() {
  if (m_opened) sem_post(m_handle);
}
