/*
 * Keeps numeric, text and page-size parameters in one map and answers the get, set and choice
 * calls on them. The store starts from a table of defaults, and choosing a page size rewrites the
 * scan-area entries that later reads and range checks use. Numeric entries hold a front and a back
 * value, and the window selector decides which of them a windowed parameter reads or writes. One
 * non-recursive mutex guards parameters, selector and journal: public methods lock it and private
 * helpers expect it held, so a public method must not call another.
 */
#include "tests/fakecore/fake_params.h"

#include <cstdlib>
#include <cstring>

#include "border/kvd_parameter_ids.h"

namespace fakecore {
namespace {

// Width and length are in 1/1200 inch, so A4's 9921 is about 8.27 inches.
struct PageSize {
  const char* name;
  long width, length;
};
// The position in this table is the index that choice() takes, and select_page() matches names
// exactly, case included.
const PageSize kPageSizes[] = {{"A4", 9921, 14031}, {"A5", 6992, 9921}, {"A5R", 9921, 6992},
                               {"A6", 4960, 6992},  {"B5", 8598, 12141}, {"LETTER", 10200, 13200},
                               {"Maximum", 10200, 16818}};

}  // namespace

// Built on the first call, so code in other translation units can use it during static
// initialization.
ParameterStore& store() {
  static ParameterStore instance;
  return instance;
}

ParameterStore::ParameterStore() { define_defaults(); }

// Rebuilds every parameter and clears the window selection but keeps the journal. Apart from the
// constructor, callers hold the mutex.
void ParameterStore::define_defaults() {
  m_params.clear();
  m_window = 0;
  auto plain = [this](unsigned int id, long v) {
    Param p;
    p.kind = Param::kLong;
    p.front = p.back = p.fallback = v;
    m_params[id] = p;
  };
  // The starting value and the fallback are separate: id 291 starts at 0, and only a reset through
  // set(0, 0) moves it to its fallback of 6.
  auto window = [this](unsigned int id, long v, long initial) {
    Param p;
    p.kind = Param::kWindow;
    p.fallback = v;
    p.front = p.back = initial;
    m_params[id] = p;
  };
  plain(3, 0);
  window(6, 300, 300);
  plain(12, 0);
  plain(648, 16818);
  plain(632, 9921);
  plain(633, 14031);
  plain(606, 0);
  plain(607, 0);
  plain(604, 9921);
  // This upper bound and the one of 605 are only starting values; select_page() replaces them with
  // the chosen page's dimensions.
  m_params[604].ranged = true, m_params[604].low = 48, m_params[604].high = 9921;
  plain(605, 14031);
  m_params[605].ranged = true, m_params[605].low = 48, m_params[605].high = 14031;
  window(169, 1, 1);
  m_params[169].list = {1, 3};
  window(20, 1, 1);
  m_params[20].list = {1, 8};
  window(5, 128, 128);
  m_params[5].ranged = true, m_params[5].low = 1, m_params[5].high = 255;
  window(21, 128, 128);
  m_params[21].ranged = true, m_params[21].low = 1, m_params[21].high = 255;
  window(291, 6, 0);
  m_params[291].list = {0, 4, 6};
  window(171, 0, 0);
  plain(301, 0);
  plain(308, 10);
  m_params[308].ranged = true, m_params[308].low = 0, m_params[308].high = 100;
  plain(321, 0);
  window(178, 0, 0);
  window(300, 0, 0);
  plain(174, 1);
  // Starts at 0 although the fallback stays 1, so a reset through set(0, 0) turns it to 1.
  m_params[174].front = m_params[174].back = 0;
  plain(257, 0);
  Param serial;
  serial.kind = Param::kText;
  serial.text = serial.text_default = "FAKE0001";
  m_params[290] = serial;
  Param page;
  page.kind = Param::kPage;
  page.text = page.text_default = "A4";
  m_params[323] = page;
  plain(KVDP_ID_WINDOW_SELECTOR, 0);
}

// A parameter with neither range nor list takes any value; one with both would have to satisfy
// both.
bool ParameterStore::accepts(const Param& p, long value) const {
  if (p.ranged && (value < p.low || value > p.high)) return false;
  if (!p.list.empty()) {
    for (long v : p.list)
      if (v == value) return true;
    return false;
  }
  return true;
}

// Only a negative selector reads the back value; 0 and positive selectors read the front, as do
// all parameters that are not windowed.
long ParameterStore::window_value(const Param& p) const {
  if (p.kind == Param::kWindow && m_window < 0) return p.back;
  return p.front;
}

// An unknown name changes nothing. A known one sets the page dimensions, makes them the new upper
// limits of the area, selects the full area and moves its origin to 0. "A5" thus caps 604 at 6992
// and 605 at 9921.
void ParameterStore::select_page(const std::string& name) {
  for (const PageSize& size : kPageSizes) {
    if (name != size.name) continue;
    m_params[323].text = name;
    m_params[632].front = size.width;
    m_params[633].front = size.length;
    m_params[604].high = size.width;
    m_params[605].high = size.length;
    m_params[604].front = size.width;
    m_params[605].front = size.length;
    m_params[606].front = 0;
    m_params[607].front = 0;
  }
}

long ParameterStore::get(unsigned int id, void* value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal += "get " + std::to_string(id) + "\n";
  if (id == 180 || id == 181) {
    // Ids 180 and 181 are not stored but derived from the area and the front resolution, with the
    // fraction dropped: 9921 * 300 / 1200 gives 2480.
    long dpi = m_params[6].front;
    *static_cast<long*>(value) = m_params[id == 180 ? 604 : 605].front * dpi / 1200;
    return 0;
  }
  if (id == 198) {
    const char* empty = getenv("VKT_FAKECORE_FEEDER_QUERY_ERROR");
    // The error return leaves the caller's value untouched.
    if (empty && *empty) return 17;
    *static_cast<long*>(value) = 1;
    return 0;
  }
  auto it = m_params.find(id);
  if (it == m_params.end()) return -1;
  const Param& p = it->second;
  if (p.kind == Param::kText || p.kind == Param::kPage) {
    // The caller's buffer must hold the text and its terminator, up to 512 bytes given the cut in
    // poke_text().
    strcpy(static_cast<char*>(value), p.text.c_str());
    return 0;
  }
  *static_cast<long*>(value) = window_value(p);
  return 0;
}

long ParameterStore::set(unsigned int id, long value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id == 0 && value == 0) {
    m_journal += "reset\n";
    define_defaults();
    // Rebuilding alone would leave the starting values, so each number is then moved to its
    // fallback. Text entries already have their default from the rebuild.
    for (auto& entry : m_params) {
      Param& p = entry.second;
      p.front = p.back = p.fallback;
    }
    return 0;
  }
  auto it = m_params.find(id);
  if (it == m_params.end()) {
    m_journal += "set " + std::to_string(id) + " " + std::to_string(value) + "\n";
    return -1;
  }
  Param& p = it->second;
  if (p.kind == Param::kText || p.kind == Param::kPage) {
    // For text and page parameters the number carries the address of a null-terminated string. A
    // plain text parameter is journaled but keeps its value; only a page name has an effect.
    std::string text = reinterpret_cast<const char*>(value);
    m_journal += "set " + std::to_string(id) + " " + text + "\n";
    if (p.kind == Param::kPage) select_page(text);
    return 0;
  }
  m_journal += "set " + std::to_string(id) + " " + std::to_string(value) + "\n";
  if (id == KVDP_ID_WINDOW_SELECTOR) {
    m_window = value;
    p.front = value;
    return 0;
  }
  // With a window selected only that side changes. Selector 0 falls through and writes both sides.
  if (p.kind == Param::kWindow && m_window != 0) {
    if (m_window > 0) p.front = value;
    else p.back = value;
    return 0;
  }
  // A refused value also answers 0, so the caller notices only by reading back: 300 for id 5,
  // whose range is 1 to 255, leaves the old value.
  if (!accepts(p, value)) return 0;
  p.front = p.back = value;
  return 0;
}

