/*
 * Formats every log line once and appends it, tagged with its log, to a single list that the
 * queries copy from or search. One list for both logs preserves their order relative to each
 * other, while thread names are kept apart. One mutex guards both lists, and their contents build
 * up until cleared, so a test that counts lines has to clear earlier ones first.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vkt_test {
namespace {

struct KeptLine {
  LogSource source;
  std::string text;
};

std::mutex g_lock;
std::vector<KeptLine> g_lines;
std::vector<std::string> g_thread_names;

}  // namespace

void keep_log_line(LogSource source, const char* format, va_list args) {
  // Text beyond 2047 characters is cut off, which matters to the exact comparisons in log_has_line
  // and log_count.
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back({source, line});
  // Any value switches the echo on, even an empty one. Printing under the lock keeps stderr in the
  // order of the list.
  if (std::getenv("VKT_TEST_LOG")) std::fprintf(stderr, "log: %s\n", line);
}

void keep_thread_name(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_thread_names.emplace_back(name ? name : "");
}

std::vector<std::string> captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> lines;
  for (const KeptLine& line : g_lines) lines.push_back(line.text);
  return lines;
}

std::vector<std::string> captured_log(LogSource source) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> lines;
  for (const KeptLine& line : g_lines)
    if (line.source == source) lines.push_back(line.text);
  return lines;
}

std::vector<std::string> captured_thread_names() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_thread_names;
}

void clear_captured_logs() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
  g_thread_names.clear();
}

// Matches part of a line in either log, so an empty text is found as soon as one line is kept.
bool log_contains(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::any_of(g_lines.begin(), g_lines.end(),
                     [&](const KeptLine& line) { return line.text.find(text) != std::string::npos; });
}

bool log_has_line(const std::string& text, LogSource source) {
  std::lock_guard<std::mutex> guard(g_lock);
  return std::any_of(g_lines.begin(), g_lines.end(),
                     [&](const KeptLine& line) { return line.source == source && line.text == text; });
}

int log_count(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(
      std::count_if(g_lines.begin(), g_lines.end(), [&](const KeptLine& line) { return line.text == text; }));
}

}  // namespace vkt_test
