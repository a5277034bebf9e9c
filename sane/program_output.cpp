/*
 * Runs an external program without a shell and captures its standard output within a byte limit
 * and a time limit. run_program looks the program up in PATH, spawns it with a pipe as its output,
 * and lets collect read until the end, the limit or the deadline. It then waits for the exit
 * through reaped_by, or kills the program's process group. The exit status is not reported: kRan
 * says only that the program started and did not run out of time.
 */
#include "sane/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace sanesdk {
namespace {

// The monotonic clock keeps deadlines unaffected when the system time is changed.
long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The regular-file test matters because a directory can pass the X_OK check too.
bool is_executable_file(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Reads the program's output until its end, the output limit or the
// deadline; false at the deadline.
bool collect(int fd, std::string* output, const ProgramBounds& bounds, long long deadline, bool* cut) {
  char buffer[4096];
  for (;;) {
    // Worked out anew on each turn, so interruptions and slowly trickling output cannot stretch
    // the deadline.
    const long long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read error ends the output just as end of file does, and what was read so far is kept.
    if (n <= 0) return true;
    const size_t room = bounds.max_bytes - output->size();
    // Output that exactly fills the room also counts as cut. With a limit of 10000, two reads of
    // 4096 leave 1808, and a third full read adds only those. Returning here keeps output below
    // the limit on each new turn, so the subtraction cannot wrap.
    if (static_cast<size_t>(n) >= room) {
      output->append(buffer, room);
      *cut = true;
      return true;
    }
    output->append(buffer, static_cast<size_t>(n));
  }
}

// Reaps the child once it has ended, by the deadline; false when it still
// runs then.
bool reaped_by(pid_t child, long long deadline) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    // Any error but an interruption, such as no such child, means there is nothing left to wait
    // for.
    if (ended == child || (ended < 0 && errno != EINTR)) return true;
    if (now_ms() >= deadline) return false;
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

// Takes a bare name only and skips empty or relative entries, so the current directory is not
// searched. With "/usr/bin::bin:/opt/", only /usr/bin and /opt/ are tried, in that order.
std::string find_program(const std::string& name, const char* path_variable) {
  if (name.empty() || name.find('/') != std::string::npos || !path_variable) return "";
  const std::string path(path_variable);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string directory = path.substr(start, end - start);
    if (!directory.empty() && directory[0] == '/') {
      const std::string candidate = directory + (directory.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

ProgramRun run_program(const std::vector<std::string>& argv, std::string* output, const ProgramBounds& bounds) {
  output->clear();
  if (argv.empty()) return ProgramRun::kNotStarted;
  const std::string program = find_program(argv[0], std::getenv("PATH"));
  if (program.empty()) return ProgramRun::kNotStarted;
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 lacks the flag and
  // survives as its standard output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return ProgramRun::kNotStarted;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A process group of its own, so a kill reaches what it started as well.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write end, or the read would not see the end of the output when the
  // child exits.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return ProgramRun::kNotStarted;
  }

  // One deadline for the output and the program's exit: a program that
  // closes its output and keeps running is killed at the limit as well.
  const long long deadline = now_ms() + bounds.time_limit_ms;
  bool cut = false;
  bool ended = collect(pipe_fds[0], output, bounds, deadline, &cut);
  close(pipe_fds[0]);
  if (ended && !cut) ended = reaped_by(child, deadline);
  if (!ended || cut) {
    // The group number equals the child's pid. The child has not been reaped on this path, so that
    // pid cannot have passed to another process; the wait below then collects it.
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!ended) {
    // Partial output is discarded on a timeout, whereas output cut at the byte limit is kept and
    // returned as kRan.
    output->clear();
    return ProgramRun::kTimedOut;
  }
  return ProgramRun::kRan;
}

}  // namespace sanesdk
