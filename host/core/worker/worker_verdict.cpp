/*
 * Judges a finished worker from one observation and yields an exit code with the line to print,
 * empty when there is nothing to say. The causes are tried in order of rank: a stop by the
 * supervisor, then a signal, then the worker's own closing answer, and last an end without a valid
 * answer. A second step weighs that verdict against whether the planned work was carried out.
 */
#include "host/core/worker/worker_verdict.h"

#include <cstdio>

namespace {

std::string CodeText(uint32_t code) {
  char text[32];
  if (code < 0x10000) {
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  }
  return text;
}

// A POSIX status above 128 is the signal that ended the process.
int SignalOf(const WorkerObservation& seen) {
  if (seen.signal > 0) return seen.signal;
  // Applies only where the exit code is not whole: 130 reads as signal 2 and 192 as signal 64,
  // while 193 stays an ordinary code.
  if (!seen.whole_code && seen.exit_code > 128 && seen.exit_code <= 128 + 64) {
    return static_cast<int>(seen.exit_code - 128);
  }
  return 0;
}

// " during WHAT" or " after WHAT" (", with a thread of the module running").
std::string When(const WorkerObservation& seen) {
  // An empty module means nothing was ever called, so neither `action` nor the thread flag is
  // looked at.
  if (seen.module.empty()) return " before calling any module";
  std::string when = (seen.in_call ? " during " : " after ") + seen.action;
  if (!seen.in_call && seen.module_threads) when += ", with a thread of the module running";
  return when;
}

std::string Who(const WorkerObservation& seen) {
  return seen.module.empty() ? "gaugehost" : seen.module;
}

std::string StopLine(const WorkerObservation& seen) {
  const std::string who = "error: " + Who(seen) + ": ";
  switch (seen.stop) {
    case WorkerStop::kCallLate:
      return who + "the module did not return within " + LimitText(seen.limit_milliseconds) +
             When(seen);
    case WorkerStop::kHeld:
      return who + "the module kept the host's thread suspended for " +
             LimitText(seen.limit_milliseconds) + When(seen) + ", so the worker was ended";
    // Silence is put down to gaugehost even when a module is known; When still tells what that
    // module was doing.
    case WorkerStop::kSilent:
      return "error: gaugehost: the worker gave no sign of life for " +
             LimitText(seen.limit_milliseconds) + When(seen) + ", so it was ended";
    case WorkerStop::kOutputOverflow: {
      const std::string whose = seen.in_call ? "the module" : "the worker";
      // The module is blamed only while its call is in flight; between calls the worker is. The
      // shift turns bytes into MiB, so 512 << 20 prints as 512.
      return (seen.in_call ? who : std::string("error: gaugehost: ")) + whose +
             " wrote more than the " + std::to_string(seen.output_bound >> 20) +
             " MiB of output the host keeps for one worker" + When(seen) +
             ", so the worker was ended";
    }
    case WorkerStop::kMalformed:
      return (seen.in_call ? who + "the module" : std::string("error: gaugehost: the worker")) +
             " sent the host a record that is not one" + When(seen) + ", so the worker was ended";
    case WorkerStop::kDeadline:
      // Here a module's thread still running between calls is enough to name the module, as the
      // time may be its doing.
      return (seen.in_call || (!seen.module.empty() && seen.module_threads)
                  ? who
                  : std::string("error: gaugehost: ")) +
             "the command ran past its deadline of " + LimitText(seen.limit_milliseconds) +
             When(seen) + ", so the worker was ended";
    case WorkerStop::kNone:
      break;
  }
  return "";
}

}  // namespace

std::string LimitText(uint64_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  const uint64_t fraction = milliseconds % 1000;
  if (fraction != 0) {
    // Adding 1000 keeps the leading zeros: 2050 ms has fraction 50, 1050 loses its first digit to
    // give "050", and trimming leaves "2.05 s". The fraction is not zero, so the trimming loop
    // meets a digit to stop at.
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " s";
}

WorkerVerdict JudgeWorker(const WorkerObservation& seen) {
  // Comes first, so a worker the supervisor stopped is reported by that reason, whatever signal,
  // exit code or closing answer was also seen.
  if (seen.stop != WorkerStop::kNone) return {1, StopLine(seen)};
  const int signal = SignalOf(seen);
  if (signal != 0) {
    // From outside, unless a module's code was running: within a call, or
    // on a thread of its own between calls (a raw kill(2) of its own).
    if (seen.in_call || seen.module_threads) {
      return {1, "error: " + Who(seen) + ": the worker was ended by signal " +
                     std::to_string(signal) + When(seen)};
    }
    return {1, "error: gaugehost: the worker was ended from outside (signal " +
                   std::to_string(signal) + ") " +
                   (seen.module.empty() ? "before calling any module" : "between calls")};
  }
  const uint32_t decided = static_cast<uint32_t>(seen.closing_code);
  // Without a whole code only the low eight bits are compared, since that is all a POSIX exit
  // status carries.
  const bool same =
      seen.whole_code ? decided == seen.exit_code : (decided & 0xFF) == (seen.exit_code & 0xFF);
  // A closing answer while a call is in flight counts only as a failure
  // (the worker's own watchdog ending a hung call); 0 there is no answer.
  if (seen.closing_answer && same && (!seen.in_call || seen.closing_code != 0) &&
      seen.closing_code >= 0 && seen.closing_code <= 2) {
    // Reached only with an answer from 0 to 2 that the exit code bears out; other values fall
    // through and are reported as an unexpected end.
    return {seen.closing_code, ""};
  }
  const std::string code = CodeText(seen.exit_code);
  if (seen.module.empty()) {
    return {1, "error: gaugehost: the worker process ended (exit code " + code + ")" + When(seen)};
  }
  // Requires a whole code, as a status like 0xC0000005 does not fit in a POSIX exit status.
  if (seen.whole_code && seen.exit_code >= 0xC0000000) {
    return {1, "error: " + seen.module + ": the module faulted and the worker could not go on (" +
                   "exception " + code + ")" + When(seen)};
  }
  return {1, "error: " + seen.module + ": the module ended the worker process (exit code " + code +
                 ")" + When(seen)};
}

// `cut_short` closes the sentence, so it must read as its continuation. It is used only when a
// worker ended with 0 and its plan was not carried out, which turns that success into a 1.
WorkerVerdict WithPlanVerdict(const WorkerVerdict& worker, bool carried_out, bool failed,
                              const std::string& module, const std::string& cut_short) {
  // Code 2 is passed on before the plan is considered, so a failed plan cannot lower it to 1.
  if (worker.code == 2) return worker;
  // A failed plan raises 0 to 1 but adds no line of its own; the worker's line is kept as it was.
  if (carried_out) return {failed ? 1 : worker.code, worker.line};
  if (worker.code != 0) return worker;
  return {1, "error: " + (module.empty() ? std::string("gaugehost") : module) +
                 ": the worker ended as if its work were done " + cut_short};
}
