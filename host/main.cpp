// gaugehost: the substitute panel host. Loads gauge modules the way the
// simulator does, checks their records against the gauge rules, and plays
// scenarios on them, tracing every call in both directions. Its commands are
// the table of host/commands.cpp; the modules run in a worker process, this
// program started by itself.
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/core/session/call_log.h"
#include "host/supervisor/supervisor.h"

int main(int argc, char** argv) {
  SetUpHostOutput();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == kWorkerMode) RunWorker(args);
  return RunCommandLine(args);
}
