// `gaugehost run`: plays a scenario on one gauge, printing every call
// grouped under the line that caused it and judging each expectation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/worker/answer_judge.h"

// 0 when every expectation was met, 1 otherwise. Throws HostError for a
// module or scenario that cannot be used (a module whose records the host
// cannot follow among them, with every such record named) and for what
// stops the run (a missing sound directory, a record that is not code), and
// ModuleStopped, after its summary "SCENARIO: stopped at line 4: the module
// faulted; 2 of 5 expectations checked, none failed", when the module
// stopped a call.
int Run(const std::string& module_path, const std::string& scenario_path);

// The supervisor's judge of a `run` worker's answers, for `run`'s arguments
// (FILE.gau|PANEL SCENARIO); null when the scenario or panel cannot be used
// (the worker then says why, and its end is the verdict).
std::unique_ptr<AnswerJudge> MakeRunJudge(const std::vector<std::string>& args);
