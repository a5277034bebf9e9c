// Value stacks of the parameter tags. The top is the current value; save
// pushes a copy of it, restore pops back to the copy, flush drops the copy
// and keeps the top. The bottom entry is never removed.
//
// Threads: any thread may read and write the top while another saves,
// restores or flushes. The numeric top is an atomic (the saved entries are
// under m_lock); the text stack is wholly under m_lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "border/kvdsdk.h"

class KvdLongStack {
 public:
  explicit KvdLongStack(long long initial = 0) : m_top(initial) {}

  long long top() const { return m_top.load(); }
  void top(long long v) { m_top.store(v); }

  void save() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_saved.push_back(m_top.load());
  }
  void restore() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_saved.empty()) return;
    m_top.store(m_saved.back());
    m_saved.pop_back();
  }
  void flush() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_saved.empty()) m_saved.pop_back();
  }
  std::size_t depth() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_saved.size() + 1;
  }

 private:
  std::atomic<long long> m_top;
  mutable std::mutex m_lock;  // guards m_saved
  std::vector<long long> m_saved;
};

// Texts are cut to kCapacity - 1 characters when stored, so a copy out never
// needs more than kCapacity bytes (what KvdParGetA may write).
class KvdTextStack {
 public:
  static constexpr std::size_t kCapacity = KVD_TEXT_SIZE;

  explicit KvdTextStack(const char* initial = "") : m_stack(1, cut(initial)) {}

  std::string top() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stack.back();
  }
  void top(const char* text) {
    std::string value = cut(text);
    std::lock_guard<std::mutex> hold(m_lock);
    m_stack.back().swap(value);
  }
  // Copies the top with its NUL into out (kCapacity bytes at most).
  void copy_top(char* out) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const std::string& t = m_stack.back();
    std::memcpy(out, t.c_str(), t.size() + 1);
  }

  void save() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stack.push_back(m_stack.back());
  }
  void restore() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stack.size() > 1) m_stack.pop_back();
  }
  void flush() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stack.size() < 2) return;
    m_stack[m_stack.size() - 2].swap(m_stack.back());
    m_stack.pop_back();
  }
  std::size_t depth() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stack.size();
  }

 private:
  static std::string cut(const char* text) {
    if (!text) return std::string();
    return std::string(text, strnlen(text, kCapacity - 1));
  }

  mutable std::mutex m_lock;  // guards m_stack
  std::vector<std::string> m_stack;
};
