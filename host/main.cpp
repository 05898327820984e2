// gaugehost: the substitute panel host. Loads gauge modules the way the
// simulator does, checks their records against the gauge rules, and plays
// scenarios on them, tracing every call in both directions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/bitmap_check.h"
#include "host/call_scope.h"
#include "host/gauge_walk.h"
#include "host/host_error.h"
#include "host/module.h"
#include "host/record_check.h"
#include "host/scenario.h"
#include "host/scenario_run.h"

namespace {

constexpr char kHelp[] = R"(usage:
  gaugehost check FILE.gau...        check every record of each module
  gaugehost run FILE.gau SCENARIO    play a scenario and trace every call
  gaugehost --help                   this text

check prints one line "FILE: problem" for each breach of the gauge rules;
exit 0 when every file is clean, 1 when one is not, 2 when a file cannot be
loaded as a gauge.

A scenario holds one command a line; '#' starts a comment. Commands:
  sound present          GaugeSound is our counting test library
  sound no-terminate     GaugeSound has no TerminateSounds
  sound absent           GaugeSound cannot be found (the default)
  sound system           the system's normal library search
  host-load-sound        the host itself takes a reference to GaugeSound
  host-free-sound        and gives it back
  set 390 1800           every refresh of token 390 now writes 1800
  set 390 nan            also: inf, -inf, 0x7FF8000000000000 (exact bits)
  preinit                service 4
  preupdate              service 6
  elements               refresh each element's source, call its callback
  predraw                service 10
  prekill                service 12
  update                 preupdate, elements, predraw
  service -1             any service id (decimal, 0x hex or negative)
  click 250 250 0x20     the first click area holding the point whose flags
                         share a bit with 0x20
  handler 250 250 0      the first click area holding the point, any flags
Expectations, about the most recent action:
  expect refresh 700 390 60 0 2 73      (or: expect refresh none)
  expect events 0x10210 66065:0         (or: expect events none)
  expect value 1400                     (compared as bit patterns)
  expect frame 1
  expect result 0
  expect library GetModuleHandleA:found GetProcAddress:found TerminateSounds FreeLibrary
  expect nothing
  expect references 1                   GaugeSound references the module holds
  expect loaded yes                     GaugeSound is in the process
  expect terminate-count 2              TerminateSounds calls so far
  expect violations 0                   FreeLibrary calls beyond its references
run exits 0 when every expectation is met, 1 when one is not or the module
broke the host binding, 2 for a file or scenario that cannot be used.
)";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "error: gaugehost: %s; see gaugehost --help\n", problem.c_str());
  return 2;
}

int Check(const std::vector<std::string>& paths) {
  bool load_error = false;
  bool breach = false;
  for (const std::string& path : paths) {
    try {
      const auto module = Module::Load(path);
      const GaugeWalk walk = WalkGauge(*module);
      auto problems = CheckRecords(*module, walk);
      const auto bitmap_problems = CheckBitmaps(*module, walk);
      problems.insert(problems.end(), bitmap_problems.begin(), bitmap_problems.end());
      for (const std::string& problem : problems) {
        std::printf("%s: %s\n", path.c_str(), problem.c_str());
      }
      if (problems.empty()) std::printf("%s: ok\n", path.c_str());
      breach = breach || !problems.empty();
    } catch (const HostError& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "error: %s\n", error.what());
      load_error = true;
    }
    std::fflush(stdout);
  }
  return load_error ? 2 : breach ? 1 : 0;
}

int Run(const std::string& path, const std::string& scenario_path) {
  const Scenario scenario = ReadScenario(scenario_path);
  const auto module = Module::Load(path);
  const GaugeWalk walk = WalkGauge(*module);
  if (!walk.problems.empty()) {
    throw HostError(path, "not a gauge: " + walk.problems.front());
  }
  return RunScenario(*module, walk, scenario);
}

}  // namespace

int main(int argc, char** argv) {
  InstallFaultReport();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  try {
    if (command == "check") {
      if (args.size() < 2) return Usage("check needs at least one FILE.gau");
      return Check({args.begin() + 1, args.end()});
    }
    if (command == "run") {
      if (args.size() != 3) return Usage("run needs FILE.gau and SCENARIO");
      return Run(args[1], args[2]);
    }
  } catch (const HostError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: gaugehost: %s\n", error.what());
    return 2;
  }
  return Usage("unknown command \"" + command + "\"");
}
