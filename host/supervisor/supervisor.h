// The gaugehost the user runs: it runs the module work in worker processes
// (this same executable, started with kWorkerMode, each in a sandbox of its
// own where one can be made), prints what they send as it comes, and
// decides the exit code alone (worker_client.h, worker_verdict.h):
//   - exit 0 only when the worker's last record was its closing answer 0
//     and it then ended by itself with it;
//   - a worker that ends any other way is a failure named after the module
//     the worker was calling (or had last called):
//       error: FILE.gau: the module ended the worker process (exit code 0) during WHAT
//   - a worker whose call into a module outlasts the time limit by more than
//     a margin is ended here, whatever it does:
//       error: FILE.gau: the module did not return within 5 s during WHAT
//   - a worker that writes more than the host keeps for it is ended, and
//     that is said; so is one still running at the whole command's deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/worker/worker_client.h"

// One worker's job: its arguments, and what judges its answers beyond its
// end (null: nothing does), made as the worker starts.
struct SupervisedJob {
  WorkerArguments arguments;
  std::function<std::unique_ptr<AnswerJudge>()> judge;
};

// Runs each job in a worker of its own, as many at once as the machine has
// cores, and prints their output in the order of the jobs. The exit code:
// 2 when a job's is 2, else 1 when one failed, else 0. `limit_milliseconds`
// is the time limit of one call into a module (0: none), `deadline_milliseconds`
// that of the whole command, from now (0: none): a worker still running past
// it is ended, whatever it sends, and that is said.
int Supervise(const std::vector<SupervisedJob>& jobs, uint32_t limit_milliseconds,
              uint32_t deadline_milliseconds);
