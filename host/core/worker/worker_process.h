// Starting a worker process (this executable in its worker mode, with one
// channel) and saying how it ended, for every supervisor of workers.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/core/worker/worker_channel.h"

// The first argument of a worker's command line, before its channel.
inline constexpr char kWorkerMode[] = "--worker";

// One worker's arguments, after the mode and its channel: what the command
// line of a gaugehost without a supervisor would hold.
using WorkerArguments = std::vector<std::wstring>;

// Writes every byte of `bytes` to `handle`, as far as the handle takes them
// (a reader that went away ends it).
void WriteAllTo(HANDLE handle, std::string_view bytes);

// A copy of `handle` a started process can inherit; null when there is none.
HANDLE InheritableCopy(HANDLE handle);

// Starts the worker suspended, with only `channel` inherited of its own
// handles and `out`, `error` as its standard output, puts it in `job` (when
// not null) and resumes it. False with the system's error in `error_code`.
bool StartWorkerProcess(const WorkerChannel& channel, const WorkerArguments& arguments, HANDLE out,
                        HANDLE error, HANDLE job, PROCESS_INFORMATION* process, DWORD* error_code);

// "FILE.gau", " during WHAT" (or " after WHAT") from what the worker said
// last; "gaugehost", " before calling any module" when no module ever ran.
std::pair<std::string, std::string> WorkerBlame(const WorkerChannel& channel);

// The line for a worker that ended without its verdict (or with another
// exit code than its verdict), named after the module it was calling:
//   error: FILE.gau: the module ended the worker process (exit code 0) during WHAT
std::string WorkerEndLine(const WorkerChannel& channel, DWORD exit_code);
