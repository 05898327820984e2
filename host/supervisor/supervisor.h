// The gaugehost the user runs: it runs the module work in worker processes
// (this same executable, started with kWorkerMode and a channel), prints
// what they trace as it comes, and decides the exit code alone. A module can
// end, corrupt or stop the process it runs in; it cannot reach the verdict
// kept here:
//   - exit 0 only when the worker sent its verdict 0 and ended by itself with
//     it, after unloading every module under the guard;
//   - a worker that ends any other way is a failure named after the module
//     the worker was calling (or had last called):
//       error: FILE.gau: the module ended the worker process (exit code 0) during WHAT
//       error: FILE.gau: the module faulted and the worker could not go on (exception ...) ...
//   - a worker whose call into a module outlasts the time limit by more than
//     a margin, or whose thread a module's thread keeps suspended as long,
//     is ended here, whatever it does:
//       error: FILE.gau: the module did not return within 5 s during WHAT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/worker/worker_process.h"

// Runs each job in a worker of its own, as many at once as the machine has
// cores, and prints their output in the order of the jobs. The exit code:
// 2 when a job's is 2, else 1 when one failed, else 0. `limit_milliseconds`
// is the time limit of one call into a module (0: none).
int Supervise(const std::vector<WorkerArguments>& jobs, uint32_t limit_milliseconds);
