// `gaugehost preview FILE.gau... [--port N] [--rate HZ]`: the modules
// running live, served as a page on the loopback address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/worker/worker_process.h"

struct PreviewOptions {
  std::vector<std::string> modules;
  uint16_t port = 0;  // 0: a free one
  double rate = 18;   // updates per second
};

// The arguments after "preview"; nullopt with the mistake in `problem`.
std::optional<PreviewOptions> ParsePreviewOptions(const std::vector<std::string>& args,
                                                  std::string& problem);

// The supervisor's side: serves the page, runs the modules in a worker
// (`job`: the worker's arguments, `limit_milliseconds` a call's limit) and
// starts it again when the page asks after it ended or hung. Prints the
// page's address ("http://127.0.0.1:PORT/") as its first line, then one
// line per request error, module fault, reload and ended worker; runs until
// Ctrl-C or SIGTERM, then has the worker play PreKill on every instance and
// unload, and returns its verdict. Throws HostError when it cannot listen or
// a file is missing.
int SupervisePreview(const PreviewOptions& options, const WorkerArguments& job,
                     uint32_t limit_milliseconds);

// The worker's side: the modules in one host session, driven by the
// supervisor's actions over the channel, every view, log line and reply
// sent back over it; returns 0 when the supervisor says stop, after PreKill
// on every instance.
int Preview(const PreviewOptions& options);
