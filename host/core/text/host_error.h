// An error that stops the host before or while it plays: one line naming the
// file (and scenario line), exit code 2.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class HostError : public std::runtime_error {
 public:
  // `where` is a file, or "SCENARIO:LINE", as messages show it (ShownPath).
  HostError(const std::string& where, const std::string& problem)
      : std::runtime_error(where + ": " + problem), problem_(problem) {}
  // Several problems of one file, each its own line. The host prints what()
  // after "error: ", so every line after the first carries that prefix too.
  HostError(const std::string& where, const std::string& prefix,
            const std::vector<std::string>& problems)
      : std::runtime_error(Lines(where, prefix, problems)),
        problem_(problems.empty() ? prefix : prefix + problems.front()) {}

  // Lines already naming their file and line ("SCENARIO:3: problem"), one
  // mistake each, all reported together.
  explicit HostError(const std::vector<std::string>& lines)
      : std::runtime_error(Joined(lines)), problem_(lines.empty() ? "" : lines.front()) {}

  // The (first) problem without the file in front.
  const std::string& problem() const { return problem_; }

 private:
  static std::string Lines(const std::string& where, const std::string& prefix,
                           const std::vector<std::string>& problems) {
    std::string lines;
    for (const std::string& problem : problems) {
      if (!lines.empty()) lines += "\nerror: ";
      lines += where + ": " + prefix + problem;
    }
    return lines.empty() ? where + ": " + prefix : lines;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\nerror: ") + line;
    return joined;
  }

  std::string problem_;
};
