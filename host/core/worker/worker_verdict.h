// How a worker's run is judged, from what the supervisor observed of it and
// nothing else: the one place that turns a worker's end into the exit code
// and the line that says it. Pure, so that it is tested as a table without
// Wine.
//
// Only a worker that gave its closing answer (as its last record, with no
// call in flight) and then ended by itself with the same code can pass; everything else is a
// failure (exit 1) named after whoever the supervisor holds responsible:
//   - a module's call in flight (the supervisor saw it begin and not end):
//     that module;
//   - no module called yet: gaugehost;
//   - between calls: the module last called ("after WHAT"), except a worker
//     ended from outside, which is said as such;
//   - the whole command past its deadline: the module in its call, or whose
//     thread runs between calls; else gaugehost.
#pragma once

#include <cstdint>
#include <string>

// Why the supervisor itself ended a worker (kNone: it did not).
enum class WorkerStop {
  kNone,
  kCallLate,        // a call in flight past the call limit and its margin
  kHeld,            // the worker's thread held suspended as long
  kSilent,          // between calls, no sign of life past the command's deadline
  kOutputOverflow,  // more output than the supervisor keeps for one worker
  kMalformed,       // a record that is not one
  kDeadline,        // the whole command's deadline passed, whatever the worker sent
};

struct WorkerObservation {
  // How the worker process ended: its exit code, or (signal > 0) the signal
  // that ended it. `whole_code`: the exit code is the system's whole 32-bit
  // code (a worker that is a Windows process); false when it is what a
  // sandbox hands back, its low 8 bits (POSIX), where 129 to 192 mean a
  // signal.
  uint32_t exit_code = 0;
  int signal = 0;
  bool whole_code = true;
  // The worker's closing answer: whether it arrived, and the exit code the
  // worker decided on.
  bool closing_answer = false;
  int32_t closing_code = 0;
  WorkerStop stop = WorkerStop::kNone;
  // The call limit in milliseconds, for the lines that name it (for kHeld,
  // kSilent and kDeadline: the time that ran out).
  uint32_t limit_milliseconds = 0;
  // For kOutputOverflow: the amount kept, in bytes.
  uint64_t output_bound = 0;
  // Who and what, as the supervisor saw it: the module ("FILE.gau", empty
  // when none was called yet) and the action ("service 100 at scenario
  // line 1"); whether that call was in flight; whether the module had a
  // thread of its own running.
  std::string module;
  std::string action;
  bool in_call = false;
  bool module_threads = false;
};

struct WorkerVerdict {
  // 0, 1 or 2: the worker's own verdict when it ended cleanly, else 1.
  int code = 1;
  // "error: WHO: WHAT" without a newline; empty when nothing is to be said
  // (the worker said it all itself).
  std::string line;
};

WorkerVerdict JudgeWorker(const WorkerObservation& seen);

// A command's verdict from the worker's (its end alone) and its plan's, as
// the supervisor judged the worker's answers (answer_judge.h):
//   - 2, files the worker could not use, stands;
//   - a plan carried out: 1 when it failed, else the worker's;
//   - a plan cut short with a worker that failed: the worker's;
//   - a plan cut short with a worker that ended as if all were well: 1,
//     named after `module` (the module last called, else gaugehost), since
//     only what the host did not do can end a worker so; `cut_short` says
//     what was left ("before S was played to its end (1 of 3 expectations
//     judged)").
WorkerVerdict WithPlanVerdict(const WorkerVerdict& worker, bool carried_out, bool failed,
                              const std::string& module, const std::string& cut_short);

// "5 s", "1.5 s": a time limit in milliseconds as lines show it.
std::string LimitText(uint64_t milliseconds);
