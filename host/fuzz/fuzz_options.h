// What `gaugehost fuzz` is asked to do, from the words of its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FuzzOptions {
  uint64_t seed = 1;
  uint64_t sequences = 1000;
  uint32_t length = 20;
  // Instead of sequences: every special and edge value into every source
  // and list variable, alone and in pairs.
  bool special_values = false;
  // Where the reproducer goes too, when there is one.
  std::string reproducer_path;
  std::vector<std::string> modules;
};

// The words after "fuzz"; nullopt with `problem` set when they are wrong.
std::optional<FuzzOptions> ParseFuzzOptions(const std::vector<std::string>& words,
                                            std::string* problem);
