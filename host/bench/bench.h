// `gaugehost bench`: how many full updates per second each module gets
// through the substitute host, one line per module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BenchOptions {
  uint64_t updates = 20000;
  uint64_t renders = 0;              // of each panel, drawn to pixels
  std::string png_path;              // where each panel render is also written, timed apart
  std::vector<std::string> modules;  // modules and panel files
};

// The words after "bench"; nullopt with `problem` set when they are wrong.
std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& words,
                                              std::string* problem);

// Prints "FILE: N updates/s (U updates in S s)" per module; for a panel
// file, its full panel updates per second (every instance's PreUpdate,
// elements and PreDraw), then with --renders its renders per second (the
// whole panel to pixels) and, with --png too, its renders per second with
// the PNG written; then, a line each: the host's VirtualQuery calls per
// panel update, the guard's checks per update and their cost, the modules'
// own code's time per panel update beside the host's (the modules called
// bare and guarded, side by side), and with --png the
// PNG's time and size at every zlib level. 0 when everything was measured.
// Throws HostError for a file that cannot be.
int Bench(const BenchOptions& options);
