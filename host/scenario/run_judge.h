// run's expectations, judged where the modules cannot reach: the worker
// plays the scenario and answers each expectation with what it saw; the
// supervisor holds what each one wants and decides. Pure: no system calls,
// so that the judgement is tested as a table without Wine.
//
// The worker's answers, each a packing of fields (packed_fields.h):
//   "expect" LINE GOT LIST VALUE  what an expectation's line saw: GOT as
//                                 shown, LIST the flat list (calls, refresh,
//                                 events, library), VALUE the value's 64
//                                 bits in hex ("" for none)
//   "played"                      every line was played
//   "stopped" POSITION REASON     a module stopped a call ("at line 4",
//                                 "the module faulted")
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/worker/answer_judge.h"

// What one expectation wants, as the supervisor holds it.
struct ExpectationWanted {
  enum class Compare {
    kWhole,        // GOT must read as `expected`
    kList,         // the flat list must be `list`
    kValue,        // the value, bit for bit
    kValueWithin,  // the value, within `tolerance` of `value` (both ends in)
  };
  size_t line = 0;
  std::string expected;  // "calls a b", "frame 3", "value 1 ~0.5"
  Compare compare = Compare::kWhole;
  std::string list;
  double value = 0;
  double tolerance = 0;
  std::string of;  // " of the panel", " of #2 KD_71_RPM_1"; "" for a lone module
};

// What the worker said it saw for one expectation.
struct ExpectationSeen {
  size_t line = 0;
  std::string got;
  std::string list;
  std::optional<double> value;
};

// "value 0.5 (0x3FE0000000000000)" or "no value": a value as lines show it.
std::string ValueSeenText(std::optional<double> value);

// nullopt when `seen` meets `wanted`; else the failure line,
// "SCENARIO:LINE: expected X[ of WHOM] but got Y".
std::optional<std::string> JudgedFailure(const std::string& scenario,
                                         const ExpectationWanted& wanted,
                                         const ExpectationSeen& seen);

// How far the plan got, as the judge saw it.
struct PlanProgress {
  std::string scenario;
  size_t expectations = 0;  // in the scenario
  size_t judged = 0;
  size_t failed = 0;
  bool played = false;   // the worker said every line was played
  bool stopped = false;  // the worker said a module stopped a call
};

// The run's verdict from the worker's and the plan's (WithPlanVerdict): the
// plan is carried out once every line was played.
WorkerVerdict PlanVerdict(const WorkerVerdict& worker, const PlanProgress& progress,
                          const std::string& module);

class RunJudge final : public AnswerJudge {
 public:
  RunJudge(std::string scenario, std::vector<ExpectationWanted> wanted);
  bool Take(const std::vector<std::string>& fields, const Say& say) override;
  WorkerVerdict Conclude(const WorkerVerdict& worker, const std::string& module) override;
  const PlanProgress& progress() const { return progress_; }

 private:
  std::vector<ExpectationWanted> wanted_;
  std::vector<std::string> failures_;
  PlanProgress progress_;
};