long ParameterStore::choice_count(unsigned int id, unsigned long* count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal += "count " + std::to_string(id) + "\n";
  *count = id == 323 ? sizeof kPageSizes / sizeof kPageSizes[0] : 1;
  return 0;
}

long ParameterStore::choice(unsigned int id, int index, void* value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal += "choice " + std::to_string(id) + " " + std::to_string(index) + "\n";
  if (id == 323) {
    if (index < 0 || index >= static_cast<int>(sizeof kPageSizes / sizeof kPageSizes[0])) return -1;
    strcpy(static_cast<char*>(value), kPageSizes[index].name);
    return 0;
  }
  auto it = m_params.find(id);
  if (it == m_params.end()) return -1;
  const Param& p = it->second;
  // Index -2 asks for the upper limit and -1 for the lower. Any other index, or a parameter
  // without a range, yields the front value.
  if (index == -2 && p.ranged) *static_cast<long*>(value) = p.high;
  else if (index == -1 && p.ranged) *static_cast<long*>(value) = p.low;
  else *static_cast<long*>(value) = p.front;
  return 0;
}

// Unlike set(0, 0), this restores the starting values rather than the fallbacks and writes nothing
// to the journal.
void ParameterStore::reset_to_defaults() {
  std::lock_guard<std::mutex> lock(m_mutex);
  define_defaults();
}

long ParameterStore::value(unsigned int id, int window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_params.find(id);
  if (it == m_params.end()) return -1;
  return window < 0 ? it->second.back : it->second.front;
}

// Skips the range and list checks and the journal, and creates a plain numeric entry when the id
// is unknown.
void ParameterStore::poke(unsigned int id, long value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_params[id].front = m_params[id].back = value;
}

void ParameterStore::poke_text(unsigned int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_params[id].text = text.substr(0, 511);
}

std::string ParameterStore::journal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_journal;
}

void ParameterStore::clear_journal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal.clear();
}

void ParameterStore::note(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_journal += line + "\n";
}

}  // namespace fakecore
