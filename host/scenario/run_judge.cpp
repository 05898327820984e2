/*
 * Decides, answer by answer, whether a played scenario met its expectations. Take matches each
 * "expect" answer with the next entry of wanted_, counts it in progress_ and reports a failure at
 * once; "played" or "stopped" then closes the plan, and Take refuses whatever follows. Conclude
 * makes the verdict from those counts, so it belongs after the last answer.
 */
#include "host/scenario/run_judge.h"

#include <algorithm>
#include <cstring>

#include "host/core/text/value_text.h"

namespace {

// 16 hex digits, as the worker writes a value's bits (upper case).
std::optional<uint64_t> HexBits(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t bits = 0;
  for (const char c : text) {
    // A lower-case digit gives -1 like any other stray character, and the whole text is refused.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    // Sixteen digits of four bits fill the 64 exactly, so no bit is shifted out.
    bits = bits << 4 | static_cast<uint64_t>(digit);
  }
  return bits;
}

uint64_t PatternOf(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A count as the summary lines say it: "none" for 0.
std::string CountOrNone(size_t count) { return count == 0 ? "none" : std::to_string(count); }

}  // namespace

std::string ValueSeenText(std::optional<double> value) {
  return value ? "value " + ShortestDecimal(*value) + " (" + BitPattern(*value) + ")" : "no value";
}

std::optional<std::string> JudgedFailure(const std::string& scenario,
                                         const ExpectationWanted& wanted,
                                         const ExpectationSeen& seen) {
  using Compare = ExpectationWanted::Compare;
  // Kept for the whole and list comparisons. The value ones replace it with text made from the
  // bits they judge, so the failure line shows the value that was compared.
  std::string got = seen.got;
  bool met = false;
  switch (wanted.compare) {
    case Compare::kWhole:
      met = got == wanted.expected;
      break;
    case Compare::kList:
      met = seen.list == wanted.list;
      break;
    case Compare::kValue:
      // Bit patterns, so that NaN equals its own pattern and -0 is not 0.
      got = ValueSeenText(seen.value);
      met = seen.value && PatternOf(*seen.value) == PatternOf(wanted.value);
      break;
    case Compare::kValueWithin:
      // With value 2800 and tolerance 0.5, 2799.5 and 2800.5 still pass; no value at all fails.
      got = ValueSeenText(seen.value);
      // A NaN lies within nothing.
      met = seen.value && *seen.value >= wanted.value - wanted.tolerance &&
            *seen.value <= wanted.value + wanted.tolerance;
      break;
  }
  if (met) return std::nullopt;
  return scenario + ":" + std::to_string(wanted.line) + ": expected " + wanted.expected +
         wanted.of + " but got " + got;
}

WorkerVerdict PlanVerdict(const WorkerVerdict& worker, const PlanProgress& progress,
                          const std::string& module) {
  return WithPlanVerdict(worker, progress.played, progress.failed != 0, module,
                         "before " + progress.scenario + " was played to its end (" +
                             std::to_string(progress.judged) + " of " +
                             std::to_string(progress.expectations) + " expectations judged)");
}

RunJudge::RunJudge(std::string scenario, std::vector<ExpectationWanted> wanted)
    : wanted_(std::move(wanted)) {
  progress_.scenario = std::move(scenario);
  // Counted from the member, because the parameter has already been moved from.
  progress_.expectations = wanted_.size();
}

// Answers must come in the scenario's order. A refused one returns false before any count changes.
bool RunJudge::Take(const std::vector<std::string>& fields, const Say& say) {
  if (fields.empty() || progress_.played || progress_.stopped) return false;
  const std::string& what = fields[0];
  if (what == "expect" && fields.size() == 5) {
    // Guards the index below: once all are judged, judged is one past the last entry.
    if (progress_.judged == wanted_.size()) return false;
    const ExpectationWanted& wanted = wanted_[progress_.judged];
    if (fields[1] != std::to_string(wanted.line)) return false;
    ExpectationSeen seen;
    seen.line = wanted.line;
    seen.got = fields[2];
    seen.list = fields[3];
    // An empty field means no value; anything else must be 16 hex digits.
    if (!fields[4].empty()) {
      const auto bits = HexBits(fields[4]);
      if (!bits) return false;
      double value = 0;
      std::memcpy(&value, &*bits, sizeof value);
      seen.value = value;
    }
    ++progress_.judged;
    if (const auto failure = JudgedFailure(progress_.scenario, wanted, seen)) {
      ++progress_.failed;
      failures_.push_back(*failure);
      say(OutputStream::kOut, *failure + "\n");
    }
    return true;
  }
  if (what == "played" && fields.size() == 1) {
    // Accepted only when every expectation has had its answer, so a worker cannot skip one and
    // still finish the plan. A scenario without expectations passes here at once.
    if (progress_.judged != wanted_.size()) return false;
    progress_.played = true;
    if (progress_.failed == 0) {
      say(OutputStream::kOut,
          progress_.scenario + ": all " + std::to_string(progress_.judged) + " expectations met\n");
    } else {
      say(OutputStream::kOut, progress_.scenario + ": " + std::to_string(progress_.failed) +
                                  " of " + std::to_string(progress_.judged) +
                                  " expectations failed\n");
    }
    // The trace may be long: what failed comes last, on its own stream.
    for (const std::string& failure : failures_)
      say(OutputStream::kError, "failed: " + failure + "\n");
    return true;
  }
  if (what == "stopped" && fields.size() == 3) {
    // Taken at any count, unlike "played", which stays false, so PlanVerdict sees a plan that was
    // not carried out.
    progress_.stopped = true;
    say(OutputStream::kOut, progress_.scenario + ": stopped " + fields[1] + ": " + fields[2] +
                                "; " + std::to_string(progress_.judged) + " of " +
                                std::to_string(progress_.expectations) + " expectations checked, " +
                                CountOrNone(progress_.failed) + " failed\n");
    return true;
  }
  return false;
}

WorkerVerdict RunJudge::Conclude(const WorkerVerdict& worker, const std::string& module) {
  return PlanVerdict(worker, progress_, module);
}
