// `gaugehost bench`: how many full updates per second each module gets
// through the substitute host, one line per module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BenchOptions {
  uint64_t updates = 20000;
  std::vector<std::string> modules;
};

// The words after "bench"; nullopt with `problem` set when they are wrong.
std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& words,
                                              std::string* problem);

// Prints "FILE: N updates/s (U updates in S s)" per module; 0 when every
// module was measured. Throws HostError for one that cannot be.
int Bench(const BenchOptions& options);
