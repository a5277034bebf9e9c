// The pipeline's bounded blocking message queues. CZelQueue holds the
// messages under one mutex; its items semaphore ("/c%p", starts at 0) makes
// pop wait for a message and its room semaphore ("/r%p", starts at the
// capacity) makes push wait for room; both waits happen outside the mutex.
//
// Threads: one producing and one consuming thread at a time; the mutex
// m_lock guards m_messages only. The queue classes are members of their
// scan control: AddRef and Release count nothing.
#pragma once

#include <deque>
#include <mutex>

#include "src/base/named_semaphore.h"
#include "src/pipeline/pipeline_interfaces.h"

template <typename T>
class CZelQueue {
 public:
  CZelQueue(const void* owner, unsigned capacity)
      : m_items("/c%p", owner, 0), m_room("/r%p", owner, capacity) {}
  CZelQueue(const CZelQueue&) = delete;
  CZelQueue& operator=(const CZelQueue&) = delete;

  // Takes over the caller's item; waits while the queue is full.
  void push(T item) {
    m_room.wait();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_messages.push_back(item);
    }
    m_items.post();
  }
  // Waits for an item and hands it to the caller. Without the items
  // semaphore an empty queue answers false instead of waiting.
  bool pop(T* out) {
    m_items.wait();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_messages.empty()) return false;
      *out = m_messages.front();
      m_messages.pop_front();
    }
    m_room.post();
    return true;
  }
  // The index-th queued item counting from 1, or false; never waits.
  bool peek(T* out, long index) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 1 || static_cast<unsigned long>(index) > m_messages.size()) return false;
    *out = m_messages[static_cast<std::size_t>(index - 1)];
    return true;
  }
  long count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<long>(m_messages.size());
  }
  // Both semaphores exist: push and pop can wait.
  bool opened() const { return m_items.opened() && m_room.opened(); }

 private:
  std::mutex m_lock;
  std::deque<T> m_messages;  // guarded by m_lock
  // Destroyed in reverse order: the room semaphore first, then the items.
  CNamedSemaphore m_items;
  CNamedSemaphore m_room;
};

// The shared body of both queue classes.
class CMessageQueueBase : public IMessageQueue {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  // -1 for a null message; else 0 once queued.
  long push(IZelMessage* message) override;
  long pop(IZelMessage** out) override;
  long peek(IZelMessage** out, long index) override;
  long count() override;
  // False when a semaphore could not be made: the queue cannot wait, and a
  // scan must not start on it.
  bool opened() const { return m_queue.opened(); }

 protected:
  explicit CMessageQueueBase(unsigned capacity) : m_queue(this, capacity) {}
  ~CMessageQueueBase() override = default;

  // Pops and releases every queued message, logging each type with the
  // given name for an unknown one; with leak_check, a message that the
  // release leaves alive (other than MID_ERROR) is logged as "leak?".
  void drain(const char* unknown_name, bool leak_check);

 private:
  CZelQueue<IZelMessage*> m_queue;
};

// Between the core-side stages (500 messages).
class CQueueBetweenTh1AndTh2 : public CMessageQueueBase {
 public:
  static constexpr unsigned kCapacity = 500;
  CQueueBetweenTh1AndTh2() : CMessageQueueBase(kCapacity) {}
  ~CQueueBetweenTh1AndTh2() override;
  // Releases every queued message.
  void clear();
};

// Between the device-side scan thread and the device end sequence (200).
class CQueueBetweenScanAndEnd : public CMessageQueueBase {
 public:
  static constexpr unsigned kCapacity = 200;
  CQueueBetweenScanAndEnd() : CMessageQueueBase(kCapacity) {}
  ~CQueueBetweenScanAndEnd() override;
};
