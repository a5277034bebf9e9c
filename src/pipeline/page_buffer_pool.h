// Page buffers of one batch kept for reuse: a released side's pixel buffer
// goes back to the pool and the next side of the same size class takes it,
// so a batch does not fault tens of megabytes in again for every side.
// Buffers are mapped in whole size classes (4 KiB steps below 1 MiB, 1 MiB
// steps above), so the sides of a batch with automatic size, whose lengths
// differ a little from sheet to sheet, share their buffers.
//
// The pool never holds more buffers than were in use at once: a request
// that finds no buffer of its size frees one idle buffer of another size
// before it allocates, and at most max_idle buffers are kept (the batch's
// scan-ahead limit in images bounds the buffers in use). close() at the
// batch's end frees what is idle; buffers given back after that are freed
// at once. Buffers are mapped on their own (not from the allocator's
// arenas, which the page-building threads would each fill), so a freed one
// goes back to the system at once; those of 4 MiB and more start on a
// 2 MiB boundary and are marked for transparent huge pages.
//
// Threads: any thread; the idle list is under m_lock, the count is atomic
// (the pages holding a reference are released on the application's thread
// while the page-building threads take buffers).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "border/iunknown.h"

class IPageBufferPool : public IUnknown {
 public:
  // A buffer of at least bytes bytes (contents undefined), or null.
  virtual unsigned char* take(long bytes) = 0;
  // Hands back a buffer take(bytes) gave.
  virtual void give_back(unsigned char* buffer, long bytes) = 0;

 protected:
  ~IPageBufferPool() override = default;
};

class CPageBufferPool : public IPageBufferPool {
 public:
  // max_idle: buffers kept at most (below 1: none, every buffer is freed).
  explicit CPageBufferPool(long max_idle);
  CPageBufferPool(const CPageBufferPool&) = delete;
  CPageBufferPool& operator=(const CPageBufferPool&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++m_ref; }
  long Release() override;

  unsigned char* take(long bytes) override;
  void give_back(unsigned char* buffer, long bytes) override;
  // Frees the idle buffers and keeps none from now on.
  void close();

  long idle_count();
  // Buffers the pool allocated, for tests and the log.
  long allocations() const { return m_allocations; }

 protected:
  ~CPageBufferPool() override;

 private:
  struct Idle {
    unsigned char* buffer;
    long bytes;
  };
  void free_idle();

  std::atomic<long> m_ref{1};
  std::atomic<long> m_allocations{0};
  std::mutex m_lock;
  std::vector<Idle> m_idle;  // guarded by m_lock, oldest first
  long m_max_idle;           // guarded by m_lock; 0 once closed
};
