// An error that stops the host before or while it plays: one line naming the
// file (and scenario line), exit code 2.
#pragma once

#include <stdexcept>
#include <string>

class HostError : public std::runtime_error {
 public:
  // `where` is a file, or "SCENARIO:LINE".
  HostError(const std::string& where, const std::string& problem)
      : std::runtime_error(where + ": " + problem) {}
};
