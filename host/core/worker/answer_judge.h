// What a command's supervisor judges of its worker's answers beyond how the
// worker ended: the command's own plan (run's scenario and its
// expectations), held where the modules cannot reach. The worker answers
// with what it saw (kAnswer records, packed_fields.h); the judge decides.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/session/session_reports.h"
#include "host/core/worker/worker_verdict.h"

class AnswerJudge {
 public:
  // Where a judge's own lines go: the supervisor's ordered output, escaped
  // for the terminal as the worker's own lines are.
  using Say = std::function<void(OutputStream, std::string_view)>;
  virtual ~AnswerJudge() = default;
  // One answer, its fields unpacked. False: the answer is not one the plan
  // allows now (unknown, malformed, out of order, past the end); the worker
  // is then ended as having sent what is not a record.
  virtual bool Take(const std::vector<std::string>& fields, const Say& say) = 0;
  // The command's verdict once the worker ended: the worker's own (judged
  // from its end alone) and the plan's, as one; `module` is the module the
  // supervisor saw called last ("" when none).
  virtual WorkerVerdict Conclude(const WorkerVerdict& worker, const std::string& module) = 0;
};
