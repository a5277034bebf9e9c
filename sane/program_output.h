// Runs a fixed system program (no shell, no outside text in its arguments)
// and collects its standard output; its standard error stays the caller's.
// The program is started by its absolute path, found in the absolute
// directories of PATH only (an empty or relative element, which would run a
// program of the working directory, is skipped). The run is bounded in time
// and output: past the time limit (counted to the program's exit, also when
// its output ended earlier), or once the output limit is reached, the
// program and everything it started (its own process group) are killed
// and reaped.
#pragma once

#include <string>
#include <vector>

namespace sanesdk {

struct ProgramBounds {
  size_t max_bytes = 1 << 20;
  int time_limit_ms = 5000;
};

enum class ProgramRun {
  kRan,         // ended by itself (output complete) or cut at max_bytes
  kNotStarted,  // not found in PATH's absolute directories, or not started
  kTimedOut,    // killed at the time limit, running or with its output open; the output is dropped
};

// The absolute path of `name` in PATH's absolute directories, "" when none
// holds an executable file of that name.
std::string find_program(const std::string& name, const char* path_variable);

ProgramRun run_program(const std::vector<std::string>& argv, std::string* output,
                       const ProgramBounds& bounds = ProgramBounds());

}  // namespace sanesdk
