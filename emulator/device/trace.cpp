/*
 * Records what the emulated device does as text lines, kept in memory for reading back and, when a
 * path was given, appended to a file. Exchanges, violations and faults each become a line that
 * passes through Impl::write, and one mutex guards the kept lines and the violation count.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "emulator/device/device_model.h"

namespace emu {

struct Trace::Impl {
  int fd = -1;
  mutable std::mutex lock;  // guards lines and violations
  std::deque<std::string> lines;  // the last Trace::kKeptLines
  size_t violations = 0;

  // The lock is held across the file write, so file and memory keep the same line order. A failed
  // write drops the rest of that line from the file only.
  void write(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    if (lines.size() == kKeptLines) lines.pop_front();
    lines.push_back(line);
    if (fd < 0) return;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
};

Trace::Trace(std::string path) : impl_(new Impl) {
  if (path.empty()) return;
  impl_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (impl_->fd < 0) std::fprintf(stderr, "emulator: cannot open trace file %s\n", path.c_str());
}

Trace::~Trace() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

void Trace::exchange(const Exchange& ex, const Reply& reply, const std::string& sense) {
  static const char* const kPhase[] = {"none", "data_out", "data_in"};
  const Direction dir = direction(ex.cdb);
  std::string line = "exchange phase=";
  line += kPhase[static_cast<int>(dir)];
  line += " cdb=";
  // Room for two hex digits and the terminating zero.
  char hex[4];
  for (uint8_t b : ex.cdb) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    line += hex;
  }
  size_t len = dir == Direction::out ? ex.data_out.size() : dir == Direction::in ? reply.data_in.size() : 0;
  line += " len=" + std::to_string(len);
  std::snprintf(hex, sizeof hex, "%02x", reply.status);
  line += std::string(" status=") + hex;
  line += " sense=" + (sense.empty() ? std::string("-") : sense);
  impl_->write(line);
}

// The count is raised in its own block because write() takes the same non-recursive mutex; still
// holding it there would deadlock.
void Trace::violation(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    ++impl_->violations;
  }
  impl_->write("violation " + text);
}

void Trace::fault(const std::string& text) { impl_->write("fault " + text); }

std::vector<std::string> Trace::lines() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return std::vector<std::string>(impl_->lines.begin(), impl_->lines.end());
}

size_t Trace::violation_count() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->violations;
}

}  // namespace emu
