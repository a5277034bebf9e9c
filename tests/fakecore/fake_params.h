// Parameter store of the fake core: the ids the backend's options use, with
// the core's defaults, ranges and lists, and a journal of every call.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakecore {

class ParameterStore {
 public:
  ParameterStore();

  long get(unsigned int id, void* value);
  long set(unsigned int id, long value);
  long choice_count(unsigned int id, unsigned long* count);
  long choice(unsigned int id, int index, void* value);
  void reset_to_defaults();

  // Current value of a numeric parameter in a window (1 front, -1 back).
  long value(unsigned int id, int window = 1);
  void poke(unsigned int id, long value);
  // Replaces a text parameter's value (the core holds up to 511 characters).
  void poke_text(unsigned int id, const std::string& text);

  std::string journal();
  void clear_journal();
  void note(const std::string& line);

 private:
  struct Param {
    enum Kind { kLong, kWindow, kText, kPage } kind = kLong;
    long front = 0, back = 0, fallback = 0;
    long low = 0, high = 0;
    bool ranged = false;
    std::vector<long> list;
    std::string text, text_default;
  };
  void define_defaults();
  bool accepts(const Param& p, long value) const;
  long window_value(const Param& p) const;
  void select_page(const std::string& name);

  std::mutex m_mutex;  // guards everything below
  std::map<unsigned int, Param> m_params;
  long m_window = 0;
  std::string m_journal;
};

ParameterStore& store();

}  // namespace fakecore
