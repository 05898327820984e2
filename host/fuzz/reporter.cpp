/*
 * Builds and prints what the fuzzer says: mismatch, rerun command, reproducer and coverage. The
 * text builders only return strings, while Print, PrintReproducer and WriteReproducer do the
 * output, so the same scenario string can go to the screen and to a file. CountStep gathers totals
 * in a Coverage during the run, and CoverageLines turns them into text at the end.
 */
#include "host/fuzz/reporter.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/loading/file_kind.h"
#include "host/core/session/call_log.h"

void Print(const std::string& line) { PrintLine(line); }

std::string MismatchLine(const std::string& label, uint64_t step_in_sequence,
                         const std::string& blamed, const Step& step, const Mismatch& mismatch) {
  const std::string action =
      step.kind == StepKind::kReload ? StepKindWord(step.kind) : ScenarioLine(step);
  return "fuzz: " + label + " step " + std::to_string(step_in_sequence) + ": " + blamed + ": " +
         action + ": expected " + mismatch.expected + " but got " + mismatch.got;
}

std::string RerunCommand(const FuzzOptions& options, uint64_t sequence_index) {
  std::string command = "gaugehost fuzz";
  if (options.special_values) {
    command += " --special-values";
  } else {
    // Starts at the first seed, not the failing one, because earlier sequences can leave state
    // behind: seed 7 and index 2 give `--seed 7 --sequences 3`, which plays seeds 7, 8 and 9.
    command += " --seed " + std::to_string(options.seed) + " --sequences " +
               std::to_string(sequence_index + 1) + " --length " + std::to_string(options.length);
  }
  for (const std::string& path : options.modules) command += " " + path;
  return command;
}

std::string ReproducerScenario(const std::string& label, const std::vector<Step>& steps,
                               const Mismatch& mismatch) {
  std::string scenario = "# gaugehost fuzz, " + label + ": " + mismatch.expected + " expected, " +
                         mismatch.got + " seen\n";
  for (const Step& step : steps) scenario += ScenarioLine(step) + "\n";
  return scenario + ExpectationLines(mismatch);
}

void PrintReproducer(const std::string& scenario, size_t kept, size_t projected,
                     const std::string& module_path) {
  Print("fuzz: reproducer, " + std::to_string(kept) + " of " + std::to_string(projected) +
        " steps (gaugehost run " + module_path + " SCENARIO):");
  std::string line;
  // A line is printed when its newline is met, so the scenario has to end in one; ExpectationLines
  // sees to that.
  for (char c : scenario) {
    if (c != '\n') {
      line += c;
      continue;
    }
    Print(line);
    line.clear();
  }
  Print("fuzz: end of reproducer");
}

bool WriteReproducer(const std::string& path, const std::string& scenario, std::string* why) {
  if (const auto device = DeviceProblem(path)) {
    *why = *device + ", not a file";
    return false;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a path that does not exist
  // yet would pass for a directory.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "is a directory";
    return false;
  }
  // Binary: the scenario's lines end as run reads them, whatever the stream.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *why = std::string("cannot be written (") + std::strerror(errno) + ")";
    return false;
  }
  const bool written = std::fwrite(scenario.data(), 1, scenario.size(), file) == scenario.size();
  // fclose comes first in the condition so that the file is closed even after a short write. It
  // also flushes, so it can be the call that fails on a full disk.
  if (std::fclose(file) != 0 || !written) {
    std::remove(path.c_str());
    *why = "cannot be written in full";
    return false;
  }
  return true;
}

void CountStep(const Step& step, const model::Outcome& expected, Coverage* coverage) {
  ++coverage->steps[static_cast<size_t>(step.kind)];
  for (const std::string& call : expected.calls) {
    // Refreshes and events are in the same list but are not calls to the sound library, so they
    // are left out.
    if (!call.starts_with("RefreshVariable") && !call.starts_with("TriggerEvent")) {
      ++coverage->library_calls[call];
    }
  }
}

std::vector<std::string> CoverageLines(const Coverage& coverage) {
  std::string played = "fuzz: played";
  for (size_t k = 0; k < kStepKindCount; ++k) {
    played += (k == 0 ? " " : ", ") + std::to_string(coverage.steps[k]) + " " +
              StepKindWord(static_cast<StepKind>(k));
  }
  std::string calls = "fuzz: the modules' GaugeSound calls:";
  for (const auto& [call, count] : coverage.library_calls) {
    // The colon is still the last character only before the first entry.
    calls += (calls.back() == ':' ? " " : ", ") + std::to_string(count) + " " + call;
  }
  return {
      played, calls,
      "fuzz: up to " + std::to_string(coverage.most_live) + " live instances of one gauge at once"};
}
