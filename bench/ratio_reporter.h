// Console reporter of the side-by-side benchmarks: keeps the mean real and
// CPU times of our run (the name starts with the given prefix) and of its
// peer, so the bench can print their ratio after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string ours_prefix) : ours_prefix_(std::move(ours_prefix)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double iterations = static_cast<double>(run.iterations);
      const bool ours = run.benchmark_name().rfind(ours_prefix_, 0) == 0;
      (ours ? ours_ : peer_) = run.real_accumulated_time / iterations;
      (ours ? ours_cpu_ : peer_cpu_) = run.cpu_accumulated_time / iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Mean seconds per iteration; 0 until the run is reported.
  double ours() const { return ours_; }
  double peer() const { return peer_; }
  // Mean CPU seconds per iteration over all threads; 0 until reported.
  double ours_cpu() const { return ours_cpu_; }
  double peer_cpu() const { return peer_cpu_; }

 private:
  std::string ours_prefix_;
  double ours_ = 0, peer_ = 0, ours_cpu_ = 0, peer_cpu_ = 0;
};
