/*
 * Takes one well-formed count of breaches from the worker and turns it into the verdict, saying
 * the ok line only for a count of zero.
 */
#include "host/check/check_judge.h"

#include <utility>

CheckJudge::CheckJudge(std::string shown, size_t found_here)
    : shown_(std::move(shown)), found_here_(found_here) {}

bool CheckJudge::Take(const std::vector<std::string>& fields, const Say& say) {
  if (checked_ || fields.size() != 2 || fields[0] != "checked") return false;
  const std::string& count = fields[1];
  // Nine digits at most keep std::stoul in range: 999999999 still fits 32 bits.
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != count.npos) {
    return false;
  }
  const size_t breaches = std::stoul(count);
  // Fewer than the file itself shows: not what the host found.
  if (breaches < found_here_) return false;
  // Set only once every test has passed, so a refused answer changes nothing.
  checked_ = true;
  breaches_ = breaches;
  if (breaches == 0) say(OutputStream::kOut, shown_ + ": ok\n");
  return true;
}

WorkerVerdict CheckJudge::Conclude(const WorkerVerdict& worker, const std::string& module) {
  return WithPlanVerdict(worker, checked_, breaches_ != 0, module,
                         "before " + shown_ + " was checked");
}
