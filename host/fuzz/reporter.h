// The fuzzer's own lines: the disagreement, the command that plays the run
// again, the reproducer (a `gaugehost run` scenario) and, when all agreed,
// what was played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/fuzz/fuzz_options.h"
#include "host/fuzz/runner.h"
#include "host/fuzz/step.h"
#include "tests/model/module_model.h"

// A line to standard output at once, whether the call log prints or not.
void Print(const std::string& line);

// "fuzz: LABEL step N: MODULE: STEP: expected ... but got ...", where
// `label` names the sequence and `blamed` the module (or the host).
std::string MismatchLine(const std::string& label, uint64_t step_in_sequence,
                         const std::string& blamed, const Step& step, const Mismatch& mismatch);

// The `gaugehost fuzz` command that plays the run again up to and with
// sequence `sequence_index` (from 0), or the same special-values pass.
std::string RerunCommand(const FuzzOptions& options, uint64_t sequence_index);

// The reproducer: a heading naming the sequence and the disagreement, the
// steps, then what the model expects after the last.
std::string ReproducerScenario(const std::string& label, const std::vector<Step>& steps,
                               const Mismatch& mismatch);
// Prints it line by line between "fuzz: reproducer, KEPT of PROJECTED
// steps (...)" and "fuzz: end of reproducer".
void PrintReproducer(const std::string& scenario, size_t kept, size_t projected,
                     const std::string& module_path);
// Writes the scenario to `path`; false, with `why` saying so ("is a
// directory", "cannot be written (No such file or directory)"), when it
// cannot.
bool WriteReproducer(const std::string& path, const std::string& scenario, std::string* why);

// What the steps played so far exercised.
struct Coverage {
  uint64_t steps[kStepKindCount] = {};  // by kind
  // The GaugeSound calls the models expected, by spelling.
  std::map<std::string, uint64_t> library_calls;
  int most_live = 0;  // live instances of one module at once
};
// Counts a step played and what the model expected of it.
void CountStep(const Step& step, const model::Outcome& expected, Coverage* coverage);
// "fuzz: played ...", "fuzz: the modules' GaugeSound calls: ...", "fuzz: up
// to N live instances of one gauge at once".
std::vector<std::string> CoverageLines(const Coverage& coverage);
