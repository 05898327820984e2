// gaugehost: the substitute panel host. Loads gauge modules the way the
// simulator does, checks their records against the gauge rules, and plays
// scenarios on them, tracing every call in both directions. Its commands are
// the table of host/commands.cpp.
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/core/call_guard.h"
#include "host/core/call_log.h"

int main(int argc, char** argv) {
  SetUpHostOutput();
  InstallFaultReport();
  return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
